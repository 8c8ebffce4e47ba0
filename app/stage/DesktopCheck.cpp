#include "app/stage/DesktopCheck.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>

namespace stage {

const char* WaylandSessionReason() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type && std::strcmp(type, "wayland") == 0)
        return "this is a Wayland session (XDG_SESSION_TYPE=wayland), where an X grab does not lock the desktop";
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && wayland[0])
        return "this is a Wayland session (WAYLAND_DISPLAY is set), where an X grab does not lock the desktop";
    return nullptr;
}

const char* XwaylandServerReason(_XDisplay* display) {
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(display, "XWAYLAND", &opcode, &event, &error))
        return "the X server is Xwayland, where an X grab does not lock the desktop";
    return nullptr;
}

}  // namespace stage
