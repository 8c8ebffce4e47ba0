// What the window manager is told of a top-level window that the user must
// not move, resize, close, minimise or maximise.
#pragma once

class QWidget;

namespace x11 {

// Writes the Motif hints (a border and a title, no function) on the
// window's X window now, and again whenever the widget gets a new native
// window.  Does nothing off the xcb platform.
void KeepFixedWindowHints(QWidget* window);

}  // namespace x11
