// Text as the fields count it.
#include "platform/forms/FormsPrivate.h"

namespace forms {

int Len(const std::string& utf8) { return static_cast<int>(Q(utf8).size()); }

}  // namespace forms
