#include "TrayE2eSupport.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace e2e {

std::vector<Window> Descendants(Display* dpy, Window top) {
    std::vector<Window> out;
    std::vector<Window> todo = {top};
    while (!todo.empty()) {
        const Window w = todo.back();
        todo.pop_back();
        Window r, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, w, &r, &parent, &children, &n)) continue;
        for (unsigned i = 0; i < n; ++i) {
            out.push_back(children[i]);
            todo.push_back(children[i]);
        }
        if (children) XFree(children);
    }
    return out;
}

long WindowPid(Display* dpy, Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        if (format == 32 && count == 1) pid = *reinterpret_cast<const long*>(data);
        XFree(data);
    }
    return pid;
}

std::string WindowClass(Display* dpy, Window w) {
    XClassHint hint{};
    if (!XGetClassHint(dpy, w, &hint)) return {};
    std::string s = std::string(hint.res_name ? hint.res_name : "") + " " + (hint.res_class ? hint.res_class : "");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return s;
}

bool OverrideRedirect(Display* dpy, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, w, &a) && a.override_redirect;
}

std::vector<std::string> WindowTypes(Display* dpy, Window w) {
    std::vector<std::string> names;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False), 0, 16, False, XA_ATOM, &type,
                           &format, &count, &after, &data) != Success ||
        !data)
        return names;
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i)
        if (char* n = XGetAtomName(dpy, atoms[i])) {
            names.push_back(n);
            XFree(n);
        }
    XFree(data);
    return names;
}

Window FindByClass(Client& client, const std::string& cls) {
    for (Window w : Descendants(client.dpy(), client.root()))
        if (WindowClass(client.dpy(), w).find(cls) != std::string::npos && client.Viewable(w)) return w;
    return 0;
}

std::vector<Window> WindowsOf(Client& client, Window top, pid_t pid) {
    std::vector<Window> out;
    for (Window w : Descendants(client.dpy(), top))
        if (WindowPid(client.dpy(), w) == pid && client.Viewable(w)) out.push_back(w);
    return out;
}

std::vector<Window> PopupMenusOf(Client& client, pid_t pid) {
    // Qt marks its menus as normal windows: a menu is an override-redirect
    // child of the root that is neither a tool tip nor our corner icon (a
    // utility); the icon docked in a panel is override-redirect too.
    std::vector<Window> out;
    for (Window w : WindowsOf(client, client.root(), pid)) {
        if (!OverrideRedirect(client.dpy(), w) || client.TopLevel(w) != w) continue;
        bool other = false;
        for (const auto& t : WindowTypes(client.dpy(), w))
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
        if (r && whole && r->w >= 16 && r->h >= 16 && whole->Contains(r->x, r->y) &&
            whole->Contains(r->x + r->w - 1, r->y + r->h - 1))
            return w;
    }
    return 0;
}

Window CornerIcon(Client& client, pid_t pid, int screenW, int screenH) {
    for (Window w : WindowsOf(client, client.root(), pid)) {
        const auto r = client.ClientRect(w);
        if (r && r->w == 24 && r->h == 24 && OverrideRedirect(client.dpy(), w) && r->x >= screenW - 64 &&
            r->y >= screenH - 64 && r->x + r->w <= screenW && r->y + r->h <= screenH)
            return w;
    }
    return 0;
}

int CountPixels(Client& client, const Rect& r, unsigned long rgb) {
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
    return Rect{r.x + left, r.y + top, right - left + 1, bottom - top + 1};
}

}  // namespace e2e
