// What the start finds at the password file's place, looked at before
// anything is loaded: whether the start is the very first one (no file, so
// it sets a password instead of locking; what `brask --lock` asks), and the
// file a start may hold for, which the first stage then reads itself
// (app/stage/PasswordAtStart.h): it holds only when that read gives a
// password.  libc only.
#pragma once

namespace stage {

enum class PasswordFileAtStart {
    // Certainly no file: a first start, which holds nothing.
    Missing,
    // A regular file of this user's alone (in a folder of this user's
    // alone), readable: the only kind a start holds for, from its first
    // moment, once the first stage's read of it gives a password; one that
    // gives none (its line does not unscramble, or is blank) is held for
    // by nothing, and the program says why.
    Private,
    // Anything else (a folder, a link to nothing or to a device, a file of
    // another user or one that others may write, no permission, a path that
    // cannot be looked at): the program reads it and says why it cannot;
    // nothing is held meanwhile, as no password would open it.
    Doubtful,
};

PasswordFileAtStart LookAtPasswordFile();

// The password file opened for reading when it is what the start holds
// for (Private: a regular file of this user's alone, in a folder of this
// user's alone; checked again on what was opened), else -1.  Never opens
// anything but a regular file.
int OpenPrivatePasswordFile();

// The password file's path into path (size bytes); false when there is
// none (no home folder) or it does not fit.
bool PasswordFilePath(char* path, int size);

}  // namespace stage
