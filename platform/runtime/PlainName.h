// A name made safe for a file name in a private folder: every character but
// ASCII letters, digits, "." and "-" becomes "_".  libc only.
#pragma once

#include <cstddef>

namespace rt {

// Writes the plain form of s into out (size bytes, cut to fit, always
// terminated).
void PlainName(const char* s, char* out, std::size_t size);

}  // namespace rt
