// The window's process: the program proper (Qt, the form, the handlers, the
// session link) in a process of its own, started by fork from the core,
// which holds the desktop (the entry then runs the executable again:
// WindowStart.h).  The core hears of its end through SIGCHLD and
// starts it again while the desktop is held, with a pause that grows while
// it keeps dying soon after its start.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include "app/stage/WindowBeat.h"

namespace core {

// The pause before the next start of a window that lived livedMs, when the
// pause before its own start was previousMs: none for a window that lived a
// second or more; for one that keeps dying sooner 100 ms, then twice as
// long each time, up to 8 s.
int64_t RestartPause(int64_t livedMs, int64_t previousMs);

// Runs the window in the child: the socket to the core, the descriptor of
// the page its loop beats in (WindowBeat.h; -1 for none), whether this start
// locks.  Returns the child's exit status.
using WindowEntry = int (*)(int holdSocket, int beatFd, int locking, void* context);

class WindowProcess {
public:
    WindowProcess(WindowEntry entry, void* context, int xFd, int signalFd)
        : entry_(entry), context_(context), xFd_(xFd), signalFd_(signalFd) {}

    // Starts the window; false when no process could be made.
    bool Start(bool locking, int64_t nowMs);
    // Takes a window that runs already, on the far end of socket (a test's
    // own process): it is never started again.
    void Adopt(int socket, int64_t nowMs);
    bool adopted() const { return adopted_; }
    // The socket to the window, -1 while there is none.
    int socket() const { return socket_; }
    bool running() const { return pid_ > 0 || (adopted_ && socket_ >= 0); }
    // The last sign of life after lastSignMs that the window's beat shows
    // (none from a window of a test's own).
    int64_t LastSign(int64_t lastSignMs, int64_t nowMs) const { return beat_.LastSign(lastSignMs, nowMs); }
    // Whether the window has said anything since it started.
    bool spoken() const { return spoken_; }
    void Spoke() { spoken_ = true; }
    // The window's end, reaped: true when it ended (status set as a shell
    // would give it).
    bool Reap(int* status);
    // Ends a window that no longer answers.
    void Kill();
    // The window closed its end of the socket (at nowMs): ours closes too.
    void Hangup(int64_t nowMs);
    // The window closed its end and has not ended yet, since closedAtMs().
    bool closing() const { return pid_ > 0 && socket_ < 0; }
    int64_t closedAtMs() const { return closedMs_; }
    // The pause before the next start, after an end at nowMs.
    int64_t NextStartDelay(int64_t nowMs);
    int starts() const { return starts_; }

private:
    WindowEntry entry_;
    void* context_;
    int xFd_, signalFd_;
    pid_t pid_ = -1;
    int socket_ = -1;
    bool spoken_ = false;
    int starts_ = 0;
    bool adopted_ = false;
    bool adoptedGone_ = false;
    int64_t startedMs_ = 0;
    int64_t delayMs_ = 0;
    int64_t closedMs_ = 0;
    WindowBeat beat_;
};

}  // namespace core
