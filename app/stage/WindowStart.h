// How the window's process starts: forked by the core, it runs this same
// executable again (exec of /proc/self/exe), so that each window is a
// program laid out afresh (its libraries, heap and stack placed anew by the
// kernel) and nothing of the core's memory (the keys kept for it among the
// rest) is in it.  One that crashes the window learns nothing of where the
// next window's code and data lie.
//
// What the window gets from the core is what it is handed: the socket to
// the core and the page its loop beats in (WindowBeat.h; their descriptors
// named in an environment variable of the program's own, not a user
// option), whether the start locks, argv[0], and
// what exec keeps (the environment with DISPLAY and the locale, standard
// input, output and error).  Anything else it needs it is told over the
// socket.
#pragma once

namespace stage {

struct WindowHanded {
    int holdSocket = -1;
    // The beat's page, -1 for none.
    int beatFd = -1;
    int locking = 0;
};

// In the child the core forked: runs the executable again as the window's
// process.  Returns only when exec failed; the exit status then.
int ExecWindow(const WindowHanded& handed, char* programName);

// In a process just started: whether it is a window the core started.  Then
// *handed is what the core handed, the descriptors closed to any program
// this one starts, and the variable that named them removed.  A name that
// is not the core's socket is refused (one line on stderr): *refused is
// set.  One that is not a sealed page of memory is no beat (-1): the window
// is then asked, as before there were beats.
bool StartedAsWindow(WindowHanded* handed, bool* refused);

}  // namespace stage
