// A stand-in for the program library, libbrask.so, loaded by the real first
// stage from beside a copy of the brask executable: the first window it
// runs says it runs (kHello) and then does nothing more, as a window busy
// starting that has not read the password file yet, until the test kills
// it; it marks the file named by BRASK_TEST_STAND_IN_MARKER once it has
// spoken.  Every later window is the real program library.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "app/ProgramEntry.h"
#include "platform/hold/HoldProtocol.h"

extern "C" __attribute__((visibility("default"))) int BraskProgramMain(const BraskStart* start) {
    const char* marker = getenv("BRASK_TEST_STAND_IN_MARKER");
    if (marker && ::access(marker, F_OK) != 0) {
        hold::SendBare(start->holdSocket, hold::kHello);
        const int fd = ::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
        for (;;) ::pause();
    }
    void* real = ::dlopen(BRASK_PROGRAM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto* entry = real ? reinterpret_cast<int (*)(const BraskStart*)>(::dlsym(real, "BraskProgramMain")) : nullptr;
    if (!entry) {
        fprintf(stderr, "stand-in: cannot load %s: %s\n", BRASK_PROGRAM_LIBRARY, ::dlerror());
        return 1;
    }
    return entry(start);
}
