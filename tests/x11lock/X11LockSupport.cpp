#include "X11LockSupport.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace x11lock {

OutsideClient::OutsideClient() {
    int screen = 0;
    c_ = xcb_connect(server->display().c_str(), &screen);
    if (xcb_connection_has_error(c_)) return;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
}

OutsideClient::~OutsideClient() {
    if (c_) xcb_disconnect(c_);
}

bool OutsideClient::GrabKeyboard(bool keep) {
    auto* reply = xcb_grab_keyboard_reply(
        c_, xcb_grab_keyboard(c_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    bool ok = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    free(reply);
    if (ok && !keep) UngrabKeyboard();
    return ok;
}

void OutsideClient::UngrabKeyboard() {
    xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));   // a round trip: done
}

bool OutsideClient::GrabPointer() {
    auto* reply = xcb_grab_pointer_reply(c_,
                                         xcb_grab_pointer(c_, 0, root_, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                          root_, XCB_NONE, XCB_CURRENT_TIME),
                                         nullptr);
    bool ok = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    free(reply);
    if (ok) {
        xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    return ok;
}

void OutsideClient::FailingGrabPointerWithoutConfinement() {
    auto* reply = xcb_grab_pointer_reply(c_,
                                         xcb_grab_pointer(c_, 0, root_, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                          XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                                         nullptr);
    if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    free(reply);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void OutsideClient::WarpPointer(int x, int y) {
    xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, static_cast<int16_t>(x), static_cast<int16_t>(y));
    xcb_flush(c_);
}

void OutsideClient::PointerPosition(int& x, int& y) {
    auto* reply = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
    x = reply ? reply->root_x : -1;
    y = reply ? reply->root_y : -1;
    free(reply);
}

xcb_window_t OutsideClient::CreateWindow(int x, int y, int width, int height) {
    xcb_window_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, x, y, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c_, w);
    xcb_flush(c_);
    return w;
}

xcb_window_t OutsideClient::CreateOverrideRedirect(int x, int y, int width, int height) {
    xcb_window_t w = xcb_generate_id(c_);
    const std::uint32_t values[] = {1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, x, y, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, w);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return w;
}

xcb_window_t OutsideClient::CreateFullscreenAbove() {
    xcb_window_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t states[] = {Atom("_NET_WM_STATE_FULLSCREEN"), Atom("_NET_WM_STATE_ABOVE")};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, states);
    xcb_map_window(c_, w);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return w;
}

void OutsideClient::Unmap(xcb_window_t w) {
    xcb_unmap_window(c_, w);
    xcb_flush(c_);
}

void OutsideClient::Destroy(xcb_window_t w) {
    xcb_destroy_window(c_, w);
    xcb_flush(c_);
}

void OutsideClient::MoveResize(xcb_window_t w, int x, int y, int width, int height) {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                    static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    xcb_configure_window(c_, w,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c_);
}

void OutsideClient::Reparent(xcb_window_t w, xcb_window_t parent, int x, int y) {
    xcb_reparent_window(c_, w, parent, static_cast<int16_t>(x), static_cast<int16_t>(y));
    xcb_flush(c_);
}

xcb_atom_t OutsideClient::Atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
    xcb_atom_t a = r ? r->atom : 0;
    free(r);
    return a;
}

void OutsideClient::Raise(xcb_window_t w) {
    std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, above);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

bool OutsideClient::Viewable(xcb_window_t w) {
    auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    return viewable;
}

xcb_window_t OutsideClient::Focus() {
    auto* f = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    xcb_window_t w = f ? f->focus : 0;
    free(f);
    return w;
}

xcb_window_t OutsideClient::TopLevel(xcb_window_t w) {
    for (;;) {
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
        xcb_window_t parent = tree ? tree->parent : root_;
        free(tree);
        if (parent == root_ || parent == XCB_NONE) return w;
        w = parent;
    }
}

bool OutsideClient::StackedAbove(xcb_window_t a, xcb_window_t b) {
    xcb_window_t ta = TopLevel(a), tb = TopLevel(b);
    auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
    if (!tree) return false;
    xcb_window_t* children = xcb_query_tree_children(tree);   // bottom to top
    int n = xcb_query_tree_children_length(tree), ia = -1, ib = -1;
    for (int i = 0; i < n; ++i) {
        if (children[i] == ta) ia = i;
        if (children[i] == tb) ib = i;
    }
    free(tree);
    return ia >= 0 && ib >= 0 && ia > ib;
}

bool OutsideClient::HasWmState(xcb_window_t w, const char* state) {
    xcb_atom_t property = Atom("_NET_WM_STATE"), wanted = Atom(state);
    auto* p = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, property, XCB_ATOM_ATOM, 0, 32), nullptr);
    bool found = false;
    if (p && p->format == 32) {
        auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(p));
        for (int i = 0; i < xcb_get_property_value_length(p) / 4; ++i) found = found || atoms[i] == wanted;
    }
    free(p);
    return found;
}

bool Xdotool(const std::string& args) {
    std::vector<std::string> argv{"xdotool"};
    std::istringstream in(args);
    for (std::string word; in >> word;) argv.push_back(word);
    return server->Run(argv) == 0;
}

}  // namespace x11lock
