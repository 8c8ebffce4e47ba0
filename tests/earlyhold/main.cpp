// The Wayland early hold alone, loaded as the first stage loads it, in a
// process of its own: brask_test_early_hold.  It connects to
// $WAYLAND_DISPLAY, takes the session lock, prints "locked" or "not
// locked", and keeps the lock until it is killed.
#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/wayland/EarlyHold.h"

int main() {
    void* library = dlopen(BRASK_WAYLAND_HOLD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto* take = reinterpret_cast<EarlyHoldTakeFunction>(dlsym(library, EARLY_HOLD_TAKE));
    if (!take) return 2;
    static EarlyHold hold;
    const int locked = take(&hold, 5000);
    printf("%s\n", locked ? "locked" : "not locked");
    fflush(stdout);
    for (;;) pause();
}
