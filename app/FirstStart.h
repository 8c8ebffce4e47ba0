// What the start finds at the password file's place, looked at before
// anything is loaded: whether the start is the very first one (no file, so
// it sets a password instead of locking), and whether it may hold the
// keyboard at once.  The one rule for the core and for `brask --lock`
// alike; libc only.
#pragma once

namespace stage {

enum class PasswordFileAtStart {
    // Certainly no file: a first start, which holds nothing.
    Missing,
    // A regular file of this user's alone (in a folder of this user's
    // alone), readable: a start that locks, which holds from its first
    // moment.  The program reads it; a file that gives no password after
    // all (its line does not unscramble) makes it let go before it says so.
    Private,
    // Anything else (a folder, a link to nothing or to a device, a file of
    // another user or one that others may write, no permission, a path that
    // cannot be looked at): the program reads it and says why it cannot;
    // nothing is held meanwhile, as no password would open it.
    Doubtful,
};

PasswordFileAtStart LookAtPasswordFile();

}  // namespace stage
