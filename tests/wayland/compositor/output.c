// Outputs: headless screens in one layout, each drawn from the scene.  While
// the session is locked the desktop is hidden and each output shows an opaque
// blank with the live locker's lock surface above it.
#define _POSIX_C_SOURCE 200809L
#include <stdlib.h>
#include <time.h>
#include <wlr/backend/headless.h>
#include <wlr/render/allocator.h>
#include <wlr/types/wlr_output.h>
#include <wlr/types/wlr_output_layout.h>
#include <wlr/types/wlr_scene.h>
#include <wlr/util/box.h>
#include "server.h"

// Turns each wlr_output the backend announces into a struct output on server.outputs, from which
// the other parts look outputs up. A new output is enabled, joined to the layout, given its own
// branch under lock_tree and then reported to the session lock; a frame event draws it, and its
// destroy event undoes all this. output_init needs the scene and the backend to exist already.
// What is visible is decided in one place, output_show_session, by switching two trees.
static const float blank_color[4] = {0.0f, 0.0f, 0.0f, 1.0f};

static void output_frame(struct wl_listener* listener, void* data) {
    struct output* output = wl_container_of(listener, output, frame);
    struct wlr_scene_output* scene_output = wlr_scene_get_scene_output(output->server->scene, output->wlr_output);
    // An output that has no view of the scene is left undrawn.
    if (scene_output == NULL) {
        return;
    }
    compat_scene_output_commit(scene_output);
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Clients that pace themselves by frame callbacks wait for this before they draw again;
    // without it they would stop after one frame.
    wlr_scene_output_send_frame_done(scene_output, &now);
}

static void output_destroy(struct wl_listener* listener, void* data) {
    struct output* output = wl_container_of(listener, output, destroy);
    struct server* server = output->server;
    wl_list_remove(&output->frame.link);
    wl_list_remove(&output->destroy.link);
    // Off the list first, because session_lock_output_removed walks the remaining outputs to see
    // if the lock can now complete. That call also clears the lock surface's pointer to this
    // output, so it has to come before the free.
    wl_list_remove(&output->link);
    session_lock_output_removed(server, output);
    wlr_scene_node_destroy(&output->lock_tree->node);
    control_event("output-removed %s", output->wlr_output->name);
    free(output);
}

static void server_new_output(struct wl_listener* listener, void* data) {
    struct server* server = wl_container_of(listener, server, new_output);
    struct wlr_output* wlr_output = data;
    // The output needs its allocator and renderer before it is enabled. If enabling fails, nothing
    // has been allocated or linked yet.
    wlr_output_init_render(wlr_output, server->allocator, server->renderer);
    if (!compat_output_enable(wlr_output)) {
        return;
    }

    struct output* output = calloc(1, sizeof(*output));
    output->server = server;
    output->wlr_output = wlr_output;
    output->frame.notify = output_frame;
    wl_signal_add(&wlr_output->events.frame, &output->frame);
    output->destroy.notify = output_destroy;
    wl_signal_add(&wlr_output->events.destroy, &output->destroy);
    // Inserting before the list head appends, so the oldest output stays first.
    wl_list_insert(server->outputs.prev, &output->link);

    // Joining the layout gives the output its view of the scene, placed
    // where the layout puts it (wlr_scene_attach_output_layout).
    compat_output_layout_add(server->layout, server->scene, server->scene_layout, wlr_output);
    struct wlr_box box;
    // The box is known only once the output has joined the layout. An 800x600 output placed at
    // 1280,0 gets its branch at 1280,0 and a blank of 800 by 600.
    compat_output_box(server->layout, wlr_output, &box);
    output->lock_tree = compat_scene_tree_create(server->lock_tree);
    wlr_scene_node_set_position(&output->lock_tree->node, box.x, box.y);
    output->blank = compat_scene_rect_create(output->lock_tree, box.width, box.height, blank_color);

    control_event("output-added %s %dx%d+%d+%d", wlr_output->name, box.width, box.height, box.x, box.y);
    // Comes last, as the lock looks at the finished entry: its lock_surface is NULL from calloc,
    // so a lock still waiting goes on waiting.
    session_lock_output_added(server, output);
}

void output_init(struct server* server) {
    wl_list_init(&server->outputs);
    server->layout = compat_output_layout_create(server->display);
    server->scene_layout = compat_scene_attach_output_layout(server->scene, server->layout);
    server->new_output.notify = server_new_output;
    wl_signal_add(&server->backend->events.new_output, &server->new_output);
}

struct output* output_from_wlr(struct server* server, struct wlr_output* wlr_output) {
    struct output* output;
    wl_list_for_each(output, &server->outputs, link) {
        if (output->wlr_output == wlr_output) {
            return output;
        }
    }
    return NULL;
}

void output_add_headless(struct server* server, int width, int height) {
    // The returned output is not needed here, since server_new_output receives it through the
    // backend's signal.
    wlr_headless_add_output(server->backend, width, height);
}

void output_show_session(struct server* server) {
    bool locked = session_is_locked(server);
    // Exactly one of the two trees is enabled. This has to be called after server.session changes
    // between unlocked and any locked state; a step from one locked state to another needs no
    // call.
    wlr_scene_node_set_enabled(&server->views_tree->node, !locked);
    wlr_scene_node_set_enabled(&server->lock_tree->node, locked);
}
