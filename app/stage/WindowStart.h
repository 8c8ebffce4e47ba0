// How the window's process starts: forked by the core, it runs this same
// executable again (exec of /proc/self/exe), so that each window is a
// program laid out afresh (its libraries, heap and stack placed anew by the
// kernel) and nothing of the core's memory (the keys kept for it among the
// rest) is in it.  One that crashes the window learns nothing of where the
// next window's code and data lie.
//
// What the window gets from the core is what it is handed: the socket to
// the core (its descriptor named in an environment variable of the
// program's own, not a user option: Handover.h), whether the start locks,
// argv[0], and what exec keeps (the environment with DISPLAY and the
// locale, standard input, output and error).  Anything else it needs it is
// told over the socket.
#pragma once

namespace stage {

// In the child the core forked: runs the executable again as the window's
// process on holdSocket.  Returns only when exec failed; the exit status
// then.
int ExecWindow(int holdSocket, int locking, char* programName);

// In a process just started: whether it is a window the core started.  Then
// *holdSocket and *locking are what the core handed, the socket closed to
// any program this one starts, and the variable that named them removed.
// A name that is not the core's socket is refused (one line on stderr):
// *refused is set.
bool StartedAsWindow(int* holdSocket, int* locking, bool* refused);

}  // namespace stage
