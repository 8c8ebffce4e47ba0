// What the password file gives, read by the first stage before it holds
// anything: the lock it asks for at once (the keyboard and the pointer on
// X11, the compositor's session lock on Wayland) may be left by a death of
// the window or of the program before either has read the file itself, and
// the file may be gone by then (deleted, a folder in its place).  So the
// process that outlives such a death (the core, the watcher) knows what
// opens the lock from before the lock can hold: the file is read here as
// the program reads it (system/PasswordFormat.h: the same two lines and
// bounds, the same unscrambling, the same code page), and only a file of
// the user's alone (app/FirstStart.h) that gives a password, and not a blank
// one, is held for; a file that gives none is left for the program to say
// why.
#pragma once

#include <stdint.h>

#include "app/stage/KeptPassword.h"

namespace stage {

// Reads the password file into kept; true when it gives a password (and it
// fits: what opens the lock is at most hold::kMaxPasswordBytes).
bool KeepPasswordAtStart(core::KeptPassword& kept);

// What opens the lock, as the file's bytes read from fd give it, into to
// (room bytes) and its size into *size; false when they give no password
// (a first line past the bound, one that does not unscramble or a blank one,
// a read that fails) or it does not fit.
bool ReadWhatOpensTheLock(int fd, unsigned char* to, uint32_t room, uint32_t* size);

}  // namespace stage
