// One owner per X display: a selection that only one client can hold.  The
// server drops it with its owner's connection, however the owner ends.
// libxcb only (no C++ runtime), for a process that has not loaded anything
// else yet.  Asking and taking are apart, so that a caller can put other
// requests into the same round trip as the atom's.
#pragma once

#include <xcb/xcb.h>

namespace x11 {

enum class Ownership {
    Taken,        // the selection is ours now, for as long as the connection lives
    HeldByOther,  // another client owns it
    Failed,       // the server did not answer
};

// The selection's atom, asked for (not waited for).
xcb_intern_atom_cookie_t AskSelectionAtom(xcb_connection_t* c, const char* name);

// Takes the selection unless another client holds it.  The server is grabbed
// between the look and the take, so that of two clients starting at once
// only one can win.  The owner is an input-only window of our own that is
// never mapped.  The server's ungrab is sent but not flushed: the caller's
// next request goes out with it.
Ownership TakeSelection(xcb_connection_t* c, xcb_window_t root, xcb_intern_atom_cookie_t atom);

}  // namespace x11
