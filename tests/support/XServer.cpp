/*
 * Runs Xvfb as a child process and learns its display number through a pipe; every later command
 * gets that number as DISPLAY. StartWindowManager builds on this: it starts openbox, or xfwm4 with
 * its bus and settings daemon, and then polls until a new window is really shown. The object holds
 * the process ids and the settings folder, and its destructor ends them in reverse order of
 * dependence. StopChild and WaitChild do the reaping.
 */
#include "support/XServer.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/Command.h"
#include "support/PrivateBus.h"

namespace testsupport {

XServer::XServer(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return;
    // The write end must stay open across exec, because -displayfd tells Xvfb to pick a free
    // display itself and write its number there.
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 2);
        std::string fd = std::to_string(fds[1]);
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit skips the exit handlers and the buffered output
        // copied from the test process, and the closing pipe tells the parent.
        _exit(127);
    }
    // Without this the parent's own copy would keep the pipe open, and a dead Xvfb would never
    // show up as end of file.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // Short polls let the loop look at the deadline again while the server is silent.
        if (poll(&p, 1, 200) > 0) {
            char c;
            ssize_t n = read(fds[0], &c, 1);
            if (n <= 0) break;
            if (c == '\n') break;
            number += c;
        }
    }
    close(fds[0]);
    // No number means no usable server; pid_ goes back to -1 so that ok() is false.
    if (number.empty()) {
        StopChild(pid_);
        pid_ = -1;
        return;
    }
    // The bytes "99\n" give ":99".
    display_ = ":" + number;
}

XServer::~XServer() {
    // Clients go before what they use: the window manager, its settings daemon, the bus, the
    // folder, and the X server last.
    if (wm_ > 0) StopChild(wm_);
    if (settings_ > 0) StopChild(settings_);
    bus_.reset();
    if (!settingsFolder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(settingsFolder_, ignored);
    }
    if (pid_ > 0) StopChild(pid_);
}

namespace {

// Whether a window mapped now is shown within a moment.  openbox announces
// itself before it manages new windows promptly; until then a mapped window
// can stay unmapped for seconds.
bool ManagerMapsPromptly(Display* dpy) {
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(dpy, w);
    // The request must reach the server before the first look; Xlib would otherwise keep it
    // buffered.
    XSync(dpy, False);
    bool viewable = false;
    for (int i = 0; i < 30 && !viewable; ++i) {
        XWindowAttributes a;
        viewable = XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
        if (!viewable) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XDestroyWindow(dpy, w);
    XSync(dpy, False);
    return viewable;
}

}  // namespace

bool XServer::StartWindowManager(WindowManager wm) {
    if (wm == WindowManager::Xfwm4) {
        if (!StartXfwm4()) return false;
    } else {
        // Whether openbox came up is judged by WaitManaging, not by the pid.
        wm_ = Spawn({"openbox", "--sm-disable"});
    }
    return WaitManaging();
}

// xfwm4 will not run without its settings daemon, which it finds on the
// session bus.
bool XServer::StartXfwm4() {
    // The bus comes first, since its address goes into the environment of both the daemon and
    // xfwm4.
    bus_ = std::make_unique<PrivateBus>(PrivateBus::Kind::Session);
    if (!bus_->ok()) return false;
    char pattern[] = "/tmp/brask-xfwm4-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    settingsFolder_ = pattern;
    const std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + bus_->address(),
                                          "XDG_CONFIG_HOME=" + settingsFolder_, "NO_AT_BRIDGE=1"};
    // Debian keeps the daemon under the architecture's library folder.
    std::string daemon;
    // With an error code, an unreadable /usr/lib gives an empty loop instead of an exception.
    std::error_code ignored;
    for (const auto& folder : std::filesystem::directory_iterator("/usr/lib", ignored))
        if (std::filesystem::exists(folder.path() / "xfce4/xfconf/xfconfd"))
            daemon = folder.path() / "xfce4/xfconf/xfconfd";
    if (daemon.empty()) return false;
    settings_ = Spawn({daemon}, env);
    bool owned = false;
    for (int i = 0; i < 100 && !owned; ++i) {
        std::string out;
        // dbus-send also exits with 0 when the answer is "boolean false", so the printed reply has
        // to be read too.
        owned = Run({"dbus-send", "--bus=" + bus_->address(), "--print-reply", "--dest=org.freedesktop.DBus",
                     "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.xfce.Xfconf"},
                    &out) == 0 &&
                out.find("boolean true") != std::string::npos;
        if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!owned) return false;
    wm_ = Spawn({"xfwm4", "--compositor=off", "--sm-client-disable"}, env);
    return wm_ > 0;
}

bool XServer::WaitManaging() {
    // The window manager owns the WM_S0 selection once it manages the screen.
    bool announced = false;
    for (int i = 0; i < 100 && !announced; ++i) {
        std::string out;
        // The sign looked for is a window id in the root's _NET_SUPPORTING_WM_CHECK property.
        announced = Run({"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null"}, &out) == 0 &&
                    out.find("window id") != std::string::npos;
        if (!announced) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!announced) return false;
    Display* dpy = XOpenDisplay(display_.c_str());
    if (!dpy) return false;
    bool ready = false;
    for (int i = 0; i < 30 && !ready; ++i) {
        // Each try maps a new window and gives it about 300 ms, so one that was mapped too early
        // does not spoil the next try.
        ready = ManagerMapsPromptly(dpy);
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(dpy);
    return ready;
}

int XServer::Run(const std::vector<std::string>& argv, std::string* out) const {
    return RunCommand(argv, {"DISPLAY=" + display_}, out);
}

pid_t XServer::Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) const {
    std::vector<std::string> env{"DISPLAY=" + display_};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return SpawnCommand(argv, env);
}

int WaitChild(pid_t pid, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {  // at least one look, even with no time to wait
        // 0 means that the child still runs; a negative result means there is no such child to
        // wait for, so waiting on would be pointless.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 || std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int StopChild(pid_t pid, int graceMs) {
    // To kill, 0 or a negative pid means a process group or every process within reach, so a child
    // that never started must stop here.
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    int status = WaitChild(pid, graceMs);
    if (status == -1) {
        kill(pid, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this wait may block.
        waitpid(pid, &status, 0);
    }
    return status;
}

}  // namespace testsupport
