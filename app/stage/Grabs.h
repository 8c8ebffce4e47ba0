// The keyboard and the pointer, grabbed on the root window.  Nothing another
// client does can end a grab on the root (it never stops being viewable) but
// the grab-breaking keys of a keymap that has them; the server then reports
// the ungrab, and both are taken again.  The pointer grab has no confinement
// window: a confine_to window is a window any client can unmap, and the
// server ends the grab with it.  The pointer is kept inside the lock window
// by Confinement instead.
#pragma once

#include <stdint.h>
#include <xcb/xcb.h>

namespace core {

class Grabs {
public:
    struct Asked {
        xcb_grab_keyboard_cookie_t keyboard;
        xcb_grab_pointer_cookie_t pointer;
        bool askedKeyboard, askedPointer;
    };

    Grabs(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root) {}

    // Sends the grab requests for whatever is not held yet (not flushed, not
    // waited for), so that they can share a round trip with other requests.
    Asked Ask();
    // Reads the answers to Ask().  nowMs: a monotonic clock in milliseconds.
    void Answer(const Asked& asked, int64_t nowMs);
    // Ask() and Answer() at once.
    void Try(int64_t nowMs) { Answer(Ask(), nowMs); }

    // Both are wanted from now on (tried again about every millisecond while
    // another client holds one).
    void Want(int64_t nowMs);
    // Both are let go of now (the server has carried out the ungrab when
    // this returns).
    void Drop();
    // The server reports that a grab ended without us (grab-breaking keys).
    void Lost();

    bool wanted() const { return wanted_; }
    bool keyboard() const { return keyboard_; }
    bool pointer() const { return pointer_; }
    bool both() const { return keyboard_ && pointer_; }
    // Whether a try is due (wanted and not both held).
    bool Pending() const { return wanted_ && !both(); }

private:
    xcb_connection_t* c_;
    xcb_window_t root_;
    bool wanted_ = false;
    bool keyboard_ = false;
    bool pointer_ = false;
    int64_t failingSinceMs_ = -1;
    bool reported_ = false;
    int lastKeyboard_ = 0, lastPointer_ = 0;
};

// The pointer events the grab reports.
constexpr uint16_t kPointerEvents = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                    XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                    XCB_EVENT_MASK_LEAVE_WINDOW;

}  // namespace core
