#include "WaylandSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/Wait.h"

namespace waylandtest {
namespace {

constexpr int kScrambleOffset = 7;

std::string Scrambled(const std::string& password) {
    std::string s = password;
    for (char& c : s) c = static_cast<char>(static_cast<unsigned char>(c) + kScrambleOffset);
    return s;
}

[[noreturn]] void ExecWith(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    ::execve(a[0], a.data(), e.data());
    ::_exit(127);
}

void StopProcess(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

WaylandSession::WaylandSession(const std::string& password, const std::string& hint,
                               const std::vector<std::string>& outputs) {
    char base[] = "/tmp/brask-wayland-XXXXXX";
    if (!::mkdtemp(base)) return;
    base_ = base;
    runtimeDir_ = base_ + "/run";
    dataHome_ = base_ + "/data";
    ::mkdir(runtimeDir_.c_str(), 0700);
    const std::string system = dataHome_ + "/brask/drive_c/Windows/System";
    std::filesystem::create_directories(system);
    std::ofstream(system + "/WinBrask.ini", std::ios::binary) << Scrambled(password) << "\r\n" << hint << "\r\n";

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv = {BRASK_TEST_COMPOSITOR};
    for (const auto& o : outputs) {
        argv.push_back("--output");
        argv.push_back(o);
    }
    compositor_ = ::fork();
    if (compositor_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(pipeFds[1], 1);
        ExecWith(argv, {"XDG_RUNTIME_DIR=" + runtimeDir_, "PATH=/usr/bin:/bin"});
    }
    ::close(pipeFds[1]);
    events_ = pipeFds[0];
    ::fcntl(events_, F_SETFL, O_NONBLOCK);
    if (!WaitForEvent("CONTROL=", 10000)) return;
    control_ = lines_[taken_ - 1].substr(std::strlen("CONTROL="));
    if (!WaitForEvent("WAYLAND_DISPLAY=", 10000)) return;
    socket_ = lines_[taken_ - 1].substr(std::strlen("WAYLAND_DISPLAY="));
    // The test's own clients find the compositor as Brask does.
    ::setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
}

WaylandSession::~WaylandSession() {
    for (pid_t pid : brasks_) StopProcess(pid);
    StopProcess(compositor_);
    if (events_ >= 0) ::close(events_);
    if (!base_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }
}

void WaylandSession::ReadEvents() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(events_, buffer, sizeof buffer);
        if (n <= 0) return;
        partial_.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = partial_.find('\n')) != std::string::npos) {
            lines_.push_back(partial_.substr(0, end));
            partial_.erase(0, end + 1);
        }
    }
}

bool WaylandSession::WaitForEvent(const std::string& prefix, int timeoutMs) {
    return testsupport::WaitUntil(
        [&] {
            ReadEvents();
            for (std::size_t i = taken_; i < lines_.size(); ++i) {
                if (lines_[i].rfind(prefix, 0) == 0) {
                    taken_ = i + 1;
                    return true;
                }
            }
            return false;
        },
        timeoutMs, 5);
}

std::string WaylandSession::Query(const std::string& command) const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, control_.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return "";
    }
    const std::string line = command + "\n";
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        ::close(fd);
        return "";
    }
    std::string answer;
    char c;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 5000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') answer.push_back(c);
    ::close(fd);
    return answer;
}

pid_t WaylandSession::StartBrask(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {BRASK_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string log = base_ + "/brask-" + std::to_string(logs_.size()) + ".err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err >= 0) ::dup2(err, 2);
        // No X display, no session bus: the Wayland session alone.
        ExecWith(argv, {"WAYLAND_DISPLAY=" + socket_, "XDG_RUNTIME_DIR=" + runtimeDir_, "XDG_DATA_HOME=" + dataHome_,
                        "HOME=" + base_, "PATH=/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
                        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent"});
    }
    brasks_.push_back(pid);
    logs_[pid] = log;
    return pid;
}

std::string WaylandSession::BraskStderr(pid_t pid) const {
    auto it = logs_.find(pid);
    if (it == logs_.end()) return "";
    std::ifstream in(it->second);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int WaylandSession::WaitBrask(pid_t pid, int timeoutMs) {
    int status = -1;
    testsupport::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs, 5);
    if (status != -1) std::erase(brasks_, pid);
    return status;
}

void WaylandSession::KillBrask(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::erase(brasks_, pid);
}

}  // namespace waylandtest
