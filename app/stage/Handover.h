// What one process of Brask hands the next across an exec, in a variable of
// the environment that no user sets: a number (a descriptor, a process, a
// count).  Taken once, and the variable removed, so that nothing the
// process starts in its turn inherits it.
//
// These are the only variables Brask sets.  Qt's platform is given to Qt on
// its command line (forms::Application), and Qt's portal switch is held only
// while the application object is made (platform/session/SessionBus.h):
// every program Brask starts gets the environment the session gave it.
#pragma once

namespace stage {

// The window's process, from the core that forked it: "<socket> <locking>
// <beat>", the descriptor of its socket to the core, 1 for a start that
// locks, the descriptor of the beat's page (-1: none) (WindowStart.h).
constexpr const char* kWindowOfCoreVariable = "_BRASK_WINDOW_OF_CORE";
// A Brask the watcher started in place of one that ended while the session
// was locked (WaylandWatch.h): how many in a row ended soon after their
// start.
constexpr const char* kSoonEndsVariable = "BRASK_SOON_ENDS";
// That Brask, and a watcher the program started again for itself: the read
// end of a pipe (its descriptor) that holds what opens the lock.
constexpr const char* kHandedPasswordVariable = "_BRASK_KEPT_PASSWORD";
// A watcher the program started again for itself: the program's pid.
constexpr const char* kWatchProgramVariable = "BRASK_WATCH_PROGRAM";

enum class Handed {
    Nothing,    // the variable is not there
    Number,     // a whole decimal number
    Malformed,  // something else: refused by the caller
};

// Takes the variable's number into *value (when Number) and removes it.
Handed TakeHanded(const char* variable, long* value);

}  // namespace stage
