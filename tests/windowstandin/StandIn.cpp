// A stand-in for the program library, libbrask.so, loaded by the real first
// stage from beside a copy of the brask executable, for a death at a moment
// no test could stop the real program in.  The first window or program it
// runs marks the file "spoken" beside itself and then:
//  * on X11 (BraskProgramMain), says it runs (kHello) and does nothing more,
//    as a window busy starting that has not read the password file yet,
//    until the test kills it;
//  * on Wayland (BraskWaylandProgramMain), answers its watcher's pings until
//    the test kills the watcher, then starts a new watcher as the program
//    does, given what the first stage knows opens the lock, and dies at
//    once, before it could tell the new watcher anything more.
// With a file "stop-first" beside it, the first window instead stops
// itself (SIGSTOP) before anything else and, once the test lets it go on,
// runs the real program library: a window that has not read the password
// file yet, kept at that moment for as long as the test needs.
// Every later start is the real program library.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/ProgramEntry.h"
#include "platform/hold/HoldProtocol.h"

namespace {

// Whether the file name is there beside this library; made when it is
// not and make says so.
bool Beside(const char* name, bool make = false) {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&Beside), &info) || !info.dli_fname) return false;
    char path[4200];
    snprintf(path, sizeof path, "%s", info.dli_fname);
    char* slash = strrchr(path, '/');
    if (!slash) return false;
    snprintf(slash + 1, sizeof path - static_cast<size_t>(slash + 1 - path), "%s", name);
    if (::access(path, F_OK) == 0) return true;
    if (make) {
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    return false;
}

// Whether this is the first start (the marker beside this library was not
// there); marks it.
bool FirstStart() { return !Beside("spoken", true); }

void* Real(const char* entry) {
    void* real = ::dlopen(BRASK_PROGRAM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    void* found = real ? ::dlsym(real, entry) : nullptr;
    if (!found) fprintf(stderr, "stand-in: cannot load %s from %s: %s\n", entry, BRASK_PROGRAM_LIBRARY, ::dlerror());
    return found;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int BraskProgramMain(const BraskStart* start) {
    if (FirstStart()) {
        if (Beside("stop-first")) {
            ::raise(SIGSTOP);
        } else {
            hold::SendBare(start->holdSocket, hold::kHello);
            for (;;) ::pause();
        }
    }
    auto* entry = reinterpret_cast<int (*)(const BraskStart*)>(Real("BraskProgramMain"));
    return entry ? entry(start) : 1;
}

extern "C" __attribute__((visibility("default"))) int BraskWaylandProgramMain(
    char* programName, EarlyHold* early, int watchSocket,
    int (*startWatchAgain)(char* programName, int holding, const unsigned char* secret, int secretSize),
    unsigned char* opens, int opensSize, int cameBack) {
    if (FirstStart()) {
        for (;;) {
            pollfd p{watchSocket, POLLIN, 0};
            if (::poll(&p, 1, -1) <= 0) continue;
            hold::Message m;
            const ssize_t n = ::recv(watchSocket, &m, sizeof m, 0);
            if (n == 0) break;  // the watcher is gone
            if (n == sizeof m && m.kind == hold::kPing) hold::SendBare(watchSocket, hold::kPong, m.x);
        }
        startWatchAgain(programName, 1, opens, opensSize);
        ::raise(SIGKILL);
    }
    using Entry =
        int (*)(char*, EarlyHold*, int, int (*)(char*, int, const unsigned char*, int), unsigned char*, int, int);
    auto* entry = reinterpret_cast<Entry>(Real("BraskWaylandProgramMain"));
    return entry ? entry(programName, early, watchSocket, startWatchAgain, opens, opensSize, cameBack) : 1;
}
