// `brask --lock`: asks the Brask running on this display to lock, starting
// one when none runs, and waits until the desktop is unlocked again.  Runs
// before any application object exists: sockets and processes only.
#include "app/LockRequest.h"

#include "app/FirstStart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/session/RequestClient.h"
#include "platform/session/SocketPath.h"
#include "window/LockProtocol.h"

using namespace lockprotocol;

namespace {

// How long a Brask started here may take until it answers.
constexpr auto kStartBound = std::chrono::seconds(20);

int Fail(const std::string& why) {
    std::fprintf(stderr, "brask: %s\n", why.c_str());
    return 1;
}

// xss-lock's sleep delay, handed over (--transfer-sleep-lock): a descriptor
// whose closing lets the machine sleep.  It is closed once the desktop is
// held, and by nobody else: a Brask started here does not inherit it.
class SleepLockHandover {
public:
    SleepLockHandover() {
        const char* fd = std::getenv("XSS_SLEEP_LOCK_FD");
        if (!fd || !*fd) return;
        char* end = nullptr;
        const long n = std::strtol(fd, &end, 10);
        if (*end != '\0' || n < 3 || n > 65535 || ::fcntl(static_cast<int>(n), F_GETFD) < 0) return;
        fd_ = static_cast<int>(n);
        ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    }
    int fd() const { return fd_; }
    // The desktop is held: sleep may come.
    void Release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Starts this very program without options, in a session of its own so that
// it outlives the asker; its standard input is /dev/null, and it keeps no
// descriptor but the standard ones.
pid_t StartProgram(int sleepLock) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (sleepLock >= 0) ::close(sleepLock);
    ::setsid();
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    char name[] = "brask";
    char* argv[] = {name, nullptr};
    ::execv("/proc/self/exe", argv);
    ::_exit(127);
}

// Connects to the Brask just started, while it starts.
session::RequestClient::Connect ConnectToStarted(session::RequestClient& client, const std::string& path, pid_t pid,
                                                 std::string* why) {
    auto deadline = std::chrono::steady_clock::now() + kStartBound;
    bool ended = false;
    for (;;) {
        const auto result = client.ConnectTo(path);
        if (result != session::RequestClient::Connect::NoServer) return result;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        // It ended without answering: another one, started at the same
        // moment, may have won and listen in a moment; or the start failed
        // and said why.
        int status;
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            deadline = std::min(deadline, now + std::chrono::seconds(3));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    *why = ended ? "Brask could not be started" : "Brask was started but does not answer";
    return session::RequestClient::Connect::NoServer;
}

// The display the start would take, as the socket's name spells it: the
// Wayland one when WAYLAND_DISPLAY is set; "" for none.
std::string SessionDisplay() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && wayland[0]) return session::kWaylandPrefix + std::string(wayland);
    const char* display = std::getenv("DISPLAY");
    return display ? display : "";
}

// Whether the X display can be opened at all: without it no Brask could
// run there, nor be reached.
bool XDisplayOpens(const char* display) {
    xcb_connection_t* c = xcb_connect(display, nullptr);
    const bool opens = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return opens;
}

}  // namespace

void AskRunningInstanceToShow() {
    const std::string path = session::LocalSocketPath(kProgram, SessionDisplay());
    session::RequestClient client;
    if (path.empty() || client.ConnectTo(path) != session::RequestClient::Connect::Connected) return;
    client.Send(kShowRequest);
}

int RequestLockFromRunningInstance() {
    const std::string displayName = SessionDisplay();
    const char* display = displayName.c_str();
    if (!display[0]) return Fail("no display: DISPLAY is not set");
    const std::string path = session::LocalSocketPath(kProgram, display);
    // A display that cannot be opened is said as such, not as the socket
    // it gives no name for, nor as a Brask that could not start.
    const bool onX = displayName.rfind(session::kWaylandPrefix, 0) != 0;
    if (path.empty() && onX && !XDisplayOpens(display)) return Fail(std::string("cannot open display ") + display);
    if (path.empty()) return Fail(std::string("no private folder to reach Brask on display ") + display);

    SleepLockHandover sleepLock;
    session::RequestClient client;
    auto connected = client.ConnectTo(path);
    if (connected == session::RequestClient::Connect::NoServer) {
        if (onX && !XDisplayOpens(display)) return Fail(std::string("cannot open display ") + display);
        if (stage::LookAtPasswordFile() == stage::PasswordFileAtStart::Missing)
            return Fail("no password is set yet: start brask and choose one first");
        const pid_t pid = StartProgram(sleepLock.fd());
        if (pid < 0) return Fail("Brask could not be started");
        std::string why;
        connected = ConnectToStarted(client, path, pid, &why);
        if (connected == session::RequestClient::Connect::NoServer) return Fail(why);
    }
    if (connected == session::RequestClient::Connect::Refused) return Fail("the socket " + path + " is not ours");
    if (!client.Send(kRequest)) return Fail("Brask ended before it could be asked to lock");

    int status = -1;
    client.ReadLines([&](const std::string& line) {
        if (line == kLocked) {
            // "locked" comes once the keyboard and the pointer are held.
            sleepLock.Release();
            return true;  // wait on for the unlock
        }
        if (line == kUnlocked)
            status = 0;
        else if (line == kNoPassword)
            status = Fail("no password is set yet: set one in the Brask window first");
        else if (line == kNotLocked)
            status = Fail("Brask could not lock the desktop");
        else
            return true;  // a line of a later version: not ours to read
        return false;
    });
    if (status < 0) return Fail("Brask ended before the desktop was unlocked");
    return status;
}
