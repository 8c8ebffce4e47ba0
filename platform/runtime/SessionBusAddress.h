// Whether the desktop session has a message bus to talk to, told by the
// environment alone (no connection is made): its address in
// DBUS_SESSION_BUS_ADDRESS, or the user's bus socket in XDG_RUNTIME_DIR.
// Without either, the bus library would start a bus of its own for the X
// display (autolaunch), which outlives the process.
#pragma once

namespace rt {

bool SessionBusKnown();

}  // namespace rt
