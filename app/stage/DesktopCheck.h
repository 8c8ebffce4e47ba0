// Whether an X grab really locks this desktop.  In a Wayland session (an
// Xwayland server included) a grab holds only the keys of X programs, and
// every other window stays usable: Brask refuses to run there.
#pragma once

struct _XDisplay;

namespace stage {

// Why the session's environment rules out a lock, or nullptr.
const char* WaylandSessionReason();
// Why this X server rules out a lock (it is Xwayland), or nullptr.
const char* XwaylandServerReason(_XDisplay* display);

}  // namespace stage
