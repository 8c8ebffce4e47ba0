#include "WaylandSession.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/Wait.h"

namespace waylandtest {
namespace {

constexpr int kScrambleOffset = 7;

// Shifts each byte by the offset, keeping the low eight bits: "pw" becomes "w~", and a byte 0xFC
// wraps to 0x03.
std::string Scrambled(const std::string& password) {
    std::string s = password;
    for (char& c : s) c = static_cast<char>(static_cast<unsigned char>(c) + kScrambleOffset);
    return s;
}

// The pointer arrays borrow the strings' storage, so both vectors must live until execve. It
// returns only on failure; _exit then ends the child without running the test's exit handlers.
[[noreturn]] void ExecWith(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    ::execve(a[0], a.data(), e.data());
    ::_exit(127);
}

// Ends a Brask started here: its process group (the program, the watcher
// and any Brask the watcher started in its place).
void StopProcess(pid_t pid) {
    // A failed fork's -1 would become kill(1), and 0 would signal the test's own group.
    if (pid <= 0) return;
    ::kill(-pid, SIGTERM);
    // Up to about 3 seconds (300 times 10 ms) for the leader to end; a negative result means it
    // was reaped earlier. The SIGKILL after the loop reaches group members that outlive it.
    for (int i = 0; i < 300; ++i) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == pid || r < 0) break;
        ::usleep(10000);
    }
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, WNOHANG);
}

}  // namespace

WaylandSession::WaylandSession(const std::string& password, const std::vector<std::string>& outputs,
                               const std::vector<std::string>& compositorOptions)
    : compositor_(outputs, compositorOptions) {
    char base[] = "/tmp/brask-wayland-XXXXXX";
    if (!::mkdtemp(base)) return;
    base_ = base;
    dataHome_ = base_ + "/data";
    const std::string system = dataHome_ + "/brask/drive_c/Windows/System";
    std::filesystem::create_directories(system);
    if (password.empty()) return;
    std::ofstream(system + "/WinBrask.ini", std::ios::binary) << Scrambled(password) << "\r\n"
                                                              << "the hint"
                                                              << "\r\n";
}

WaylandSession::~WaylandSession() {
    // This runs before the members are destroyed, so the programs end while the compositor and
    // their folder still exist.
    for (pid_t pid : brasks_) StopProcess(pid);
    if (!base_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }
}

pid_t WaylandSession::StartBrask(const std::vector<std::string>& args, const std::string& otherCompositor) {
    std::vector<std::string> argv = {BRASK_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return StartProgram(argv, otherCompositor);
}

pid_t WaylandSession::StartBrask(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                                 int inheritFd) {
    std::vector<std::string> argv = {BRASK_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return Start(argv, extraEnv, inheritFd);
}

pid_t WaylandSession::StartProgram(const std::vector<std::string>& argv, const std::string& otherCompositor) {
    if (otherCompositor.empty()) return Start(argv, {}, -1);
    return Start(argv, {"XDG_RUNTIME_DIR=" + runtimeDir(), "WAYLAND_DISPLAY=" + otherCompositor}, -1);
}

pid_t WaylandSession::StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                   int inheritFd) {
    return Start(argv, env, inheritFd);
}

pid_t WaylandSession::Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                            int inheritFd) {
    // Entries stay in logs_ after a program ends, so its stderr remains readable and the numbering
    // goes on.
    const std::string log = base_ + "/brask-" + std::to_string(logs_.size()) + ".err";
    // No X display, no session bus unless the test gave one: the Wayland
    // session alone.
    std::vector<std::string> env = compositor_.env();
    env.insert(env.end(), {"XDG_DATA_HOME=" + dataHome_, "HOME=" + base_, "PATH=/usr/bin:/bin",
                           "DBUS_SESSION_BUS_ADDRESS=" +
                               (sessionBus_.empty() ? std::string("unix:path=/nonexistent") : sessionBus_)});
    env.insert(env.end(), busEnv_.begin(), busEnv_.end());
    // Later entries name the same variable again: the first one counts for
    // getenv, so the caller's go first.
    env.insert(env.begin(), extraEnv.begin(), extraEnv.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The copy on descriptor 2 lacks the close-on-exec flag and survives execve; the original
        // closes there.
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err >= 0) ::dup2(err, 2);
        // A group of its own, which whatever it starts joins.
        ::setpgid(0, 0);
        // Clears close-on-exec in the child alone; the test's own descriptor keeps its flag.
        if (inheritFd >= 0) ::fcntl(inheritFd, F_SETFD, 0);
        ExecWith(argv, env);
    }
    brasks_.push_back(pid);
    logs_[pid] = log;
    return pid;
}

void WaylandSession::UseSystemBus(const std::string& address, const std::string& sessionId) {
    busEnv_ = {"DBUS_SYSTEM_BUS_ADDRESS=" + address, "XDG_SESSION_ID=" + sessionId};
}

double WaylandSession::EventTime(const std::string& prefix, int nth) const {
    int seen = 0;
    for (const std::string& line : compositor_.Events()) {
        // The count advances only on matching lines, so nth starts at zero: 1 picks the second
        // match.
        if (line.rfind(prefix, 0) != 0 || seen++ != nth) continue;
        const auto at = line.find(" at=");
        return at == std::string::npos ? -1 : std::atof(line.c_str() + at + 4);
    }
    return -1;
}

std::vector<WaylandSession::Surface> WaylandSession::Windows() const {
    std::vector<Surface> all;
    std::istringstream words(compositor_.Query("windows"));
    std::string word;
    while (words >> word) {
        Surface s;
        const auto colon = word.find(':');
        if (colon == std::string::npos) continue;
        s.role = word.substr(0, colon);
        int pid = 0;
        // Each %d takes its own sign, which separates the numbers: "popup:pid=12:300x200+40-5"
        // gives width 300, height 200, x 40, y -5. Words that don't yield all five are skipped.
        if (std::sscanf(word.c_str() + colon, ":pid=%d:%dx%d%d%d", &pid, &s.width, &s.height, &s.x, &s.y) != 5)
            continue;
        s.pid = pid;
        all.push_back(s);
    }
    return all;
}

std::vector<WaylandSession::Surface> WaylandSession::Windows(const std::string& role, pid_t pid) const {
    std::vector<Surface> some;
    for (const Surface& s : Windows())
        if (s.role == role && s.pid == pid) some.push_back(s);
    return some;
}

bool WaylandSession::PasswordFileThere() const {
    return std::filesystem::is_regular_file(dataHome_ + "/brask/drive_c/Windows/System/WinBrask.ini");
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
    // A reaped pid may be reused by the system, so the destructor must no longer signal it.
    if (status != -1) std::erase(brasks_, pid);
    return status;
}

void WaylandSession::KillBrask(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::erase(brasks_, pid);
}

void WaylandSession::EndProgram(pid_t pid, int signal) {
    ::kill(pid, signal);
    // One Brask started in another's place is not a child of ours.
    if (signal != SIGSTOP) ::waitpid(pid, nullptr, 0);
}

bool WaylandSession::GroupGone(pid_t pid, int timeoutMs) {
    ::waitpid(pid, nullptr, WNOHANG);
    // Signal 0 only probes; ESRCH means the group has no member left. An unreaped leader still
    // counts as one, hence the waitpid first.
    return testsupport::WaitUntil([&] { return ::kill(-pid, 0) != 0 && errno == ESRCH; }, timeoutMs, 5);
}

std::vector<pid_t> WaylandSession::GroupMembers(pid_t group) {
    std::vector<pid_t> members;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        std::getline(in, line);
        // "pid (name) S ppid pgrp ...": the fields after the name's last
        // parenthesis.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0, pgrp = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) != 3) continue;
        if (pgrp == group && state != 'Z' && state != 'X') members.push_back(std::atoi(name.c_str()));
    }
    return members;
}

}  // namespace waylandtest
