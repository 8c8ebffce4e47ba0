// What the first stage (the brask executable) hands the program library:
// the two entry points it looks up in libbrask.so and what it passes them.
// Plain C types only: the first stage links no C++ runtime.
#pragma once

struct _XDisplay;

extern "C" {

struct BraskStart {
    // The display the first stage opened; Qt's first XOpenDisplay of the same
    // display gets this very connection.
    _XDisplay* display;
    // The start is about to lock (a password file is there): keep the
    // keyboard from here on.
    int locking;
    // The first stage holds the keyboard on the root window of display.
    int keyboardHeld;
    // argv[0] of the process.
    char* programName;
};

// The program proper: the lock window and its message loop.  The exit status.
int BraskProgramMain(const BraskStart* start);
// `brask --lock`: asks the Brask running on this display to lock.  The exit
// status.
int BraskLockRequestMain(void);

}

// The names the first stage looks up.
#define BRASK_PROGRAM_MAIN "BraskProgramMain"
#define BRASK_LOCK_REQUEST_MAIN "BraskLockRequestMain"
