// Pointer constraints: the constraint of the surface that has the pointer is
// active.  A locked pointer does not move; a confined one moves only within
// its region, and is brought into the region when the confinement starts or
// the region changes.
#define _POSIX_C_SOURCE 200809L
#include <float.h>
#include <math.h>
#include <pixman.h>
#include <wlr/types/wlr_cursor.h>
#include <wlr/types/wlr_pointer_constraints_v1.h>
#include <wlr/types/wlr_scene.h>
#include <wlr/types/wlr_seat.h>
#include <wlr/util/region.h>
#include "server.h"

// Where the surface of the active constraint stands in the layout: the
// cursor minus its surface-local position, as the seat last sent it.
static void constraint_origin(struct server* server, double* x, double* y) {
    struct wlr_seat* seat = server->seat;
    *x = server->cursor->x - seat->pointer_state.sx;
    *y = server->cursor->y - seat->pointer_state.sy;
}

// The point of the region nearest to (sx, sy), in surface coordinates.
static void region_nearest(pixman_region32_t* region, double sx, double sy, double* nx, double* ny) {
    // An empty region has no rectangles, so the loop never runs and the point comes back
    // unchanged.
    int n = 0;
    pixman_box32_t* boxes = pixman_region32_rectangles(region, &n);
    double best = DBL_MAX;
    *nx = sx;
    *ny = sy;
    for (int i = 0; i < n; i++) {
        // Region boxes are half-open: x2 and y2 already lie outside, so the last coordinate
        // allowed is x2 - 1. For a box from 10 to 20, an sx of 25 becomes 19 and an sx of 5
        // becomes 10.
        double x = fmin(fmax(sx, boxes[i].x1), boxes[i].x2 - 1);
        double y = fmin(fmax(sy, boxes[i].y1), boxes[i].y2 - 1);
        double d = (x - sx) * (x - sx) + (y - sy) * (y - sy);
        if (d < best) {
            best = d;
            *nx = x;
            *ny = y;
        }
    }
}

// Runs when a constraint becomes active and when its region changes. A locked pointer stays where
// it is, and an empty region offers no point to move to, so both are left alone.
static void constraint_warp_inside(struct server* server) {
    struct wlr_pointer_constraint_v1* c = server->active_constraint;
    if (c == NULL || c->type != WLR_POINTER_CONSTRAINT_V1_CONFINED || !pixman_region32_not_empty(&c->region)) {
        return;
    }
    double ox, oy;
    // The origin must be read before the warp, because it is worked out from the cursor and the
    // seat's position together and holds only while the two agree.
    constraint_origin(server, &ox, &oy);
    double sx = server->cursor->x - ox, sy = server->cursor->y - oy;
    // The region is made of whole pixels, so the position is rounded down: 19.7 lies in pixel 19.
    // A plain cast would turn -0.5 into 0 and take it for inside.
    if (pixman_region32_contains_point(&c->region, floor(sx), floor(sy), NULL)) {
        return;
    }
    double nx, ny;
    region_nearest(&c->region, sx, sy, &nx, &ny);
    // A warp raises no motion event of its own, so the seat is told by hand. That also keeps its
    // surface-local position in step with the cursor for the next constraint_origin.
    wlr_cursor_warp(server->cursor, NULL, ox + nx, oy + ny);
    wlr_seat_pointer_send_motion(server->seat, 0, nx, ny);
}

static void handle_active_region(struct wl_listener* listener, void* data) {
    struct server* server = wl_container_of(listener, server, active_constraint_region);
    constraint_warp_inside(server);
}

static void constraint_deactivate(struct server* server) {
    if (server->active_constraint == NULL) {
        return;
    }
    // The listeners go and the field is cleared before the client is told, because wlroots
    // destroys a one-shot constraint as it is deactivated. The destroy handler must not run for it
    // then, and c must not be used afterwards.
    wl_list_remove(&server->active_constraint_region.link);
    wl_list_remove(&server->active_constraint_destroy.link);
    struct wlr_pointer_constraint_v1* c = server->active_constraint;
    server->active_constraint = NULL;
    wlr_pointer_constraint_v1_send_deactivated(c);
}

static void handle_active_destroy(struct wl_listener* listener, void* data) {
    struct server* server = wl_container_of(listener, server, active_constraint_destroy);
    // Both listeners hang on signals inside the dying constraint, so both must be unlinked now.
    // Clearing the field keeps later checks from comparing with freed memory.
    wl_list_remove(&server->active_constraint_region.link);
    wl_list_remove(&server->active_constraint_destroy.link);
    server->active_constraint = NULL;
}

void constraint_check(struct server* server) {
    struct wlr_surface* surface = server->seat->pointer_state.focused_surface;
    struct wlr_pointer_constraint_v1* c =
        surface == NULL ? NULL
                        : wlr_pointer_constraints_v1_constraint_for_surface(server->constraints, surface, server->seat);
    // The same constraint, or none before and none now: returning here keeps the client from
    // getting activated again on every pointer motion.
    if (c == server->active_constraint) {
        return;
    }
    // The server has one pair of listeners for whichever constraint is active, so they must be off
    // the old one before they are added to the new one.
    constraint_deactivate(server);
    if (c == NULL) {
        return;
    }
    server->active_constraint = c;
    server->active_constraint_region.notify = handle_active_region;
    wl_signal_add(&c->events.set_region, &server->active_constraint_region);
    server->active_constraint_destroy.notify = handle_active_destroy;
    wl_signal_add(&c->events.destroy, &server->active_constraint_destroy);
    wlr_pointer_constraint_v1_send_activated(c);
    constraint_warp_inside(server);
}

// Rewrites the motion in place before the cursor moves. Without an active constraint on the
// focused surface the motion passes unchanged.
void constraint_apply(struct server* server, double* dx, double* dy) {
    struct wlr_pointer_constraint_v1* c = server->active_constraint;
    if (c == NULL || c->surface != server->seat->pointer_state.focused_surface) {
        return;
    }
    if (c->type == WLR_POINTER_CONSTRAINT_V1_LOCKED) {
        *dx = 0;
        *dy = 0;
        return;
    }
    double ox, oy;
    constraint_origin(server, &ox, &oy);
    // With the surface at 100 and the cursor at 110, sx is 10; if the motion may end at 19, the
    // delta handed back is 9.
    double sx = server->cursor->x - ox, sy = server->cursor->y - oy;
    double nx, ny;
    if (!wlr_region_confine(&c->region, sx, sy, sx + *dx, sy + *dy, &nx, &ny)) {
        // Outside the region already: the motion ends at the region.
        region_nearest(&c->region, sx + *dx, sy + *dy, &nx, &ny);
    }
    *dx = nx - sx;
    *dy = ny - sy;
}

static void handle_new_constraint(struct wl_listener* listener, void* data) {
    struct server* server = wl_container_of(listener, server, new_constraint);
    // A constraint made while its surface already has the pointer takes effect at once; otherwise
    // a later pointer_refocus finds it.
    constraint_check(server);
}

void constraint_init(struct server* server) {
    server->constraints = wlr_pointer_constraints_v1_create(server->display);
    server->new_constraint.notify = handle_new_constraint;
    wl_signal_add(&server->constraints->events.new_constraint, &server->new_constraint);
}
