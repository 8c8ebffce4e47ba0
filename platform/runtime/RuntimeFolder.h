// The folder of the user's own where a program's running instances meet (a
// lock file, a local socket).  Plain C strings and libc, for a process that
// has loaded nothing else yet.  Nothing here knows the program that uses it.
#pragma once

#include <cstddef>

namespace rt {

// The first of these that is a folder of ours, closed to others:
// $XDG_RUNTIME_DIR; /tmp/<name>-<uid> (made 0700); $HOME/.cache/<name>-<uid>
// (made 0700; another user cannot make it first where /tmp was taken).
// Written to folder (size bytes); false when there is none.  name must be
// made of letters, digits, "." and "-" only.
bool PrivateRuntimeFolder(const char* name, char* folder, std::size_t size);

}  // namespace rt
