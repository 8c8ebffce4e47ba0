/*
 * Keeps at most one pointer constraint alive, remembering its surface and rectangle so that an
 * identical request costs nothing. Confine sends the request and returns without waiting, so true
 * means asked for, not yet in force.
 */
#include "platform/wayland/PointerConfinement.h"

#include <wayland-client.h>

#include "platform/wayland/Connection.h"
#include "platform/wayland/Seat.h"
#include "pointer-constraints-unstable-v1-client-protocol.h"

namespace wayland {

bool PointerConfinement::Offered() const { return connection_.pointerConstraints() && seat_.pointer(); }

bool PointerConfinement::Confine(wl_surface* surface, QRect rect) {
    if (!Offered() || !surface) return false;
    if (confined_ && surface == surface_ && rect == rect_) return true;
    // The protocol refuses a second constraint for the same surface and pointer, so the old one is
    // destroyed before the new request.
    Release();
    wl_region* region = wl_compositor_create_region(connection_.compositor());
    wl_region_add(region, rect.x(), rect.y(), rect.width(), rect.height());
    confined_ = zwp_pointer_constraints_v1_confine_pointer(connection_.pointerConstraints(), surface, seat_.pointer(),
                                                           region, ZWP_POINTER_CONSTRAINTS_V1_LIFETIME_PERSISTENT);
    wl_region_destroy(region);
    surface_ = surface;
    rect_ = rect;
    connection_.Flush();
    return true;
}

void PointerConfinement::Release() {
    if (!confined_) return;
    zwp_confined_pointer_v1_destroy(confined_);
    confined_ = nullptr;
    // rect_ may stay stale, as Confine compares it only while confined_ is set.
    surface_ = nullptr;
    connection_.Flush();
}

}  // namespace wayland
