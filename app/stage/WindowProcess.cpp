/*
 * Forks a child that runs the entry, keeps one end of a socket pair to it, and follows it to its
 * end. Hangup closes the socket, Reap collects the exit status and clears pid_, and NextStartDelay
 * picks the pause from the time since Start. An adopted window has no pid: Hangup and Kill only
 * mark it gone, and Reap then closes its socket.
 */
#include "app/stage/WindowProcess.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace core {

bool WindowProcess::Start(bool locking, int64_t nowMs) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
    const int beat = beat_.Renew();
    fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pair[0]);
        ::close(pair[1]);
        beat_.Drop();
        return false;
    }
    if (pid == 0) {
        // The child: nothing of the core's but its end of the socket.  The
        // core's X connection stays the core's alone.
        ::close(pair[0]);
        ::close(xFd_);
        ::close(signalFd_);
        sigset_t all;
        sigemptyset(&all);
        // The signal mask survives fork and exec, so signals blocked in the core would stay
        // blocked in the window.
        sigprocmask(SIG_SETMASK, &all, nullptr);
        ::_exit(entry_(pair[1], beat, locking ? 1 : 0, context_));
    }
    ::close(pair[1]);
    beat_.CloseDescriptor();
    pid_ = pid;
    socket_ = pair[0];
    spoken_ = false;
    ++starts_;
    startedMs_ = nowMs;
    return true;
}

void WindowProcess::Adopt(int socket, int64_t nowMs) {
    adopted_ = true;
    beat_.Drop();
    socket_ = socket;
    starts_ = 1;
    startedMs_ = nowMs;
}

bool WindowProcess::Reap(int* status) {
    if (adopted_) {
        if (!adoptedGone_ || socket_ < 0) return false;
        ::close(socket_);
        socket_ = -1;
        *status = 0;
        return true;
    }
    if (pid_ <= 0) return false;
    int st = 0;
    // WNOHANG gives 0 while the child runs, and pid_ then stays for a later call. A child ended by
    // SIGKILL reports 128 + 9 = 137.
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r != pid_) return false;
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    pid_ = -1;
    Hangup(0);
    return true;
}

void WindowProcess::Hangup(int64_t nowMs) {
    if (adopted_) {
        adoptedGone_ = true;
        return;
    }
    if (socket_ >= 0) {
        ::close(socket_);
        closedMs_ = nowMs;
    }
    socket_ = -1;
}

void WindowProcess::Kill() {
    if (adopted_) adoptedGone_ = true;
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

int64_t RestartPause(int64_t livedMs, int64_t previousMs) {
    if (livedMs >= 1000) return 0;
    // Starting from 0, short lives give 100, 200, 400 and so on to 6400, then 8000, as 12800
    // exceeds the cap.
    return previousMs == 0 ? 100 : (previousMs * 2 > 8000 ? 8000 : previousMs * 2);
}

int64_t WindowProcess::NextStartDelay(int64_t nowMs) {
    delayMs_ = RestartPause(nowMs - startedMs_, delayMs_);
    return delayMs_;
}

}  // namespace core
