// What the window manager is told of a top-level window: one that draws its
// own frame and that the user must not move, resize, close, minimise or
// maximise; a popup menu.
#pragma once

class QWidget;

namespace x11 {

// Writes the Motif hints (no decoration, no function) on the window's X
// window now, and again whenever the widget gets a new native window; keeps
// it in sight when the desktop is shown (KeptInSight.h).  Does nothing off
// the xcb platform.
void KeepFixedWindowHints(QWidget* window);

// Says the window is a popup menu (_NET_WM_WINDOW_TYPE_POPUP_MENU) on every
// native window it gets, each time before it is shown.  Does nothing off the
// xcb platform.
void MarkAsPopupMenu(QWidget* window);

// Makes the window active.  With a window manager Qt asks it
// (_NET_ACTIVE_WINDOW); without one Qt sets the focus at the time of the
// last event it saw, which the server refuses once another client has
// moved the focus since, so the focus is set at the server's time too.
void ActivateFormWindow(QWidget* window);

// Makes KeepFixedWindowHints and MarkAsPopupMenu what the forms tell the
// window manager, and ActivateFormWindow how a form is made active.
void InstallFormWindowHints();

}  // namespace x11
