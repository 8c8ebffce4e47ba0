// The test compositor's shared state.  Each concern lives in its own file:
// outputs (output.c), input and focus (input.c), pointer constraints
// (constraint.c), the session lock (session_lock.c), xdg-shell windows and
// popups (view.c), layer surfaces (layer.c) and the control channel
// (control.c).  wlr_compat.h bridges the wlroots releases it is built on.
#pragma once

#include <stdbool.h>
#include <wayland-server-core.h>
#include "wlr_compat.h"

struct wlr_surface;
struct wlr_output;

enum session_state {
    SESSION_UNLOCKED,
    SESSION_LOCKING,    // a lock was granted; outputs blank, input to lock surfaces only
    SESSION_LOCKED,     // `locked` was sent to the live locker
    SESSION_ABANDONED,  // locked, and the locker is gone: blank until a new locker
};

struct session_lock;
struct lock_surface;

struct server {
    struct wl_display* display;
    struct wlr_backend* backend;
    struct wlr_renderer* renderer;
    struct wlr_allocator* allocator;
    struct wlr_scene* scene;
    struct wlr_scene_tree* views_tree;   // the desktop: hidden while locked
    struct wlr_scene_tree* layers_tree;  // in views_tree, above the windows
    struct wlr_scene_tree* lock_tree;    // one blank and lock surface per output
    struct wlr_output_layout* layout;
    struct wlr_scene_output_layout* scene_layout;  // the scene on the layout's outputs (NULL on wlroots 0.15)
    struct wl_list outputs;                        // struct output.link
    struct wl_listener new_output;

    struct wl_list views;   // struct view.link, topmost first
    struct wl_list popups;  // struct popup.link, newest first
    struct wl_listener new_xdg_surface;
    struct wl_list layers;  // struct layer.link, newest first
    struct wl_listener new_layer_surface;

    struct wlr_seat* seat;
    struct wlr_cursor* cursor;
    struct wl_list keyboards;  // struct keyboard.link
    bool own_keyboard;         // a keyboard of its own besides the virtual ones
    struct wl_listener new_input;
    struct wl_listener new_virtual_keyboard;
    struct wl_listener new_virtual_pointer;
    struct wl_listener cursor_motion, cursor_motion_absolute, cursor_button, cursor_axis, cursor_frame;
    struct wl_listener request_set_cursor;
    unsigned keys_pressed;              // by any keyboard, wherever they went
    int32_t repeat_rate, repeat_delay;  // what every keyboard tells clients

    // The pointer's image as the client with the pointer focus set it since
    // the pointer last entered one of its surfaces (wl_pointer.set_cursor
    // with that enter's serial), or NULL.
    struct wl_client* pointer_enter_client;
    uint32_t pointer_enter_serial;
    struct wlr_surface* cursor_surface;
    int32_t cursor_hotspot_x, cursor_hotspot_y;
    struct wl_listener cursor_surface_destroy;
    struct wl_listener pointer_focus_change;

    struct wlr_pointer_constraints_v1* constraints;
    struct wlr_pointer_constraint_v1* active_constraint;
    struct wl_listener new_constraint;
    struct wl_listener active_constraint_region;
    struct wl_listener active_constraint_destroy;

    enum session_state session;
    struct session_lock* lock;  // the live locker's lock, or NULL
    struct lock_surface* focused_lock_surface;
    // Grants the lock at once, before any lock surface is there, and gives
    // the keyboard to a lock surface only once it shows a buffer (as sway
    // 1.10 and labwc 0.8 do): keys typed before reach no one.
    bool locked_at_once;
    bool hold_locked;  // while set, `locked` waits (the control socket's hold-locked)
    struct wl_global* lock_manager;

    int control_fd;
    char control_path[256];
    struct wl_event_source* control_source;
};

struct output {
    struct wl_list link;
    struct server* server;
    struct wlr_output* wlr_output;
    struct wlr_scene_tree* lock_tree;  // under server->lock_tree, at the output's place
    struct wlr_scene_rect* blank;
    struct lock_surface* lock_surface;  // of the live lock, or NULL
    struct wl_listener frame;
    struct wl_listener destroy;
};

// output.c
void output_init(struct server* server);
struct output* output_from_wlr(struct server* server, struct wlr_output* wlr_output);
void output_add_headless(struct server* server, int width, int height);
// Shows the desktop, or the blanks and lock surfaces, as the session stands.
void output_show_session(struct server* server);

// input.c
void input_init(struct server* server);
// Gives the keyboard and the pointer to whoever the session allows now.
void input_refocus(struct server* server);
// The same, once the scene shows what the surface's commit now being applied
// brought (it was just mapped or drawn), so that the pointer finds it.
void input_refocus_when_drawn(struct server* server, struct wlr_surface* surface);
void input_focus_surface(struct server* server, struct wlr_surface* surface);
void input_describe_focus(struct server* server, char* out, size_t size);
// The key repeat every keyboard announces (repeats a second, ms before the first).
void input_set_repeat_info(struct server* server, int32_t rate, int32_t delay);

// constraint.c
void constraint_init(struct server* server);
// Activates the constraint of the pointer's surface, if any.
void constraint_check(struct server* server);
// Gives the part of a relative motion that the active constraint allows.
void constraint_apply(struct server* server, double* dx, double* dy);

// view.c
void view_init(struct server* server);
struct view* view_top(struct server* server);
struct wlr_surface* view_surface(struct view* view);
struct view* view_at(struct server* server, double lx, double ly, struct wlr_surface** surface, double* sx, double* sy);
void view_raise(struct view* view);
void view_set_activated(struct wlr_surface* surface, bool activated);
const char* view_app_id(struct wlr_surface* surface);
// The topmost mapped popup that holds a grab, or NULL.
struct wlr_surface* view_grabbing_popup(struct server* server);
// Appends `popup:pid=P:WxH+X+Y` and `toplevel:...` for each mapped one.
void view_describe(struct server* server, char* out, size_t size);

// layer.c
void layer_init(struct server* server);
// The layer surface that asks for the keyboard (exclusive, top or overlay), or NULL.
struct wlr_surface* layer_keyboard_surface(struct server* server);
// Appends `layer:pid=P:WxH+X+Y` for each mapped one.
void layer_describe(struct server* server, char* out, size_t size);

// session_lock.c
void session_lock_init(struct server* server);
bool session_is_locked(struct server* server);
const char* session_state_name(enum session_state state);
int session_locker_pid(struct server* server);
struct wlr_surface* session_lock_surface_at(struct server* server, double lx, double ly, double* sx, double* sy);
struct wlr_surface* session_lock_keyboard_surface(struct server* server);
bool session_is_lock_surface(struct wlr_surface* surface);
void session_lock_output_added(struct server* server, struct output* output);
void session_lock_output_removed(struct server* server, struct output* output);
void session_lock_clicked(struct server* server, struct wlr_surface* surface);
// While held, no lock hears `locked`; let go, a lock that waited for it
// hears it now when its surfaces are drawn.
void session_hold_locked(struct server* server, bool hold);
// What an output shows: desktop, blank or lock-surface.
const char* session_output_shows(struct server* server, struct output* output);

// control.c
bool control_init(struct server* server, const char* socket_name);
void control_finish(struct server* server);
// Writes one event line on standard output.
void control_event(const char* format, ...) __attribute__((format(printf, 1, 2)));
void control_append(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int client_pid(struct wl_client* client);
