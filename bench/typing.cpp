// What typing costs a locker: the CPU time a program spends on N keys typed
// into its focused field.
//
//   bench_typing [--keys N] [--text CHARS] [--timeout MS] -- command [args...]
//
// Launches the command (fork/exec, DISPLAY inherited) and waits until it
// holds the keyboard (an XGrabKeyboard of our own on the root answers
// AlreadyGrabbed) and has gone idle.  Then it types N keys through XTest,
// cycling through CHARS (default "abcdefgh"), a press and a release each:
// neighbouring keys differ, because a release followed by a press of the same
// key at the same server time is taken for auto-repeat and raises no key-up
// in the program.  There is a round trip to the
// server after every 50 keys so that the server's input queue never
// overflows, and waits until the program is idle again.  The CPU time is
// summed over all threads of the program and of every process it started
// (/proc/PID/task/*/schedstat, in ns)
// from just before the first key to the moment it went idle.  "Idle" is
// less than 3 ms of CPU over 300 ms (a blinking caret costs far less).
//
// Then the command is ended (SIGTERM, SIGKILL after 1 s).  One line of
// key=value pairs goes to stdout: keys, cpu_s, user_s and sys_s (the same
// time split into user and kernel, in clock ticks from /proc/PID/stat),
// wall_s (first key to idle), send_s (the time the keys took to send).
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "ProcessTree.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double nowS() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void sleepMs(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "bench_typing: %s\n", what);
    std::exit(2);
}

// CPU time of every live thread of one process, in seconds; negative once it
// is gone.
double processCpuSeconds(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    unsigned long long ns = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string path = dir + "/" + e->d_name + "/schedstat";
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            unsigned long long run = 0;
            if (std::fscanf(f, "%llu", &run) == 1) ns += run;
            std::fclose(f);
        }
    }
    closedir(d);
    return ns / 1e9;
}

// ... of pid and every process below it.
double cpuSeconds(pid_t pid) {
    double total = 0;
    for (pid_t p : processTree(pid)) {
        const double s = processCpuSeconds(p);
        if (p == pid && s < 0) return -1;
        if (s > 0) total += s;
    }
    return total;
}

// User and system CPU time of one process, in seconds (clock ticks).
void processUserSystem(pid_t pid, double* user, double* system) {
    *user = *system = 0;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return;
    char buf[1024];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')');  // the command name may hold spaces
    unsigned long long ut = 0, st = 0;
    if (p && std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &ut, &st) == 2) {
        const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
        *user = ut / tick;
        *system = st / tick;
    }
}

// ... of pid and every process below it.
void userSystem(pid_t pid, double* user, double* system) {
    *user = *system = 0;
    for (pid_t p : processTree(pid)) {
        double u, s;
        processUserSystem(p, &u, &s);
        *user += u;
        *system += s;
    }
}

// Waits until pid spends less than 3 ms of CPU in 300 ms; the CPU time then.
double waitIdle(pid_t pid, double timeoutS) {
    const double end = nowS() + timeoutS;
    double last = cpuSeconds(pid);
    while (nowS() < end) {
        sleepMs(300);
        const double now = cpuSeconds(pid);
        if (now < 0) die("the command ended");
        if (now - last < 0.003) return now;
        last = now;
    }
    die("the command never went idle");
}

bool keyboardHeld(xcb_connection_t* c, xcb_window_t root) {
    auto cookie = xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    auto* reply = xcb_grab_keyboard_reply(c, cookie, nullptr);
    if (!reply) return false;
    const bool held = reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    free(reply);
    return held;
}

// The unshifted keycode that yields sym.
xcb_keycode_t keycodeFor(xcb_connection_t* c, xcb_keysym_t sym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* r = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
    if (!r) die("cannot read the keyboard mapping");
    const int per = r->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    const int n = xcb_get_keyboard_mapping_keysyms_length(r);
    xcb_keycode_t code = 0;
    for (int i = 0; i * per < n && !code; ++i)
        if (syms[i * per] == sym) code = static_cast<xcb_keycode_t>(setup->min_keycode + i);
    free(r);
    if (!code) die("no key yields that character");
    return code;
}

void roundTrip(xcb_connection_t* c) { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

}  // namespace

int main(int argc, char** argv) {
    long keys = 1000;
    std::string text = "abcdefgh";
    double timeoutMs = 10000;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc) die("an option lacks its value");
        if (a == "--keys")
            keys = std::atol(argv[++i]);
        else if (a == "--text")
            text = argv[++i];
        else if (a == "--timeout")
            timeoutMs = std::atof(argv[++i]);
        else
            die("usage: bench_typing [--keys N] [--text CHARS] [--timeout MS] -- command [args...]");
    }
    if (i >= argc || keys <= 0 || text.empty())
        die("usage: bench_typing [--keys N] [--text CHARS] [--timeout MS] -- command [args...]");

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) die("cannot open the display");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::vector<xcb_keycode_t> codes;
    for (const char ch : text) codes.push_back(keycodeFor(c, static_cast<unsigned char>(ch)));

    const pid_t child = fork();
    if (child < 0) die("fork");
    if (child == 0) {
        execvp(argv[i], argv + i);
        std::perror("bench_typing: exec");
        _exit(127);
    }
    auto end = [&](int status) {
        kill(child, SIGTERM);
        for (int t = 0; t < 100; ++t) {
            if (waitpid(child, nullptr, WNOHANG) == child) return std::exit(status);
            sleepMs(10);
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        std::exit(status);
    };

    const double lockBy = nowS() + timeoutMs / 1e3;
    while (!keyboardHeld(c, root)) {
        if (nowS() > lockBy || waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "bench_typing: the command never held the keyboard\n");
            end(2);
        }
        sleepMs(5);
    }
    const double before = waitIdle(child, 10);
    double user0, sys0;
    userSystem(child, &user0, &sys0);

    const double start = nowS();
    for (long k = 0; k < keys; ++k) {
        const xcb_keycode_t code = codes[k % codes.size()];
        xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        if (k % 50 == 49) roundTrip(c);
    }
    roundTrip(c);
    const double sent = nowS();
    const double after = waitIdle(child, 600);
    // The idle test's last 300 ms are not typing.
    const double idleAt = nowS() - 0.3;
    double user1, sys1;
    userSystem(child, &user1, &sys1);

    std::printf("keys=%ld cpu_s=%.3f user_s=%.2f sys_s=%.2f wall_s=%.3f send_s=%.3f\n", keys, after - before,
                user1 - user0, sys1 - sys0, idleAt - start, sent - start);
    std::fflush(stdout);
    xcb_disconnect(c);
    end(0);
}
