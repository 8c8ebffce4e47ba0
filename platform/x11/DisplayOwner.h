// One owner per X display: a selection that only one client can hold.  The
// server drops it with its owner's connection, however the owner ends.
// Xlib only (no C++ runtime), for a process that has not loaded anything
// else yet.
#pragma once

struct _XDisplay;

namespace x11 {

enum class Ownership {
    Taken,       // the selection is ours now, for as long as the connection lives
    HeldByOther, // another client owns it
    Failed,      // the server refused (no window, no atom)
};

// Takes the selection called name on display, unless another client holds
// it.  The server is grabbed between the look and the take, so that of two
// clients starting at once only one can win.  The owner is a window of our
// own that is never mapped.
Ownership TakeSelection(_XDisplay* display, const char* name);

}  // namespace x11
