/*
 * Works out a window's outer rectangle in root coordinates and signals when it may have changed.
 * OuterRect starts from the server's rectangle, puts in the caller's client size when one is
 * given, then adds the frame from the property or takes the frame window's rectangle instead.
 * ProgramSize yields such a client size in device pixels. FrameWatch selects events on the window
 * and its frame in Follow, and Handle turns the matching ones into Changed.
 */
#include "platform/x11/WindowGeometry.h"

#include <QWidget>

namespace x11 {
namespace {

// The frame a window manager put around w: left, right, top, bottom.
bool FrameExtents(xcb_connection_t* c, xcb_window_t w, std::uint32_t extents[4]) {
    const xcb_atom_t atom = Atom(c, "_NET_FRAME_EXTENTS");
    if (!atom) return false;
    auto p = Ask(xcb_get_property_reply, c, xcb_get_property(c, 0, w, atom, XCB_ATOM_CARDINAL, 0, 4));
    // The length is counted in bytes, so four 32-bit values make 16; a shorter or differently
    // formatted property counts as no property.
    if (!p || p->format != 32 || xcb_get_property_value_length(p.get()) < 16) return false;
    auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(p.get()));
    for (int i = 0; i < 4; ++i) extents[i] = v[i];
    return true;
}

}  // namespace

QSize ProgramSize(const QWidget* widget) {
    const QSize size = widget->minimumSize() == widget->maximumSize() ? widget->minimumSize() : widget->size();
    const qreal ratio = widget->devicePixelRatioF();
    // Qt sizes are logical and X sizes physical: 100x50 at a ratio of 1.5 becomes 150x75.
    return QSize(qRound(size.width() * ratio), qRound(size.height() * ratio));
}

bool OuterRect(const Screen& screen, xcb_window_t w, int width, int height, Rect& r) {
    xcb_connection_t* c = screen.c;
    if (!OuterOnRoot(c, screen.root, w, r)) return false;
    if (width > 0 && height > 0) {
        r.right = r.left + width;
        r.bottom = r.top + height;
    }
    std::uint32_t e[4];
    const xcb_window_t top = TopLevel(c, screen.root, w);
    if (FrameExtents(c, w, e)) {
        r.left -= static_cast<std::int32_t>(e[0]);
        r.right += static_cast<std::int32_t>(e[1]);
        r.top -= static_cast<std::int32_t>(e[2]);
        r.bottom += static_cast<std::int32_t>(e[3]);
    } else if (top && top != w) {
        Rect frame;
        if (OuterOnRoot(c, screen.root, top, frame)) r = frame;
    }
    return true;
}

void FrameWatch::Follow(xcb_window_t w) {
    window_ = w;
    frame_ = 0;
    if (!w) return;
    SelectEvents(screen_.c, w, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
    const xcb_window_t top = TopLevel(screen_.c, screen_.root, w);
    if (top && top != w) {
        frame_ = top;
        SelectEvents(screen_.c, top, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    }
}

void FrameWatch::Handle(const xcb_generic_event_t* event) {
    if (!window_) return;
    // The mask drops the top bit, which marks events sent by another client, so a window manager's
    // synthetic ConfigureNotify matches too.
    switch (event->response_type & 0x7f) {
    case XCB_REPARENT_NOTIFY: {
        auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (e->window != window_) return;
        // A new parent means a new frame window, so the frame is looked up and its events are
        // selected again before anyone is told.
        Follow(window_);
        emit Changed();
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (e->window == window_ || (frame_ && e->window == frame_)) emit Changed();
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (e->window == window_ && e->atom == Atom(screen_.c, "_NET_FRAME_EXTENTS")) emit Changed();
        break;
    }
    }
}

}  // namespace x11
