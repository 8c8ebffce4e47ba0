// A name made safe for a file name in a private folder: every character but
// ASCII letters, digits, "." and "-" becomes "_".  libc only.
#pragma once

#include <cstddef>

namespace rt {

// Writes the plain form of s into out (size bytes, cut to fit, always
// terminated).
void PlainName(const char* s, char* out, std::size_t size);

// The same, kept short for a part of a file name whatever s is: a plain form
// of more than 40 characters is cut to its first 16, "-" and a hash of all
// of s (16 hex digits), so that two long names apart stay apart.  out must
// hold 41 bytes.
void ShortPlainName(const char* s, char* out, std::size_t size);

}  // namespace rt
