// Layer surfaces (wlr-layer-shell): each is placed on its output by its
// anchors, margins and size, above the windows and hidden with them while
// the session is locked.  One with exclusive keyboard interactivity on the
// top or overlay layer takes the keyboard while it is mapped; xdg popups may
// stand on a layer surface (get_popup).
#define _POSIX_C_SOURCE 200809L
#include <stdlib.h>
#include <wlr/types/wlr_layer_shell_v1.h>
#include <wlr/types/wlr_output.h>
#include <wlr/types/wlr_output_layout.h>
#include <wlr/types/wlr_scene.h>
#include <wlr/util/box.h>
#include "server.h"

// Each client request ends in one struct layer, built by server_handle_new_layer_surface and freed
// by its own destroy handler. Every commit goes through layer_arrange, which moves the scene node
// and sends a configure only when the wanted size has changed; mapping and unmapping switch the
// node on and off and make input choose its focus again. The server.layers list is the shared
// state: the keyboard query and the description walk it from the newest entry on, so its order
// decides between rivals. layer_init has to set that list up before anything walks it.
struct layer {
    struct wl_list link;  // server.layers, newest first
    struct server* server;
    struct wlr_layer_surface_v1* surface;
    struct wlr_scene_tree* scene;
    bool sized;  // a configure with the size below was sent since it was last unmapped
    int width, height;
    struct wl_listener commit, map, unmap, destroy;
};

// The place and size the surface asks for on its output's box.
static struct wlr_box layer_place(struct wlr_layer_surface_v1* s, const struct wlr_box* area) {
    const struct wlr_layer_surface_v1_state* st = &s->current;
    const uint32_t both_x = ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
    const uint32_t both_y = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM;
    struct wlr_box b = {.width = (int)st->desired_width, .height = (int)st->desired_height};
    // A size of 0 means "stretch", but only between two opposite anchors. On a 1280 wide output
    // with margins of 10 left and 10 right, the width becomes 1280 - 20 = 1260. A width the client
    // did set is kept even with both anchors.
    if ((st->anchor & both_x) == both_x && b.width == 0) {
        b.width = area->width - (int)(st->margin.left + st->margin.right);
    }
    if ((st->anchor & both_y) == both_y && b.height == 0) {
        b.height = area->height - (int)(st->margin.top + st->margin.bottom);
    }
    // Left is tested before right, so a surface stretched between both edges starts at its left
    // margin. Anchored right only, a width of 200 and a margin of 10 on a 1280 wide output at 0
    // give x = 1280 - 200 - 10 = 1070; with neither anchor it is centred at (1280 - 200) / 2 =
    // 540, and margins play no part.
    if (st->anchor & ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT) {
        b.x = area->x + (int)st->margin.left;
    } else if (st->anchor & ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT) {
        b.x = area->x + area->width - b.width - (int)st->margin.right;
    } else {
        b.x = area->x + (area->width - b.width) / 2;
    }
    if (st->anchor & ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP) {
        b.y = area->y + (int)st->margin.top;
    } else if (st->anchor & ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM) {
        b.y = area->y + area->height - b.height - (int)st->margin.bottom;
    } else {
        b.y = area->y + (area->height - b.height) / 2;
    }
    return b;
}

static void layer_arrange(struct layer* layer) {
    struct wlr_layer_surface_v1* s = layer->surface;
    struct wlr_box area;
    // Without a box for the output there is nothing to place against: the node stays where it was
    // and no configure goes out.
    if (!compat_output_box(layer->server->layout, s->output, &area)) {
        return;
    }
    struct wlr_box b = layer_place(s, &area);
    wlr_scene_node_set_position(&layer->scene->node, b.x, b.y);
    if (!compat_layer_configurable(s)) {
        return;
    }
    // A client answers a configure with a commit, and each commit leads back here. Sending only on
    // a changed size, or on the first pass since an unmap, keeps the two sides from answering each
    // other without end.
    if (!layer->sized || layer->width != b.width || layer->height != b.height) {
        wlr_layer_surface_v1_configure(s, (uint32_t)b.width, (uint32_t)b.height);
        layer->sized = true;
        layer->width = b.width;
        layer->height = b.height;
    }
}

// Anchors, margins and wanted size take effect on commit, so this is the moment when the place may
// have changed.
static void layer_handle_commit(struct wl_listener* listener, void* data) {
    struct layer* layer = wl_container_of(listener, layer, commit);
    layer_arrange(layer);
}

static void layer_handle_map(struct wl_listener* listener, void* data) {
    struct layer* layer = wl_container_of(listener, layer, map);
    wlr_scene_node_set_enabled(&layer->scene->node, true);
    control_event("mapped role=layer pid=%d", client_pid(wl_resource_get_client(layer->surface->resource)));
    input_refocus_when_drawn(layer->server, layer->surface->surface);
}

static void layer_handle_unmap(struct wl_listener* listener, void* data) {
    struct layer* layer = wl_container_of(listener, layer, unmap);
    // The node is switched off before input_refocus, so that a search of the scene no longer finds
    // this surface.
    wlr_scene_node_set_enabled(&layer->scene->node, false);
    layer->sized = false;  // mapped again only after a new configure
    control_event("unmapped role=layer pid=%d", client_pid(wl_resource_get_client(layer->surface->resource)));
    input_refocus(layer->server);
}

static void layer_handle_destroy(struct wl_listener* listener, void* data) {
    struct layer* layer = wl_container_of(listener, layer, destroy);
    // The listeners sit inside the struct, so each has to leave its signal before the free;
    // otherwise the next emit would walk into freed memory.
    wl_list_remove(&layer->commit.link);
    wl_list_remove(&layer->map.link);
    wl_list_remove(&layer->unmap.link);
    wl_list_remove(&layer->destroy.link);
    wl_list_remove(&layer->link);
    // The scene node goes with the surface (wlr_scene_subsurface_tree_create).
    free(layer);
}

static void server_handle_new_layer_surface(struct wl_listener* listener, void* data) {
    struct server* server = wl_container_of(listener, server, new_layer_surface);
    struct wlr_layer_surface_v1* s = data;
    // A client may leave the choice of output to the compositor. It gets the head of
    // server.outputs, which is the oldest output, since new ones are appended there. With no
    // output at all the surface is closed before any struct exists for it.
    if (s->output == NULL) {
        if (wl_list_empty(&server->outputs)) {
            wlr_layer_surface_v1_destroy(s);
            return;
        }
        struct output* first = wl_container_of(server->outputs.next, first, link);
        s->output = first->wlr_output;
    }
    struct layer* layer = calloc(1, sizeof(*layer));
    layer->server = server;
    layer->surface = s;
    layer->scene = compat_scene_subsurface_tree_create(server->layers_tree, s->surface);
    // The node stays off until the map handler runs, though it is already being positioned.
    wlr_scene_node_set_enabled(&layer->scene->node, false);
    s->data = layer->scene;  // where its popups are drawn
    layer->commit.notify = layer_handle_commit;
    wl_signal_add(&s->surface->events.commit, &layer->commit);
    layer->map.notify = layer_handle_map;
    wl_signal_add(compat_layer_map_signal(s), &layer->map);
    layer->unmap.notify = layer_handle_unmap;
    wl_signal_add(compat_layer_unmap_signal(s), &layer->unmap);
    layer->destroy.notify = layer_handle_destroy;
    wl_signal_add(&s->events.destroy, &layer->destroy);
    // Inserting at the head keeps the list newest first, which layer_keyboard_surface relies on.
    wl_list_insert(&server->layers, &layer->link);
    // If the surface cannot take a configure yet, this only places it; sized is still false from
    // calloc, so a later commit sends the first one.
    layer_arrange(layer);
}

struct wlr_surface* layer_keyboard_surface(struct server* server) {
    struct layer* layer;
    wl_list_for_each(layer, &server->layers, link) {
        const struct wlr_layer_surface_v1_state* st = &layer->surface->current;
        // The layer numbers rise from background to overlay, so the comparison admits top and
        // overlay. The first match wins: of two exclusive surfaces the newest gets the keyboard,
        // whichever of the two layers each is on.
        if (compat_layer_mapped(layer->surface) &&
            st->keyboard_interactive == ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE &&
            st->layer >= ZWLR_LAYER_SHELL_V1_LAYER_TOP) {
            return layer->surface->surface;
        }
    }
    return NULL;
}

void layer_describe(struct server* server, char* out, size_t size) {
    struct layer* layer;
    wl_list_for_each(layer, &server->layers, link) {
        if (compat_layer_mapped(layer->surface)) {
            int x = 0, y = 0;
            wlr_scene_node_coords(&layer->scene->node, &x, &y);  // shown or not
            // The buffer must hold a terminated string on entry, because its first character
            // decides whether a space goes in front. A bar at the top left might read
            // layer:pid=42:1280x30+0+0.
            control_append(out, size, "%slayer:pid=%d:%ux%u+%d+%d", out[0] ? " " : "",
                           client_pid(wl_resource_get_client(layer->surface->resource)),
                           layer->surface->current.actual_width, layer->surface->current.actual_height, x, y);
        }
    }
}

void layer_init(struct server* server) {
    wl_list_init(&server->layers);
    struct wlr_layer_shell_v1* shell = compat_layer_shell_create(server->display);
    server->new_layer_surface.notify = server_handle_new_layer_surface;
    wl_signal_add(&shell->events.new_surface, &server->new_layer_surface);
}
