#include "platform/win32/SystemCalls.h"

#include <cstdio>
#include <cstdlib>

namespace win32 {
namespace {

SystemCalls* current = nullptr;

}  // namespace

SystemCalls& System() {
    // A system call with nothing to answer it is a programming error: no
    // answer made up here could be true.
    if (!current) {
        std::fprintf(stderr, "win32::System(): a system call was made with no system installed\n");
        std::abort();
    }
    return *current;
}

SystemCalls* SetSystem(SystemCalls* system) {
    SystemCalls* previous = current;
    current = system;
    return previous;
}

}  // namespace win32
