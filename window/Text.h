// Small text tests the handlers share.
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/SecretText.h"

namespace text {

// A field is non-blank when, with leading and trailing spaces removed, it
// still has a character.  Only the space character counts as blank.
inline bool NonBlank(std::string_view s) { return s.find_first_not_of(' ') != std::string_view::npos; }
inline bool NonBlank(const rt::SecretText& s) { return NonBlank(s.View()); }

}  // namespace text
