/*
 * Passes key and pointer messages to Qt by sending X events to this process's own windows, then
 * filters what comes back. Deliver hands a message on, or keeps it until Accept, or FocusMoved
 * with a modal box up, drains the queue in order. Hand builds a 32-byte event marked with token_,
 * Send records a copy in expected_, and Handle matches returning events against those copies. Sent
 * events stay buffered, so Flush has to follow Deliver, and also Accept or FocusMoved when they
 * drain kept messages.
 */
#include "platform/x11/InputRelay.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstring>
#include <random>

namespace x11 {
namespace {

bool IsInput(int type) {
    return type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE || type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE ||
           type == XCB_MOTION_NOTIFY;
}

// Two events are the same but for the sequence number the server writes.
bool Same(const std::uint8_t* a, const std::uint8_t* b) {
    // The server sets the top bit in the type of a sent event, so a key press sent as 2 returns as
    // 0x82; the mask removes it. Bytes 2 and 3 hold the sequence number and are skipped.
    return (a[0] & 0x7f) == (b[0] & 0x7f) && a[1] == b[1] && std::memcmp(a + 4, b + 4, 28) == 0;
}

}  // namespace

InputRelay::InputRelay(xcb_connection_t* c, xcb_window_t root, std::function<xcb_window_t()> lockWindow)
    : c_(c), root_(root), lockWindow_(std::move(lockWindow)) {
    std::random_device random;
    token_ = random();
    // Zero equals XCB_NONE, the value of an event with no child window, so it could not mark an
    // event as ours.
    if (token_ == 0) token_ = 1;
}

void InputRelay::SetHeld(bool held) {
    held_ = held;
    if (held_) KeepActive();
}

// Qt takes shortcuts (access keys, the default button's Enter) only for its
// active window.
void InputRelay::KeepActive() {
    if (!held_ || QApplication::activeWindow()) return;
    QWidget* target = QApplication::activeModalWidget();
    if (!target) {
        const xcb_window_t lock = lockWindow_();
        if (QWidget* w = QWidget::find(static_cast<WId>(lock))) target = w->window();
    }
    if (target && target->isVisible()) QApplication::setActiveWindow(target);
}

xcb_window_t InputRelay::KeyTarget() const {
    // winId() would create a native window where there is none, so handle() is checked first.
    if (QWindow* focus = QGuiApplication::focusWindow())
        if (focus->handle()) return static_cast<xcb_window_t>(focus->winId());
    return lockWindow_();
}

xcb_window_t InputRelay::PointerTarget(int x, int y, int* localX, int* localY) {
    // The window that took the first press keeps the pointer until all counted buttons are up,
    // even outside its edges. With a saved origin of (100, 50), a drag to (90, 60) gives local
    // (-10, 10).
    if (buttonsDown_ > 0 && pressWindow_) {
        *localX = x - pressOriginX_;
        *localY = y - pressOriginY_;
        return pressWindow_;
    }
    QWindow* window = QGuiApplication::topLevelAt(QPoint(x, y));
    if (!window || !window->handle()) return 0;
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    *localX = x - origin.x();
    *localY = y - origin.y();
    // Saved on every lookup, but lookups stop while a button is down, so the origin that stays is
    // the one from the press.
    pressOriginX_ = origin.x();
    pressOriginY_ = origin.y();
    return static_cast<xcb_window_t>(window->winId());
}

void InputRelay::Send(xcb_window_t target, Bytes bytes) {
    // Only the window's own client gets an event sent with no mask.
    xcb_send_event(c_, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(bytes.data()));
    expected_.push_back(bytes);
    unflushed_ = true;
}

bool InputRelay::Takes() const {
    if (accepting_) return true;
    QWidget* modal = QApplication::activeModalWidget();
    return modal && modal->isVisible();
}

void InputRelay::Deliver(const hold::Message& m) {
    // A message also waits when older ones are still kept, or it would overtake them. FocusMoved
    // then drains the whole queue if input is taken now.
    if (!Takes() || !kept_.empty()) {
        constexpr std::size_t kMaxKept = 4096;
        // Motion is dropped here, not kept. Once 4096 messages wait, it is the newest that are
        // lost.
        if (kept_.size() < kMaxKept && m.kind != hold::kMotion) kept_.push_back(m);
        FocusMoved();
        return;
    }
    Hand(m);
}

void InputRelay::Flush() {
    if (!unflushed_) return;
    unflushed_ = false;
    xcb_flush(c_);
}

void InputRelay::Accept() {
    accepting_ = true;
    FocusMoved();
}

void InputRelay::FocusMoved() {
    if (!Takes()) return;
    while (!kept_.empty()) {
        const hold::Message m = kept_.front();
        kept_.pop_front();
        Hand(m);
    }
}

void InputRelay::Hand(const hold::Message& m) {
    KeepActive();
    Bytes bytes{};
    switch (m.kind) {
    case hold::kKeyPress:
    case hold::kKeyRelease: {
        const xcb_window_t target = KeyTarget();
        if (!target) return;
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(bytes.data());
        k->response_type = m.kind == hold::kKeyPress ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        k->detail = m.detail;
        k->time = m.time;
        k->root = root_;
        k->event = target;
        // The child field carries the token out and back, which makes the event hard for another
        // client to imitate.
        k->child = token_;
        k->root_x = static_cast<std::int16_t>(m.x);
        k->root_y = static_cast<std::int16_t>(m.y);
        k->state = m.state;
        k->same_screen = 1;
        Send(target, bytes);
        return;
    }
    case hold::kButtonPress:
    case hold::kButtonRelease:
    case hold::kMotion: {
        int localX = 0, localY = 0;
        const xcb_window_t target = PointerTarget(m.x, m.y, &localX, &localY);
        if (m.kind == hold::kButtonPress) {
            if (!target) return;  // outside every window of ours: nowhere
            if (buttonsDown_++ == 0) pressWindow_ = target;
        } else if (m.kind == hold::kButtonRelease) {
            // The target was looked up before this, so the last release still goes to the window
            // that took the press. With two buttons down the count goes 2, 1, 0, and only 0 frees
            // the window.
            if (buttonsDown_ > 0 && --buttonsDown_ == 0) pressWindow_ = 0;
        }
        if (!target) return;
        // Button and motion events share one layout, so this struct serves all three. In a motion
        // the detail byte is the hint flag, where 0 means normal.
        auto* b = reinterpret_cast<xcb_button_press_event_t*>(bytes.data());
        b->response_type = m.kind == hold::kButtonPress     ? XCB_BUTTON_PRESS
                           : m.kind == hold::kButtonRelease ? XCB_BUTTON_RELEASE
                                                            : XCB_MOTION_NOTIFY;
        b->detail = m.kind == hold::kMotion ? 0 : m.detail;
        b->time = m.time;
        b->root = root_;
        b->event = target;
        b->child = token_;
        b->root_x = static_cast<std::int16_t>(m.x);
        b->root_y = static_cast<std::int16_t>(m.y);
        b->event_x = static_cast<std::int16_t>(localX);
        b->event_y = static_cast<std::int16_t>(localY);
        b->state = m.state;
        b->same_screen = 1;
        Send(target, bytes);
        return;
    }
    default: return;
    }
}

bool InputRelay::Handle(xcb_generic_event_t* event) {
    const int type = event->response_type & 0x7f;
    if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) {
        const auto mode = reinterpret_cast<xcb_focus_in_event_t*>(event)->mode;
        return mode == XCB_NOTIFY_MODE_GRAB || mode == XCB_NOTIFY_MODE_UNGRAB;
    }
    // An input event without the sent bit comes from the server itself and goes on to Qt.
    if (!IsInput(type) || !(event->response_type & 0x80)) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(event);
    // Events normally come back in the order sent, so the match is usually at the front. If A, B
    // and C are expected and B arrives, A and B are erased and C stays.
    for (auto it = expected_.begin(); it != expected_.end(); ++it) {
        if (!Same(it->data(), bytes)) continue;
        // Ours.  Any sent before it that never came were lost on the way
        // (their window went).
        expected_.erase(expected_.begin(), it + 1);
        // Cleared only after the comparison, which covers this field; Qt then sees an ordinary
        // event without the token.
        reinterpret_cast<xcb_key_press_event_t*>(event)->child = XCB_NONE;
        return false;
    }
    return true;  // another client's
}

}  // namespace x11
