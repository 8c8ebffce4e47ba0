#include "platform/x11/Xcb.h"

#include <map>
#include <utility>

namespace x11 {

// The cookie must come from a _checked request: only then does xcb hold the error for this call
// instead of putting it in the event queue.
bool Check(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    const bool ok = error == nullptr;
    std::free(error);
    return ok;
}

// The focus itself is thrown away; the question serves because it has a reply, and the server
// handles one connection's requests in order.
void Sync(xcb_connection_t* c) { Ask(xcb_get_input_focus_reply, c, xcb_get_input_focus(c)); }

namespace {

using AtomKey = std::pair<xcb_connection_t*, std::string>;

std::map<AtomKey, xcb_atom_t>& Interned() {
    static std::map<AtomKey, xcb_atom_t> interned;
    return interned;
}

// Asked for by AskAtoms, not taken yet.
std::map<AtomKey, xcb_intern_atom_cookie_t>& Asked() {
    static std::map<AtomKey, xcb_intern_atom_cookie_t> asked;
    return asked;
}

}  // namespace

xcb_atom_t Atom(xcb_connection_t* c, const std::string& name) {
    auto key = std::make_pair(c, name);
    if (auto it = Interned().find(key); it != Interned().end()) return it->second;
    xcb_intern_atom_cookie_t cookie;
    if (auto it = Asked().find(key); it != Asked().end()) {
        cookie = it->second;
        Asked().erase(it);
    } else {
        cookie = xcb_intern_atom(c, 0, name.size(), name.c_str());
    }
    auto r = Ask(xcb_intern_atom_reply, c, cookie);
    const xcb_atom_t atom = r ? r->atom : XCB_NONE;
    if (atom) Interned()[key] = atom;
    return atom;
}

void AskAtoms(xcb_connection_t* c, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        auto key = std::make_pair(c, std::string(name));
        if (Interned().count(key) || Asked().count(key)) continue;
        Asked().emplace(key, xcb_intern_atom(c, 0, key.second.size(), name));
    }
    xcb_flush(c);
}

xcb_ewmh_connection_t* Ewmh(xcb_connection_t* c) {
    static std::map<xcb_connection_t*, std::unique_ptr<xcb_ewmh_connection_t>> known;
    if (auto it = known.find(c); it != known.end()) return it->second.get();
    auto ewmh = std::make_unique<xcb_ewmh_connection_t>();
    xcb_generic_error_t* error = nullptr;
    const bool ok = xcb_ewmh_init_atoms_replies(ewmh.get(), xcb_ewmh_init_atoms(c, ewmh.get()), &error);
    std::free(error);
    if (!ok) return nullptr;
    // The table holds pointers to the structures, so one handed out earlier stays valid as the
    // table grows.
    return (known[c] = std::move(ewmh)).get();
}

Rect Screen::RootRect() const {
    auto g = Ask(xcb_get_geometry_reply, c, xcb_get_geometry(c, root));
    return g ? Rect{0, 0, g->width, g->height} : Rect{};
}

bool Screen::WindowManagerRunning() const {
    const xcb_atom_t selection = Atom(c, "WM_S" + std::to_string(number));
    return selection && SelectionOwner(c, selection) != XCB_NONE;
}

int Screen::DepthOf(xcb_visualid_t visual) const {
    for (auto s = xcb_setup_roots_iterator(xcb_get_setup(c)); s.rem; xcb_screen_next(&s)) {
        if (s.data->root != root) continue;
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == visual) return d.data->depth;
    }
    return 0;
}

xcb_window_t SelectionOwner(xcb_connection_t* c, xcb_atom_t selection) {
    auto r = Ask(xcb_get_selection_owner_reply, c, xcb_get_selection_owner(c, selection));
    return r ? r->owner : XCB_NONE;
}

std::uint32_t SelectEvents(xcb_connection_t* c, xcb_window_t w, std::uint32_t mask) {
    auto a = Ask(xcb_get_window_attributes_reply, c, xcb_get_window_attributes(c, w));
    if (!a) return 0;
    const std::uint32_t before = a->your_event_mask;
    // The server replaces this connection's whole mask, so the old bits go along: 0x1 with 0x4
    // added writes 0x5.
    if ((before & mask) != mask) {
        const std::uint32_t values[] = {before | mask};
        Check(c, xcb_change_window_attributes_checked(c, w, XCB_CW_EVENT_MASK, values));
    }
    return before;
}

void DeselectEvents(xcb_connection_t* c, xcb_window_t w, std::uint32_t mask) {
    auto a = Ask(xcb_get_window_attributes_reply, c, xcb_get_window_attributes(c, w));
    // Bits go even if they were selected before SelectEvents; the mask it returned tells which
    // those were.
    if (!a || !(a->your_event_mask & mask)) return;
    const std::uint32_t values[] = {a->your_event_mask & ~mask};
    Check(c, xcb_change_window_attributes_checked(c, w, XCB_CW_EVENT_MASK, values));
}

xcb_window_t Parent(xcb_connection_t* c, xcb_window_t w) {
    auto t = Ask(xcb_query_tree_reply, c, xcb_query_tree(c, w));
    return t ? t->parent : 0;
}

xcb_window_t TopLevel(xcb_connection_t* c, xcb_window_t root, xcb_window_t w) {
    // The tree can change between questions, so the climb stops after 32 steps. Starting at the
    // root gives 0, as it has no parent.
    for (int depth = 0; w && depth < 32; ++depth) {
        const xcb_window_t parent = Parent(c, w);
        if (parent == root) return w;
        w = parent;
    }
    return 0;
}

bool OuterOnRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, Rect& r) {
    auto g = Ask(xcb_get_geometry_reply, c, xcb_get_geometry(c, w));
    auto t = Ask(xcb_translate_coordinates_reply, c, xcb_translate_coordinates(c, w, root, 0, 0));
    if (!g || !t) return false;
    const int bw = g->border_width;
    // The translated point lies inside the border. With x 100, width 200 and border 2, left is 98
    // and right 302.
    r = Rect{t->dst_x - bw, t->dst_y - bw, t->dst_x + g->width + bw, t->dst_y + g->height + bw};
    return true;
}

bool Viewable(xcb_connection_t* c, xcb_window_t w) {
    auto a = Ask(xcb_get_window_attributes_reply, c, xcb_get_window_attributes(c, w));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

xcb_client_message_event_t ClientMessageTo(xcb_window_t window, xcb_atom_t type,
                                           std::initializer_list<std::uint32_t> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    int i = 0;
    for (std::uint32_t d : data)
        if (i < 5) event.data.data32[i++] = d;
    return event;
}

void SendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type, std::uint32_t d0,
                std::uint32_t d1, std::uint32_t d2, std::uint32_t d3) {
    // xcb-ewmh sends it as the desktop's rules ask: to the root, for the
    // window manager's redirect and for pagers.
    const std::uint32_t data[] = {d0, d1, d2, d3};
    // The length is in bytes, 16 for the four words.
    xcb_ewmh_send_client_message(c, window, root, type, sizeof data, data);
}

}  // namespace x11
