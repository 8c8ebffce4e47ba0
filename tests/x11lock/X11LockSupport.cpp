#include "X11LockSupport.h"

#include "platform/x11/Xcb.h"

#include <sstream>
#include <vector>

namespace x11lock {

using x11::Ask;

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
    auto reply = Ask(xcb_grab_keyboard_reply, c_,
                     xcb_grab_keyboard(c_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool ok = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    if (ok && !keep) UngrabKeyboard();
    return ok;
}

void OutsideClient::UngrabKeyboard() {
    xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    x11::Sync(c_);
}

bool OutsideClient::GrabPointer() {
    auto reply = Ask(xcb_grab_pointer_reply, c_,
                     xcb_grab_pointer(c_, 0, root_, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, root_, XCB_NONE,
                                      XCB_CURRENT_TIME));
    const bool ok = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    if (ok) {
        xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
        x11::Sync(c_);
    }
    return ok;
}

void OutsideClient::FailingGrabPointerWithoutConfinement() {
    auto reply = Ask(xcb_grab_pointer_reply, c_,
                     xcb_grab_pointer(c_, 0, root_, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                      XCB_CURRENT_TIME));
    if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    x11::Sync(c_);
}

void OutsideClient::WarpPointer(int x, int y) {
    xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, static_cast<int16_t>(x), static_cast<int16_t>(y));
    xcb_flush(c_);
}

void OutsideClient::PointerPosition(int& x, int& y) {
    auto reply = Ask(xcb_query_pointer_reply, c_, xcb_query_pointer(c_, root_));
    x = reply ? reply->root_x : -1;
    y = reply ? reply->root_y : -1;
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
    x11::Sync(c_);
    return w;
}

xcb_window_t OutsideClient::CreateFullscreenAbove() {
    xcb_window_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t states[] = {Atom("_NET_WM_STATE_FULLSCREEN"), Atom("_NET_WM_STATE_ABOVE")};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, states);
    xcb_map_window(c_, w);
    x11::Sync(c_);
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

void OutsideClient::Raise(xcb_window_t w) {
    std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, above);
    x11::Sync(c_);
}

bool Xdotool(const std::string& args) {
    std::vector<std::string> argv{"xdotool"};
    std::istringstream in(args);
    for (std::string word; in >> word;) argv.push_back(word);
    return server->Run(argv) == 0;
}

}  // namespace x11lock
