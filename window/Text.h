// Small text tests the handlers share.
#pragma once

#include <string>

namespace text {

// A field is non-blank when, with leading and trailing spaces removed, it
// still has a character.  Only the space character counts as blank.
inline bool NonBlank(const std::string& s) { return s.find_first_not_of(' ') != std::string::npos; }

}  // namespace text
