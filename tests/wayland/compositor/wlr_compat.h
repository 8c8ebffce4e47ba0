// wlroots 0.15 (Debian 12) and 0.18 (Debian 13), from one source.
//
// The compositor is written against the names both releases share.  Where
// 0.18 has a name that 0.15 lacks (a renamed event, a try_from lookup), 0.15
// gets that name here; where a call kept its name but changed its form (the
// scene's trees, the output layout's box, the seat's keyboard), both go
// through a compat_ function here.  What clients see is 0.15's on both: the
// same globals, at the same versions where the compositor chooses them
// (0.18's wl_seat 9 and wl_shm 2 are wlroots' own), and each xdg or layer
// surface taken up at its first commit, as 0.15 announced it (view.c,
// layer.c).
#pragma once

#include <wlr/version.h>

#if WLR_VERSION_MINOR != 15 && WLR_VERSION_MINOR != 18
#error "brask-test-compositor is built on wlroots 0.15 or 0.18"
#endif

#include <stdbool.h>
#include <stdlib.h>
#include <wayland-server-core.h>
#include <wlr/backend.h>
#include <wlr/backend/headless.h>
#include <wlr/types/wlr_compositor.h>
#include <wlr/types/wlr_input_device.h>
#include <wlr/types/wlr_keyboard.h>
#include <wlr/types/wlr_layer_shell_v1.h>
#include <wlr/types/wlr_output.h>
#include <wlr/types/wlr_output_layout.h>
#include <wlr/types/wlr_pointer.h>
#include <wlr/types/wlr_scene.h>
#include <wlr/types/wlr_seat.h>
#include <wlr/types/wlr_virtual_keyboard_v1.h>
#include <wlr/types/wlr_virtual_pointer_v1.h>
#include <wlr/types/wlr_xdg_shell.h>
#include <wlr/util/box.h>
#if WLR_VERSION_MINOR >= 18
#include <wlr/interfaces/wlr_keyboard.h>
#include <wlr/interfaces/wlr_pointer.h>
#include <wlr/types/wlr_subcompositor.h>
#else
#include <wlr/types/wlr_surface.h>
#endif

// --- the globals, at 0.15's versions ---------------------------------------

static inline struct wlr_backend* compat_headless_backend_create(struct wl_display* display) {
#if WLR_VERSION_MINOR >= 18
    return wlr_headless_backend_create(wl_display_get_event_loop(display));
#else
    return wlr_headless_backend_create(display);
#endif
}

// wl_compositor 4 and wl_subcompositor 1 (0.15 made both in one call).
static inline void compat_compositor_create(struct wl_display* display, struct wlr_renderer* renderer) {
#if WLR_VERSION_MINOR >= 18
    wlr_compositor_create(display, 4, renderer);
    wlr_subcompositor_create(display);
#else
    wlr_compositor_create(display, renderer);
#endif
}

// xdg_wm_base 2.
static inline struct wlr_xdg_shell* compat_xdg_shell_create(struct wl_display* display) {
#if WLR_VERSION_MINOR >= 18
    return wlr_xdg_shell_create(display, 2);
#else
    return wlr_xdg_shell_create(display);
#endif
}

// zwlr_layer_shell_v1 4.
static inline struct wlr_layer_shell_v1* compat_layer_shell_create(struct wl_display* display) {
#if WLR_VERSION_MINOR >= 18
    return wlr_layer_shell_v1_create(display, 4);
#else
    return wlr_layer_shell_v1_create(display);
#endif
}

// --- outputs and their layout ----------------------------------------------

static inline struct wlr_output_layout* compat_output_layout_create(struct wl_display* display) {
#if WLR_VERSION_MINOR >= 18
    return wlr_output_layout_create(display);
#else
    (void)display;
    return wlr_output_layout_create();
#endif
}

static inline bool compat_output_enable(struct wlr_output* output) {
#if WLR_VERSION_MINOR >= 18
    struct wlr_output_state state;
    wlr_output_state_init(&state);
    wlr_output_state_set_enabled(&state, true);
    bool done = wlr_output_commit_state(output, &state);
    wlr_output_state_finish(&state);
    return done;
#else
    wlr_output_enable(output, true);
    return wlr_output_commit(output);
#endif
}

// The output's place in the layout; false when it has none.
static inline bool compat_output_box(struct wlr_output_layout* layout, struct wlr_output* output, struct wlr_box* box) {
#if WLR_VERSION_MINOR >= 18
    wlr_output_layout_get_box(layout, output, box);
    return !wlr_box_empty(box);
#else
    struct wlr_box* found = wlr_output_layout_get_box(layout, output);
    if (found == NULL) {
        *box = (struct wlr_box){0};
        return false;
    }
    *box = *found;
    return true;
#endif
}

// Draws the scene on every output of the layout.  0.18 gives back the link
// that compat_output_layout_add needs; 0.15 follows the layout itself (NULL).
static inline struct wlr_scene_output_layout* compat_scene_attach_output_layout(struct wlr_scene* scene,
                                                                                struct wlr_output_layout* layout) {
#if WLR_VERSION_MINOR >= 18
    return wlr_scene_attach_output_layout(scene, layout);
#else
    wlr_scene_attach_output_layout(scene, layout);
    return NULL;
#endif
}

// Puts the output in the layout, right of the others, showing the scene.
static inline void compat_output_layout_add(struct wlr_output_layout* layout, struct wlr_scene* scene,
                                            struct wlr_scene_output_layout* scene_layout, struct wlr_output* output) {
#if WLR_VERSION_MINOR >= 18
    struct wlr_output_layout_output* placed = wlr_output_layout_add_auto(layout, output);
    struct wlr_scene_output* scene_output = wlr_scene_output_create(scene, output);
    wlr_scene_output_layout_add_output(scene_layout, placed, scene_output);
#else
    (void)scene;
    (void)scene_layout;
    wlr_output_layout_add_auto(layout, output);
#endif
}

static inline bool compat_scene_output_commit(struct wlr_scene_output* scene_output) {
#if WLR_VERSION_MINOR >= 18
    return wlr_scene_output_commit(scene_output, NULL);
#else
    return wlr_scene_output_commit(scene_output);
#endif
}

// --- the scene -------------------------------------------------------------
// Trees are passed and kept as struct wlr_scene_tree (0.15 passed the node).

// A tree on top of the whole scene.
static inline struct wlr_scene_tree* compat_scene_add_tree(struct wlr_scene* scene) {
#if WLR_VERSION_MINOR >= 18
    return wlr_scene_tree_create(&scene->tree);
#else
    return wlr_scene_tree_create(&scene->node);
#endif
}

static inline void compat_scene_destroy(struct wlr_scene* scene) {
#if WLR_VERSION_MINOR >= 18
    wlr_scene_node_destroy(&scene->tree.node);
#else
    wlr_scene_node_destroy(&scene->node);
#endif
}

static inline struct wlr_scene_tree* compat_scene_tree_create(struct wlr_scene_tree* parent) {
#if WLR_VERSION_MINOR >= 18
    return wlr_scene_tree_create(parent);
#else
    return wlr_scene_tree_create(&parent->node);
#endif
}

#if WLR_VERSION_MINOR < 18
// 0.15 hands back the node of the tree it made.
static inline struct wlr_scene_tree* compat_scene_tree_of(struct wlr_scene_node* node) {
    struct wlr_scene_tree* tree = NULL;
    return node ? wl_container_of(node, tree, node) : NULL;
}
#endif

static inline struct wlr_scene_rect* compat_scene_rect_create(struct wlr_scene_tree* parent, int width, int height,
                                                              const float color[static 4]) {
#if WLR_VERSION_MINOR >= 18
    return wlr_scene_rect_create(parent, width, height, color);
#else
    return wlr_scene_rect_create(&parent->node, width, height, color);
#endif
}

// The node that draws one surface (without its subsurfaces).
static inline struct wlr_scene_node* compat_scene_surface_create(struct wlr_scene_tree* parent,
                                                                 struct wlr_surface* surface) {
#if WLR_VERSION_MINOR >= 18
    return &wlr_scene_surface_create(parent, surface)->buffer->node;
#else
    return &wlr_scene_surface_create(&parent->node, surface)->node;
#endif
}

static inline struct wlr_scene_tree* compat_scene_xdg_surface_create(struct wlr_scene_tree* parent,
                                                                     struct wlr_xdg_surface* xdg_surface) {
#if WLR_VERSION_MINOR >= 18
    return wlr_scene_xdg_surface_create(parent, xdg_surface);
#else
    return compat_scene_tree_of(wlr_scene_xdg_surface_create(&parent->node, xdg_surface));
#endif
}

static inline struct wlr_scene_tree* compat_scene_subsurface_tree_create(struct wlr_scene_tree* parent,
                                                                         struct wlr_surface* surface) {
#if WLR_VERSION_MINOR >= 18
    return wlr_scene_subsurface_tree_create(parent, surface);
#else
    return compat_scene_tree_of(wlr_scene_subsurface_tree_create(&parent->node, surface));
#endif
}

// The surface a node draws, or NULL for a node that draws none.
static inline struct wlr_surface* compat_scene_node_surface(struct wlr_scene_node* node) {
#if WLR_VERSION_MINOR >= 18
    if (node == NULL || node->type != WLR_SCENE_NODE_BUFFER) {
        return NULL;
    }
    struct wlr_scene_surface* scene_surface = wlr_scene_surface_try_from_buffer(wlr_scene_buffer_from_node(node));
    return scene_surface ? scene_surface->surface : NULL;
#else
    if (node == NULL || node->type != WLR_SCENE_NODE_SURFACE) {
        return NULL;
    }
    return wlr_scene_surface_from_node(node)->surface;
#endif
}

static inline struct wlr_scene_node* compat_scene_node_parent(struct wlr_scene_node* node) {
#if WLR_VERSION_MINOR >= 18
    return node->parent ? &node->parent->node : NULL;
#else
    return node->parent;
#endif
}

// --- surfaces and their roles ----------------------------------------------

// Gives the surface a role whose object is `object` (its user data `data`).
static inline bool compat_surface_set_role(struct wlr_surface* surface, const struct wlr_surface_role* role,
                                           struct wl_resource* object, void* data, struct wl_resource* error_resource,
                                           uint32_t error_code) {
#if WLR_VERSION_MINOR >= 18
    (void)data;  // the object's user data
    if (!wlr_surface_set_role(surface, role, error_resource, error_code)) {
        return false;
    }
    wlr_surface_set_role_object(surface, object);
    return true;
#else
    (void)object;
    return wlr_surface_set_role(surface, role, data, error_resource, error_code);
#endif
}

// The data of the surface's role object when the surface has `role`, else NULL.
static inline void* compat_surface_role_data(struct wlr_surface* surface, const struct wlr_surface_role* role) {
#if WLR_VERSION_MINOR >= 18
    return surface->role == role && surface->role_resource ? wl_resource_get_user_data(surface->role_resource) : NULL;
#else
    return surface->role == role ? surface->role_data : NULL;
#endif
}

// The role object is going: the surface keeps its role, without the data.
// (0.18 lets go of it by itself when the object is destroyed.)
static inline void compat_surface_drop_role_data(struct wlr_surface* surface) {
#if WLR_VERSION_MINOR >= 18
    (void)surface;
#else
    surface->role_data = NULL;
#endif
}

// A surface of a role of our own is mapped while it has a buffer (0.18 keeps
// that state on the surface; 0.15 has none).
static inline void compat_surface_map_with_buffer(struct wlr_surface* surface) {
#if WLR_VERSION_MINOR >= 18
    if (wlr_surface_has_buffer(surface)) {
        wlr_surface_map(surface);
    } else {
        wlr_surface_unmap(surface);
    }
#else
    (void)surface;
#endif
}

// Calls done(data) once the scene shows what the surface's commit, now being
// applied, brought (a surface mapped by it): at once on 0.15, whose scene
// reads the surface itself; on 0.18 after the scene's own commit listener has
// taken up the new buffer, as a listener added during the role's commit runs
// after it in the same emission.
struct compat_drawn_wait {
    void (*done)(void* data);
    void* data;
    struct wl_listener commit, destroy;
};

static inline void compat_drawn_wait_end(struct compat_drawn_wait* wait) {
    wl_list_remove(&wait->commit.link);
    wl_list_remove(&wait->destroy.link);
    free(wait);
}

static inline void compat_drawn_wait_handle_commit(struct wl_listener* listener, void* unused) {
    struct compat_drawn_wait* wait = wl_container_of(listener, wait, commit);
    void (*done)(void*) = wait->done;
    void* data = wait->data;
    compat_drawn_wait_end(wait);
    done(data);
}

static inline void compat_drawn_wait_handle_destroy(struct wl_listener* listener, void* unused) {
    struct compat_drawn_wait* wait = wl_container_of(listener, wait, destroy);
    compat_drawn_wait_end(wait);
}

static inline void compat_when_drawn(struct wlr_surface* surface, void (*done)(void* data), void* data) {
#if WLR_VERSION_MINOR >= 18
    struct compat_drawn_wait* wait = calloc(1, sizeof(*wait));
    wait->done = done;
    wait->data = data;
    wait->commit.notify = compat_drawn_wait_handle_commit;
    wl_signal_add(&surface->events.commit, &wait->commit);
    wait->destroy.notify = compat_drawn_wait_handle_destroy;
    wl_signal_add(&surface->events.destroy, &wait->destroy);
#else
    (void)surface;
    done(data);
#endif
}

// --- xdg-shell and the layer shell -----------------------------------------

#if WLR_VERSION_MINOR < 18
static inline struct wlr_xdg_surface* wlr_xdg_surface_try_from_wlr_surface(struct wlr_surface* surface) {
    return wlr_surface_is_xdg_surface(surface) ? wlr_xdg_surface_from_wlr_surface(surface) : NULL;
}

static inline struct wlr_xdg_toplevel* wlr_xdg_toplevel_try_from_wlr_surface(struct wlr_surface* surface) {
    struct wlr_xdg_surface* xdg = wlr_xdg_surface_try_from_wlr_surface(surface);
    return xdg != NULL && xdg->role == WLR_XDG_SURFACE_ROLE_TOPLEVEL ? xdg->toplevel : NULL;
}

static inline struct wlr_xdg_popup* wlr_xdg_popup_try_from_wlr_surface(struct wlr_surface* surface) {
    struct wlr_xdg_surface* xdg = wlr_xdg_surface_try_from_wlr_surface(surface);
    return xdg != NULL && xdg->role == WLR_XDG_SURFACE_ROLE_POPUP ? xdg->popup : NULL;
}

static inline struct wlr_layer_surface_v1* wlr_layer_surface_v1_try_from_wlr_surface(struct wlr_surface* surface) {
    return wlr_surface_is_layer_surface(surface) ? wlr_layer_surface_v1_from_wlr_surface(surface) : NULL;
}
#endif

static inline void compat_xdg_toplevel_set_activated(struct wlr_xdg_toplevel* toplevel, bool activated) {
#if WLR_VERSION_MINOR >= 18
    wlr_xdg_toplevel_set_activated(toplevel, activated);
#else
    wlr_xdg_toplevel_set_activated(toplevel->base, activated);
#endif
}

static inline const struct wlr_box* compat_xdg_popup_geometry(struct wlr_xdg_popup* popup) {
#if WLR_VERSION_MINOR >= 18
    return &popup->current.geometry;
#else
    return &popup->geometry;
#endif
}

// The xdg_surface's map and unmap, and the end of its role object (its
// toplevel or popup), after which it is no window or popup any more.
static inline struct wl_signal* compat_xdg_map_signal(struct wlr_xdg_surface* xdg) {
#if WLR_VERSION_MINOR >= 18
    return &xdg->surface->events.map;
#else
    return &xdg->events.map;
#endif
}

static inline struct wl_signal* compat_xdg_unmap_signal(struct wlr_xdg_surface* xdg) {
#if WLR_VERSION_MINOR >= 18
    return &xdg->surface->events.unmap;
#else
    return &xdg->events.unmap;
#endif
}

static inline struct wl_signal* compat_xdg_role_destroy_signal(struct wlr_xdg_surface* xdg) {
#if WLR_VERSION_MINOR >= 18
    return xdg->role == WLR_XDG_SURFACE_ROLE_POPUP ? &xdg->popup->events.destroy : &xdg->toplevel->events.destroy;
#else
    return &xdg->events.destroy;
#endif
}

static inline struct wl_signal* compat_layer_map_signal(struct wlr_layer_surface_v1* layer) {
#if WLR_VERSION_MINOR >= 18
    return &layer->surface->events.map;
#else
    return &layer->events.map;
#endif
}

static inline struct wl_signal* compat_layer_unmap_signal(struct wlr_layer_surface_v1* layer) {
#if WLR_VERSION_MINOR >= 18
    return &layer->surface->events.unmap;
#else
    return &layer->events.unmap;
#endif
}

static inline bool compat_layer_mapped(struct wlr_layer_surface_v1* layer) {
#if WLR_VERSION_MINOR >= 18
    return layer->surface->mapped;
#else
    return layer->mapped;
#endif
}

// Whether the layer surface may be configured: 0.18 allows it from its first
// commit on (again after an unmap); 0.15 announced it only then.
static inline bool compat_layer_configurable(struct wlr_layer_surface_v1* layer) {
#if WLR_VERSION_MINOR >= 18
    return layer->initialized;
#else
    (void)layer;
    return true;
#endif
}

// --- input -----------------------------------------------------------------

#if WLR_VERSION_MINOR < 18
#define wlr_keyboard_key_event wlr_event_keyboard_key
#define wlr_pointer_motion_event wlr_event_pointer_motion
#define wlr_pointer_motion_absolute_event wlr_event_pointer_motion_absolute
#define wlr_pointer_button_event wlr_event_pointer_button
#define wlr_pointer_axis_event wlr_event_pointer_axis

static inline struct wlr_keyboard* wlr_keyboard_from_input_device(struct wlr_input_device* device) {
    return device->keyboard;
}
#endif

// The device a pointer event came from.
#if WLR_VERSION_MINOR >= 18
#define compat_pointer_event_device(event) (&(event)->pointer->base)
#define COMPAT_BUTTON_PRESSED WL_POINTER_BUTTON_STATE_PRESSED
#else
#define compat_pointer_event_device(event) ((event)->device)
#define COMPAT_BUTTON_PRESSED WLR_BUTTON_PRESSED
#endif

static inline void compat_seat_set_keyboard(struct wlr_seat* seat, struct wlr_input_device* device) {
#if WLR_VERSION_MINOR >= 18
    wlr_seat_set_keyboard(seat, device ? wlr_keyboard_from_input_device(device) : NULL);
#else
    wlr_seat_set_keyboard(seat, device);
#endif
}

static inline void compat_seat_pointer_notify_axis(struct wlr_seat* seat, const struct wlr_pointer_axis_event* event) {
#if WLR_VERSION_MINOR >= 18
    wlr_seat_pointer_notify_axis(seat, event->time_msec, event->orientation, event->delta, event->delta_discrete,
                                 event->source, event->relative_direction);
#else
    wlr_seat_pointer_notify_axis(seat, event->time_msec, event->orientation, event->delta, event->delta_discrete,
                                 event->source);
#endif
}

static inline void compat_seat_pointer_send_axis(struct wlr_seat* seat, const struct wlr_pointer_axis_event* event) {
#if WLR_VERSION_MINOR >= 18
    wlr_seat_pointer_send_axis(seat, event->time_msec, event->orientation, event->delta, event->delta_discrete,
                               event->source, event->relative_direction);
#else
    wlr_seat_pointer_send_axis(seat, event->time_msec, event->orientation, event->delta, event->delta_discrete,
                               event->source);
#endif
}

static inline struct wlr_input_device* compat_virtual_keyboard_device(struct wlr_virtual_keyboard_v1* keyboard) {
#if WLR_VERSION_MINOR >= 18
    return &keyboard->keyboard.base;
#else
    return &keyboard->input_device;
#endif
}

static inline struct wlr_input_device* compat_virtual_pointer_device(struct wlr_virtual_pointer_v1* pointer) {
#if WLR_VERSION_MINOR >= 18
    return &pointer->pointer.base;
#else
    return &pointer->input_device;
#endif
}

// A keyboard (unless with_keyboard is false) and a pointer that never send
// anything, announced on the backend's new_input like any device (0.18's
// headless backend makes none).
static inline void compat_add_headless_input_devices(struct wlr_backend* backend, bool with_keyboard) {
#if WLR_VERSION_MINOR >= 18
    static const struct wlr_keyboard_impl keyboard_impl = {.name = "headless-keyboard"};
    static const struct wlr_pointer_impl pointer_impl = {.name = "headless-pointer"};
    static struct wlr_keyboard keyboard;
    static struct wlr_pointer pointer;
    if (with_keyboard) {
        wlr_keyboard_init(&keyboard, &keyboard_impl, keyboard_impl.name);
        wl_signal_emit(&backend->events.new_input, &keyboard.base);
    }
    wlr_pointer_init(&pointer, &pointer_impl, pointer_impl.name);
    wl_signal_emit(&backend->events.new_input, &pointer.base);
#else
    if (with_keyboard) {
        wlr_headless_add_input_device(backend, WLR_INPUT_DEVICE_KEYBOARD);
    }
    wlr_headless_add_input_device(backend, WLR_INPUT_DEVICE_POINTER);
#endif
}
