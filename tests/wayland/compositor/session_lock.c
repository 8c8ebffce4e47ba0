// The server side of ext-session-lock-v1.
//
// A granted lock hides the desktop at once: every output shows an opaque
// blank, and the keyboard and the pointer go to lock surfaces only.  The
// locker hears `locked` once every output has a lock surface with a committed
// buffer.  A lock asked for while a live locker holds one hears `finished`.
// Only unlock_and_destroy after `locked` unlocks; a locker that dies or
// destroys its lock leaves the session locked (blank) until a new locker locks
// and unlocks.
#define _POSIX_C_SOURCE 200809L
#include <stdlib.h>
#include <wlr/types/wlr_output.h>
#include <wlr/types/wlr_output_layout.h>
#include <wlr/types/wlr_scene.h>
#include <wlr/util/box.h>
#include "ext-session-lock-v1-protocol.h"
#include "server.h"

// Runs the lock as a state machine in server.session. A request makes a session_lock and, if no
// other is live, enters LOCKING; get_lock_surface ties a lock_surface to an output and sends it a
// size, the client acknowledges and commits, and lock_check_locked moves on to LOCKED when its
// conditions hold. Lock, lock surface, wl_surface and output can disappear in any order, so
// whichever goes first has the pointers to it cleared, and NULL is an ordinary value in these
// links. Both structs are freed only in the destructors of their wl_resources, which also run when
// a client disconnects.
struct session_lock {
    struct server* server;
    struct wl_resource* resource;
    struct wl_list surfaces;  // lock_surface.link
    // Decides which request may end this lock: destroy while false, unlock_and_destroy once true.
    // It is kept per lock because a refused lock must be judged by what it was told itself, not by
    // the session's state.
    bool locked_sent;
};

// A configure that was sent and not yet acknowledged. The size is stored with the serial because
// the acknowledgement carries only the serial.
struct lock_configure {
    struct wl_list link;
    uint32_t serial, width, height;
};

struct lock_surface {
    struct wl_list link;        // session_lock.surfaces
    struct session_lock* lock;  // NULL once the lock is gone
    struct wl_resource* resource;
    struct wlr_surface* surface;  // NULL once the wl_surface is gone
    struct output* output;        // NULL once the output is gone
    struct wl_list configures;    // lock_configure.link, oldest first
    // Until this is true the two sizes below mean nothing, and any commit is a protocol error.
    bool acked;
    uint32_t acked_width, acked_height;
    // True while the last commit left a buffer on the surface; lock_check_locked counts on it for
    // each output.
    bool drawn;
    struct wlr_scene_node* scene;  // draws the surface on its output's blank
    struct wl_listener surface_destroy;
    struct wl_listener scene_destroy;
};

// Declared ahead because lock_surface_of needs the role's address, while the role's own callbacks
// need lock_surface_of.
static const struct ext_session_lock_v1_interface lock_impl;
static const struct ext_session_lock_surface_v1_interface lock_surface_impl;
static const struct wlr_surface_role lock_surface_role;

// The lock surface whose wl_surface this is, while its object lasts.
static struct lock_surface* lock_surface_of(struct wlr_surface* surface) {
    return compat_surface_role_data(surface, &lock_surface_role);
}

// LOCKING and ABANDONED count as locked too: the desktop is hidden before the locker hears
// `locked` and stays hidden after the locker is gone.
bool session_is_locked(struct server* server) { return server->session != SESSION_UNLOCKED; }

const char* session_state_name(enum session_state state) {
    switch (state) {
    case SESSION_UNLOCKED: return "unlocked";
    case SESSION_LOCKING: return "locking";
    case SESSION_LOCKED: return "locked";
    case SESSION_ABANDONED: return "abandoned";
    }
    return "?";
}

static int lock_pid(struct session_lock* lock) { return client_pid(wl_resource_get_client(lock->resource)); }

// Gives 0 when there is no live locker, which includes an abandoned session.
int session_locker_pid(struct server* server) { return server->lock ? lock_pid(server->lock) : 0; }

// --- lock surfaces -------------------------------------------------------

static void lock_surface_hide(struct lock_surface* ls) {
    // The listener is removed first, so destroying the node here does not run
    // handle_scene_destroy; that handler is for a node that goes in some other way.
    if (ls->scene != NULL) {
        wl_list_remove(&ls->scene_destroy.link);
        wlr_scene_node_destroy(ls->scene);
        ls->scene = NULL;
    }
    ls->drawn = false;
}

static struct lock_surface* first_live_surface(struct session_lock* lock) {
    if (lock == NULL) {
        return NULL;
    }
    struct lock_surface* ls;
    // New surfaces go in at the head, so walking in reverse finds the oldest one that still has a
    // wl_surface.
    wl_list_for_each_reverse(ls, &lock->surfaces, link) {
        if (ls->surface != NULL) {
            return ls;
        }
    }
    return NULL;
}

// Forgets a lock surface that can no longer take the keyboard.
static void lock_surface_lose_focus(struct server* server, struct lock_surface* ls) {
    // The pointer is cleared before input_refocus so that session_lock_keyboard_surface has to
    // choose afresh. Callers detach the surface or clear its wl_surface first, or the same one
    // could be chosen again.
    if (server->focused_lock_surface == ls) {
        server->focused_lock_surface = NULL;
        input_refocus(server);
    }
}

// Cuts a lock surface off its lock and output; the object stays until the
// client destroys it.
static void lock_surface_detach(struct lock_surface* ls) {
    // Every step tests before it acts, so a second call does no harm. That happens in practice:
    // lock_end detaches a surface, and its resource destructor does so again later.
    lock_surface_hide(ls);
    if (ls->output != NULL && ls->output->lock_surface == ls) {
        ls->output->lock_surface = NULL;
    }
    ls->output = NULL;
    if (ls->lock != NULL) {
        wl_list_remove(&ls->link);
        // Leaves the link pointing at itself instead of into a list it no longer belongs to.
        wl_list_init(&ls->link);
        ls->lock = NULL;
    }
}

static void lock_surface_forget_surface(struct lock_surface* ls) {
    if (ls->surface != NULL) {
        // Here the wl_surface outlives the lock surface. Its destroy signal and its role data must
        // both let go of the struct, or they would lead to freed memory.
        wl_list_remove(&ls->surface_destroy.link);
        compat_surface_drop_role_data(ls->surface);
        ls->surface = NULL;
    }
}

static void lock_surface_resource_destroy(struct wl_resource* resource) {
    struct lock_surface* ls = wl_resource_get_user_data(resource);
    // Read before the detach, which sets ls->lock to NULL; without it there would be no way to
    // reach the server for the focus change below.
    struct server* server = ls->lock ? ls->lock->server : NULL;
    lock_surface_detach(ls);
    lock_surface_forget_surface(ls);
    struct lock_configure *c, *tmp;
    wl_list_for_each_safe(c, tmp, &ls->configures, link) {
        wl_list_remove(&c->link);
        free(c);
    }
    if (server != NULL) {
        lock_surface_lose_focus(server, ls);
    }
    free(ls);
}

// The wl_surface went before its lock surface object. The object keeps its output, so that output
// counts as not drawn, and a second lock surface for it is refused until the client destroys this
// one.
static void handle_surface_destroy(struct wl_listener* listener, void* data) {
    struct lock_surface* ls = wl_container_of(listener, ls, surface_destroy);
    wl_list_remove(&ls->surface_destroy.link);
    ls->surface = NULL;
    ls->drawn = false;
    if (ls->lock != NULL) {
        lock_surface_lose_focus(ls->lock->server, ls);
    }
}

static void handle_scene_destroy(struct wl_listener* listener, void* data) {
    struct lock_surface* ls = wl_container_of(listener, ls, scene_destroy);
    wl_list_remove(&ls->scene_destroy.link);
    // Cleared so that lock_surface_hide does not destroy the node a second time.
    ls->scene = NULL;
}

// Called after each event that could complete the lock: the grant, a commit, an output coming or
// going, and the end of a hold. The first test makes needless calls cheap and ensures that
// `locked` is sent once per lock.
static void lock_check_locked(struct server* server) {
    struct session_lock* lock = server->lock;
    if (server->session != SESSION_LOCKING || lock == NULL || lock->locked_sent || server->hold_locked) {
        return;
    }
    struct output* output;
    wl_list_for_each(output, &server->outputs, link) {
        // One output without a drawn lock surface is enough to wait. With two outputs and only the
        // first drawn, the second stops it; if that one is unplugged, the next check succeeds.
        // With no outputs, or with locked_at_once, the loop never returns and the lock completes
        // at once.
        if (!server->locked_at_once && (output->lock_surface == NULL || !output->lock_surface->drawn)) {
            return;
        }
    }
    lock->locked_sent = true;
    server->session = SESSION_LOCKED;
    ext_session_lock_v1_send_locked(lock->resource);
    control_event("locked pid=%d", lock_pid(lock));
}

void session_hold_locked(struct server* server, bool hold) {
    // Setting the hold makes the check return immediately; clearing it may send `locked` from
    // within this call.
    server->hold_locked = hold;
    lock_check_locked(server);
}

// Looks at the pending state before it is applied, so a bad commit is answered with a protocol
// error, which ends the client's connection. A wl_surface whose lock surface object is gone is not
// checked.
static void lock_surface_client_commit(struct wlr_surface* surface) {
    struct lock_surface* ls = lock_surface_of(surface);
    if (ls == NULL) {
        return;
    }
    // The committed flag tells attaching a null buffer, which is an error, from a commit that
    // attaches nothing, which is allowed.
    if ((surface->pending.committed & WLR_SURFACE_STATE_BUFFER) && surface->pending.buffer == NULL) {
        wl_resource_post_error(ls->resource, EXT_SESSION_LOCK_SURFACE_V1_ERROR_NULL_BUFFER,
                               "lock surface committed with a null buffer");
        control_event("protocol-error pid=%d ext_session_lock_surface_v1 null_buffer",
                      client_pid(wl_resource_get_client(ls->resource)));
        return;
    }
    if (!ls->acked) {
        wl_resource_post_error(ls->resource, EXT_SESSION_LOCK_SURFACE_V1_ERROR_COMMIT_BEFORE_FIRST_ACK,
                               "lock surface committed before the first ack_configure");
        control_event("protocol-error pid=%d ext_session_lock_surface_v1 commit_before_first_ack",
                      client_pid(wl_resource_get_client(ls->resource)));
        return;
    }
    // An earlier buffer counts as well as a new one, while a commit with no buffer at all skips
    // the size check. The size is in surface coordinates: with 1280x1024 acknowledged, a 2560x2048
    // buffer at scale 2 passes and a 1280x1000 buffer at scale 1 does not.
    bool has_buffer = (surface->pending.committed & WLR_SURFACE_STATE_BUFFER) || wlr_surface_has_buffer(surface);
    if (has_buffer && ((uint32_t)surface->pending.width != ls->acked_width ||
                       (uint32_t)surface->pending.height != ls->acked_height)) {
        wl_resource_post_error(ls->resource, EXT_SESSION_LOCK_SURFACE_V1_ERROR_DIMENSIONS_MISMATCH,
                               "lock surface is %dx%d, configured %ux%u", surface->pending.width,
                               surface->pending.height, ls->acked_width, ls->acked_height);
        control_event("protocol-error pid=%d ext_session_lock_surface_v1 dimensions_mismatch",
                      client_pid(wl_resource_get_client(ls->resource)));
    }
}

static void lock_surface_commit(struct wlr_surface* surface) {
    struct lock_surface* ls = lock_surface_of(surface);
    // Done before the early return, so it also runs for a surface that has been cut off its lock
    // or output.
    compat_surface_map_with_buffer(surface);
    if (ls == NULL || ls->lock == NULL || ls->output == NULL) {
        return;
    }
    bool was_drawn = ls->drawn;
    ls->drawn = wlr_surface_has_buffer(surface);
    // Only the change from not drawn to drawn is reported and moves the focus; later frames pass
    // by without an event.
    if (ls->drawn && !was_drawn) {
        control_event("lock-surface %s pid=%d", ls->output->wlr_output->name,
                      client_pid(wl_resource_get_client(ls->resource)));
        input_refocus_when_drawn(ls->lock->server, surface);  // the pointer may stand on it now
    }
    lock_check_locked(ls->lock->server);
}

static const struct wlr_surface_role lock_surface_role = {
    .name = "ext_session_lock_surface_v1",
#if WLR_VERSION_MINOR >= 18
    .client_commit = lock_surface_client_commit,
#else
    .precommit = lock_surface_client_commit,
#endif
    .commit = lock_surface_commit,
};

bool session_is_lock_surface(struct wlr_surface* surface) {
    // A wl_surface keeps its role for life, so this can be true after the lock surface object is
    // gone, when lock_surface_of no longer finds one. Comparing the address is enough, as there is
    // a single role struct.
    return surface != NULL && surface->role == &lock_surface_role;
}

// Needs both ls->lock and ls->output to be set. The lock surface is asked to cover its output
// exactly, so the size sent is the output's box in the layout.
static void lock_surface_configure(struct lock_surface* ls) {
    struct server* server = ls->lock->server;
    struct wlr_box box;
    compat_output_box(server->layout, ls->output->wlr_output, &box);
    struct lock_configure* c = calloc(1, sizeof(*c));
    c->serial = wl_display_next_serial(server->display);
    c->width = box.width;
    c->height = box.height;
    // Appended to keep the oldest first; the acknowledgement handler frees from the front and
    // depends on that order.
    wl_list_insert(ls->configures.prev, &c->link);
    ext_session_lock_surface_v1_send_configure(ls->resource, c->serial, c->width, c->height);
}

static void lock_surface_handle_ack_configure(struct wl_client* client, struct wl_resource* resource, uint32_t serial) {
    struct lock_surface* ls = wl_resource_get_user_data(resource);
    struct lock_configure *c, *found = NULL;
    wl_list_for_each(c, &ls->configures, link) {
        if (c->serial == serial) {
            found = c;
            break;
        }
    }
    // The serial was never sent to this lock surface, or has been used up: acknowledging the same
    // configure twice also ends here.
    if (found == NULL) {
        wl_resource_post_error(resource, EXT_SESSION_LOCK_SURFACE_V1_ERROR_INVALID_SERIAL,
                               "ack_configure with serial %u, which no pending configure has", serial);
        control_event("protocol-error pid=%d ext_session_lock_surface_v1 invalid_serial", client_pid(client));
        return;
    }
    // The size is copied out now because the loop below frees the entry it comes from.
    ls->acked = true;
    ls->acked_width = found->width;
    ls->acked_height = found->height;
    struct lock_configure* tmp;
    // Acknowledging a configure also settles all older ones. With 5, 6 and 7 pending, an ack of 6
    // frees 5 and 6 and keeps 7, and a later ack of 5 is an error.
    wl_list_for_each_safe(c, tmp, &ls->configures, link) {
        // Compared before the free, since the pointer may not be used afterwards.
        bool last = c == found;
        wl_list_remove(&c->link);
        free(c);
        if (last) {
            break;
        }
    }
}

// Serves lock surfaces and the manager alike. Any cleanup is left to the destructor set on the
// resource, so a request and a disconnect take the same path.
static void handle_resource_destroy(struct wl_client* client, struct wl_resource* resource) {
    wl_resource_destroy(resource);
}

static const struct ext_session_lock_surface_v1_interface lock_surface_impl = {
    .destroy = handle_resource_destroy,
    .ack_configure = lock_surface_handle_ack_configure,
};

static struct lock_surface* lock_surface_on_output(struct session_lock* lock, struct wlr_output* wlr_output) {
    struct lock_surface* ls;
    // Only surfaces of a live lock are ever put on this list, so a refused lock finds no
    // duplicates here.
    wl_list_for_each(ls, &lock->surfaces, link) {
        if (ls->output != NULL && ls->output->wlr_output == wlr_output) {
            return ls;
        }
    }
    return NULL;
}

static bool surface_is_constructed(struct wlr_surface* surface) {
    // A buffer that is attached but not yet committed counts too.
    return wlr_surface_has_buffer(surface) ||
           ((surface->pending.committed & WLR_SURFACE_STATE_BUFFER) && surface->pending.buffer != NULL);
}

static void lock_handle_get_lock_surface(struct wl_client* client, struct wl_resource* lock_resource, uint32_t id,
                                         struct wl_resource* surface_resource, struct wl_resource* output_resource) {
    struct session_lock* lock = wl_resource_get_user_data(lock_resource);
    struct server* server = lock->server;
    struct wlr_surface* surface = wlr_surface_from_resource(surface_resource);
    struct wlr_output* wlr_output = wlr_output_from_resource(output_resource);
    int pid = client_pid(client);

    // All the checks come before anything is allocated, so an error leaves nothing to undo. A
    // wl_surface that already has the lock surface role passes this one, and may be used again if
    // its former lock surface object has been destroyed.
    if (surface->role != NULL && surface->role != &lock_surface_role) {
        wl_resource_post_error(lock_resource, EXT_SESSION_LOCK_V1_ERROR_ROLE, "wl_surface already has the role %s",
                               surface->role->name);
        control_event("protocol-error pid=%d ext_session_lock_v1 role", pid);
        return;
    }
    if (lock_surface_of(surface) != NULL) {
        wl_resource_post_error(lock_resource, EXT_SESSION_LOCK_V1_ERROR_ROLE, "wl_surface already is a lock surface");
        control_event("protocol-error pid=%d ext_session_lock_v1 role", pid);
        return;
    }
    if (surface_is_constructed(surface)) {
        wl_resource_post_error(lock_resource, EXT_SESSION_LOCK_V1_ERROR_ALREADY_CONSTRUCTED,
                               "wl_surface has a buffer attached or committed");
        control_event("protocol-error pid=%d ext_session_lock_v1 already_constructed", pid);
        return;
    }
    // The output is NULL when the client names one that no longer exists; that is no error, and
    // the request goes on to make a lock surface that is not shown.
    if (wlr_output != NULL && lock_surface_on_output(lock, wlr_output) != NULL) {
        wl_resource_post_error(lock_resource, EXT_SESSION_LOCK_V1_ERROR_DUPLICATE_OUTPUT,
                               "output %s already has a lock surface", wlr_output->name);
        control_event("protocol-error pid=%d ext_session_lock_v1 duplicate_output", pid);
        return;
    }

    struct lock_surface* ls = calloc(1, sizeof(*ls));
    ls->resource =
        wl_resource_create(client, &ext_session_lock_surface_v1_interface, wl_resource_get_version(lock_resource), id);
    wl_resource_set_implementation(ls->resource, &lock_surface_impl, ls, lock_surface_resource_destroy);
    // Both lists are set up before the early return below, because the destructor walks the
    // configures even of a lock surface that was never shown.
    wl_list_init(&ls->configures);
    wl_list_init(&ls->link);
    ls->surface = surface;
    ls->surface_destroy.notify = handle_surface_destroy;
    wl_signal_add(&surface->events.destroy, &ls->surface_destroy);
    compat_surface_set_role(surface, &lock_surface_role, ls->resource, ls, lock_resource,
                            EXT_SESSION_LOCK_V1_ERROR_ROLE);

    // A refused or ended lock, or an output that is gone, makes a lock
    // surface that is never shown.
    bool live = lock == server->lock;
    struct output* output = wlr_output ? output_from_wlr(server, wlr_output) : NULL;
    if (!live || output == NULL) {
        return;
    }
    // Set only on the live path. While ls->lock is NULL, commits, focus changes and clicks for
    // this lock surface are ignored.
    ls->lock = lock;
    wl_list_insert(&lock->surfaces, &ls->link);
    ls->output = output;
    output->lock_surface = ls;
    // The output's blank was made first in the same tree, so this node is drawn over it.
    ls->scene = compat_scene_surface_create(output->lock_tree, surface);
    ls->scene_destroy.notify = handle_scene_destroy;
    wl_signal_add(&ls->scene->events.destroy, &ls->scene_destroy);
    lock_surface_configure(ls);
    // The first lock surface takes the keyboard focus, and later ones do not take it away.
    if (server->focused_lock_surface == NULL) {
        server->focused_lock_surface = ls;
    }
    input_refocus(server);
}

// --- the lock ------------------------------------------------------------

static void lock_end(struct session_lock* lock) {
    struct lock_surface *ls, *tmp;
    // The safe form is needed because detaching unlinks the entry the loop stands on.
    wl_list_for_each_safe(ls, tmp, &lock->surfaces, link) { lock_surface_detach(ls); }
    struct server* server = lock->server;
    if (server->lock == lock) {
        server->lock = NULL;
    }
    // Cleared without a refocus: server.session still has its old value here, so the callers set
    // the new state first and then call input_refocus.
    server->focused_lock_surface = NULL;
}

// Runs after either destroying request and when the client disconnects. After an unlock
// server.lock has already been cleared, so the test below fails and only the memory is freed; a
// refused lock takes the same short way.
static void lock_resource_destroy(struct wl_resource* resource) {
    struct session_lock* lock = wl_resource_get_user_data(resource);
    struct server* server = lock->server;
    if (server->lock == lock) {
        // Destroyed without unlocking: the locker died or gave up.  The
        // session stays locked.
        int pid = lock_pid(lock);
        lock_end(lock);
        // The outputs need no update, because the session was locked before and still is; with
        // their lock surfaces detached they show the blank.
        server->session = SESSION_ABANDONED;
        control_event("abandoned pid=%d", pid);
        input_refocus(server);
    }
    free(lock);
}

static void lock_handle_destroy(struct wl_client* client, struct wl_resource* resource) {
    struct session_lock* lock = wl_resource_get_user_data(resource);
    // Before `locked` the client may give up, and the destructor then leaves the session abandoned
    // rather than unlocked. A refused lock was never sent `locked`, so it can be destroyed too.
    if (lock->locked_sent) {
        wl_resource_post_error(resource, EXT_SESSION_LOCK_V1_ERROR_INVALID_DESTROY,
                               "the session is locked: unlock_and_destroy, not destroy");
        control_event("protocol-error pid=%d ext_session_lock_v1 invalid_destroy", client_pid(client));
        return;
    }
    wl_resource_destroy(resource);
}

static void lock_handle_unlock_and_destroy(struct wl_client* client, struct wl_resource* resource) {
    struct session_lock* lock = wl_resource_get_user_data(resource);
    struct server* server = lock->server;
    if (!lock->locked_sent) {
        wl_resource_post_error(resource, EXT_SESSION_LOCK_V1_ERROR_INVALID_UNLOCK,
                               "unlock_and_destroy before the locked event");
        control_event("protocol-error pid=%d ext_session_lock_v1 invalid_unlock", client_pid(client));
        return;
    }
    if (server->lock == lock) {
        lock_end(lock);
        // The new state is set before the two calls below, since both act on what the session is
        // now.
        server->session = SESSION_UNLOCKED;
        control_event("unlocked pid=%d", client_pid(client));
        output_show_session(server);
        input_refocus(server);
    }
    // lock_end has cleared server.lock, so the destructor does not take this for a locker that
    // died.
    wl_resource_destroy(resource);
}

static const struct ext_session_lock_v1_interface lock_impl = {
    .destroy = lock_handle_destroy,
    .get_lock_surface = lock_handle_get_lock_surface,
    .unlock_and_destroy = lock_handle_unlock_and_destroy,
};

static void manager_handle_lock(struct wl_client* client, struct wl_resource* manager_resource, uint32_t id) {
    struct server* server = wl_resource_get_user_data(manager_resource);
    // The lock object is made even when the request will be refused, because `finished` is an
    // event on that object.
    struct session_lock* lock = calloc(1, sizeof(*lock));
    lock->server = server;
    wl_list_init(&lock->surfaces);
    lock->resource =
        wl_resource_create(client, &ext_session_lock_v1_interface, wl_resource_get_version(manager_resource), id);
    wl_resource_set_implementation(lock->resource, &lock_impl, lock, lock_resource_destroy);

    // Only a live lock stands in the way. An abandoned session has none, so a new locker can take
    // over and later unlock it.
    if (server->lock != NULL) {
        ext_session_lock_v1_send_finished(lock->resource);
        control_event("refused pid=%d holder=%d", client_pid(client), lock_pid(server->lock));
        return;
    }
    server->lock = lock;
    server->session = SESSION_LOCKING;
    control_event("locking pid=%d", client_pid(client));
    // The desktop is hidden before the focus is chosen and before the locker can hear `locked`.
    output_show_session(server);
    input_refocus(server);
    // Matters when there is no need to wait for surfaces: with locked_at_once, or with no outputs,
    // `locked` is sent from inside the request.
    lock_check_locked(server);
}

static const struct ext_session_lock_manager_v1_interface manager_impl = {
    .destroy = handle_resource_destroy,
    .lock = manager_handle_lock,
};

static void manager_bind(struct wl_client* client, void* data, uint32_t version, uint32_t id) {
    struct wl_resource* resource = wl_resource_create(client, &ext_session_lock_manager_v1_interface, version, id);
    // The data pointer is the server given to wl_global_create. The manager owns nothing, so it
    // has no destructor.
    wl_resource_set_implementation(resource, &manager_impl, data, NULL);
}

void session_lock_init(struct server* server) {
    server->session = SESSION_UNLOCKED;
    server->lock_manager =
        wl_global_create(server->display, &ext_session_lock_manager_v1_interface, 1, server, manager_bind);
}

// --- what the rest of the compositor asks --------------------------------

struct wlr_surface* session_lock_surface_at(struct server* server, double lx, double ly, double* sx, double* sy) {
    // Only lock_tree is searched, so a point on a bare blank gives NULL and not a window beneath
    // it. Hits on surfaces with any other role are dropped as well.
    struct wlr_scene_node* node = wlr_scene_node_at(&server->lock_tree->node, lx, ly, sx, sy);
    struct wlr_surface* surface = compat_scene_node_surface(node);
    return session_is_lock_surface(surface) ? surface : NULL;
}

struct wlr_surface* session_lock_keyboard_surface(struct server* server) {
    struct lock_surface* ls = server->focused_lock_surface;
    // Repairs a focus that is unset, belongs to another lock or has lost its wl_surface, and
    // stores the new choice, which may be NULL.
    if (ls == NULL || ls->lock != server->lock || ls->surface == NULL) {
        ls = first_live_surface(server->lock);
        server->focused_lock_surface = ls;
    }
    // The focus stays on this surface while the keyboard is withheld, so it gets the keyboard when
    // it is drawn and focus is chosen again.
    if (ls != NULL && server->locked_at_once && !ls->drawn) {
        return NULL;
    }
    return ls ? ls->surface : NULL;
}

void session_lock_clicked(struct server* server, struct wlr_surface* surface) {
    struct lock_surface* ls = surface ? lock_surface_of(surface) : NULL;
    if (ls == NULL) {
        return;
    }
    // The second test covers the case where both locks are NULL and would compare equal. Only the
    // choice is recorded here; input_refocus is not called.
    if (ls->lock == server->lock && ls->lock != NULL) {
        server->focused_lock_surface = ls;
    }
}

// Once the session is LOCKED the check stops at its first test, so an output plugged in later
// shows its blank and does not send the state back to LOCKING.
void session_lock_output_added(struct server* server, struct output* output) {
    // A new output is blank until the locker gives it a lock surface; a
    // lock still waiting for its surfaces waits for this one too.
    lock_check_locked(server);
}

// The output has already left server.outputs, so the check at the end sees only those that remain;
// losing the one output that was not drawn can complete the lock.
void session_lock_output_removed(struct server* server, struct output* output) {
    struct lock_surface* ls = output->lock_surface;
    if (ls != NULL) {
        lock_surface_detach(ls);
        lock_surface_lose_focus(server, ls);
    }
    lock_check_locked(server);
}

const char* session_output_shows(struct server* server, struct output* output) {
    if (!session_is_locked(server)) {
        return "desktop";
    }
    struct lock_surface* ls = output->lock_surface;
    // The node is tested as well as drawn, because handle_scene_destroy clears only the node and
    // leaves drawn as it was.
    return ls != NULL && ls->drawn && ls->scene != NULL ? "lock-surface" : "blank";
}
