// What the window manager is told of a top-level window that draws its own
// frame and that the user must not move, resize, close, minimise or
// maximise.
#pragma once

class QWidget;

namespace x11 {

// Writes the Motif hints (no decoration, no function) on the window's X
// window now, and again whenever the widget gets a new native window.  Does
// nothing off the xcb platform.
void KeepFixedWindowHints(QWidget* window);

// Makes KeepFixedWindowHints what the forms tell the window manager.
void InstallFormWindowHints();

}  // namespace x11
