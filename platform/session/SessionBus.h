// The desktop session's message bus, and never one of our own: without an
// address for it, the bus library would start a bus daemon for the X display
// (autolaunch) that outlives the process.
#pragma once

namespace session {

// A session bus to talk to: its address in DBUS_SESSION_BUS_ADDRESS, or the
// user's bus socket in XDG_RUNTIME_DIR.
bool SessionBusKnown();

// With no session bus known, settles Qt's shared session connection (which
// Qt's own parts use, the accessibility bridge among them) as not connected,
// before anything asks for it, without starting a bus.  Call once, after the
// application object and before the first widget.
void StartNoSessionBus();

}  // namespace session
