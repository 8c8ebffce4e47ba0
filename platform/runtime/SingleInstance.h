// One instance per user and scope (for instance per display), for a program
// that may not link the C++ runtime: plain C strings, libc only.
#pragma once

#include <cstddef>

namespace rt {

// Takes a lock that only one process of this user may hold for (name, scope).
// Returns false when another running process holds it.  The lock is held
// until the process ends.  The lock file is <name>-<scope>.lock in
// rt::PrivateRuntimeFolder (RuntimeFolder.h), name in its plain form and
// scope in its short plain form (PlainName.h), a file name that fits
// however long the scope.  When no lock file can be made there at all, nothing
// shows another instance and true is returned.
bool AcquireSingleInstance(const char* name, const char* scope);

// The one spelling of an X display name for such a scope: the screen number
// and a "unix" host are dropped (":0", ":0.0", "unix:0" and "unix:0.1" all
// give ":0"); a name that is not of the form [host]:number[.screen] is taken
// as it is.  False when out (size bytes) cannot hold it.
bool DisplayScope(const char* display, char* out, std::size_t size);

}  // namespace rt
