// xdg-shell windows: each toplevel stands at the top left of the layout,
// the newest on top, and takes the keyboard when it maps (unless the session
// is locked).  A popup is drawn on its parent (a window, a popup or a layer
// surface); the topmost grabbing popup has the keyboard while it is mapped.
#define _POSIX_C_SOURCE 200809L
#include <stdlib.h>
#include <wlr/types/wlr_layer_shell_v1.h>
#include <wlr/types/wlr_scene.h>
#include <wlr/types/wlr_xdg_shell.h>
#include "server.h"

// One for each toplevel, made in view_take_up and freed in view_handle_destroy. The links run both
// ways: scene->node.data leads from the scene back to the view (view_at needs it), and
// xdg_surface->data holds the scene tree, where a popup looks for its parent's tree.
struct view {
    struct wl_list link;  // server.views
    struct server* server;
    struct wlr_xdg_surface* xdg_surface;
    struct wlr_scene_tree* scene;
    // The view is in server.views from its first commit until its toplevel goes, mapped or not, so
    // code that walks the list has to test this.
    bool mapped;
    struct wl_listener map, unmap, destroy;
};

// Tracks a popup for the grab rule, the keyboard and view_describe. It has no scene pointer: the
// tree is in xdg_surface->data, and is missing when the parent had none.
struct popup {
    struct wl_list link;  // server.popups, newest first
    struct server* server;
    struct wlr_xdg_surface* xdg_surface;
    bool mapped;
    struct wl_listener map, unmap, destroy;
};

static int xdg_pid(struct wlr_xdg_surface* xdg) { return client_pid(wl_resource_get_client(xdg->resource)); }

// The front of the list is the top of the stack, so the first mapped view is the topmost one; NULL
// when no window is mapped.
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
    const struct wlr_xdg_surface* xdg = view->xdg_surface;
    return xdg->surface;
}

// Finds the window under a layout point. For a popup on a window, *surface is the popup's own
// surface while the result is the window, since view_take_up sets node data on toplevel trees
// only. On a miss it returns NULL and leaves *surface unwritten.
struct view* view_at(struct server* server, double lx, double ly, struct wlr_surface** surface, double* sx,
                     double* sy) {
    struct wlr_scene_node* node = wlr_scene_node_at(&server->views_tree->node, lx, ly, sx, sy);
    struct wlr_surface* found = compat_scene_node_surface(node);
    if (found == NULL) {
        return NULL;
    }
    *surface = found;
    // The view is the data of the topmost ancestor below the views tree.
    while (node != NULL && node->data == NULL) {
        node = compat_scene_node_parent(node);
    }
    return node ? node->data : NULL;
}

// Moves the view to the front of the list and of the scene together: view_top and view_describe go
// by the list, view_at by the scene, and they would disagree if only one moved. The view must
// already be in the list.
void view_raise(struct view* view) {
    wl_list_remove(&view->link);
    wl_list_insert(&view->server->views, &view->link);
    wlr_scene_node_raise_to_top(&view->scene->node);
    wlr_scene_node_raise_to_top(&view->server->layers_tree->node);  // layer surfaces stay above
}

// Takes a surface of any role; one that is no toplevel, such as a popup or a layer surface, is
// passed over.
void view_set_activated(struct wlr_surface* surface, bool activated) {
    struct wlr_xdg_toplevel* toplevel = wlr_xdg_toplevel_try_from_wlr_surface(surface);
    if (toplevel != NULL) {
        compat_xdg_toplevel_set_activated(toplevel, activated);
    }
}

// The string belongs to the toplevel and is not copied. NULL means either that the surface is no
// toplevel or that the client has set no app id.
const char* view_app_id(struct wlr_surface* surface) {
    struct wlr_xdg_toplevel* toplevel = wlr_xdg_toplevel_try_from_wlr_surface(surface);
    return toplevel ? toplevel->app_id : NULL;
}

static void view_handle_map(struct wl_listener* listener, void* data) {
    struct view* view = wl_container_of(listener, view, map);
    // Flag and stacking come before the refocus, so that view_top already answers with this
    // window.
    view->mapped = true;
    view_raise(view);
    const char* app_id = view->xdg_surface->toplevel->app_id;
    control_event("mapped role=toplevel pid=%d app-id=%s", xdg_pid(view->xdg_surface), app_id ? app_id : "");
    // On 0.18 the scene has not yet taken up the new buffer when the map signal fires, so the
    // focus waits until the window is drawn.
    input_refocus_when_drawn(view->server, view_surface(view));
}

static void view_handle_unmap(struct wl_listener* listener, void* data) {
    struct view* view = wl_container_of(listener, view, unmap);
    // Cleared before the refocus, so that view_top skips this window. The view keeps its listeners
    // and its place in the list, ready to be mapped again.
    view->mapped = false;
    const char* app_id = view->xdg_surface->toplevel->app_id;
    control_event("unmapped role=toplevel pid=%d app-id=%s", xdg_pid(view->xdg_surface), app_id ? app_id : "");
    input_refocus(view->server);
}

// All links come out before the free, or the signals and server.views would point into freed
// memory. The scene tree is left alone, as wlroots' xdg scene helper removes it with the
// xdg_surface.
static void view_handle_destroy(struct wl_listener* listener, void* data) {
    struct view* view = wl_container_of(listener, view, destroy);
    wl_list_remove(&view->map.link);
    wl_list_remove(&view->unmap.link);
    wl_list_remove(&view->destroy.link);
    wl_list_remove(&view->link);
    free(view);
}

static void popup_handle_map(struct wl_listener* listener, void* data) {
    struct popup* popup = wl_container_of(listener, popup, map);
    popup->mapped = true;
    control_event("mapped role=popup pid=%d grab=%s", xdg_pid(popup->xdg_surface),
                  popup->xdg_surface->popup->seat ? "yes" : "no");
    input_refocus_when_drawn(popup->server, popup->xdg_surface->surface);
}

static void popup_handle_unmap(struct wl_listener* listener, void* data) {
    struct popup* popup = wl_container_of(listener, popup, unmap);
    // With the flag down, view_grabbing_popup passes on to the next mapped grabbing popup in the
    // list, if there is one.
    popup->mapped = false;
    control_event("unmapped role=popup pid=%d", xdg_pid(popup->xdg_surface));
    input_refocus(popup->server);
}

static void popup_handle_destroy(struct wl_listener* listener, void* data) {
    struct popup* popup = wl_container_of(listener, popup, destroy);
    wl_list_remove(&popup->map.link);
    wl_list_remove(&popup->unmap.link);
    wl_list_remove(&popup->destroy.link);
    wl_list_remove(&popup->link);
    free(popup);
}

// A grabbing popup of a client that has one open already must stand on the
// topmost of them (xdg-shell: nested, destroyed in the reverse order);
// otherwise the client gets not_the_topmost_popup, as the smithay-based
// compositors (niri, COSMIC) send it.
static bool popup_grab_allowed(struct server* server, struct wlr_xdg_surface* xdg_surface) {
    if (xdg_surface->popup->seat == NULL) {
        return true;
    }
    struct wl_client* client = wl_resource_get_client(xdg_surface->resource);
    struct popup* other;
    // The list is newest first, so the first match is this client's topmost open grab, and it
    // alone decides. With popup A open and B open on A, a new grabbing popup on B is allowed, but
    // one on A is refused, because B is met first. The new popup is not in the list yet and cannot
    // match itself.
    wl_list_for_each(other, &server->popups, link) {
        struct wlr_xdg_popup* p = other->xdg_surface->popup;
        if (!other->mapped || p == NULL || p->seat == NULL ||
            wl_resource_get_client(other->xdg_surface->resource) != client) {
            continue;
        }
        if (xdg_surface->popup->parent == other->xdg_surface->surface) {
            return true;
        }
        control_event("protocol-error pid=%d xdg_wm_base not_the_topmost_popup", client_pid(client));
        // A protocol error is fatal to the client's connection. It goes to the xdg_wm_base
        // resource because the error code belongs to that interface.
        wl_resource_post_error(xdg_surface->client->resource, XDG_WM_BASE_ERROR_NOT_THE_TOPMOST_POPUP,
                               "a grabbing popup not on the topmost grabbing popup");
        return false;
    }
    return true;
}

// Considers the popups of all clients; the first hit is the newest. NULL when no mapped popup has
// a grab.
struct wlr_surface* view_grabbing_popup(struct server* server) {
    struct popup* popup;
    wl_list_for_each(popup, &server->popups, link) {
        if (popup->mapped && popup->xdg_surface->popup != NULL && popup->xdg_surface->popup->seat != NULL) {
            return popup->xdg_surface->surface;
        }
    }
    return NULL;
}

// Appends popups, then windows, each newest or topmost first, parted by spaces, for example
// "popup:pid=41:120x80+10+20 toplevel:pid=41:640x480+0+0". out must hold a terminated string on
// entry, since out[0] decides whether a space is needed.
void view_describe(struct server* server, char* out, size_t size) {
    struct popup* popup;
    wl_list_for_each(popup, &server->popups, link) {
        struct wlr_scene_tree* tree = popup->xdg_surface->data;
        int x = 0, y = 0;
        // wlr_scene_node_coords returns false when the node or an ancestor is disabled, so a
        // hidden popup is left out, unlike a hidden window below.
        if (!popup->mapped || tree == NULL || !wlr_scene_node_coords(&tree->node, &x, &y)) {
            continue;
        }
        // Only the size is taken from here: a popup's geometry is placed relative to its parent,
        // while x and y are layout coordinates.
        const struct wlr_box* g = compat_xdg_popup_geometry(popup->xdg_surface->popup);
        control_append(out, size, "%spopup:pid=%d:%dx%d+%d+%d", out[0] ? " " : "", xdg_pid(popup->xdg_surface),
                       g->width, g->height, x, y);
    }
    struct view* view;
    wl_list_for_each(view, &server->views, link) {
        if (view->mapped) {
            struct wlr_box g;
            wlr_xdg_surface_get_geometry(view->xdg_surface, &g);
            int x = 0, y = 0;
            wlr_scene_node_coords(&view->scene->node, &x, &y);  // shown or not
            control_append(out, size, "%stoplevel:pid=%d:%dx%d+%d+%d", out[0] ? " " : "", xdg_pid(view->xdg_surface),
                           g.width, g.height, x, y);
        }
    }
}

// An xdg_surface with its role, at its first commit.
static void view_take_up(struct server* server, struct wlr_xdg_surface* xdg_surface) {
    if (xdg_surface->role == WLR_XDG_SURFACE_ROLE_POPUP) {
        // A popup is drawn in its parent's scene tree.
        struct wlr_surface* parent_surface = xdg_surface->popup->parent;
        struct wlr_scene_tree* parent_scene = NULL;
        // Both lookups yield NULL for a surface of another role. The parent is read only now, at
        // the first commit, because a layer surface's popup is created without one and assigned to
        // it by a later request.
        struct wlr_xdg_surface* parent_xdg =
            parent_surface ? wlr_xdg_surface_try_from_wlr_surface(parent_surface) : NULL;
        struct wlr_layer_surface_v1* parent_layer =
            parent_surface ? wlr_layer_surface_v1_try_from_wlr_surface(parent_surface) : NULL;
        if (parent_xdg != NULL) {
            parent_scene = parent_xdg->data;
        } else if (parent_layer != NULL) {
            parent_scene = parent_layer->data;
        }
        if (parent_scene != NULL) {
            // Kept in data so that a popup nested on this one finds its tree in the same way.
            xdg_surface->data = compat_scene_xdg_surface_create(parent_scene, xdg_surface);
        }
        // A refused popup gets no struct popup, so it is neither reported nor given the keyboard.
        if (!popup_grab_allowed(server, xdg_surface)) {
            return;
        }
        struct popup* popup = calloc(1, sizeof(*popup));
        popup->server = server;
        popup->xdg_surface = xdg_surface;
        popup->map.notify = popup_handle_map;
        wl_signal_add(compat_xdg_map_signal(xdg_surface), &popup->map);
        popup->unmap.notify = popup_handle_unmap;
        wl_signal_add(compat_xdg_unmap_signal(xdg_surface), &popup->unmap);
        popup->destroy.notify = popup_handle_destroy;
        // On 0.18 this signal sits on the popup or toplevel object, so it can be looked up only
        // once the role is set.
        wl_signal_add(compat_xdg_role_destroy_signal(xdg_surface), &popup->destroy);
        // Inserting at the head keeps the newest first, the order popup_grab_allowed and
        // view_grabbing_popup rely on.
        wl_list_insert(&server->popups, &popup->link);
        return;
    }
    if (xdg_surface->role != WLR_XDG_SURFACE_ROLE_TOPLEVEL) {
        return;
    }
    struct view* view = calloc(1, sizeof(*view));
    view->server = server;
    view->xdg_surface = xdg_surface;
    view->scene = compat_scene_xdg_surface_create(server->views_tree, xdg_surface);
    view->scene->node.data = view;
    xdg_surface->data = view->scene;
    view->map.notify = view_handle_map;
    wl_signal_add(compat_xdg_map_signal(xdg_surface), &view->map);
    view->unmap.notify = view_handle_unmap;
    wl_signal_add(compat_xdg_unmap_signal(xdg_surface), &view->unmap);
    view->destroy.notify = view_handle_destroy;
    wl_signal_add(compat_xdg_role_destroy_signal(xdg_surface), &view->destroy);
    // Joins at the front still unmapped; view_handle_map raises it again, so windows end up
    // ordered by when they map.
    wl_list_insert(&server->views, &view->link);
}

#if WLR_VERSION_MINOR >= 18
// wlroots 0.18 announces an xdg_surface when it is made, before it has a
// role or a grab, and leaves each first configure to the compositor.  0.15
// announced it at its first commit and configured it itself; so here.
struct xdg_first_commit {
    struct server* server;
    struct wlr_xdg_surface* xdg_surface;
    // Stays true after the first take-up, so that an initial commit following an unmap brings a
    // new configure but no second view or popup.
    bool taken_up;
    struct wl_listener commit, destroy;
};

static void first_commit_handle_commit(struct wl_listener* listener, void* data) {
    struct xdg_first_commit* waiter = wl_container_of(listener, waiter, commit);
    struct wlr_xdg_surface* xdg_surface = waiter->xdg_surface;
    // Ordinary later commits stop here, and so does a surface whose role object does not exist.
    if (!xdg_surface->initial_commit || xdg_surface->role_resource == NULL) {
        return;
    }
    // Again after an unmap (a null buffer): the client waits for a configure.
    wlr_xdg_surface_schedule_configure(xdg_surface);
    if (!waiter->taken_up) {
        waiter->taken_up = true;
        view_take_up(waiter->server, xdg_surface);
    }
}

// Runs at the end of the xdg_surface itself, not at its first commit, because the waiter must go
// on answering initial commits after each unmap.
static void first_commit_handle_destroy(struct wl_listener* listener, void* data) {
    struct xdg_first_commit* waiter = wl_container_of(listener, waiter, destroy);
    wl_list_remove(&waiter->commit.link);
    wl_list_remove(&waiter->destroy.link);
    free(waiter);
}

static void server_handle_new_xdg_surface(struct wl_listener* listener, void* data) {
    struct server* server = wl_container_of(listener, server, new_xdg_surface);
    struct wlr_xdg_surface* xdg_surface = data;
    struct xdg_first_commit* waiter = calloc(1, sizeof(*waiter));
    waiter->server = server;
    waiter->xdg_surface = xdg_surface;
    waiter->commit.notify = first_commit_handle_commit;
    wl_signal_add(&xdg_surface->surface->events.commit, &waiter->commit);
    waiter->destroy.notify = first_commit_handle_destroy;
    wl_signal_add(&xdg_surface->events.destroy, &waiter->destroy);
}
#else
static void server_handle_new_xdg_surface(struct wl_listener* listener, void* data) {
    struct server* server = wl_container_of(listener, server, new_xdg_surface);
    view_take_up(server, data);  // 0.15 announces it at its first commit
}
#endif

void view_init(struct server* server) {
    // Both lists must be valid before the listener is added, as view_take_up inserts into them.
    wl_list_init(&server->views);
    wl_list_init(&server->popups);
    struct wlr_xdg_shell* shell = compat_xdg_shell_create(server->display);
    server->new_xdg_surface.notify = server_handle_new_xdg_surface;
    wl_signal_add(&shell->events.new_surface, &server->new_xdg_surface);
}
