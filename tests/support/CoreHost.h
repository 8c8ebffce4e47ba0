// The program's core in a process of its own, holding the desktop for the
// test's own X11System (the window's side), as the program's core holds it
// for the window's process.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

class CoreHost {
public:
    // Starts the core on $DISPLAY; locking: it holds from its first moment,
    // as a start that locks.  catchStderr: what it says is kept for
    // Stderr() (else it goes to the test's own stderr).
    explicit CoreHost(bool locking = false, bool catchStderr = false);
    ~CoreHost();
    CoreHost(const CoreHost&) = delete;
    CoreHost& operator=(const CoreHost&) = delete;

    // The window's end of the socket, for X11System (which owns it then).
    // Once only; -1 when the core could not start.
    int TakeSocket();
    pid_t pid() const { return pid_; }
    // What the core has said on stderr so far (when caught).
    std::string Stderr() const;

private:
    pid_t pid_ = -1;
    int socket_ = -1;
    std::string stderrPath_;
};

}  // namespace testsupport
