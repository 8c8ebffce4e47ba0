/*
 * Forks a process that sits on one end of a socket pair and follows the program's lock state from
 * the messages it gets. While locked it pings and kills a program that stays silent; while
 * unlocked it only waits. The socket's end is the sign that the program is gone. The watcher then
 * exits, or waits for the process to finish and executes the same binary in its own place, which
 * forks a watcher anew.
 */
#include "app/stage/WaylandWatch.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "platform/hold/HoldProtocol.h"

namespace stage {
namespace {

constexpr int64_t kPingEveryMs = 3000;
constexpr int64_t kAnswerWithinMs = 10000;
constexpr int64_t kShortLifeMs = 1000;
constexpr int64_t kEndWithinMs = 5000;
constexpr unsigned kPauseAfterShortLifeUs = 1000000;

int64_t NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Watches the program until it ends; true when it ended while the session
// was locked.
bool EndedLocked(int socket, pid_t program) {
    bool locked = false;
    // The lock message itself renews lastAnswer, so time spent unlocked never counts as silence.
    int64_t lastAnswer = NowMs(), nextPing = lastAnswer + kPingEveryMs;
    int32_t pings = 0;
    for (;;) {
        const int64_t now = NowMs();
        int timeout = -1;
        if (locked) {
            if (now >= nextPing) {
                hold::SendBare(socket, hold::kPing, ++pings);
                nextPing = now + kPingEveryMs;
            }
            if (now - lastAnswer >= kAnswerWithinMs) {
                fprintf(stderr, "brask: Brask has not answered for %lld s while the session is locked; it is ended\n",
                        static_cast<long long>((now - lastAnswer) / 1000));
                ::kill(program, SIGKILL);
                // Restarts the count, so the kill is not repeated on every pass until the socket
                // closes.
                lastAnswer = now;  // its end shows on the socket
            }
            // Sleep until the earlier of the two deadlines: at 12000, with the next ping at 15000
            // and the last answer at 4000, the limit is 14000 and the timeout 2000.
            const int64_t due = nextPing < lastAnswer + kAnswerWithinMs ? nextPing : lastAnswer + kAnswerWithinMs;
            timeout = due > now ? static_cast<int>(due - now) : 0;
        }
        pollfd p{socket, POLLIN, 0};
        if (::poll(&p, 1, timeout) <= 0) continue;
        hold::Message m;
        const ssize_t n = ::recv(socket, &m, sizeof m, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return locked;  // the program is gone
        if (n != sizeof m) continue;
        // Any message of full size counts as an answer, whatever its kind.
        lastAnswer = NowMs();
        if (m.kind == hold::kLock) locked = true;
        if (m.kind == hold::kUnlock) locked = false;
    }
}

// Whether the process has ended (a zombie, or gone): its files, the
// instance's lock file among them, are closed then.
bool Ended(pid_t pid) {
    char path[64], stat[256];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = fopen(path, "re");
    if (!f) return true;
    const size_t n = fread(stat, 1, sizeof stat - 1, f);
    fclose(f);
    stat[n] = '\0';
    // "pid (name) S ...": the state follows the name's last parenthesis.
    const char* close = strrchr(stat, ')');
    // Text without the expected form counts as ended, so the wait for it stops.
    return !close || close[1] != ' ' || close[2] == 'Z' || close[2] == 'X';
}

[[noreturn]] void Watcher(int socket, pid_t program, char* programName) {
    const int64_t started = NowMs();
    if (!EndedLocked(socket, program)) ::_exit(0);
    ::close(socket);
    // Its socket closes while it ends; the new start needs all its files
    // closed.
    for (int64_t until = NowMs() + kEndWithinMs; !Ended(program) && NowMs() < until;) ::usleep(1000);
    // Measured after the wait above, so the time the program took to end counts as life.
    const bool shortLife = NowMs() - started < kShortLifeMs;
    fprintf(stderr, "brask: Brask ended while the session was locked; a new one takes the lock over%s\n",
            shortLife ? " after a pause" : "");
    if (shortLife) ::usleep(kPauseAfterShortLifeUs);
    char* argv[] = {programName, nullptr};
    ::execv("/proc/self/exe", argv);
    fprintf(stderr, "brask: cannot start Brask again\n");
    ::_exit(1);
}

}  // namespace

int StartWaylandWatch(char* programName) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    // Taken before the fork, since the child needs the program's pid, not its own.
    const pid_t program = ::getpid();
    fflush(stderr);
    const pid_t watcher = ::fork();
    if (watcher < 0) {
        ::close(pair[0]);
        ::close(pair[1]);
        return -1;
    }
    // The watcher must drop its copy of the program's end, or the socket would never report the
    // program's end.
    if (watcher == 0) {
        ::close(pair[1]);
        Watcher(pair[0], program, programName);
    }
    ::close(pair[0]);
    return pair[1];
}

void TellWatchLocked(int socket) {
    if (socket >= 0) hold::SendBare(socket, hold::kLock);
}

void TellWatchUnlocked(int socket) {
    if (socket >= 0) hold::SendBare(socket, hold::kUnlock);
}

}  // namespace stage
