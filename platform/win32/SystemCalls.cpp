#include "platform/win32/SystemCalls.h"

#include "platform/win32/SimulatedSystem.h"

namespace win32 {
namespace {

// Until a process entry or a test installs its own, calls go to a simulated
// machine, so that nothing ever reaches a missing implementation.
SystemCalls& DefaultSystem() {
    static SimulatedSystem system;
    return system;
}

SystemCalls* current = nullptr;

}  // namespace

SystemCalls& System() { return current ? *current : DefaultSystem(); }

SystemCalls* SetSystem(SystemCalls* system) {
    SystemCalls* previous = &System();
    current = system;
    return previous;
}

}  // namespace win32
