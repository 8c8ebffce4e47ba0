// Where a window is on the screen, frame included, as the server has it now:
// no waiting.  A window manager frames a window a little after it is shown;
// FrameWatch tells when that (or any later change of the frame) happened, so
// that whoever took a rectangle too early can take it again.
#pragma once

#include <QObject>
#include <QSize>

class QWidget;

#include "platform/x11/Xcb.h"

namespace x11 {

// The outer rectangle of a top-level window w: its X window, grown by the
// frame the window manager put around it (_NET_FRAME_EXTENTS, else the
// window manager's frame window).  width and height, when not 0, are the
// client size the program set, which the server may not have applied yet.
bool OuterRect(const Screen& screen, xcb_window_t w, int width, int height, Rect& r);

// The client size the program gave a top-level widget: its fixed size when
// it has one (what a window manager or another client did to it does not
// count), else its size now; in device pixels.
QSize ProgramSize(const QWidget* widget);

class FrameWatch : public QObject {
    Q_OBJECT
public:
    explicit FrameWatch(const Screen& screen) : screen_(screen) {}
    // The window to follow (0: none).
    void Follow(xcb_window_t w);
    xcb_window_t Followed() const { return window_; }
    // One X event; never consumes it.
    void Handle(const xcb_generic_event_t* event);

signals:
    // The window was reparented, moved or resized, or its frame changed.
    void Changed();

private:
    Screen screen_;
    xcb_window_t window_ = 0;
    xcb_window_t frame_ = 0;
};

}  // namespace x11
