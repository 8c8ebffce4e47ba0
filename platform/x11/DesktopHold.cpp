/*
 * Keeps an X keyboard grab and a confined pointer grab through two Hold objects, which get
 * GrabKeyboard and GrabPointer as their way to take them. X events come in through Handle, which
 * looks for signs of a lost grab and passes keys to keys_ while the keyboard is wanted or early_
 * is set. The early grab bypasses keyboard_, so early_ is checked beside keyboard_.wanted() when
 * the keyboard is let go. The pointer grab needs confineWindow_ to be mapped first.
 */
#include "platform/x11/DesktopHold.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>

namespace x11 {

DesktopHold::DesktopHold(const Screen& screen, std::function<xcb_window_t()> lockWindow)
    : screen_(screen),
      c_(screen.c),
      lockWindow_(std::move(lockWindow)),
      keyboard_("keyboard", [this] { return GrabKeyboard(); }),
      pointer_("pointer", [this] { return GrabPointer(); }),
      keys_(screen.c, screen.root, lockWindow_) {
    connect(&keyboard_, &Hold::Taken, this, [this](bool fresh) {
        keys_.Deliver();
        emit KeyboardTaken(fresh);
    });
}

DesktopHold::~DesktopHold() {
    if (keyboard_.wanted() || early_) xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    if (pointer_.wanted()) xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    if (confineWindow_) xcb_destroy_window(c_, confineWindow_);
    xcb_flush(c_);
}

// Owner events on: keys for our own focused window are reported to it.
int DesktopHold::GrabKeyboard() {
    auto r = Ask(xcb_grab_keyboard_reply, c_,
                 xcb_grab_keyboard(c_, 1, screen_.root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    // No reply gives -1, which matches no X grab status and so cannot pass for success (0).
    return r ? r->status : -1;
}

int DesktopHold::GrabPointer() {
    // To the server a zero window is XCB_NONE, a grab with no confinement at all.
    if (!confineWindow_) return XCB_GRAB_STATUS_NOT_VIEWABLE;
    const std::uint16_t mask =
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    auto r = Ask(xcb_grab_pointer_reply, c_,
                 xcb_grab_pointer(c_, 1, screen_.root, mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                  confineWindow_, XCB_NONE, XCB_CURRENT_TIME));
    return r ? r->status : -1;
}

void DesktopHold::HoldKeyboard() {
    keys_.Deliver();
    keyboard_.Want(true);
}

void DesktopHold::ReleaseKeyboard() {
    const bool had = keyboard_.wanted() || early_;
    keyboard_.Drop();
    early_ = false;
    if (had) xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    Sync(c_);
}

void DesktopHold::HoldKeyboardEarly() {
    // A single try: early_ is set after success, so a failed one leaves nothing to let go of.
    if (GrabKeyboard() != XCB_GRAB_STATUS_SUCCESS) return;
    early_ = true;
    keys_.Keep();
}

void DesktopHold::EndEarlyHold() {
    // Once the lock wants the keyboard, the early grab serves it and must not be ended here.
    if (!early_ || keyboard_.wanted()) return;
    keys_.Deliver();
    early_ = false;
    xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    Sync(c_);
}

// The confinement window's place: the rectangle within the screen, at least
// one pixel each way.
Rect DesktopHold::ConfinementWindowRect() const {
    const Rect screen = screen_.RootRect();
    const Rect r{std::max(confinement_.left, screen.left), std::max(confinement_.top, screen.top),
                 std::min(confinement_.right, screen.right), std::min(confinement_.bottom, screen.bottom)};
    // X refuses a window of zero width or height. On a 1920 by 1080 screen, {-50, 100, 300, 100}
    // is clipped to {0, 100, 300, 100} and becomes {0, 100, 300, 101}.
    return Rect{r.left, r.top, r.left + std::max(1, r.Width()), r.top + std::max(1, r.Height())};
}

void DesktopHold::PlaceConfinementWindow() {
    const Rect r = ConfinementWindowRect();
    const int width = r.Width(), height = r.Height();
    if (!confineWindow_) {
        confineWindow_ = xcb_generate_id(c_);
        // Override-redirect keeps a window manager from handling the window; the event mask brings
        // the unmap, configure and destroy events that Handle reacts to. The values follow the
        // order of the mask bits.
        const std::uint32_t values[] = {1, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(c_, 0, confineWindow_, screen_.root, r.left, r.top, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    }
    // Sent for a new window too, since X creates it on top of its siblings and it has to go to the
    // bottom.
    const std::uint32_t geometry[] = {static_cast<std::uint32_t>(r.left), static_cast<std::uint32_t>(r.top),
                                      static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                      XCB_STACK_MODE_BELOW};
    xcb_configure_window(c_, confineWindow_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                         geometry);
    xcb_map_window(c_, confineWindow_);
}

void DesktopHold::Confine(const Rect& r) {
    confinement_ = r;
    // Placed and mapped before the grab is wanted: the server refuses to confine the pointer to a
    // window that is not viewable.
    PlaceConfinementWindow();
    pointer_.Want(true);
}

void DesktopHold::ReleasePointer() {
    const bool had = pointer_.wanted();
    pointer_.Drop();
    if (had) xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    if (confineWindow_) xcb_unmap_window(c_, confineWindow_);
    Sync(c_);
}

// Another client unmapped, moved, restacked or destroyed the confinement
// window while we want the pointer: put it back and take the pointer again.
void DesktopHold::ConfinementWindowChanged(xcb_generic_event_t* event) {
    const int type = event->response_type & 0x7f;
    // The id is dead; zero makes PlaceConfinementWindow create a new window.
    if (type == XCB_DESTROY_NOTIFY) confineWindow_ = 0;
    if (type == XCB_CONFIGURE_NOTIFY) {
        auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
        const Rect want = ConfinementWindowRect();
        // No sibling below means the window is at the bottom of the stack, where we put it.
        // Without this test our own configure request would count as interference.
        if (e->x == want.left && e->y == want.top && e->width == want.Width() && e->height == want.Height() &&
            e->above_sibling == XCB_NONE)
            return;   // our own placing
    }
    PlaceConfinementWindow();
    xcb_flush(c_);
    pointer_.Lost();
}

bool DesktopHold::Handle(xcb_generic_event_t* event) {
    const int type = event->response_type & 0x7f;
    switch (type) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
        if (keyboard_.wanted() || early_) return keys_.Handle(event);
        break;
    case XCB_MOTION_NOTIFY: {
        auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(event);
        if (pointer_.wanted() && !confinement_.Contains(m->root_x, m->root_y)) {
            const Rect screen = screen_.RootRect();
            // A confinement covering the whole screen leaves nothing to put back. With {0, 0, 800,
            // 600} on a 1920 by 1080 screen, motion at (900, 10) means the confinement is gone.
            if (!(confinement_.left <= screen.left && confinement_.top <= screen.top &&
                  confinement_.right >= screen.right && confinement_.bottom >= screen.bottom))
                pointer_.Lost();
        }
        break;
    }
    case XCB_UNMAP_NOTIFY:
        if (pointer_.wanted() && reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window == confineWindow_)
            ConfinementWindowChanged(event);
        break;
    case XCB_CONFIGURE_NOTIFY:
        if (pointer_.wanted() && reinterpret_cast<xcb_configure_notify_event_t*>(event)->window == confineWindow_)
            ConfinementWindowChanged(event);
        break;
    case XCB_DESTROY_NOTIFY:
        // Noted even when the pointer is not wanted, or the next Confine would configure a window
        // that no longer exists.
        if (reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == confineWindow_) {
            if (pointer_.wanted())
                ConfinementWindowChanged(event);
            else
                confineWindow_ = 0;
        }
        break;
    case XCB_FOCUS_OUT:
        // The server sends this mode when a keyboard grab ends, so ours may have gone with it.
        if (reinterpret_cast<xcb_focus_out_event_t*>(event)->mode == XCB_NOTIFY_MODE_UNGRAB) QueueRetake();
        break;
    }
    return false;
}

// Unless a popup is still open and Qt holds the grabs for it.
void DesktopHold::QueueRetake() {
    // The flag folds several requests into one timer. What is wanted is tested again when it
    // fires, as a hold may have been released in between.
    if (retakeQueued_ || !(keyboard_.wanted() || pointer_.wanted())) return;
    retakeQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        retakeQueued_ = false;
        if (QApplication::activePopupWidget()) return;
        if (keyboard_.wanted()) keyboard_.Retake();
        if (pointer_.wanted()) pointer_.Retake();
    });
}

}  // namespace x11
