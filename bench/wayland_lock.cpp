// Time to lock in a Wayland session: from just before a locker's exec to the
// test compositor's "locked" event for that locker's pid (the time the line
// carries), on a fresh compositor each run (its own start is not counted),
// with one of three desktops:
//
//   started  the locker launched the moment the compositor takes clients
//            (its first frame may still be on its way);
//   rest     a window on it, still, the compositor idle since;
//   busy     a window that draws itself anew on every frame (a video).
//
// The lockers take turns within each round, on each desktop.
//
//   bench_wayland_lock COMPOSITOR ROUNDS NAME=COMMAND...
//
// COMMAND is run through /bin/sh -c 'exec COMMAND' in the compositor's
// session (XDG_RUNTIME_DIR, WAYLAND_DISPLAY).  Prints one line per desktop
// and locker: desktop, name, median, min and max in ms, failed runs.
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
#include <string>
#include <thread>
#include <vector>

#include <wayland-client.h>

#include "WaylandClients.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Lines {
    int fd = -1;
    std::string partial;
    // The next line, waiting up to the deadline; false when none came.
    bool Next(std::string* line, Clock::time_point deadline) {
        for (;;) {
            const auto end = partial.find('\n');
            if (end != std::string::npos) {
                *line = partial.substr(0, end);
                partial.erase(0, end + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return false;
            partial.append(buffer, static_cast<std::size_t>(n));
        }
    }
};

enum class Desktop { Started, Rest, Busy };
constexpr const char* kDesktopNames[] = {"started", "rest", "busy"};
// How long the desktop is left before the launch: 300 ms and a part of a
// 60 Hz frame chosen afresh each run, so that a busy desktop's frames stand
// at every phase against the launch.
std::chrono::microseconds Settle() {
    static unsigned seed = 1;
    seed = seed * 1103515245u + 12345u;
    return std::chrono::microseconds(300000 + (seed >> 8) % 16667);
}

// The desktop's one window, in a process of its own, until killed.
pid_t StartDesktopWindow(const std::string& socket, Desktop desktop) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    testsupport::wl::Connection connection(socket);
    if (!connection.ok()) ::_exit(1);
    testsupport::wl::Window window(connection, "bench-desktop", 640, 480, 0x3070a0);
    while (!window.mapped() && connection.Roundtrip()) {}
    if (desktop == Desktop::Busy) window.KeepRedrawing();
    while (wl_display_dispatch(connection.display) >= 0) {}
    ::_exit(0);
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// One run: a fresh compositor, the locker started, the time to its "locked".
double TimeToLock(const std::string& compositor, const std::string& command, const std::string& runtime,
                  Desktop desktop) {
    std::filesystem::remove_all(runtime);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    const pid_t server = ::fork();
    if (server == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(out[1], 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::execl(compositor.c_str(), compositor.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    Lines lines;
    lines.fd = out[0];
    std::string line, display;
    while (display.empty() && lines.Next(&line, Clock::now() + std::chrono::seconds(10)))
        if (line.rfind("WAYLAND_DISPLAY=", 0) == 0) display = line.substr(16);
    double ms = -1;
    pid_t window = -1;
    if (!display.empty() && desktop != Desktop::Started) {
        window = StartDesktopWindow(runtime + "/" + display, desktop);
        bool shown = false;
        while (!shown && lines.Next(&line, Clock::now() + std::chrono::seconds(10)))
            shown = line.rfind("focus role=toplevel", 0) == 0;
        if (!shown) display.clear();
        std::this_thread::sleep_for(Settle());
    }
    if (!display.empty()) {
        const Clock::time_point start = Clock::now();
        const pid_t locker = ::fork();
        if (locker == 0) {
            // A group of its own: whatever the locker starts ends with it.
            ::setpgid(0, 0);
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            ::setenv("WAYLAND_DISPLAY", display.c_str(), 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string exec = "exec " + command;
            ::execl("/bin/sh", "sh", "-c", exec.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The line carries the compositor's own time of the event (the
        // monotonic clock, as steady_clock is here): "... at=SECONDS.MICROS".
        const std::string wanted = "locked pid=" + std::to_string(locker) + " ";
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (lines.Next(&line, deadline)) {
            if (line.rfind(wanted, 0) != 0) continue;
            const auto at = line.find(" at=");
            const double startSeconds = std::chrono::duration<double>(start.time_since_epoch()).count();
            ms = at == std::string::npos ? std::chrono::duration<double, std::milli>(Clock::now() - start).count()
                                         : (std::strtod(line.c_str() + at + 4, nullptr) - startSeconds) * 1000.0;
            break;
        }
        ::kill(-locker, SIGKILL);
        Stop(locker);
    }
    Stop(window);
    Stop(server);
    ::close(out[0]);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_wayland_lock COMPOSITOR ROUNDS NAME=COMMAND...\n");
        return 2;
    }
    const std::string compositor = argv[1];
    const int rounds = std::atoi(argv[2]);
    struct Locker {
        std::string name, command;
        std::vector<double> times[3];
        int failed[3] = {0, 0, 0};
    };
    std::vector<Locker> lockers;
    for (int i = 3; i < argc; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        if (!eq) return 2;
        lockers.push_back({std::string(static_cast<const char*>(argv[i]), eq), eq + 1, {}, {}});
    }
    const std::string runtime = "/tmp/bench-wayland-" + std::to_string(::getpid());
    for (int r = 0; r < rounds; ++r) {
        for (int d = 0; d < 3; ++d) {
            for (Locker& l : lockers) {
                const double ms = TimeToLock(compositor, l.command, runtime, static_cast<Desktop>(d));
                if (ms < 0)
                    ++l.failed[d];
                else
                    l.times[d].push_back(ms);
            }
        }
    }
    std::filesystem::remove_all(runtime);
    for (int d = 0; d < 3; ++d) {
        for (Locker& l : lockers) {
            std::vector<double>& t = l.times[d];
            std::sort(t.begin(), t.end());
            const double median = t.empty() ? -1 : t[t.size() / 2];
            std::printf("%s\t%s\t%.1f\t%.1f\t%.1f\t%d\n", kDesktopNames[d], l.name.c_str(), median,
                        t.empty() ? -1 : t.front(), t.empty() ? -1 : t.back(), l.failed[d]);
        }
    }
    return 0;
}
