// Who runs the process that the display's instance selection names.  Any
// client of the display may own the selection, or name any process; and a
// display may let several users connect.  A Brask never takes a display that
// another user's Brask holds (it would take the desktop over, locked behind
// the other user's password, once the first lets go); a process of another
// user that this user cannot look into counts as such a Brask, since its
// /proc is closed to us just as a Brask's is.  libc only.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include "platform/x11/DisplayOwner.h"

namespace stage {

// This same program of this user (its executable, or where its memory is
// hidden its name, is ours); this program of another user; or neither.
x11::Owner ClassifyInstanceOwner(pid_t pid);

// The name of the user that runs pid, for a message: the account's name,
// else "uid N", else "unknown".
void UserOf(pid_t pid, char* out, size_t size);

}  // namespace stage
