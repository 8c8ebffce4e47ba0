/*
 * Finds a process's icon, menu and panel windows through the tests' own X client, and reads
 * colours off the screen. WindowsOf filters a window tree by process and viewability; the menu,
 * docked-icon and corner-icon searches narrow its result by geometry, type or override-redirect.
 * The pixel functions read the root window instead, so they also see an icon that the panel draws
 * itself. Nothing here waits or keeps state: each answer is a snapshot, which callers poll for.
 */
#include "TrayE2eSupport.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace e2e {

long WindowPid(const Client& client, Window w) {
    const std::vector<std::uint32_t> pid = client.Longs(w, "_NET_WM_PID");
    // A missing property gives an empty list and so -1, which matches no real process in
    // WindowsOf.
    return pid.size() == 1 ? static_cast<long>(pid[0]) : -1;
}

std::string WindowClass(const Client& client, Window w) { return client.StringProperty(w, XCB_ATOM_WM_CLASS); }

Window FindByClass(Client& client, const std::string& cls) {
    for (Window w : client.Descendants(client.root()))
        if (WindowClass(client, w).find(cls) != std::string::npos && client.Viewable(w)) return w;
    return 0;
}

std::vector<Window> WindowsOf(Client& client, Window top, pid_t pid) {
    std::vector<Window> out;
    for (Window w : client.Descendants(top))
        if (WindowPid(client, w) == pid && client.Viewable(w)) out.push_back(w);
    return out;
}

std::vector<Window> PopupMenusOf(Client& client, pid_t pid) {
    // A menu is an override-redirect child of the root that is neither a
    // tool tip nor our corner icon (a utility); the icon docked in a panel
    // is override-redirect too.  (What type the menu itself says it is, is
    // a test of its own.)
    std::vector<Window> out;
    for (Window w : WindowsOf(client, client.root(), pid)) {
        if (!client.OverrideRedirect(w) || client.TopLevel(w) != w) continue;
        bool other = false;
        // One matching type is enough to rule a window out; a window that states no type still
        // counts as a menu.
        for (const auto& t : client.AtomNames(w, "_NET_WM_WINDOW_TYPE"))
            other = other || t == "_NET_WM_WINDOW_TYPE_TOOLTIP" || t == "_NET_WM_WINDOW_TYPE_UTILITY";
        if (!other) out.push_back(w);
    }
    return out;
}

Window DockedIcon(Client& client, Window panel, pid_t pid) {
    if (!panel) return 0;
    const auto whole = client.ClientRect(client.root());
    for (Window w : WindowsOf(client, panel, pid)) {
        const auto r = client.ClientRect(w);
        // The far corner tested is the last pixel inside: 24 wide at x 1256 ends at 1279, still on
        // a 1280 screen.
        if (r && whole && r->w >= 16 && r->h >= 16 && whole->Contains(r->x, r->y) &&
            whole->Contains(r->x + r->w - 1, r->y + r->h - 1))
            return w;
    }
    return 0;
}

Window CornerIcon(Client& client, pid_t pid, int screenW, int screenH) {
    for (Window w : WindowsOf(client, client.root(), pid)) {
        const auto r = client.ClientRect(w);
        // On a 1280x1024 screen this admits x from 1216 to 1256 and y from 960 to 1000.
        if (r && r->w == 24 && r->h == 24 && client.OverrideRedirect(w) && client.TopLevel(w) == w &&
            r->x >= screenW - 64 && r->y >= screenH - 64 && r->x + r->w <= screenW && r->y + r->h <= screenH)
            return w;
    }
    return 0;
}

int CountPixels(Client& client, const Rect& r, unsigned long rgb) {
    // r must lie wholly on the screen: XGetImage answers a rectangle reaching outside it with a
    // BadMatch error, not a clipped image.
    XImage* image = XGetImage(client.dpy(), client.root(), r.x, r.y, r.w, r.h, AllPlanes, ZPixmap);
    if (!image) return 0;
    int n = 0;
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x)
            if ((XGetPixel(image, x, y) & 0xffffff) == rgb) ++n;
    XDestroyImage(image);
    return n;
}

std::optional<Rect> FindPixels(Client& client, const Rect& r, unsigned long rgb) {
    XImage* image = XGetImage(client.dpy(), client.root(), r.x, r.y, r.w, r.h, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    // The bounds start inside out, so the first match sets all four and right stays -1 when there
    // is none.
    int left = r.w, top = r.h, right = -1, bottom = -1;
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x)
            if ((XGetPixel(image, x, y) & 0xffffff) == rgb) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    XDestroyImage(image);
    if (right < 0) return std::nullopt;
    // Both edges are inclusive, hence the + 1: matches in columns 3 to 6 give a width of 4.
    return Rect{r.x + left, r.y + top, right - left + 1, bottom - top + 1};
}

}  // namespace e2e
