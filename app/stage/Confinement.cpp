/*
 * Holds the pointer in a rectangle with XFixes barriers, and with warps where a motion still ends
 * outside. The rectangle (Set, Clear) and the arming (Arm, Disarm) are separate states, and
 * barriers stand only while both are on, whichever came first. Disarm keeps the rectangle, so a
 * later Arm restores it. The caller must pass pointer motions to Moved; without barriers that is
 * the sole restraint.
 */
#include "app/stage/Confinement.h"

#include <stdlib.h>
#include <xcb/xfixes.h>

namespace core {

Confinement::Confinement(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root) {
    // Barriers came with XFixes 5.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_xfixes_id);
    if (!ext || !ext->present) return;
    // The server has to be told the client's XFixes version before it accepts barrier requests.
    xcb_xfixes_query_version_reply_t* v =
        xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr);
    barriersAvailable_ = v && v->major_version >= 5;
    free(v);
}

bool Confinement::Contains(int16_t x, int16_t y) const { return x >= left_ && x < right_ && y >= top_ && y < bottom_; }

void Confinement::Clamp(int16_t& x, int16_t& y) const {
    if (x < left_) x = static_cast<int16_t>(left_);
    // The right edge is exclusive: with right_ at 300, an x of 300 becomes 299.
    if (x >= right_) x = static_cast<int16_t>(right_ - 1);
    if (y < top_) y = static_cast<int16_t>(top_);
    if (y >= bottom_) y = static_cast<int16_t>(bottom_ - 1);
}

void Confinement::Set(int32_t x, int32_t y, int32_t width, int32_t height) {
    // At least one pixel must remain, or Clamp would have no point inside to choose.
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    // Compared before the fields change. active_ counts too, since Clear removes the barriers but
    // leaves the old coordinates behind.
    const bool same = active_ && left_ == x && top_ == y && right_ == x + width && bottom_ == y + height;
    active_ = true;
    left_ = x;
    top_ = y;
    right_ = x + width;
    bottom_ = y + height;
    if (!armed_) return;
    if (!same) PlaceBarriers();
    PutInside();
}

void Confinement::PutInside() {
    xcb_query_pointer_reply_t* p = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
    if (p) {
        Moved(p->root_x, p->root_y);
        free(p);
    }
    xcb_flush(c_);
}

void Confinement::Clear() {
    if (!active_) return;
    active_ = false;
    RemoveBarriers();
    xcb_flush(c_);
}

void Confinement::Arm() {
    if (armed_) return;
    // Set before PutInside, because Moved does nothing until active() is true.
    armed_ = true;
    if (!active_) return;
    PlaceBarriers();
    PutInside();
}

void Confinement::Disarm() {
    armed_ = false;
    RemoveBarriers();
    xcb_flush(c_);
}

// The motion caused by the warp lands inside and returns false here, so warps do not feed
// themselves.
bool Confinement::Moved(int16_t x, int16_t y) {
    if (!active() || Contains(x, y)) return false;
    Clamp(x, y);
    xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, x, y);
    xcb_flush(c_);
    return true;
}

// One barrier on each edge, just outside the rectangle, blocking both ways.
void Confinement::PlaceBarriers() {
    RemoveBarriers();
    if (!barriersAvailable_) return;
    // Set(100, 50, 200, 80) puts the barriers at x 99 and 300 and at y 49 and 130.
    const int16_t l = static_cast<int16_t>(left_ - 1), t = static_cast<int16_t>(top_ - 1);
    const int16_t r = static_cast<int16_t>(right_), b = static_cast<int16_t>(bottom_);
    const int16_t edges[4][4] = {{l, t, l, b}, {r, t, r, b}, {l, t, r, t}, {l, b, r, b}};
    for (int i = 0; i < 4; ++i) {
        barriers_[i] = xcb_generate_id(c_);
        xcb_xfixes_create_pointer_barrier(c_, barriers_[i], root_, edges[i][0], edges[i][1], edges[i][2], edges[i][3],
                                          0, 0, nullptr);
    }
}

// Zeroed ids make a repeated call harmless.
void Confinement::RemoveBarriers() {
    for (uint32_t& b : barriers_) {
        if (b) xcb_xfixes_delete_pointer_barrier(c_, b);
        b = 0;
    }
}

}  // namespace core
