// What an outside client sees of the program's notification-area icon and
// tray menu: the panel's window, the icon docked in it or in a corner of the
// screen, the menu popup, the pixels on the screen.
#pragma once

#include "E2eSupport.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// _NET_WM_PID, or -1.
long WindowPid(const Client& client, Window w);
// WM_CLASS, its two strings each followed by a blank ("" for none).
std::string WindowClass(const Client& client, Window w);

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
// The viewable 24x24 override-redirect top-level window of pid in the
// bottom-right corner of the screen (not the icon docked in a panel there,
// which is override-redirect too); 0 for none.
Window CornerIcon(Client& client, pid_t pid, int screenW, int screenH);
// The number of pixels of rgb (0xRRGGBB) on the screen inside r.
int CountPixels(Client& client, const Rect& r, unsigned long rgb);
// The smallest rectangle holding every pixel of rgb on the screen inside r;
// none when there is no such pixel.
std::optional<Rect> FindPixels(Client& client, const Rect& r, unsigned long rgb);

}  // namespace e2e
