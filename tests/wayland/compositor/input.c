// Input: one seat with the keyboards and pointers of the backend and of the
// virtual-keyboard and virtual-pointer clients, and who gets them.  Unlocked,
// the keyboard goes to the topmost grabbing popup, else to a layer surface
// that asks for it, else to the topmost window (or the one clicked), and the
// pointer to the surface under it (a popup's grab keeps it with the popup's
// client, as xdg-shell says).  Locked, both go to the live locker's lock
// surfaces only; the compositor then talks to the seat directly, so that no
// grab a client made (a popup's) can route input elsewhere.
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wlr/backend/headless.h>
#include <wlr/types/wlr_cursor.h>
#include <wlr/types/wlr_input_device.h>
#include <wlr/types/wlr_keyboard.h>
#include <wlr/types/wlr_layer_shell_v1.h>
#include <wlr/types/wlr_pointer.h>
#include <wlr/types/wlr_seat.h>
#include <wlr/types/wlr_virtual_keyboard_v1.h>
#include <wlr/types/wlr_virtual_pointer_v1.h>
#include <wlr/types/wlr_xdg_shell.h>
#include <xkbcommon/xkbcommon.h>
#include "server.h"

struct keyboard {
    struct wl_list link;
    struct server* server;
    struct wlr_input_device* device;
    struct wl_listener key;
    struct wl_listener modifiers;
    struct wl_listener keymap;
    struct wl_listener destroy;
};

// Cut to 32 bits, as Wayland event times are, so it wraps after about 49.7 days. 5 s and 250000000
// ns give 5250.
static uint32_t now_msec(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static const char* surface_role(struct wlr_surface* surface) {
    if (surface == NULL) {
        return "none";
    }
    if (session_is_lock_surface(surface)) {
        return "lock-surface";
    }
    if (wlr_xdg_surface_try_from_wlr_surface(surface) != NULL) {
        return wlr_xdg_popup_try_from_wlr_surface(surface) != NULL ? "popup" : "toplevel";
    }
    if (wlr_layer_surface_v1_try_from_wlr_surface(surface) != NULL) {
        return "layer";
    }
    return "other";
}

static int surface_pid(struct wlr_surface* surface) {
    // 0 stands for no surface, so the pid field is always printed.
    return surface ? client_pid(wl_resource_get_client(surface->resource)) : 0;
}

// --- keyboard ------------------------------------------------------------

static void keyboard_enter(struct server* server, struct wlr_surface* surface) {
    struct wlr_seat* seat = server->seat;
    struct wlr_keyboard* kb = wlr_seat_get_keyboard(seat);
    // The keys held down and the modifiers go along with the enter, so that a client gaining the
    // focus in the middle of a key combination knows of them. Without a keyboard the set is empty.
    uint32_t* keycodes = kb ? kb->keycodes : NULL;
    size_t n = kb ? kb->num_keycodes : 0;
    struct wlr_keyboard_modifiers* mods = kb ? &kb->modifiers : NULL;
    // The seat directly: a popup's keyboard grab ignores focus changes, and
    // the focus is the compositor's to give (to the grabbing popup itself).
    if (surface) {
        wlr_seat_keyboard_enter(seat, surface, keycodes, n, mods);
    } else {
        wlr_seat_keyboard_clear_focus(seat);
    }
}

// Moves the keyboard focus, NULL meaning nowhere, and keeps the activated state of the windows in
// step with it. input_refocus and a click on a window both come through here, so each change is
// reported in one place.
void input_focus_surface(struct server* server, struct wlr_surface* surface) {
    struct wlr_seat* seat = server->seat;
    struct wlr_surface* previous = seat->keyboard_state.focused_surface;
    // An unchanged focus sends nothing and prints no event, so input_refocus can be called as
    // often as needed.
    if (previous == surface) {
        return;
    }
    if (previous != NULL) {
        view_set_activated(previous, false);
    }
    keyboard_enter(server, surface);
    // Read back from the seat, so that the activation and the event tell what the seat holds
    // rather than what was asked for.
    struct wlr_surface* now = seat->keyboard_state.focused_surface;
    if (now != NULL) {
        view_set_activated(now, true);
    }
    const char* app_id = now ? view_app_id(now) : NULL;
    control_event("focus role=%s pid=%d app-id=%s", surface_role(now), surface_pid(now), app_id ? app_id : "");
}

static void keyboard_handle_key(struct wl_listener* listener, void* data) {
    struct keyboard* kb = wl_container_of(listener, kb, key);
    struct server* server = kb->server;
    struct wlr_keyboard_key_event* event = data;
    struct wlr_seat* seat = server->seat;
    if (event->state == WL_KEYBOARD_KEY_STATE_PRESSED) {
        server->keys_pressed++;
    }
    compat_seat_set_keyboard(seat, kb->device);
    if (session_is_locked(server)) {
        if (!session_is_lock_surface(seat->keyboard_state.focused_surface)) {
            wlr_seat_keyboard_clear_focus(seat);
            return;
        }
        wlr_seat_keyboard_send_key(seat, event->time_msec, event->keycode, event->state);
    } else {
        wlr_seat_keyboard_notify_key(seat, event->time_msec, event->keycode, event->state);
    }
}

static void keyboard_handle_modifiers(struct wl_listener* listener, void* data) {
    struct keyboard* kb = wl_container_of(listener, kb, modifiers);
    struct server* server = kb->server;
    compat_seat_set_keyboard(server->seat, kb->device);
    if (session_is_locked(server)) {
        wlr_seat_keyboard_send_modifiers(server->seat, &wlr_keyboard_from_input_device(kb->device)->modifiers);
    } else {
        wlr_seat_keyboard_notify_modifiers(server->seat, &wlr_keyboard_from_input_device(kb->device)->modifiers);
    }
}

// The seat offers a keyboard while one is there: with no keyboard of its own
// (--no-keyboard) only while a virtual one is, as a compositor with no real
// device.  Losing the capability makes every client's wl_keyboard inert; a
// client must get a new one when it comes back, and is sent its keymap then.
static void seat_update_capabilities(struct server* server) {
    uint32_t caps = WL_SEAT_CAPABILITY_POINTER;
    if (!wl_list_empty(&server->keyboards)) {
        caps |= WL_SEAT_CAPABILITY_KEYBOARD;
    }
    if (server->seat->capabilities != caps) {
        wlr_seat_set_capabilities(server->seat, caps);
    }
}

// The seat's keyboard must have a keymap: the seat sends it to clients, and
// a virtual keyboard has none until its client gives one.
static void seat_keep_a_keyboard(struct server* server) {
    if (wlr_seat_get_keyboard(server->seat) != NULL) {
        return;
    }
    struct keyboard* kb;
    wl_list_for_each(kb, &server->keyboards, link) {
        if (wlr_keyboard_from_input_device(kb->device)->keymap != NULL) {
            compat_seat_set_keyboard(server->seat, kb->device);
            return;
        }
    }
}

// A virtual keyboard's keymap came (it has none at first).  A seat with no
// keyboard takes it, and the surface with the focus is entered again, as a
// compositor does when it sets a new keyboard up: a client that made its
// wl_keyboard before the keymap came is sent it, and an enter.
static void keyboard_handle_keymap(struct wl_listener* listener, void* data) {
    struct keyboard* kb = wl_container_of(listener, kb, keymap);
    struct server* server = kb->server;
    struct wlr_seat* seat = server->seat;
    if (wlr_seat_get_keyboard(seat) != NULL) {
        return;  // it takes the seat with its first key
    }
    compat_seat_set_keyboard(seat, kb->device);
    struct wlr_surface* focused = seat->keyboard_state.focused_surface;
    if (focused != NULL) {
        wlr_seat_keyboard_clear_focus(seat);
        keyboard_enter(server, focused);
    }
}

static void keyboard_handle_destroy(struct wl_listener* listener, void* data) {
    struct keyboard* kb = wl_container_of(listener, kb, destroy);
    struct server* server = kb->server;
    wl_list_remove(&kb->key.link);
    wl_list_remove(&kb->modifiers.link);
    wl_list_remove(&kb->keymap.link);
    wl_list_remove(&kb->destroy.link);
    wl_list_remove(&kb->link);
    if (wlr_seat_get_keyboard(server->seat) == wlr_keyboard_from_input_device(kb->device)) {
        compat_seat_set_keyboard(server->seat, NULL);
    }
    free(kb);
    seat_keep_a_keyboard(server);
    seat_update_capabilities(server);
}

static void add_keyboard(struct server* server, struct wlr_input_device* device, bool default_keymap) {
    struct wlr_keyboard* keyboard = wlr_keyboard_from_input_device(device);
    if (default_keymap) {
        struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        struct xkb_keymap* keymap = xkb_keymap_new_from_names(context, NULL, XKB_KEYMAP_COMPILE_NO_FLAGS);
        wlr_keyboard_set_keymap(keyboard, keymap);
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }
    struct keyboard* kb = calloc(1, sizeof(*kb));
    kb->server = server;
    kb->device = device;
    kb->key.notify = keyboard_handle_key;
    wl_signal_add(&keyboard->events.key, &kb->key);
    kb->modifiers.notify = keyboard_handle_modifiers;
    wl_signal_add(&keyboard->events.modifiers, &kb->modifiers);
    kb->keymap.notify = keyboard_handle_keymap;
    wl_signal_add(&keyboard->events.keymap, &kb->keymap);
    kb->destroy.notify = keyboard_handle_destroy;
    wl_signal_add(&device->events.destroy, &kb->destroy);
    wlr_keyboard_set_repeat_info(keyboard, server->repeat_rate, server->repeat_delay);
    wl_list_insert(server->keyboards.prev, &kb->link);
    seat_keep_a_keyboard(server);
    seat_update_capabilities(server);
}

// --- pointer -------------------------------------------------------------

// The surface under the cursor that the session lets the pointer enter.
static struct wlr_surface* pointer_target(struct server* server, double* sx, double* sy) {
    double lx = server->cursor->x, ly = server->cursor->y;
    // While locked only the lock surfaces are searched, so a window under the cursor is never
    // found, even where no lock surface covers it.
    if (session_is_locked(server)) {
        return session_lock_surface_at(server, lx, ly, sx, sy);
    }
    struct wlr_surface* surface = NULL;
    // The view returned is not needed: a surface may be found that belongs to no view, and the
    // surface alone decides where the pointer goes. It stays NULL if nothing is there.
    view_at(server, lx, ly, &surface, sx, sy);
    return surface;
}

// moved tells a real motion from a recalculation under a cursor at rest. In the second case a
// newly found surface gets its enter, but no motion is made up.
static void pointer_refocus(struct server* server, uint32_t time, bool moved) {
    struct wlr_seat* seat = server->seat;
    double sx = 0, sy = 0;
    struct wlr_surface* surface = pointer_target(server, &sx, &sy);
    bool locked = session_is_locked(server);
    if (surface == NULL) {
        if (locked) {
            wlr_seat_pointer_clear_focus(seat);
        } else {
            wlr_seat_pointer_notify_clear_focus(seat);
        }
    } else if (locked) {
        wlr_seat_pointer_enter(seat, surface, sx, sy);
        // Entering the surface that already has the pointer does nothing in the seat, so motion
        // within one surface has to be sent separately.
        if (moved) {
            wlr_seat_pointer_send_motion(seat, time, sx, sy);
        }
    } else {
        wlr_seat_pointer_notify_enter(seat, surface, sx, sy);
        if (moved) {
            wlr_seat_pointer_notify_motion(seat, time, sx, sy);
        }
    }
    // This must come after the focus is settled, because the constraint is looked up by the
    // surface that now has the pointer.
    constraint_check(server);
}

static void pointer_move(struct server* server, struct wlr_input_device* device, double dx, double dy, uint32_t time) {
    // The constraint must see the motion before the cursor moves, as it derives the surface's
    // origin from the cursor and the seat's last position. With the cursor at 110 and a local x of
    // 10 the origin is 100; had the cursor moved to 115 first, it would come out as 105.
    constraint_apply(server, &dx, &dy);
    wlr_cursor_move(server->cursor, device, dx, dy);
    // The cursor may now be over another surface, so the target is looked up anew rather than
    // assumed.
    pointer_refocus(server, time, true);
}

static void cursor_handle_motion(struct wl_listener* listener, void* data) {
    struct server* server = wl_container_of(listener, server, cursor_motion);
    struct wlr_pointer_motion_event* event = data;
    pointer_move(server, compat_pointer_event_device(event), event->delta_x, event->delta_y, event->time_msec);
}

static void cursor_handle_motion_absolute(struct wl_listener* listener, void* data) {
    struct server* server = wl_container_of(listener, server, cursor_motion_absolute);
    struct wlr_pointer_motion_absolute_event* event = data;
    double lx, ly;
    wlr_cursor_absolute_to_layout_coords(server->cursor, compat_pointer_event_device(event), event->x, event->y, &lx,
                                         &ly);
    pointer_move(server, compat_pointer_event_device(event), lx - server->cursor->x, ly - server->cursor->y,
                 event->time_msec);
}

static void cursor_handle_button(struct wl_listener* listener, void* data) {
    struct server* server = wl_container_of(listener, server, cursor_button);
    struct wlr_pointer_button_event* event = data;
    struct wlr_seat* seat = server->seat;
    double sx, sy;
    struct wlr_surface* surface = pointer_target(server, &sx, &sy);
    if (session_is_locked(server)) {
        if (event->state == COMPAT_BUTTON_PRESSED && surface != NULL) {
            session_lock_clicked(server, surface);
            input_refocus(server);
        }
        if (session_is_lock_surface(seat->pointer_state.focused_surface)) {
            wlr_seat_pointer_send_button(seat, event->time_msec, event->button, event->state);
        }
        return;
    }
    // Under a popup's grab the click goes to the grab (a click on another
    // client's surface dismisses the popup); the focus follows once it is gone.
    if (event->state == COMPAT_BUTTON_PRESSED && surface != NULL && !wlr_seat_pointer_has_grab(seat)) {
        struct view* view = view_at(server, server->cursor->x, server->cursor->y, &surface, &sx, &sy);
        if (view != NULL) {
            view_raise(view);
            input_focus_surface(server, view_surface(view));
        }
    }
    wlr_seat_pointer_notify_button(seat, event->time_msec, event->button, event->state);
}

static void cursor_handle_axis(struct wl_listener* listener, void* data) {
    struct server* server = wl_container_of(listener, server, cursor_axis);
    struct wlr_pointer_axis_event* event = data;
    if (session_is_locked(server)) {
        if (session_is_lock_surface(server->seat->pointer_state.focused_surface)) {
            compat_seat_pointer_send_axis(server->seat, event);
        }
        return;
    }
    compat_seat_pointer_notify_axis(server->seat, event);
}

static void cursor_handle_frame(struct wl_listener* listener, void* data) {
    struct server* server = wl_container_of(listener, server, cursor_frame);
    // A frame closes a group of pointer events, so it takes the same way as they did: straight to
    // the client while locked, through the grab otherwise.
    if (session_is_locked(server)) {
        wlr_seat_pointer_send_frame(server->seat);
    } else {
        wlr_seat_pointer_notify_frame(server->seat);
    }
}

// --- the pointer's image ---------------------------------------------------

static void cursor_forget(struct server* server) {
    // The destroy listener is linked exactly while cursor_surface is set. The test makes repeated
    // calls harmless, since unlinking the same listener twice would corrupt memory.
    if (server->cursor_surface != NULL) {
        wl_list_remove(&server->cursor_surface_destroy.link);
        server->cursor_surface = NULL;
    }
}

static void cursor_surface_handle_destroy(struct wl_listener* listener, void* data) {
    // A client may destroy its image surface at any time; without this, input_describe_focus would
    // look at freed memory.
    struct server* server = wl_container_of(listener, server, cursor_surface_destroy);
    cursor_forget(server);
}

// The pointer left, or entered elsewhere: no image set since.
static void seat_handle_pointer_focus_change(struct wl_listener* listener, void* data) {
    struct server* server = wl_container_of(listener, server, pointer_focus_change);
    cursor_forget(server);
}

// Every wl_pointer.enter sent, whatever sent it (a focus change, or a client
// that made its wl_pointer while it had the focus): its client and serial
// are the ones set_cursor must name.
static void watch_pointer_enters(void* data, enum wl_protocol_logger_type direction,
                                 const struct wl_protocol_logger_message* message) {
    struct server* server = data;
    // The logger is called for the requests and events of all clients, so everything but an
    // outgoing wl_pointer.enter is sorted out here. The argument count is checked because the
    // serial is read from the first argument.
    if (direction != WL_PROTOCOL_LOGGER_EVENT || strcmp(wl_resource_get_class(message->resource), "wl_pointer") != 0 ||
        strcmp(message->message->name, "enter") != 0 || message->arguments_count < 1) {
        return;
    }
    // An image set for an earlier enter does not count for this one: the client has to set it
    // again.
    cursor_forget(server);
    server->pointer_enter_client = wl_resource_get_client(message->resource);
    server->pointer_enter_serial = message->arguments[0].u;
}

// wl_pointer.set_cursor: honoured for the client with the pointer focus, and
// only with the serial of the latest enter it was sent; ignored otherwise.
static void seat_handle_request_set_cursor(struct wl_listener* listener, void* data) {
    struct server* server = wl_container_of(listener, server, request_set_cursor);
    struct wlr_seat_pointer_request_set_cursor_event* event = data;
    struct wlr_seat_client* focused = server->seat->pointer_state.focused_client;
    // Both the client and the serial must match the last enter recorded by watch_pointer_enters,
    // so a late request that answers an earlier enter changes nothing.
    if (focused == NULL || event->seat_client != focused || focused->client != server->pointer_enter_client ||
        event->serial != server->pointer_enter_serial) {
        return;
    }
    // Drops the old surface first, because the one destroy listener is about to be linked to the
    // new one, which may even be the same surface.
    cursor_forget(server);
    // A NULL surface is how a client hides the pointer. Nothing is recorded then, and the state
    // reads cursor-image=no.
    if (event->surface != NULL) {
        server->cursor_surface = event->surface;
        server->cursor_hotspot_x = event->hotspot_x;
        server->cursor_hotspot_y = event->hotspot_y;
        server->cursor_surface_destroy.notify = cursor_surface_handle_destroy;
        wl_signal_add(&event->surface->events.destroy, &server->cursor_surface_destroy);
    }
    // Recorded, not drawn: no screen copy shows the pointer, as its clients
    // ask (overlay_cursor 0) and nobody looks at a headless output.
}

// --- devices -------------------------------------------------------------

static void server_handle_new_input(struct wl_listener* listener, void* data) {
    struct server* server = wl_container_of(listener, server, new_input);
    struct wlr_input_device* device = data;
    // Backend keyboards come without a keymap and get the default one here. Devices that are
    // neither keyboard nor pointer are ignored.
    if (device->type == WLR_INPUT_DEVICE_KEYBOARD) {
        add_keyboard(server, device, true);
    } else if (device->type == WLR_INPUT_DEVICE_POINTER) {
        wlr_cursor_attach_input_device(server->cursor, device);
    }
}

static void server_handle_new_virtual_keyboard(struct wl_listener* listener, void* data) {
    struct server* server = wl_container_of(listener, server, new_virtual_keyboard);
    struct wlr_virtual_keyboard_v1* keyboard = data;
    add_keyboard(server, compat_virtual_keyboard_device(keyboard), false);
}

static void server_handle_new_virtual_pointer(struct wl_listener* listener, void* data) {
    struct server* server = wl_container_of(listener, server, new_virtual_pointer);
    struct wlr_virtual_pointer_v1_new_pointer_event* event = data;
    struct wlr_input_device* device = compat_virtual_pointer_device(event->new_pointer);
    wlr_cursor_attach_input_device(server->cursor, device);
    if (event->suggested_output != NULL) {
        wlr_cursor_map_input_to_output(server->cursor, device, event->suggested_output);
    }
}

// --- focus ---------------------------------------------------------------

void input_refocus(struct server* server) {
    struct wlr_seat* seat = server->seat;
    struct wlr_surface* keyboard_target;
    if (session_is_locked(server)) {
        // No grab outlives the lock's start: a popup's grab would keep the
        // keyboard and the pointer with its client.
        if (wlr_seat_keyboard_has_grab(seat)) {
            // Ended before the new focus is given, so the popup's client no longer has a hold on
            // the seat when the lock surface gets it.
            wlr_seat_keyboard_end_grab(seat);
        }
        if (wlr_seat_pointer_has_grab(seat)) {
            wlr_seat_pointer_end_grab(seat);
        }
        keyboard_target = session_lock_keyboard_surface(server);
    } else {
        struct view* top = view_top(server);
        // The first candidate found wins: a grabbing popup, then a layer surface, then the top
        // window. If there is none, the target stays NULL and the keyboard focus is cleared.
        keyboard_target = view_grabbing_popup(server);
        if (keyboard_target == NULL) {
            keyboard_target = layer_keyboard_surface(server);
        }
        if (keyboard_target == NULL && top != NULL) {
            keyboard_target = view_surface(top);
        }
    }
    input_focus_surface(server, keyboard_target);
    // The surface under a resting cursor may have changed as well, for example when the lock
    // begins, so the pointer is looked up again without reporting a motion.
    pointer_refocus(server, now_msec(), false);
}

static void refocus(void* server) { input_refocus(server); }

void input_refocus_when_drawn(struct server* server, struct wlr_surface* surface) {
    compat_when_drawn(surface, refocus, server);
}

void input_describe_focus(struct server* server, char* out, size_t size) {
    struct wlr_seat* seat = server->seat;
    struct wlr_surface* kb = seat->keyboard_state.focused_surface;
    struct wlr_surface* ptr = seat->pointer_state.focused_surface;
    const char* app_id = kb ? view_app_id(kb) : NULL;
    // An image counts only while the pointer is on a surface and the image surface has a buffer; a
    // surface with nothing attached shows nothing.
    bool image = ptr != NULL && server->cursor_surface != NULL && wlr_surface_has_buffer(server->cursor_surface);
    bool grabs = wlr_seat_keyboard_has_grab(seat) || wlr_seat_pointer_has_grab(seat);
    // Every field is printed even when it has no value: an empty app-id, a pid of 0, a hotspot of
    // -1,-1 without an image. Cursor coordinates lose their fraction, so 12.9 reads as 12.
    snprintf(out, size,
             "keyboard=%s keyboard-pid=%d keyboard-app-id=%s pointer=%s pointer-pid=%d cursor=%d,%d cursor-image=%s "
             "cursor-hotspot=%d,%d keys=%u grabs=%s",
             surface_role(kb), surface_pid(kb), app_id ? app_id : "", surface_role(ptr), surface_pid(ptr),
             (int)server->cursor->x, (int)server->cursor->y, image ? "yes" : "no",
             image ? server->cursor_hotspot_x : -1, image ? server->cursor_hotspot_y : -1, server->keys_pressed,
             grabs ? "yes" : "no");
}

void input_set_repeat_info(struct server* server, int32_t rate, int32_t delay) {
    server->repeat_rate = rate;
    server->repeat_delay = delay;
    struct keyboard* kb;
    wl_list_for_each(kb, &server->keyboards, link) {
        wlr_keyboard_set_repeat_info(wlr_keyboard_from_input_device(kb->device), rate, delay);
    }
}

void input_init(struct server* server) {
    wl_list_init(&server->keyboards);
    server->repeat_rate = 25;
    server->repeat_delay = 600;
    server->seat = wlr_seat_create(server->display, "seat0");
    wlr_seat_set_capabilities(server->seat, WL_SEAT_CAPABILITY_POINTER);
    server->request_set_cursor.notify = seat_handle_request_set_cursor;
    wl_signal_add(&server->seat->events.request_set_cursor, &server->request_set_cursor);
    server->pointer_focus_change.notify = seat_handle_pointer_focus_change;
    wl_signal_add(&server->seat->pointer_state.events.focus_change, &server->pointer_focus_change);
    wl_display_add_protocol_logger(server->display, watch_pointer_enters, server);

    server->cursor = wlr_cursor_create();
    wlr_cursor_attach_output_layout(server->cursor, server->layout);
    server->cursor_motion.notify = cursor_handle_motion;
    wl_signal_add(&server->cursor->events.motion, &server->cursor_motion);
    server->cursor_motion_absolute.notify = cursor_handle_motion_absolute;
    wl_signal_add(&server->cursor->events.motion_absolute, &server->cursor_motion_absolute);
    server->cursor_button.notify = cursor_handle_button;
    wl_signal_add(&server->cursor->events.button, &server->cursor_button);
    server->cursor_axis.notify = cursor_handle_axis;
    wl_signal_add(&server->cursor->events.axis, &server->cursor_axis);
    server->cursor_frame.notify = cursor_handle_frame;
    wl_signal_add(&server->cursor->events.frame, &server->cursor_frame);

    server->new_input.notify = server_handle_new_input;
    wl_signal_add(&server->backend->events.new_input, &server->new_input);
    struct wlr_virtual_keyboard_manager_v1* vk = wlr_virtual_keyboard_manager_v1_create(server->display);
    server->new_virtual_keyboard.notify = server_handle_new_virtual_keyboard;
    wl_signal_add(&vk->events.new_virtual_keyboard, &server->new_virtual_keyboard);
    struct wlr_virtual_pointer_manager_v1* vp = wlr_virtual_pointer_manager_v1_create(server->display);
    server->new_virtual_pointer.notify = server_handle_new_virtual_pointer;
    wl_signal_add(&vp->events.new_virtual_pointer, &server->new_virtual_pointer);

    // A keyboard (unless --no-keyboard) and a pointer from the start, so
    // that clients see both capabilities before any virtual device comes.
    compat_add_headless_input_devices(server->backend, server->own_keyboard);
}
