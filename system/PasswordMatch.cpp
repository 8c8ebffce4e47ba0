// The two ways the typed text is compared with the password: letter case
// ignored as the code page has it, and exactly.  Each works on wiped copies
// and leaves none behind.
#include "platform/runtime/Runtime.h"
#include "system/GlobalSystem.h"

namespace GlobalSystem {

bool PasswordMatchesIgnoringCase(const forms::TextBox& field) {
    return rt::SameSecret(rt::UCase(field.PrivateText()), rt::UCase(CurrentPassword));
}

bool PasswordMatchesExactly(const forms::TextBox& field) {
    return rt::SameSecret(field.PrivateText(), CurrentPassword);
}

}  // namespace GlobalSystem
