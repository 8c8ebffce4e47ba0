// A program started for the user from this one (the desktop's opener), which
// may outlive it and must hold nothing of it.  A descriptor it inherited
// would stay open as long as it runs, a browser for hours: the socket or
// pipe of a process that waits for its other end to close, a file of ours.
// So it gets the standard streams and no other descriptor, whether this
// process made it or was given it, and whether or not its maker marked it
// close-on-exec; and the environment of this process as it is.
#pragma once

#include <string>
#include <vector>

namespace session {

// Runs the program at path (an executable's path; no shell, no search) with
// the arguments, detached: in a session of its own, forked twice so that
// nothing is left for this process to reap, standard input /dev/null,
// standard output and error this process's.  Safe in a program of many
// threads: between the fork and the exec only async-signal-safe calls.  True
// once the program runs (its exec succeeded).
bool StartDetached(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace session
