// One owner per X display: a selection that only one client can hold, on a
// window that names the owner's process.  The server drops the selection
// with its owner's connection, however the owner ends.  Any client may take
// a selection, though, or own it first: the caller tells a real owner from
// an impostor by the process the owner's window names.
// libxcb and libc only (no C++ runtime), for a process that has not loaded
// anything else yet.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

namespace x11 {

enum class Ownership {
    Taken,            // the selection is ours now, for as long as the connection lives
    HeldByOther,      // another client owns it, and its window names a process of ours
    HeldByOtherUser,  // its window names this same program, run by another user
    Failed,           // the server did not answer
};

// What the process an owner's window names is, as the caller tells.
enum class Owner {
    Impostor,           // no such process, or not this program
    SameProgram,        // this program, of this user
    OtherUsersProgram,  // this program of another user (or one whose process is closed to us)
};

struct OwnerAtoms {
    xcb_intern_atom_cookie_t selection, pid;
};

// The atoms, asked for (not waited for): the selection, and the property of
// its owner's window that names the owner's process (the selection's name
// with "_PID").
OwnerAtoms AskOwnerAtoms(xcb_connection_t* c, const char* selection);

// Takes the selection unless it is held by a process that classify says is
// this same program (of this user or of another).  An owner that names no
// such process is an impostor and loses the selection; impostor is set then.
// *holder is the process named when the selection is held.  The server is
// grabbed between the look and the take, so that of two starts at once only
// one can win.  Our owner window names our process.
Ownership TakeSelection(xcb_connection_t* c, xcb_window_t root, const OwnerAtoms& atoms, Owner (*classify)(pid_t),
                        bool* impostor, pid_t* holder);

}  // namespace x11
