// The desktop session's message bus, and never one of our own (see
// platform/runtime/SessionBusAddress.h).
#pragma once

namespace session {

// With no session bus known, keeps Qt from asking for one while the
// application object is made: Qt 6.8's X11 services ask the desktop portal
// on the session bus then, with the display set, and the bus library would
// start a bus for that display.  Told there is no portal, they do not ask.
// Call before the application object; StartNoSessionBus ends it.
void NoPortalWithoutSessionBus();

// With no session bus known, settles Qt's shared session connection (which
// Qt's own parts use, the accessibility bridge among them) as not connected,
// before anything asks for it, without starting a bus, and gives back the
// portal that NoPortalWithoutSessionBus held off to the programs started
// from here on.  Call once, after the application object and before the
// first widget.
void StartNoSessionBus();

}  // namespace session
