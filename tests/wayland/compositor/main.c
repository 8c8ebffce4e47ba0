// brask-test-compositor: a headless Wayland compositor for the tests.
//
//   brask-test-compositor [--output WIDTHxHEIGHT]... [--no-keyboard] [--locked-at-once] [--verbose]
//
// One 1280x1024 output unless --output says otherwise; a keyboard of its
// own unless --no-keyboard (then the seat has one only while a virtual
// keyboard is there).  --locked-at-once: the lock is granted before any
// lock surface shows, and the keyboard goes to one only once it does.  It
// prints
// CONTROL=<path> and then WAYLAND_DISPLAY=<name> when clients may connect,
// then one line for each event; it stops on SIGTERM, SIGINT or its parent's
// death.
#define _POSIX_C_SOURCE 200809L
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <wlr/backend.h>
#include <wlr/backend/headless.h>
#include <wlr/render/allocator.h>
#include <wlr/render/pixman.h>
#include <wlr/render/wlr_renderer.h>
#include <wlr/types/wlr_data_device.h>
#include <wlr/types/wlr_scene.h>
#include <wlr/types/wlr_screencopy_v1.h>
#include <wlr/types/wlr_xdg_output_v1.h>
#include <wlr/util/log.h>
#include "server.h"

// Reads the options, builds the whole compositor on main's stack, runs the event loop until a stop
// signal and then takes everything down again. Every init function receives the address of the one
// struct server and may leave listeners in it, so it has to outlive the display. Setup follows
// dependencies: display, backend and renderer, scene trees, outputs, the protocol parts, the
// sockets, and only then the backend start. The exit status is 2 for bad arguments, 1 for a failed
// start and 0 after a normal stop.
#define MAX_OUTPUTS 8

// The event loop calls this as an ordinary callback, not in signal context. It only makes
// wl_display_run return, so the cleanup in main still runs.
static int handle_stop_signal(int signal, void* data) {
    wl_display_terminate(data);
    return 0;
}

static int usage(void) {
    fprintf(stderr,
            "usage: brask-test-compositor [--output WIDTHxHEIGHT]... [--no-keyboard] [--locked-at-once] [--verbose]\n");
    return 2;
}

int main(int argc, char* argv[]) {
    int widths[MAX_OUTPUTS], heights[MAX_OUTPUTS], outputs = 0;
    bool verbose = false, own_keyboard = true, locked_at_once = false;
    for (int i = 1; i < argc; i++) {
        // An --output with no value after it, or a ninth one, fails this test and falls through to
        // the usage message, so the arrays are never overrun.
        if (strcmp(argv[i], "--output") == 0 && i + 1 < argc && outputs < MAX_OUTPUTS) {
            // Both numbers must be read and be positive: 800x600 passes, while 800 alone gives one
            // conversion and 0x600 fails the range test.
            if (sscanf(argv[++i], "%dx%d", &widths[outputs], &heights[outputs]) != 2 || widths[outputs] <= 0 ||
                heights[outputs] <= 0) {
                return usage();
            }
            outputs++;
        } else if (strcmp(argv[i], "--no-keyboard") == 0) {
            own_keyboard = false;
        } else if (strcmp(argv[i], "--locked-at-once") == 0) {
            locked_at_once = true;
        } else if (strcmp(argv[i], "--verbose") == 0) {
            verbose = true;
        } else {
            return usage();
        }
    }
    if (outputs == 0) {
        widths[0] = 1280;
        heights[0] = 1024;
        outputs = 1;
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    wlr_log_init(verbose ? WLR_DEBUG : WLR_ERROR, NULL);

    // Members not named here start as zero, which makes the session SESSION_UNLOCKED and the lock
    // NULL. output_show_session below reads that state before session_lock_init has run. The
    // descriptor starts at -1 because 0 is a valid one.
    struct server server = {.control_fd = -1, .own_keyboard = own_keyboard, .locked_at_once = locked_at_once};
    server.display = wl_display_create();
    struct wl_event_loop* loop = wl_display_get_event_loop(server.display);
    struct wl_event_source* sigterm = wl_event_loop_add_signal(loop, SIGTERM, handle_stop_signal, server.display);
    struct wl_event_source* sigint = wl_event_loop_add_signal(loop, SIGINT, handle_stop_signal, server.display);

    server.backend = compat_headless_backend_create(server.display);
    server.renderer = wlr_pixman_renderer_create();
    if (server.backend == NULL || server.renderer == NULL) {
        fprintf(stderr, "brask-test-compositor: no headless backend or pixman renderer\n");
        return 1;
    }
    wlr_renderer_init_wl_display(server.renderer, server.display);
    server.allocator = wlr_allocator_autocreate(server.backend, server.renderer);
    compat_compositor_create(server.display, server.renderer);
    wlr_data_device_manager_create(server.display);

    server.scene = wlr_scene_create();
    // Siblings in the scene are drawn in the order they were made, so lock_tree lies over the
    // desktop. layers_tree is a child of views_tree and is therefore hidden along with it.
    server.views_tree = compat_scene_add_tree(server.scene);
    server.layers_tree = compat_scene_tree_create(server.views_tree);
    server.lock_tree = compat_scene_add_tree(server.scene);
    // The scene must exist by now, and the listener for new outputs has to be in place before any
    // output is added.
    output_init(&server);
    output_show_session(&server);
    wlr_xdg_output_manager_v1_create(server.display, server.layout);
    wlr_screencopy_manager_v1_create(server.display);
    view_init(&server);
    layer_init(&server);
    input_init(&server);
    constraint_init(&server);
    session_lock_init(&server);

    const char* socket = wl_display_add_socket_auto(server.display);
    if (socket == NULL) {
        fprintf(stderr, "brask-test-compositor: no Wayland socket (is XDG_RUNTIME_DIR set?)\n");
        return 1;
    }
    if (!control_init(&server, socket)) {
        fprintf(stderr, "brask-test-compositor: no control socket\n");
        return 1;
    }
    if (!wlr_backend_start(server.backend)) {
        fprintf(stderr, "brask-test-compositor: the backend did not start\n");
        return 1;
    }
    // The started backend announces each output as it is added, so they are all set up before the
    // names are printed and a client can connect.
    for (int i = 0; i < outputs; i++) {
        output_add_headless(&server, widths[i], heights[i]);
    }
    printf("CONTROL=%s\nWAYLAND_DISPLAY=%s\n", server.control_path, socket);
    // Standard output is fully buffered when it is a pipe; without the flush, a test waiting for
    // these lines would hang.
    fflush(stdout);

    wl_display_run(server.display);

    control_finish(&server);
    wl_event_source_remove(sigterm);
    wl_event_source_remove(sigint);
    // Destroying clients runs the destructors of their resources, which still use the scene, the
    // outputs and the input state. So this comes before those are taken down.
    wl_display_destroy_clients(server.display);
    // output_destroy removes nodes from the scene, so the scene has to be destroyed after the
    // backend.
    wlr_backend_destroy(server.backend);  // the outputs with it
    compat_scene_destroy(server.scene);
    wlr_output_layout_destroy(server.layout);
    wl_display_destroy(server.display);
    wlr_allocator_destroy(server.allocator);
    wlr_renderer_destroy(server.renderer);
    return 0;
}
