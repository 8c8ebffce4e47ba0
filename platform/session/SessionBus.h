// The desktop session's message bus, and never one of our own (see
// platform/runtime/SessionBusAddress.h).
#pragma once

namespace session {

// With no session bus known, settles Qt's shared session connection (which
// Qt's own parts use, the accessibility bridge among them) as not connected,
// before anything asks for it, without starting a bus.  Call once, after the
// application object and before the first widget.
void StartNoSessionBus();

}  // namespace session
