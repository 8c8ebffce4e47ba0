#include "app/stage/WindowStart.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace stage {
namespace {

// "<socket> <locking> <beat>": the descriptor of the socket to the core, 1
// for a start that locks, the descriptor of the beat's page (-1: none).
constexpr const char* kWindowVariable = "_BRASK_WINDOW_OF_CORE";

// Whether fd is this end of the core's socket pair: a local record socket
// that the parent made.
bool IsCoresSocket(int fd) {
    int type = 0, domain = 0;
    socklen_t size = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_SEQPACKET) return false;
    size = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_UNIX) return false;
    ucred peer{};
    size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid == ::getppid();
}

// Whether fd is a page the core made for the beat: a memory file whose size
// is sealed.
bool IsBeatPage(int fd) {
    const int seals = ::fcntl(fd, F_GET_SEALS);
    return seals >= 0 && (seals & F_SEAL_SHRINK);
}

}  // namespace

int ExecWindow(const WindowHanded& handed, char* programName) {
    // The socket and the beat's page alone cross the exec; a page that
    // cannot is left behind (the window is then asked).
    const int beat = handed.beatFd >= 0 && ::fcntl(handed.beatFd, F_SETFD, 0) == 0 ? handed.beatFd : -1;
    char value[48];
    snprintf(value, sizeof value, "%d %d %d", handed.holdSocket, handed.locking ? 1 : 0, beat);
    if (::fcntl(handed.holdSocket, F_SETFD, 0) != 0 || ::setenv(kWindowVariable, value, 1) != 0) {
        fprintf(stderr, "brask: cannot start the window's process\n");
        return 1;
    }
    char* argv[] = {programName, nullptr};
    ::execv("/proc/self/exe", argv);
    fprintf(stderr, "brask: cannot start the window's process (%s)\n", strerror(errno));
    return 127;
}

bool StartedAsWindow(WindowHanded* handed, bool* refused) {
    *refused = false;
    const char* value = getenv(kWindowVariable);
    if (!value) return false;
    int fd = -1, lock = -1, beat = -1;
    char end = 0;
    const bool read = sscanf(value, "%d %d %d%c", &fd, &lock, &beat, &end) == 3 && fd > 2 && (lock == 0 || lock == 1);
    ::unsetenv(kWindowVariable);
    if (!read || !IsCoresSocket(fd)) {
        fprintf(stderr, "brask: %s names no socket of a Brask core; refused\n", kWindowVariable);
        *refused = true;
        return true;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    handed->holdSocket = fd;
    handed->locking = lock;
    handed->beatFd = -1;
    if (beat > 2 && beat != fd && IsBeatPage(beat)) {
        ::fcntl(beat, F_SETFD, FD_CLOEXEC);
        handed->beatFd = beat;
    }
    return true;
}

}  // namespace stage
