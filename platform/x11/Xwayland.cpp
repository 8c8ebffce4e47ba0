/*
 * Looks for two signs of Xwayland, the extension first and the RandR outputs only if that is
 * absent. A question left unanswered counts as a missing sign, so a silent server is taken for an
 * ordinary one.
 */
#include "platform/x11/Xwayland.h"

#include <xcb/randr.h>

#include <cstring>

#include "platform/x11/Xcb.h"

namespace x11 {
namespace {

constexpr char kName[] = "XWAYLAND";

bool HasExtension(xcb_connection_t* c) {
    auto ext = Ask(xcb_query_extension_reply, c, xcb_query_extension(c, sizeof kName - 1, kName));
    return ext && ext->present;
}

bool HasXwaylandOutput(xcb_connection_t* c, xcb_window_t root) {
    // xcb caches this answer and owns it, so it is not freed here.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (!randr || !randr->present) return false;
    auto resources =
        Ask(xcb_randr_get_screen_resources_current_reply, c, xcb_randr_get_screen_resources_current(c, root));
    if (!resources) return false;
    // Points into resources, which must outlive the loop.
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    for (int i = 0; i < count; ++i) {
        auto info = Ask(xcb_randr_get_output_info_reply, c,
                        xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp));
        if (!info) continue;
        const int length = xcb_randr_get_output_info_name_length(info.get());
        const auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get()));
        // The name has no closing NUL, so its length is tested before eight bytes are compared:
        // "XWAYLAND0" matches, "XWAY" is too short.
        if (length >= static_cast<int>(sizeof kName - 1) && std::memcmp(name, kName, sizeof kName - 1) == 0)
            return true;
    }
    return false;
}

}  // namespace

bool IsXwayland(xcb_connection_t* c, xcb_window_t root) { return HasExtension(c) || HasXwaylandOutput(c, root); }

}  // namespace x11
