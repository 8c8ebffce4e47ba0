// The pointer kept inside a rectangle of a surface (pointer-constraints),
// where the compositor offers it.
#pragma once

#include <QRect>

struct wl_surface;
struct zwp_confined_pointer_v1;

namespace wayland {

class Connection;
class Seat;

class PointerConfinement {
public:
    PointerConfinement(Connection& connection, Seat& seat) : connection_(connection), seat_(seat) {}
    ~PointerConfinement() { Release(); }

    // Whether the compositor can confine the pointer.
    bool Offered() const;
    // Confines the pointer to rect (the surface's coordinates) on surface;
    // false when it cannot be asked.
    bool Confine(wl_surface* surface, QRect rect);
    void Release();
    bool Confined() const { return confined_ != nullptr; }

private:
    Connection& connection_;
    Seat& seat_;
    zwp_confined_pointer_v1* confined_ = nullptr;
    wl_surface* surface_ = nullptr;
    QRect rect_;
};

}  // namespace wayland
