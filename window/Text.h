// Small text tests the handlers share.
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/SecretText.h"
#include "system/PasswordFormat.h"

namespace text {

// A field is non-blank when, with leading and trailing spaces removed, it
// still has a character.  Only the space character counts as blank: the rule
// that makes a password no password (system/PasswordFormat.h).
inline bool NonBlank(std::string_view s) { return !passwordformat::IsBlank(s.data(), s.size()); }
inline bool NonBlank(const rt::SecretText& s) { return NonBlank(s.View()); }

}  // namespace text
