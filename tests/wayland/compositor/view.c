// xdg-shell windows: each toplevel stands at the top left of the layout,
// the newest on top, and takes the keyboard when it maps (unless the session
// is locked).
#define _POSIX_C_SOURCE 200809L
#include <stdlib.h>
#include <wlr/types/wlr_scene.h>
#include <wlr/types/wlr_xdg_shell.h>
#include "server.h"

struct view {
    struct wl_list link;  // server.views
    struct server* server;
    struct wlr_xdg_surface* xdg_surface;
    struct wlr_scene_node* scene;
    bool mapped;
    struct wl_listener map, unmap, destroy;
};

struct view* view_top(struct server* server) {
    struct view* view;
    wl_list_for_each(view, &server->views, link) {
        if (view->mapped) {
            return view;
        }
    }
    return NULL;
}

struct wlr_surface* view_surface(struct view* view) {
    return view->xdg_surface->surface;
}

struct view* view_at(struct server* server, double lx, double ly, struct wlr_surface** surface, double* sx,
                     double* sy) {
    struct wlr_scene_node* node = wlr_scene_node_at(&server->views_tree->node, lx, ly, sx, sy);
    if (node == NULL || node->type != WLR_SCENE_NODE_SURFACE) {
        return NULL;
    }
    *surface = wlr_scene_surface_from_node(node)->surface;
    // The view is the data of the topmost ancestor below the views tree.
    while (node != NULL && node->data == NULL) {
        node = node->parent;
    }
    return node ? node->data : NULL;
}

void view_raise(struct view* view) {
    wl_list_remove(&view->link);
    wl_list_insert(&view->server->views, &view->link);
    wlr_scene_node_raise_to_top(view->scene);
}

void view_set_activated(struct wlr_surface* surface, bool activated) {
    if (!wlr_surface_is_xdg_surface(surface)) {
        return;
    }
    struct wlr_xdg_surface* xdg = wlr_xdg_surface_from_wlr_surface(surface);
    if (xdg != NULL && xdg->role == WLR_XDG_SURFACE_ROLE_TOPLEVEL) {
        wlr_xdg_toplevel_set_activated(xdg, activated);
    }
}

const char* view_app_id(struct wlr_surface* surface) {
    if (!wlr_surface_is_xdg_surface(surface)) {
        return NULL;
    }
    struct wlr_xdg_surface* xdg = wlr_xdg_surface_from_wlr_surface(surface);
    if (xdg == NULL || xdg->role != WLR_XDG_SURFACE_ROLE_TOPLEVEL) {
        return NULL;
    }
    return xdg->toplevel->app_id;
}

static void view_handle_map(struct wl_listener* listener, void* data) {
    struct view* view = wl_container_of(listener, view, map);
    view->mapped = true;
    view_raise(view);
    input_refocus(view->server);
}

static void view_handle_unmap(struct wl_listener* listener, void* data) {
    struct view* view = wl_container_of(listener, view, unmap);
    view->mapped = false;
    input_refocus(view->server);
}

static void view_handle_destroy(struct wl_listener* listener, void* data) {
    struct view* view = wl_container_of(listener, view, destroy);
    wl_list_remove(&view->map.link);
    wl_list_remove(&view->unmap.link);
    wl_list_remove(&view->destroy.link);
    wl_list_remove(&view->link);
    free(view);
}

static void server_handle_new_xdg_surface(struct wl_listener* listener, void* data) {
    struct server* server = wl_container_of(listener, server, new_xdg_surface);
    struct wlr_xdg_surface* xdg_surface = data;
    if (xdg_surface->role == WLR_XDG_SURFACE_ROLE_POPUP) {
        // A popup is drawn in its parent's scene tree.
        struct wlr_surface* parent_surface = xdg_surface->popup->parent;
        struct wlr_xdg_surface* parent = parent_surface != NULL && wlr_surface_is_xdg_surface(parent_surface)
                                             ? wlr_xdg_surface_from_wlr_surface(parent_surface)
                                             : NULL;
        if (parent != NULL && parent->data != NULL) {
            xdg_surface->data = wlr_scene_xdg_surface_create(parent->data, xdg_surface);
        }
        return;
    }
    if (xdg_surface->role != WLR_XDG_SURFACE_ROLE_TOPLEVEL) {
        return;
    }
    struct view* view = calloc(1, sizeof(*view));
    view->server = server;
    view->xdg_surface = xdg_surface;
    view->scene = wlr_scene_xdg_surface_create(&server->views_tree->node, xdg_surface);
    view->scene->data = view;
    xdg_surface->data = view->scene;
    view->map.notify = view_handle_map;
    wl_signal_add(&xdg_surface->events.map, &view->map);
    view->unmap.notify = view_handle_unmap;
    wl_signal_add(&xdg_surface->events.unmap, &view->unmap);
    view->destroy.notify = view_handle_destroy;
    wl_signal_add(&xdg_surface->events.destroy, &view->destroy);
    wl_list_insert(&server->views, &view->link);
}

void view_init(struct server* server) {
    wl_list_init(&server->views);
    struct wlr_xdg_shell* shell = wlr_xdg_shell_create(server->display);
    server->new_xdg_surface.notify = server_handle_new_xdg_surface;
    wl_signal_add(&shell->events.new_surface, &server->new_xdg_surface);
}
