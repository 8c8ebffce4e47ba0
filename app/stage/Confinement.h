// The pointer kept inside the lock window's rectangle without a confinement
// window (which any client could unmap, ending the grab with it): pointer
// barriers on the rectangle's edges stop a mouse's motion there, and any
// motion that still ends outside (an absolute device, another client's
// warp, a barrier another client destroyed) is answered by a warp back to
// the nearest point inside.  Nothing leaves the rectangle but for the moment
// until that answer, and every click meanwhile is ours under the grab.
#pragma once

#include <stdint.h>
#include <xcb/xcb.h>

namespace core {

class Confinement {
public:
    Confinement(xcb_connection_t* c, xcb_window_t root);

    // Keeps the pointer inside (x, y, width, height) from now on (once
    // armed), and puts it inside now when it is outside.
    void Set(int32_t x, int32_t y, int32_t width, int32_t height);
    // No rectangle: the pointer goes where it likes.
    void Clear();
    // The rectangle holds only while the desktop is held.
    void Arm();
    void Disarm();
    // Pointer motion to (x, y) on the root; true when it was outside and has
    // been put back.
    bool Moved(int16_t x, int16_t y);
    bool Contains(int16_t x, int16_t y) const;
    bool active() const { return active_ && armed_; }

private:
    void PlaceBarriers();
    void RemoveBarriers();
    void Clamp(int16_t& x, int16_t& y) const;
    void PutInside();

    xcb_connection_t* c_;
    xcb_window_t root_;
    bool active_ = false;
    bool armed_ = false;
    int32_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;  // right, bottom exclusive
    bool barriersAvailable_ = false;
    uint32_t barriers_[4] = {0, 0, 0, 0};
};

}  // namespace core
