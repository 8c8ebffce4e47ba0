// Whether an X grab really locks this desktop.  In a Wayland session (an
// Xwayland server included) a grab holds only the keys of X programs, and
// every other window stays usable: Brask refuses to run there.
#pragma once

#include <xcb/xcb.h>

namespace stage {

// Whether WAYLAND_DISPLAY names a compositor: the program then locks the
// Wayland session itself, and the X path is not taken.
bool WaylandDisplaySet();
// Why the session's environment rules out an X lock, or nullptr.
const char* WaylandSessionReason();
// Asks the server whether it is Xwayland (it has the XWAYLAND extension);
// the answer is read by XwaylandServerReason.
xcb_query_extension_cookie_t AskXwayland(xcb_connection_t* c);
// Why this X server rules out a lock (it is Xwayland), or nullptr.
const char* XwaylandServerReason(xcb_connection_t* c, xcb_query_extension_cookie_t asked);

}  // namespace stage
