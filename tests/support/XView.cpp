/*
 * Answers questions about windows by asking the X server afresh on each call; nothing is cached,
 * so two calls can see different states. The tree queries build on ParentOf and ChildrenOf,
 * TopLevel finds the frame that StackedAbove and OuterRect work with, and AtomNames and HasWmState
 * read their lists through Longs. Each reply is checked before use, which turns a vanished window
 * into an empty result.
 */
#include "support/XView.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cstring>

#include "platform/x11/Xcb.h"

namespace testsupport {

using x11::Ask;

XView XView::OfQt() {
    // Without an application on xcb the result is a default view with a null connection, which
    // must not be queried.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11) return {};
    xcb_connection_t* c = x11->connection();
    // Takes the root of the first screen. The connection stays Qt's, so the view must not be used
    // after the application is gone.
    return XView(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root);
}

xcb_atom_t XView::Atom(const char* name) const {
    // The 0 asks the server to create an unknown name, so a valid name gets an atom even if no
    // client has used it yet.
    auto r = Ask(xcb_intern_atom_reply, c_, xcb_intern_atom(c_, 0, std::strlen(name), name));
    return r ? r->atom : XCB_NONE;
}

xcb_window_t XView::SelectionOwner(const char* selection) const {
    auto r = Ask(xcb_get_selection_owner_reply, c_, xcb_get_selection_owner(c_, Atom(selection)));
    return r ? r->owner : XCB_NONE;
}

xcb_window_t XView::ParentOf(xcb_window_t w) const {
    auto t = Ask(xcb_query_tree_reply, c_, xcb_query_tree(c_, w));
    return t ? t->parent : 0;
}

std::vector<xcb_window_t> XView::ChildrenOf(xcb_window_t w) const {
    auto t = Ask(xcb_query_tree_reply, c_, xcb_query_tree(c_, w));
    if (!t) return {};
    // The array lies inside the reply, so it is copied before t frees it.
    const xcb_window_t* children = xcb_query_tree_children(t.get());
    return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(t.get()));
}

std::vector<xcb_window_t> XView::Descendants(xcb_window_t top) const {
    std::vector<xcb_window_t> out = ChildrenOf(top);
    // The list grows while it is walked, hence an index: insert may move the elements. If top
    // holds A and B, and A holds C, the result is A, B, C.
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::vector<xcb_window_t> more = ChildrenOf(out[i]);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

xcb_window_t XView::TopLevel(xcb_window_t w) const {
    // The bound ends the climb even if windows are reparented between the queries.
    for (int depth = 0; depth < 32; ++depth) {
        const xcb_window_t parent = ParentOf(w);
        if (parent == root_ || parent == XCB_NONE) return w;
        w = parent;
    }
    return w;
}

bool XView::StackedAbove(xcb_window_t a, xcb_window_t b) const {
    const std::vector<xcb_window_t> order = ChildrenOf(root_);  // bottom to top
    const auto ia = std::find(order.begin(), order.end(), TopLevel(a));
    const auto ib = std::find(order.begin(), order.end(), TopLevel(b));
    // Two windows in the same top level compare equal, which gives false.
    return ia != order.end() && ib != order.end() && ia > ib;
}

bool XView::Viewable(xcb_window_t w) const {
    auto a = Ask(xcb_get_window_attributes_reply, c_, xcb_get_window_attributes(c_, w));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool XView::OverrideRedirect(xcb_window_t w) const {
    auto a = Ask(xcb_get_window_attributes_reply, c_, xcb_get_window_attributes(c_, w));
    return a && a->override_redirect;
}

xcb_window_t XView::Focus() const {
    auto f = Ask(xcb_get_input_focus_reply, c_, xcb_get_input_focus(c_));
    // Besides a window this can be 0 for no focus or 1 for PointerRoot.
    return f ? f->focus : 0;
}

QRect XView::ScreenRect(xcb_window_t w) const {
    auto g = Ask(xcb_get_geometry_reply, c_, xcb_get_geometry(c_, w));
    // Geometry gives a position relative to the parent, so the window's own origin is translated
    // to the root instead.
    auto t = Ask(xcb_translate_coordinates_reply, c_, xcb_translate_coordinates(c_, w, root_, 0, 0));
    if (!g || !t) return QRect();
    return QRect(t->dst_x, t->dst_y, g->width, g->height);
}

QRect XView::OuterRect(xcb_window_t w) const {
    const xcb_window_t top = TopLevel(w);
    auto g = Ask(xcb_get_geometry_reply, c_, xcb_get_geometry(c_, top));
    auto t = Ask(xcb_translate_coordinates_reply, c_, xcb_translate_coordinates(c_, top, root_, 0, 0));
    if (!g || !t) return QRect();
    const int b = g->border_width;
    // The translated origin lies inside the border. With origin (100, 50), size 300 x 200 and a
    // border of 2, this gives (98, 48) and 304 x 204.
    return QRect(t->dst_x - b, t->dst_y - b, g->width + 2 * b, g->height + 2 * b);
}

std::string XView::StringProperty(xcb_window_t w, xcb_atom_t property) const {
    // The length counts 4-byte units, so at most 4096 bytes are read and a longer value is cut.
    auto r = Ask(xcb_get_property_reply, c_, xcb_get_property(c_, 0, w, property, XCB_ATOM_ANY, 0, 1024));
    if (!r || r->format != 8) return {};
    std::string s(static_cast<const char*>(xcb_get_property_value(r.get())), xcb_get_property_value_length(r.get()));
    // A value that ends in NUL keeps a trailing blank: "a\0b\0" becomes "a b ".
    std::replace(s.begin(), s.end(), '\0', ' ');
    return s;
}

std::vector<std::uint32_t> XView::Longs(xcb_window_t w, const char* property) const {
    auto r = Ask(xcb_get_property_reply, c_, xcb_get_property(c_, 0, w, Atom(property), XCB_ATOM_ANY, 0, 1 << 20));
    if (!r || r->format != 32) return {};
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    // The length is in bytes: 12 bytes are 3 items.
    return std::vector<std::uint32_t>(v, v + xcb_get_property_value_length(r.get()) / 4);
}

std::vector<std::string> XView::AtomNames(xcb_window_t w, const char* property) const {
    std::vector<std::string> names;
    for (std::uint32_t atom : Longs(w, property)) {
        auto n = Ask(xcb_get_atom_name_reply, c_, xcb_get_atom_name(c_, atom));
        // An atom the server does not know is skipped, so the result can be shorter than the
        // property.
        if (n) names.emplace_back(xcb_get_atom_name_name(n.get()), xcb_get_atom_name_name_length(n.get()));
    }
    return names;
}

bool XView::HasWmState(xcb_window_t w, const char* state) const {
    // Interned once before the loop, so the states compare as numbers without a name lookup for
    // each.
    const xcb_atom_t wanted = Atom(state);
    for (std::uint32_t atom : Longs(w, "_NET_WM_STATE"))
        if (atom == wanted) return true;
    return false;
}

}  // namespace testsupport
