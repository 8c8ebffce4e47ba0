// Keys that the server reports on the root window while we hold the
// keyboard there (the focus is not on one of our windows, or the lock
// window does not exist yet) go to the lock window, in the order typed.
#pragma once

#include <functional>
#include <vector>
#include <xcb/xcb.h>

namespace x11 {

class KeyRouter {
public:
    KeyRouter(xcb_connection_t* c, xcb_window_t root, std::function<xcb_window_t()> target);

    // Keys on the root are kept from now on, until Deliver().
    void Keep();
    // The lock window takes keys: the kept ones go to it now, and every
    // later key on the root goes to it as it comes.
    void Deliver();
    // Whether keys are kept for a window that cannot take them yet.
    bool Keeping() const { return keeping_; }

    // A key press or release; true when it is taken care of here.
    bool Handle(xcb_generic_event_t* event);

private:
    void Resend(xcb_generic_event_t event);

    xcb_connection_t* c_;
    xcb_window_t root_;
    std::function<xcb_window_t()> target_;
    bool keeping_ = false;
    int pending_ = 0;   // keys sent that have not come back yet
    std::vector<xcb_generic_event_t> kept_;
};

}  // namespace x11
