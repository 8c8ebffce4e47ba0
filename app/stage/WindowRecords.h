// What the window tells the core, checked before the core acts on it.  The
// window runs Qt, the form, the accessibility bridge and the session link:
// whatever takes it over may send anything on the socket.  A record that is
// not one (longer or shorter than a record, of no kind the window sends) is
// refused whole, never taken in part; a confinement that would keep the
// pointer nowhere or anywhere is refused: an empty or negative rectangle,
// one past the coordinates X has (16 bits), one wholly off the screen, or
// one that covers the whole screen (the pointer would go where it likes
// while the desktop is held).  The rectangle in force stays.  Each refusal
// is said on stderr (the first few: a window that floods says so once).
#pragma once

#include <xcb/xcb.h>

#include "platform/hold/HoldProtocol.h"

namespace core {

enum class Received {
    Record,   // *m holds a record the window may send
    Refused,  // something that was no such record came, and was dropped
    Nothing,  // nothing more waits
    Closed,   // the window closed its end (or the socket broke)
};

// Reads the next datagram from the window's socket, without waiting.
Received ReceiveFromWindow(int fd, hold::Message* m);

// Whether the rectangle of a kConfine record may keep the pointer on the
// screen of root (its size asked of the server); said on stderr when not.
bool ConfinementFits(xcb_connection_t* c, xcb_window_t root, const hold::Message& m);

}  // namespace core
