// What the first stage (the brask executable, the core) hands the program
// library: the entry points it looks up in libbrask.so and what it passes
// them.
// Plain C types only: the first stage links no C++ runtime.
#pragma once

struct EarlyHold;

extern "C" {

struct BraskStart {
    // The socket to the core, the process that holds the desktop (see
    // app/stage/Core.h); -1 for none.
    int holdSocket;
    // The start is about to lock (a password file is there): the core holds
    // the keyboard and the pointer from its first moment.
    int locking;
    // argv[0] of the process.
    char* programName;
    // The page the window's event loop beats in for the core
    // (platform/hold/LoopBeat.h); -1 for none.
    int beatFd;
};

// The program proper: the lock window and its message loop.  The exit status.
int BraskProgramMain(const BraskStart* start);
// The program proper in a Wayland session (WAYLAND_DISPLAY is set), the one
// instance there: on the early hold's connection (the lock maybe held
// already) when the first stage made one (platform/wayland/EarlyHold.h),
// else on its own.  watchSocket: the link to the process that watches over
// the lock (app/stage/WaylandWatch.h), or -1; startWatchAgain starts a new
// one when that one ends, told whether the lock is held and what opens it
// (secretSize bytes, -1 for nothing), and gives the new link (or -1).
// opens: what opens the lock as the watcher knows it already, opensSize
// bytes (the bytes are overwritten once copied), or nullptr and -1;
// cameBack: they were handed over by the watcher after a death while locked
// (the window comes back with them, reading no file).  The exit status.
int BraskWaylandProgramMain(char* programName, struct EarlyHold* early, int watchSocket,
                            int (*startWatchAgain)(char* programName, int holding, const unsigned char* secret,
                                                   int secretSize),
                            unsigned char* opens, int opensSize, int cameBack);
// `brask --lock`: asks the Brask running on this display to lock.  The exit
// status.
int BraskLockRequestMain(void);
// A second start, which found the instance taken: asks the running one to
// bring its window forward.
void BraskShowRequestMain(void);
// A start refused on an X display where a grab does not lock (Xwayland, a
// Wayland session): says why in a window there (app/Refusal.h).  Exit
// status 1.
int BraskRefusalMain(char* programName, const char* why);
}

// The names the first stage looks up.
#define BRASK_PROGRAM_MAIN "BraskProgramMain"
#define BRASK_WAYLAND_PROGRAM_MAIN "BraskWaylandProgramMain"
#define BRASK_LOCK_REQUEST_MAIN "BraskLockRequestMain"
#define BRASK_SHOW_REQUEST_MAIN "BraskShowRequestMain"
#define BRASK_REFUSAL_MAIN "BraskRefusalMain"
