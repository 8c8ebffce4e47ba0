// Whether this start is the very first one: no password file yet, so it sets
// a password instead of locking and must not hold the keyboard.  The one
// rule for the core and for `brask --lock` alike; libc only.
#pragma once

namespace stage {

// True only when the password file certainly does not exist.  Anything else
// (it exists, it cannot be looked at) counts as a start that locks: the
// program itself reads the file and decides, and a start that holds the
// keyboard early lets go of it when it does not lock.
bool IsFirstStart();

}  // namespace stage
