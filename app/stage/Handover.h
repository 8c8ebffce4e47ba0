// What one process of Brask hands the next across an exec, in a variable of
// the environment that no user sets: a number (a descriptor, a process, a
// count).  Taken once, and the variable removed, so that nothing the
// process starts in its turn inherits it.
#pragma once

namespace stage {

enum class Handed {
    Nothing,    // the variable is not there
    Number,     // a whole decimal number
    Malformed,  // something else: refused by the caller
};

// Takes the variable's number into *value (when Number) and removes it.
Handed TakeHanded(const char* variable, long* value);

}  // namespace stage
