// What any X client can read of the windows on its display: the tree, the
// stacking, rectangles on the screen, properties.  One copy for every test
// program, on raw xcb with owned replies (x11::Ask); a window that is gone
// reads as 0, empty or false, never as an error.
#pragma once

#include <QRect>

#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace testsupport {

class XView {
public:
    XView() = default;
    XView(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root) {}
    // The view on Qt's own connection (the application must run on xcb).
    static XView OfQt();

    xcb_connection_t* connection() const { return c_; }
    xcb_window_t Root() const { return root_; }

    // Interned on each call: atoms belong to a server, and test servers come
    // and go.
    xcb_atom_t Atom(const char* name) const;
    // The window that owns the selection; 0 for none.
    xcb_window_t SelectionOwner(const char* selection) const;

    // w's parent; 0 when w is gone.
    xcb_window_t ParentOf(xcb_window_t w) const;
    // w's children, bottom to top.
    std::vector<xcb_window_t> ChildrenOf(xcb_window_t w) const;
    // Every window under top, top itself left out, parents before children.
    std::vector<xcb_window_t> Descendants(xcb_window_t top) const;
    // The child of the root that holds w (its frame under a window manager);
    // w itself when it is a child of the root or gone.
    xcb_window_t TopLevel(xcb_window_t w) const;
    // Whether a's top level lies above b's in the root's stacking order.
    bool StackedAbove(xcb_window_t a, xcb_window_t b) const;
    bool Viewable(xcb_window_t w) const;
    bool OverrideRedirect(xcb_window_t w) const;
    xcb_window_t Focus() const;

    // The window's inside (its X border left out) on the screen; null when
    // it is gone.
    QRect ScreenRect(xcb_window_t w) const;
    // The outer rectangle of w's top level, its X border included: the window
    // manager's frame when there is one.
    QRect OuterRect(xcb_window_t w) const;

    // A property's bytes, each NUL turned into a blank ("" for none).
    std::string StringProperty(xcb_window_t w, xcb_atom_t property) const;
    // A property of 32-bit items (CARDINAL, WINDOW, ATOM...); empty for none.
    std::vector<std::uint32_t> Longs(xcb_window_t w, const char* property) const;
    // The names of the atoms a property lists.
    std::vector<std::string> AtomNames(xcb_window_t w, const char* property) const;
    // Whether the window's _NET_WM_STATE holds the named state.
    bool HasWmState(xcb_window_t w, const char* state) const;

protected:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

}  // namespace testsupport
