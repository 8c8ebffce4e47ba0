#include "platform/x11/Screens.h"

#include <algorithm>
#include <xcb/randr.h>

namespace x11 {

Screens::Screens(const Screen& screen) : screen_(screen) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(screen.c, &xcb_randr_id);
    if (!ext || !ext->present) return;
    firstEvent_ = ext->first_event;
    // The same selection Qt makes on this connection, so that neither loses
    // what the other asked for.
    xcb_randr_select_input(screen.c, screen.root,
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY);
}

Rect Screens::Visible() const {
    const Rect root = screen_.RootRect();
    if (firstEvent_ < 0) return root;
    xcb_connection_t* c = screen_.c;
    // Monitors: the lit CRTCs, and any the user set up (xrandr --setmonitor).
    auto monitors = Ask(xcb_randr_get_monitors_reply, c, xcb_randr_get_monitors(c, screen_.root, 1));
    if (!monitors) return root;
    Rect first, primary;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        const Rect r{std::max(0, int(m->x)), std::max(0, int(m->y)), std::min(root.right, m->x + m->width),
                     std::min(root.bottom, m->y + m->height)};
        if (r.Empty()) continue;
        if (first.Empty()) first = r;
        if (m->primary && primary.Empty()) primary = r;
    }
    if (!primary.Empty()) return primary;
    if (!first.Empty()) return first;
    return root;
}

Rect Screens::Root() {
    if (firstEvent_ < 0) return screen_.RootRect();  // no word of changes: ask each time
    if (!root_) root_ = screen_.RootRect();
    return *root_;
}

void Screens::Handle(const xcb_generic_event_t* event) {
    if (firstEvent_ < 0) return;
    const int type = event->response_type & 0x7f;
    if (type == firstEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == firstEvent_ + XCB_RANDR_NOTIFY) {
        root_.reset();
        emit Changed();
    }
}

}  // namespace x11
