// What an outside client sees of the program's notification-area icon and
// tray menu: the panel's window, the icon docked in it or in a corner of the
// screen, the menu popup, the pixels on the screen.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "E2eSupport.h"

namespace e2e {

// Every window under top, top itself left out, parents before children.
std::vector<Window> Descendants(Display* dpy, Window top);
// _NET_WM_PID, or -1.
long WindowPid(Display* dpy, Window w);
// WM_CLASS, its two strings joined by a blank ("" for none).
std::string WindowClass(Display* dpy, Window w);
bool OverrideRedirect(Display* dpy, Window w);
// The atoms of _NET_WM_WINDOW_TYPE, by name.
std::vector<std::string> WindowTypes(Display* dpy, Window w);

// The outermost viewable window whose WM_CLASS contains cls; 0 for none.
Window FindByClass(Client& client, const std::string& cls);
// The viewable windows of process pid under top (the whole screen when top
// is the root).
std::vector<Window> WindowsOf(Client& client, Window top, pid_t pid);
// The viewable popup menus of process pid (override-redirect children of
// the root other than tool tips and the corner icon).
std::vector<Window> PopupMenusOf(Client& client, pid_t pid);
// The icon window of process pid docked in panel (viewable, at least 16x16,
// on the screen); 0 for none.
Window DockedIcon(Client& client, Window panel, pid_t pid);
// The viewable 24x24 override-redirect window of pid in the bottom-right
// corner of the screen; 0 for none.
Window CornerIcon(Client& client, pid_t pid, int screenW, int screenH);
// The number of pixels of rgb (0xRRGGBB) on the screen inside r.
int CountPixels(Client& client, const Rect& r, unsigned long rgb);
// The smallest rectangle holding every pixel of rgb on the screen inside r;
// none when there is no such pixel.
std::optional<Rect> FindPixels(Client& client, const Rect& r, unsigned long rgb);

}  // namespace e2e
