// Text as the fields count it.
#include "platform/forms/FormsPrivate.h"

namespace forms {

int Len(const std::string& utf8) { return static_cast<int>(Q(utf8).size()); }

int Len(const rt::SecretText& utf8) {
    // UTF-16 units of well-formed UTF-8, counted in place: one for each
    // character, two for one beyond the basic plane.
    int units = 0;
    for (const char ch : utf8.View()) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0) ++units;
    }
    return units;
}

}  // namespace forms
