// A prototype of the earliest hold a Qt locker can have: a tiny first stage,
// linked only against libxcb, that takes the keyboard within a millisecond of
// exec, then starts the real program and hands the keyboard over to it.
//
//   bench_holder command [args...]
//
// The holder connects, grabs the keyboard on the root (retrying every 0.5 ms
// while another client holds it), then forks: the child execs the command
// with BENCH_HOLDER_FD set to its end of a socket pair.  When the program's
// own connection is ready it writes one byte; the holder collects the key
// events it got meanwhile (sent back as 32-byte X events, for the program to
// replay), lets the keyboard go, syncs, closes the socket and waits for the
// program to end.  The program grabs at once on reading the end of the
// socket: the keyboard is free for the one round trip in between.
// bench_bare_qt --mode handoff is such a program.
#include <xcb/xcb.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
volatile pid_t program = 0;
void passOn(int sig) {
    if (program > 0) kill(program, sig);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_holder command [args...]\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "bench_holder: cannot open the display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (int tries = 0; tries < 2000; ++tries) {
        auto* r = xcb_grab_keyboard_reply(
            c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        const bool ok = r && r->status == XCB_GRAB_STATUS_SUCCESS;
        free(r);
        if (ok) break;
        timespec ts{0, 500000};
        nanosleep(&ts, nullptr);
    }

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 2;
    const pid_t child = fork();
    if (child == 0) {
        close(pair[0]);
        setenv("BENCH_HOLDER_FD", std::to_string(pair[1]).c_str(), 1);
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    program = child;
    signal(SIGTERM, passOn);
    signal(SIGINT, passOn);
    close(pair[1]);
    // The program only ever sees its own connection; ours is not inherited.
    char ready = 0;
    if (read(pair[0], &ready, 1) == 1) {
        xcb_flush(c);
        std::vector<xcb_generic_event_t> keys;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const int t = e->response_type & ~0x80;
            if (t == XCB_KEY_PRESS || t == XCB_KEY_RELEASE) keys.push_back(*e);
            free(e);
        }
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        // Keys that came during the last round trip: still ours to pass on.
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const int t = e->response_type & ~0x80;
            if (t == XCB_KEY_PRESS || t == XCB_KEY_RELEASE) keys.push_back(*e);
            free(e);
        }
        for (const auto& k : keys) {
            if (write(pair[0], &k, sizeof k) != static_cast<ssize_t>(sizeof k)) break;
        }
    }
    close(pair[0]);
    xcb_disconnect(c);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
