// The watch over a Wayland session's lock.  On Wayland the compositor keeps
// the session locked when its locker dies, but nothing then lets the user
// in: the password is asked for by the program that died.  So the first
// stage forks a small watcher (libc only) before anything else is loaded.
// The program tells it over a socket pair when it has the session locked
// and when it let go (the hold protocol's kLock and kUnlock), and answers
// its pings.  When the program ends while the session is locked (any
// signal, any exit), or does not answer for 10 s (stopped, hung; it is then
// ended), the watcher becomes a new Brask in its place (a start that locks,
// which takes the compositor's lock over), after a pause of a second when
// the one that ended lived less than that.  An end while unlocked is the
// end: the watcher ends too.
#pragma once

namespace stage {

// Forks the watcher; the program's end of the socket (close-on-exec), or -1
// when none could be made (the program then runs unwatched).
int StartWaylandWatch(char* programName);

// What the program's side sends (before the program proper runs).
void TellWatchLocked(int socket);
void TellWatchUnlocked(int socket);

}  // namespace stage
