// The watch over a Wayland session's lock.  On Wayland the compositor keeps
// the session locked when its locker dies, but nothing then lets the user
// in: the password is asked for by the program that died.  So the first
// stage starts a small watcher (libc only) before anything else is loaded.
// The program tells it over a socket pair when it has the session locked
// and when it let go (the hold protocol's kLock and kUnlock), and answers
// its pings.  When the program ends while the session is locked (any
// signal, any exit), or does not answer for 10 s (stopped, hung; it is then
// ended), the watcher becomes a new Brask in its place (a start that locks,
// which takes the compositor's lock over) at once; only a Brask that keeps
// ending soon after its start is followed by a pause, longer each time, so
// that a program that cannot run does not start again and again without
// rest.  An end while unlocked is the end: the watcher ends too.
//
// The password file may be gone by then (deleted, a folder in its place):
// the new Brask must still take the lock over, and be opened only by the
// password that locked the session.  So the watcher knows what opens the
// lock from its first moment, before any lock is asked for: the first
// stage reads the password file before it forks the watcher
// (PasswordAtStart.h), and asks for the lock only when the file gives a
// password (or one was handed over).  The program then sends the watcher
// what opens the lock (kPassword parts: whenever it reads or sets it, and
// before every kLock), which the watcher keeps (KeptPassword.h:
// locked in RAM, out of core dumps, the watcher itself not dumpable nor
// traceable; wiped at kUnlock), and hands to the new Brask through a pipe
// whose read end alone it inherits, named in an environment variable of
// Brask's own.  That start holds the lock from its first moment, whatever
// the file is, and its window comes back with the password handed over,
// reading no file.  Anything else named there is refused (one line on
// stderr), and the start goes by the file alone.
//
// The watcher can die too, alone (killed): the program then sees its end of
// the socket close and starts a new watcher for itself (this same
// executable again, in its watch-only start, adopting the program), which
// does everything the first one did.  It is handed what opens the lock, as
// the program knows it, in a pipe filled before it is forked, and reads it
// before anything else: it knows it from its first moment, as it knows
// whether the lock is held.  So neither one's death alone leaves a lock
// that nothing can open.  The watcher is never a child of the program
// (it is forked twice): the program has none to wait for.
#pragma once

#include <stdint.h>

namespace stage {

// Takes in what opens the lock (in the first stage, once, before anything
// else of the start): the password handed over by the watcher that started
// this Brask, if any, or else what the password file gives.
void LearnWhatOpensTheLock();

// Starts the watcher (in the first stage, one thread, after
// LearnWhatOpensTheLock and before any lock is asked for): the new watcher
// keeps what opens the lock from its first moment.  The program's end of
// the socket (close-on-exec), or -1 when none could be made (the program
// then runs unwatched).
int StartWaylandWatch(char* programName);

// Starts a new watcher for this process, whose watcher ended, told whether
// the program holds the lock and what opens it (secretSize bytes; -1 for
// nothing known): safe in a program of many threads (only
// async-signal-safe calls between the fork and the exec).  The program's
// end of the new socket, or -1.
int StartWaylandWatchAgain(char* programName, int holding, const unsigned char* secret, int secretSize);

// When this process was started by StartWaylandWatchAgain: watches the
// program that started it and never returns.  Otherwise returns at once.
void WatchIfAsked(char* programName);

// After LearnWhatOpensTheLock: what opens the lock as the watcher knows it
// (*size bytes, handed over or given by the password file), for the program
// to copy and then overwrite; nullptr when nothing is known (a start that
// does not lock).  *handedOver: it was handed over (a start after a death
// while locked, which comes back with it and reads no file).
unsigned char* WhatOpensTheLock(uint32_t* size, bool* handedOver);

// What the program's side sends (before the program proper runs).
void TellWatchLocked(int socket);
void TellWatchUnlocked(int socket);

}  // namespace stage
