#include "platform/x11/Screens.h"

#include <algorithm>
#include <vector>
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
    auto res = Ask(xcb_randr_get_screen_resources_current_reply, c,
                   xcb_randr_get_screen_resources_current(c, screen_.root));
    if (!res) return root;
    auto primary = Ask(xcb_randr_get_output_primary_reply, c, xcb_randr_get_output_primary(c, screen_.root));
    xcb_randr_crtc_t primaryCrtc = 0;
    if (primary && primary->output) {
        auto out = Ask(xcb_randr_get_output_info_reply, c,
                       xcb_randr_get_output_info(c, primary->output, res->config_timestamp));
        if (out) primaryCrtc = out->crtc;
    }
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(res.get());
    const int n = xcb_randr_get_screen_resources_current_crtcs_length(res.get());
    Rect first, chosen;
    for (int i = 0; i < n; ++i) {
        auto info = Ask(xcb_randr_get_crtc_info_reply, c, xcb_randr_get_crtc_info(c, crtcs[i], res->config_timestamp));
        if (!info || info->mode == XCB_NONE || !info->width || !info->height) continue;
        Rect r{std::max(0, int(info->x)), std::max(0, int(info->y)), std::min(root.right, info->x + info->width),
               std::min(root.bottom, info->y + info->height)};
        if (r.Empty()) continue;
        if (first.Empty()) first = r;
        if (crtcs[i] == primaryCrtc) chosen = r;
    }
    if (!chosen.Empty()) return chosen;
    if (!first.Empty()) return first;
    return root;
}

void Screens::Handle(const xcb_generic_event_t* event) {
    if (firstEvent_ < 0) return;
    const int type = event->response_type & 0x7f;
    if (type == firstEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == firstEvent_ + XCB_RANDR_NOTIFY) emit Changed();
}

}  // namespace x11
