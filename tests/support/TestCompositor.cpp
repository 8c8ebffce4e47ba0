/*
 * Runs the compositor as a child process and turns its standard output into a list of event lines.
 * The constructor reads those lines itself until the display name arrives, then hands the pipe to
 * a thread that reads on until the pipe ends. From then on that thread and the callers share the
 * event list under a mutex. Queries take another path: each opens its own connection to the
 * control socket that the startup lines named.
 */
#include "support/TestCompositor.h"

#include "support/Wait.h"
#include "support/XServer.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Command.h"

namespace testsupport {
namespace {

// Reads one line from fd within the deadline; false at its end or past it.
bool ReadLine(int fd, std::string* line, std::chrono::steady_clock::time_point deadline) {
    line->clear();
    pollfd p{fd, POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        // One byte at a time, so nothing past the newline is taken: after startup ReadEvents goes
        // on reading from the same pipe.
        if (read(fd, &c, 1) != 1) return false;
        if (c == '\n') return true;
        *line += c;
    }
    return false;
}

}  // namespace

TestCompositor::TestCompositor(const std::vector<std::string>& outputs, const std::vector<std::string>& options) {
    char dir[] = "/tmp/brask-wayland-XXXXXX";
    if (!mkdtemp(dir)) return;
    runtimeDir_ = dir;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv{BRASK_TEST_COMPOSITOR};
    for (auto& o : outputs) {
        argv.push_back("--output");
        argv.push_back(o);
    }
    argv.insert(argv.end(), options.begin(), options.end());
    pid_ = fork();
    if (pid_ == 0) {
        // Both ends of the pipe close at exec, but the copy dup2 makes stays open as the child's
        // standard output.
        dup2(fds[1], 1);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        auto v = CommandArgv(argv);
        execv(v[0], v.data());
        _exit(127);
    }
    // If the parent kept this write end, reading would never come to the end of the pipe after the
    // child exits.
    close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string line;
    while (ReadLine(fds[0], &line, deadline)) {
        // No lock is needed yet, as the reader thread starts after this loop. The control path has
        // to come before the display line, which ends the loop.
        events_.push_back(line);
        if (line.rfind("CONTROL=", 0) == 0) control_ = line.substr(8);
        if (line.rfind("WAYLAND_DISPLAY=", 0) == 0) {
            display_ = line.substr(16);
            break;
        }
    }
    if (display_.empty()) {
        close(fds[0]);
        return;
    }
    reader_ = std::thread([this, fd = fds[0]] { ReadEvents(fd); });
}

TestCompositor::~TestCompositor() {
    // The child goes first: its exit ends the pipe and so ReadEvents, which join waits for.
    if (pid_ > 0) StopChild(pid_);
    if (reader_.joinable()) reader_.join();
    if (!runtimeDir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDir_, ignored);
    }
}

void TestCompositor::ReadEvents(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        // Held to add the line but not during the blocking read, so Events can copy the list while
        // the compositor is silent.
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(line);
        line.clear();
    }
    close(fd);
}

std::vector<std::string> TestCompositor::env() const {
    return {"XDG_RUNTIME_DIR=" + runtimeDir_, "WAYLAND_DISPLAY=" + display_};
}

std::string TestCompositor::Query(const std::string& command) const {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, control_.c_str(), sizeof(addr.sun_path) - 1);
    std::string answer;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
        std::string line = command + "\n";
        if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()))
            ReadLine(fd, &answer, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    }
    if (fd >= 0) close(fd);
    return answer;
}

std::string TestCompositor::State(const std::string& key) const {
    std::istringstream in(Query("state"));
    std::string field;
    while (in >> field) {
        // The "=" is part of the prefix: for the key "session", "session=x" gives "x" and
        // "session-id=x" does not match.
        if (field.rfind(key + "=", 0) == 0) return field.substr(key.size() + 1);
    }
    return "?";
}

std::vector<std::string> TestCompositor::OutputsShow() const {
    std::istringstream in(Query("outputs"));
    std::vector<std::string> shows;
    std::string output;
    while (in >> output) shows.push_back(output.substr(output.rfind(':') + 1));
    return shows;
}

std::vector<std::string> TestCompositor::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

int TestCompositor::CountEvents(const std::string& prefix) const {
    int n = 0;
    for (auto& e : Events()) n += e.rfind(prefix, 0) == 0;
    return n;
}

// Take `already` from CountEvents before the action that causes the event: with 2 counted then,
// this waits for a third.
bool TestCompositor::WaitForEvent(const std::string& prefix, int already, int timeoutMs) const {
    return WaitUntil([&] { return CountEvents(prefix) > already; }, timeoutMs);
}

int TestCompositor::Run(const std::vector<std::string>& argv, std::string* out) const {
    return RunCommand(argv, env(), out);
}

pid_t TestCompositor::Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) const {
    std::vector<std::string> all = env();
    all.insert(all.end(), extraEnv.begin(), extraEnv.end());
    return SpawnCommand(argv, all);
}

}  // namespace testsupport
