// A window that cannot be minimised stays in sight when the desktop is
// shown ("show the desktop": a panel's button, a window manager's key, any
// client that sets _NET_SHOWING_DESKTOP).  Window managers hide every normal
// window then, whatever its hints say: openbox unmaps their frames, xfwm4
// iconifies them.  While the program shows the window and the window manager
// has taken it out of sight, it is asked back as a pager asks
// (_NET_ACTIVE_WINDOW), which ends the showing of the desktop with this
// window shown.  A window the program hid stays hidden.
#pragma once

class QWidget;

namespace x11 {

// From now on, for as long as the widget lives; once per widget however
// often it is called.  Does nothing off the xcb platform.
void KeepInSightWhenTheDesktopIsShown(QWidget* window);

}  // namespace x11
