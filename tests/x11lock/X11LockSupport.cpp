#include "X11LockSupport.h"

#include "platform/x11/Xcb.h"

#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <sstream>
#include <vector>

namespace x11lock {

using x11::Ask;

OutsideClient::OutsideClient() {
    int screen = 0;
    // The display name also selects the screen, and the loop below steps that many roots forward:
    // ":7.1" takes one step, ":7" none. If connecting fails, root_ is left as it was.
    c_ = xcb_connect(server->display().c_str(), &screen);
    if (xcb_connection_has_error(c_)) return;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
}

OutsideClient::~OutsideClient() {
    // xcb_connect returns an object even when it fails, and that object too must be disconnected
    // to be freed.
    if (c_) xcb_disconnect(c_);
}

// Grabs on the root, which is always viewable, so a refusal does not come from a hidden window. A
// successful grab is released at once unless keep is set; a missing reply counts as refused.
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
    // The root is also the confining window here, unlike in the grab without confinement below.
    auto reply = Ask(
        xcb_grab_pointer_reply, c_,
        xcb_grab_pointer(c_, 0, root_, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, root_, XCB_NONE, XCB_CURRENT_TIME));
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
    // Should the grab succeed after all, it is let go so that this client does not hold the
    // pointer itself.
    if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    x11::Sync(c_);
}

void OutsideClient::WarpPointer(int x, int y) {
    // With no source window the warp applies wherever the pointer is, and the root as destination
    // makes x and y absolute.
    xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, static_cast<int16_t>(x), static_cast<int16_t>(y));
    xcb_flush(c_);
}

void OutsideClient::PointerPosition(int& x, int& y) {
    auto reply = Ask(xcb_query_pointer_reply, c_, xcb_query_pointer(c_, root_));
    // Without a reply both become -1, which lies outside any on-screen rectangle, so a wait for
    // the pointer to be inside one cannot pass by mistake.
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
    // Override-redirect keeps a window manager from intercepting the map or later restacking.
    const std::uint32_t values[] = {1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, x, y, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, w);
    x11::Sync(c_);
    return w;
}

xcb_window_t OutsideClient::CreateInputOnly(int x, int y, int width, int height, bool overrideRedirect) {
    xcb_window_t w = xcb_generate_id(c_);
    const std::uint32_t values[] = {overrideRedirect ? 1u : 0u};
    // Depth and border must both be 0 for an input-only window, or the server refuses it.
    xcb_create_window(c_, 0, w, root_, x, y, width, height, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, w);
    x11::Sync(c_);
    return w;
}

void OutsideClient::AddWmState(xcb_window_t w, const char* state) {
    const xcb_atom_t atom = Atom(state);
    // The message asks a running window manager; the append below writes the state directly, for
    // when none runs. Appending does not look for an entry already there.
    x11::SendToRoot(c_, root_, w, Atom("_NET_WM_STATE"), 1 /* add */, atom, 0);
    xcb_change_property(c_, XCB_PROP_MODE_APPEND, w, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &atom);
    x11::Sync(c_);
}

void OutsideClient::EmptyShape(xcb_window_t w, int kind) {
    // Setting zero rectangles leaves an empty region, which differs from having no shape at all.
    xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, static_cast<xcb_shape_kind_t>(kind), XCB_CLIP_ORDERING_UNSORTED, w, 0, 0,
                         0, nullptr);
    x11::Sync(c_);
}

bool OutsideClient::WholeShape(xcb_window_t w, int kind) {
    auto g = x11::Ask(xcb_get_geometry_reply, c_, xcb_get_geometry(c_, w));
    auto r = x11::Ask(xcb_shape_get_rectangles_reply, c_,
                      xcb_shape_get_rectangles(c_, w, static_cast<xcb_shape_kind_t>(kind)));
    if (!g || !r || xcb_shape_get_rectangles_rectangles_length(r.get()) != 1) return false;
    const xcb_rectangle_t rect = xcb_shape_get_rectangles_rectangles(r.get())[0];
    // An unshaped 320x140 window without a border gives one rectangle 0, 0, 320, 140 and passes;
    // an emptied one gives none and fails above. With a border the bounding rectangle starts below
    // 0 and is larger, hence the inequalities.
    return rect.x <= 0 && rect.y <= 0 && rect.x + rect.width >= g->width && rect.y + rect.height >= g->height;
}

xcb_cursor_t OutsideClient::SetBlankCursor(xcb_window_t w) {
    const xcb_pixmap_t empty = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 1, empty, root_, 1, 1);
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    const std::uint32_t zero[] = {0};
    xcb_create_gc(c_, gc, empty, XCB_GC_FOREGROUND, zero);
    const xcb_rectangle_t all{0, 0, 1, 1};
    // A new pixmap has undefined contents, so it is cleared first. Serving as the mask too, its 0
    // bit leaves no pixel of the cursor drawn.
    xcb_poly_fill_rectangle(c_, empty, gc, 1, &all);
    const xcb_cursor_t cursor = xcb_generate_id(c_);
    xcb_create_cursor(c_, cursor, empty, empty, 0, 0, 0, 0, 0, 0, 0, 0);
    const std::uint32_t values[] = {cursor};
    xcb_change_window_attributes(c_, w, XCB_CW_CURSOR, values);
    xcb_free_gc(c_, gc);
    xcb_free_pixmap(c_, empty);
    x11::Sync(c_);
    return cursor;
}

std::vector<std::uint32_t> OutsideClient::ShownCursor() {
    // XFixes expects the version to be negotiated before its other requests, so this is asked even
    // though the answer is dropped.
    x11::Ask(xcb_xfixes_query_version_reply, c_, xcb_xfixes_query_version(c_, 5, 0));
    auto image = x11::Ask(xcb_xfixes_get_cursor_image_reply, c_, xcb_xfixes_get_cursor_image(c_));
    if (!image) return {};
    const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(image.get());
    // Width and height come first, then one ARGB value per pixel: a 16x16 cursor gives 258
    // entries. Position and hotspot are left out, so moving the pointer alone does not alter the
    // result.
    std::vector<std::uint32_t> shown{image->width, image->height};
    shown.insert(shown.end(), pixels, pixels + xcb_xfixes_get_cursor_image_cursor_image_length(image.get()));
    return shown;
}

xcb_window_t OutsideClient::CreateFullscreenAbove() {
    xcb_window_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t states[] = {Atom("_NET_WM_STATE_FULLSCREEN"), Atom("_NET_WM_STATE_ABOVE")};
    // The states are written before mapping, since a window manager reads them when it first
    // manages the window.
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
    // The values must follow the order of the mask bits: x, y, width, height. A negative position
    // survives the cast, as the server reads the low 16 bits as signed.
    const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                    static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    xcb_configure_window(
        c_, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(c_);
}

void OutsideClient::Reparent(xcb_window_t w, xcb_window_t parent, int x, int y) {
    // A mapped window is unmapped, moved and mapped again by the server, but stays out of view if
    // its new parent is unmapped.
    xcb_reparent_window(c_, w, parent, static_cast<int16_t>(x), static_cast<int16_t>(y));
    xcb_flush(c_);
}

void OutsideClient::Raise(xcb_window_t w) {
    // With no sibling named, the window goes above all its siblings.
    std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, above);
    x11::Sync(c_);
}

bool Xdotool(const std::string& args) {
    std::vector<std::string> argv{"xdotool"};
    std::istringstream in(args);
    // Words are split at whitespace and quotes mean nothing, so "type --delay 20 batch" becomes
    // four arguments and typed text cannot contain a space.
    for (std::string word; in >> word;) argv.push_back(word);
    return server->Run(argv) == 0;
}

// Two connections: RECORD's data arrive on one of their own.
struct GrabRequestRecorder::Displays {
    Display* control = nullptr;
    Display* data = nullptr;
};

GrabRequestRecorder::GrabRequestRecorder() : d_(new Displays) {
    d_->control = XOpenDisplay(server->display().c_str());
    d_->data = XOpenDisplay(server->display().c_str());
    if (!d_->control || !d_->data) return;
    int major = 0, minor = 0;
    if (!XRecordQueryVersion(d_->control, &major, &minor)) return;
    XRecordRange* range = XRecordAllocRange();
    range->core_requests.first = X_GrabPointer;
    range->core_requests.last = X_GrabKeyboard;
    XRecordClientSpec clients = XRecordAllClients;
    const XRecordContext context = XRecordCreateContext(d_->control, 0, &clients, 1, &range, 1);
    XFree(range);
    XSync(d_->control, False);
    auto count = [](XPointer self, XRecordInterceptData* data) {
        auto* recorder = reinterpret_cast<GrabRequestRecorder*>(self);
        if (data->category == XRecordFromClient && data->data_len > 0) {
            const unsigned opcode = data->data[0];
            if (opcode == X_GrabKeyboard || opcode == X_GrabPointer) ++recorder->grabs_;
        }
        XRecordFreeData(data);
    };
    if (!XRecordEnableContextAsync(d_->data, context, count, reinterpret_cast<XPointer>(this))) return;
    context_ = context;
}

GrabRequestRecorder::~GrabRequestRecorder() {
    if (context_) {
        XRecordDisableContext(d_->control, context_);
        XRecordFreeContext(d_->control, context_);
        XSync(d_->control, False);
    }
    if (d_->data) XCloseDisplay(d_->data);
    if (d_->control) XCloseDisplay(d_->control);
    delete d_;
}

int GrabRequestRecorder::Grabs() {
    if (context_) XRecordProcessReplies(d_->data);
    return grabs_;
}

}  // namespace x11lock
