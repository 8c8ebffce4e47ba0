// Time to lock on a real compositor (labwc or sway), from outside: from just
// before a locker's exec to the moment the window that had the keyboard hears
// wl_keyboard.leave (both take the keyboard from every client when the
// session locks), on a fresh compositor for every run (headless, pixman, one
// output, no input devices; a `wtype` kept running gives the seat its
// keyboard).  The lockers take turns within each round.
//
//   bench_wayland_leave [--compositor=labwc|sway] ROUNDS NAME=COMMAND...
//
// COMMAND runs through /bin/sh -c 'exec COMMAND' in the compositor's session.
// Prints one line per locker and desktop (still, or redrawing every frame):
// name, desktop, median, min and max in ms, failed runs; and whether the
// compositor said `locked` to a locker whose lock surfaces never drew.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <wayland-client.h>

#include "WaylandClients.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace wl = testsupport::wl;

pid_t Start(const std::vector<std::string>& argv, const std::string& runtime, const std::string& display, bool group) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (group) ::setpgid(0, 0);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (display.empty()) {
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("WLR_BACKENDS", "headless", 1);
        ::setenv("WLR_RENDERER", "pixman", 1);
        ::setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
        ::setenv("WLR_HEADLESS_OUTPUTS", "1", 1);
    } else {
        ::setenv("WAYLAND_DISPLAY", display.c_str(), 1);
    }
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> v;
    for (const auto& s : argv) v.push_back(const_cast<char*>(s.c_str()));
    v.push_back(nullptr);
    ::execvp(v[0], v.data());
    ::_exit(127);
}

void Stop(pid_t pid, bool group) {
    if (pid <= 0) return;
    ::kill(group ? -pid : pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Waits (bounded) for the condition, handling what the connection gets.
template <typename Cond>
bool Until(wl::Connection& c, Cond cond, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (Clock::now() > deadline || !c.ok()) return false;
        wl_display_flush(c.display);
        if (wl_display_prepare_read(c.display) != 0) {
            wl_display_dispatch_pending(c.display);
            continue;
        }
        pollfd p{wl_display_get_fd(c.display), POLLIN, 0};
        if (::poll(&p, 1, 5) > 0)
            wl_display_read_events(c.display);
        else
            wl_display_cancel_read(c.display);
        wl_display_dispatch_pending(c.display);
    }
    return true;
}

// The compositor the row is for: labwc or sway, with a configuration of
// its own that says nothing.
std::string compositor = "labwc";

struct Session {
    std::string runtime, display;
    pid_t server = -1, keyboard = -1;
    explicit Session(const std::string& dir) : runtime(dir) {
        std::filesystem::remove_all(runtime);
        std::filesystem::create_directories(runtime + "/labwc");
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        std::ofstream(runtime + "/labwc/rc.xml") << "";
        std::ofstream(runtime + "/sway.config") << "";
        server = compositor == "sway" ? Start({"sway", "-c", runtime + "/sway.config"}, runtime, "", false)
                                      : Start({"labwc", "-C", runtime + "/labwc"}, runtime, "", false);
        for (int i = 0; i < 2000 && display.empty(); ++i) {
            for (const auto& e : std::filesystem::directory_iterator(runtime)) {
                const std::string f = e.path().filename().string();
                if (f.rfind("wayland-", 0) == 0 && f.find(".lock") == std::string::npos) display = f;
            }
            if (display.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!display.empty()) keyboard = Start({"wtype", "-s", "600000"}, runtime, display, false);
    }
    ~Session() {
        Stop(keyboard, false);
        Stop(server, false);
        std::filesystem::remove_all(runtime);
    }
    std::string socket() const { return runtime + "/" + display; }
};

// What the desktop does while the locker starts: nothing (the window drew
// once and its events are all handled, so no frame is due), or a window that
// draws anew on every frame, as a video or a clock does, so that a frame is
// always due.  A copy of what an output shows comes with the compositor's
// next frame: at once on the still desktop, up to a refresh later on the
// busy one.
enum class Desktop { Still, Redrawing };

std::minstd_rand phase(20270103);

// One run: the window with the keyboard, the locker launched, the time to
// the window's leave.
double TimeToLeave(const std::string& command, const std::string& dir, Desktop desktop) {
    Session s(dir);
    if (s.display.empty()) return -1;
    wl::Connection c(s.socket());
    if (!c.ok()) return -1;
    wl::Window window(c, "bench-desktop", 640, 480, 0x3070a0);
    const auto shown = [&] { return window.mapped() && window.hasKeyboard(); };
    if (!Until(c, shown, 10000)) return -1;
    if (desktop == Desktop::Redrawing) window.KeepRedrawing();
    // The desktop left alone for a while, its events handled as they come,
    // so that nothing of the window's own is still on its way when the
    // locker starts.  The while ends at a random point of a refresh (60 Hz):
    // a redrawing window commits right after each frame, and a launch in
    // step with the frames would always find one just begun.
    const auto never = [] { return false; };
    Until(c, never, 300 + static_cast<int>(phase() % 17));
    const Clock::time_point start = Clock::now();
    const pid_t locker = Start({"/bin/sh", "-c", "exec " + command}, s.runtime, s.display, true);
    const auto keysGone = [&] { return !window.hasKeyboard(); };
    const bool left = Until(c, keysGone, 10000);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    Stop(locker, true);
    return left ? ms : -1;
}

// Whether the compositor says `locked` to a locker whose surfaces never show
// a frame.
const char* LockedWithoutAFrame(const std::string& dir) {
    Session s(dir);
    if (s.display.empty()) return "the compositor did not start";
    wl::Connection c(s.socket());
    wl::SessionLock lock(c);
    for (std::size_t i = 0; i < c.outputs.size(); ++i) lock.Cover(i, wl::LockSurface::Draw::Never);
    const auto answered = [&] { return lock.locked() || lock.finished(); };
    Until(c, answered, 2000);
    if (lock.locked()) return "yes: locked came with no frame drawn";
    if (lock.finished()) return "refused";
    return "no: no locked within 2 s while the lock surfaces drew nothing";
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strncmp(argv[1], "--compositor=", 13) == 0) {
        compositor = argv[1] + 13;
        ++argv;
        --argc;
    }
    if (argc < 3 || (compositor != "labwc" && compositor != "sway")) {
        std::fprintf(stderr, "usage: bench_wayland_leave [--compositor=labwc|sway] ROUNDS NAME=COMMAND...\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    struct Locker {
        std::string name, command;
        Desktop desktop;
        std::vector<double> times;
        int failed = 0;
    };
    std::vector<Locker> lockers;
    for (const Desktop desktop : {Desktop::Still, Desktop::Redrawing})
        for (int i = 2; i < argc; ++i) {
            const char* eq = std::strchr(argv[i], '=');
            if (!eq) return 2;
            lockers.push_back({std::string(static_cast<const char*>(argv[i]), eq), eq + 1, desktop, {}, 0});
        }
    const std::string dir = "/tmp/bench-" + compositor + "-" + std::to_string(::getpid());
    for (int r = 0; r < rounds; ++r)
        for (Locker& l : lockers) {
            const double ms = TimeToLeave(l.command, dir, l.desktop);
            if (ms < 0)
                ++l.failed;
            else
                l.times.push_back(ms);
        }
    for (const Locker& l : lockers) {
        const char* desktop = l.desktop == Desktop::Still ? "still" : "redrawing";
        if (l.times.empty()) {
            std::printf("%s\t%s\t-\t-\t-\t%d\n", l.name.c_str(), desktop, l.failed);
            continue;
        }
        std::printf("%s\t%s\t%.1f\t%.1f\t%.1f\t%d\n", l.name.c_str(), desktop, Median(l.times),
                    *std::min_element(l.times.begin(), l.times.end()),
                    *std::max_element(l.times.begin(), l.times.end()), l.failed);
    }
    std::printf("locked-without-a-frame\t%s\n", LockedWithoutAFrame(dir));
    return 0;
}
