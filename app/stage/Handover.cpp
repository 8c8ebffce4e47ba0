#include "app/stage/Handover.h"

#include <stdlib.h>

namespace stage {

Handed TakeHanded(const char* variable, long* value) {
    const char* text = getenv(variable);
    if (!text) return Handed::Nothing;
    char* end = nullptr;
    const long number = strtol(text, &end, 10);
    const bool whole = end != text && *end == '\0';
    unsetenv(variable);
    if (!whole) return Handed::Malformed;
    *value = number;
    return Handed::Number;
}

}  // namespace stage
