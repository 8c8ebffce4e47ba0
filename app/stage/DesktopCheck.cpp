/*
 * Tells whether an X grab can lock this desktop, from two environment variables and the server's
 * extension list; the reasons returned are string literals, never freed, and nullptr means no
 * objection.
 */
#include "app/stage/DesktopCheck.h"

#include <cstdlib>
#include <cstring>

namespace stage {
namespace {

constexpr const char* kXwaylandExtension = "XWAYLAND";

}  // namespace

bool WaylandDisplaySet() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Set but empty counts as unset.
    return wayland && wayland[0];
}

const char* WaylandSessionReason() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type && std::strcmp(type, "wayland") == 0)
        return "this is a Wayland session (XDG_SESSION_TYPE=wayland), where an X grab does not lock the desktop";
    return nullptr;
}

xcb_query_extension_cookie_t AskXwayland(xcb_connection_t* c) {
    return xcb_query_extension(c, static_cast<uint16_t>(std::strlen(kXwaylandExtension)), kXwaylandExtension);
}

const char* XwaylandServerReason(xcb_connection_t* c, xcb_query_extension_cookie_t asked) {
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(c, asked, nullptr);
    // No reply counts as a reason too, so a lost connection is not taken for a plain X server.
    if (!reply) return "the X server did not answer";
    const bool xwayland = reply->present;
    std::free(reply);
    return xwayland ? "the X server is Xwayland, where an X grab does not lock the desktop" : nullptr;
}

}  // namespace stage
