// The program proper, libbrask.so, found beside the executable: installed as
// <prefix>/bin/brask with <prefix>/lib/brask/libbrask.so, or in the build
// tree right beside it.
#pragma once

namespace stage {

// Loads the library and looks up the entry called name.  nullptr when that
// fails; *error then says why in one line (no newline).
void* LoadProgramEntry(const char* name, const char** error);
// The same for another library of the program's, found in the same places.
void* LoadLibraryEntry(const char* fileName, const char* name, const char** error);

}  // namespace stage
