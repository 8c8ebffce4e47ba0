#include "platform/x11/KeyRouter.h"

namespace x11 {

KeyRouter::KeyRouter(xcb_connection_t* c, xcb_window_t root, std::function<xcb_window_t()> target)
    : c_(c), root_(root), target_(std::move(target)) {}

void KeyRouter::Keep() { keeping_ = true; }

void KeyRouter::Deliver() {
    if (!keeping_ || !target_()) return;
    keeping_ = false;
    for (const auto& e : kept_) Resend(e);
    kept_.clear();
    xcb_flush(c_);
}

// As a sent event: Qt reads sent key events like real ones.
void KeyRouter::Resend(xcb_generic_event_t e) {
    const xcb_window_t w = target_();
    if (!w) return;
    auto* k = reinterpret_cast<xcb_key_press_event_t*>(&e);
    k->response_type &= 0x7f;
    k->event = w;
    k->child = XCB_NONE;
    xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    ++pending_;
}

// Keys that come straight to one of our windows are Qt's as they are (a
// message box shown during the start has the focus), unless keys sent
// before them have not come back yet: then they follow the same way, so
// that nothing is reordered.
bool KeyRouter::Handle(xcb_generic_event_t* event) {
    auto* k = reinterpret_cast<xcb_key_press_event_t*>(event);
    if (event->response_type & 0x80) {   // one we sent
        if (pending_ > 0) --pending_;
        return false;
    }
    if (keeping_) {
        if (k->event != root_) return false;
        kept_.push_back(*event);
        return true;
    }
    if (k->event == root_ || pending_ > 0) {
        Resend(*event);
        xcb_flush(c_);
        return true;
    }
    return false;
}

}  // namespace x11
