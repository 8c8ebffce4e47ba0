// Whether an X server is Xwayland, the X server of a Wayland session.  There
// a keyboard grab holds only the keys of X clients.
#pragma once

#include <xcb/xcb.h>

namespace x11 {

// Xwayland from 23.1 on has the XWAYLAND extension; older ones (Debian 12
// has 22.1) are known by their RandR outputs, named "XWAYLAND<n>".  A few
// round trips.
bool IsXwayland(xcb_connection_t* c, xcb_window_t root);

}  // namespace x11
