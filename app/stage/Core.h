// The core: the small process that holds the desktop from the first grab to
// the unlock, and runs nothing but the lock.  It is built on libc and libxcb
// alone; its own state (the outbox to the window, what opens the lock) lies
// in static memory it has from its start, while libxcb allocates every event
// and reply it reads (freed as soon as handled).  It outlives every fault of the
// window's process (Qt, the form, the accessibility bridge, D-Bus, the tray,
// the session link), which it starts as a child and starts again.
//
// What it holds, and against what:
//  * The keyboard and the pointer, grabbed on the root window with owner
//    events off (Grabs): no other client gets either while the desktop is
//    held, whatever it unmaps, reparents, destroys or grabs; a grab another
//    client holds is tried again every millisecond until it is ours.
//  * The pointer inside the lock window's rectangle (Confinement), which the
//    window tells it; no window of the core's that another client could
//    unmap is involved.
//  * Every input device under the grabbed core pair, and grabbed here too,
//    so that no other client can grab one device for itself (Devices).  The
//    desktop is said to be held only once every device is.
//  * The input: every key and pointer event its grabs receive goes to the
//    window over the socket, in order; keys typed while there is no window
//    (before the first one exists, between a death and the next start) are
//    kept and handed to the next window once it locks.
//  * The keys, from every other process: the ring they wait in is locked in
//    memory, left out of core dumps and wiped record by record once sent
//    (Outbox.h); the core and the window are both non-dumpable, so that no
//    other process of the user reads their memory (ProcessGuard.h).
//
// What it trusts the window for: when to hold and when to let go (the
// window checks the password), and the rectangle of the lock window, once
// checked: a record that is not one, or a rectangle that keeps the pointer
// nowhere or anywhere, is refused and said (WindowRecords.h).  What the
// core owes the window (the held state) is never dropped, even when a
// window that reads nothing has let the input fill the ring (Outbox.h).
//
// The first window of a start held from its first round trip is told the
// same (what the password file gave before the first grab) and starts with
// it in place of the file, which it does not read: a file that goes, or is
// made a folder, before the window could read it frees nothing.
//
// What happens on every kind of death:
//  * The window dies (any signal, an X I/O error, an uncaught exception, an
//    exit) while the desktop is held: the core keeps both grabs and starts
//    the window again.  The new window is told first of all that it came
//    back, and what opens the lock (KeptPassword.h: what the password file
//    gave before the first grab, PasswordAtStart.h, then what the window
//    told the core once it had read the password, and with every lock),
//    also when the window died before it read the file itself; it locks
//    at once, reads no password file, and the core refuses it the end of an
//    early hold.  A window that keeps dying is started again after a growing
//    pause (none after the first death of a window that lived a second);
//    the desktop stays held throughout.  The states and what moves them on
//    are in HoldState.h.
//  * The window stops answering (stopped, hung) while the desktop is held:
//    the desktop stays held; after 10 s without a sign of life (its event
//    loop's beat in a page the two share, read once it has been quiet for
//    a while, or an answer when asked: WindowBeat.h) the window is ended and
//    started again.  A window at rest is not asked while its loop beats.
//  * The window ends while the desktop is free (Exit, or a fault while
//    unlocked): the core ends with it; there is nothing to hold.
//  * The window dies before it ever spoke to the core (the program library
//    cannot load, Qt cannot start): the core lets go and ends with its
//    status, as a start that fails does.
//  * Memory runs out: the window's process ranks above the core for the
//    kernel's out-of-memory killer (ProcessGuard.h), so that it is the one
//    ended, and started again, while the core keeps holding.
//  * The core itself dies: the server ends its grabs with its connection and
//    the desktop is free; the window sees the socket close and ends too.
#pragma once

#include <xcb/xcb.h>

#include "app/stage/Grabs.h"
#include "app/stage/WindowProcess.h"

namespace core {

struct Start {
    xcb_connection_t* c;
    xcb_window_t root;
    // Holding from the first moment: a start that locks.
    bool locking;
    // The grabs, asked and answered already when the start locks.
    Grabs* grabs;
    WindowEntry window;
    void* context;
    // A window that runs already, on the far end of this socket (-1: start
    // one).  Tests hold the desktop for a window of their own this way.
    int adoptedWindow = -1;
};

// Runs the core until the window ends with the desktop free.  The exit
// status of the process.
int Run(const Start& start);

// A monotonic clock in milliseconds.
int64_t NowMs();

}  // namespace core
