#include "app/stage/WaylandWatch.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "app/stage/Handover.h"
#include "app/stage/KeptPassword.h"
#include "app/stage/PasswordAtStart.h"
#include "platform/hold/HoldProtocol.h"

namespace stage {
namespace {

constexpr int64_t kPingEveryMs = 3000;
constexpr int64_t kAnswerWithinMs = 10000;
constexpr int64_t kEndWithinMs = 5000;
// A Brask that ends within this of its start ended "soon".  The first such
// end is followed by no pause; each further one in a row by a pause twice
// the last, from the first to the longest.
constexpr int64_t kShortLifeMs = 2000;
constexpr int64_t kFirstPauseMs = 250;
constexpr int64_t kLongestPauseMs = 8000;

// A watcher the program started again for itself has its socket as
// descriptor 3 (what each start is handed is named in Handover.h).
constexpr int kWatchSocket = 3;
// And what opens the lock, as the program knew it: a pipe, its descriptor 4.
constexpr int kWatchHanded = 4;

// What opens the lock: in the watcher, as the program said (kPassword),
// and before that as the first stage read the password file or as it was
// handed over; in a Brask the watcher started, as it was handed over.
core::KeptPassword& Kept() { return core::ThisProcess(); }

// Where the first stage had what opens the lock from, if anywhere.
enum class Known : uint8_t {
    Nothing,       // nothing: a start that does not lock
    HandedOver,    // the watcher that started this Brask handed it over
    PasswordFile,  // the password file gave it (a start that locks)
};
Known known = Known::Nothing;

// The handed password, taken in (the variable removed, the pipe closed).
// A name that is not a pipe's read end is refused: nothing is kept.
void TakeHandedPassword() {
    long fd = -1;
    const Handed handed = TakeHanded(kHandedPasswordVariable, &fd);
    if (handed == Handed::Nothing) return;
    const bool named = handed == Handed::Number && fd > 2 && fd < 65536;
    struct stat st;
    const int flags = named ? ::fcntl(static_cast<int>(fd), F_GETFL) : -1;
    if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY || ::fstat(static_cast<int>(fd), &st) != 0 ||
        !S_ISFIFO(st.st_mode)) {
        fprintf(stderr, "brask: %s names no password handed over; refused\n", kHandedPasswordVariable);
        return;
    }
    ::fcntl(static_cast<int>(fd), F_SETFL, flags | O_NONBLOCK);
    if (Kept().ReadFrom(static_cast<int>(fd)))
        known = Known::HandedOver;
    else
        fprintf(stderr, "brask: the password handed over did not come whole; refused\n");
    ::close(static_cast<int>(fd));
}

// Hands the kept password to the Brask this process becomes: a pipe that
// holds it all, its read end inherited and named in the environment.
void HandOverKept() {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        fprintf(stderr, "brask: cannot hand over what opens the lock\n");
        return;
    }
    ::fcntl(pipe[1], F_SETPIPE_SZ, static_cast<int>(hold::kMaxPasswordBytes));
    ::fcntl(pipe[1], F_SETFL, O_NONBLOCK);
    const bool whole = Kept().WriteTo(pipe[1]);
    ::close(pipe[1]);
    char fd[16];
    snprintf(fd, sizeof fd, "%d", pipe[0]);
    if (!whole || ::fcntl(pipe[0], F_SETFD, 0) != 0 || setenv(kHandedPasswordVariable, fd, 1) != 0) {
        fprintf(stderr, "brask: cannot hand over what opens the lock\n");
        ::close(pipe[0]);
    }
}

int64_t PauseAfterSoonEnds(int soonEnds) {
    if (soonEnds <= 1) return 0;
    int64_t pause = kFirstPauseMs;
    for (int i = 2; i < soonEnds && pause < kLongestPauseMs; ++i) pause *= 2;
    return pause < kLongestPauseMs ? pause : kLongestPauseMs;
}

// The count handed over, taken out of the environment (whatever this
// process starts does not inherit it).
int TakeSoonEnds() {
    long soonEnds = 0;
    if (TakeHanded(kSoonEndsVariable, &soonEnds) != Handed::Number || soonEnds <= 0) return 0;
    // The pause stops growing long before: a count past this is the same.
    return soonEnds < 1000000 ? static_cast<int>(soonEnds) : 1000000;
}

int64_t NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The program watched: its pid, and a pidfd for it where the kernel gives
// one (-1 where not: /proc then tells).
struct Program {
    pid_t pid;
    int pidfd;
};

// The system calls themselves: Debian 12's C library declares them for C
// only.
Program Adopt(pid_t pid) { return Program{pid, static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))}; }

void Kill(const Program& program) {
    if (program.pidfd < 0 || ::syscall(SYS_pidfd_send_signal, program.pidfd, SIGKILL, nullptr, 0) != 0)
        ::kill(program.pid, SIGKILL);
}

// Watches the program until it ends; true when it ended while the session
// was locked.
bool EndedLocked(int socket, const Program& program) {
    bool locked = false;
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
                Kill(program);
                lastAnswer = now;  // its end shows on the socket
            }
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
        lastAnswer = NowMs();
        if (m.kind == hold::kPassword && !Kept().Take(m) && (m.state & hold::kLastPart))
            fprintf(stderr, "brask: what opens the lock is longer than the watcher keeps; the one before is kept\n");
        if (m.kind == hold::kLock) locked = true;
        if (m.kind == hold::kUnlock) {
            locked = false;
            Kept().Wipe();
        }
    }
}

// Whether the program has ended, every thread of it: its files, the
// instance's lock file among them, are closed then.  (A zombie leader alone
// is not that: the other threads may still hold the files.)
bool Ended(const Program& program) {
    if (program.pidfd >= 0) {
        pollfd p{program.pidfd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(program.pid));
    FILE* f = fopen(path, "re");
    if (!f) return true;
    bool zombie = false, oneThread = false;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "State:", 6) == 0) zombie = strchr(line, 'Z') || strchr(line, 'X');
        if (strncmp(line, "Threads:", 8) == 0) oneThread = atoi(line + 8) <= 1;
    }
    fclose(f);
    return zombie && oneThread;
}

[[noreturn]] void Watcher(int socket, pid_t pid, char* programName, int soonEnds) {
    // What opens the lock is in this process's memory: no core dump, no
    // tracing by another process of the user's.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const int64_t started = NowMs();
    const Program program = Adopt(pid);
    if (!EndedLocked(socket, program)) ::_exit(0);
    ::close(socket);
    // Its socket closes while it ends; the new start needs all its files
    // closed.
    for (int64_t until = NowMs() + kEndWithinMs; !Ended(program) && NowMs() < until;) ::usleep(1000);
    soonEnds = NowMs() - started < kShortLifeMs ? soonEnds + 1 : 0;
    const int64_t pause = PauseAfterSoonEnds(soonEnds);
    if (pause > 0)
        fprintf(stderr,
                "brask: Brask ended while the session was locked, %d times in a row soon after its start; a new one "
                "takes the lock over after a pause of %.2f s\n",
                soonEnds, static_cast<double>(pause) / 1000);
    else
        fprintf(stderr, "brask: Brask ended while the session was locked; a new one takes the lock over\n");
    if (pause > 0) ::usleep(static_cast<useconds_t>(pause * 1000));
    char count[16];
    snprintf(count, sizeof count, "%d", soonEnds);
    setenv(kSoonEndsVariable, count, 1);
    if (Kept().known()) HandOverKept();
    char* argv[] = {programName, nullptr};
    ::execv("/proc/self/exe", argv);
    fprintf(stderr, "brask: cannot start Brask again\n");
    ::_exit(1);
}

void WaitFor(pid_t child) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
}

bool IsVariable(const char* entry, const char* name) {
    const size_t n = strlen(name);
    return strncmp(entry, name, n) == 0 && entry[n] == '=';
}

}  // namespace

void LearnWhatOpensTheLock() {
    TakeHandedPassword();
    if (known == Known::Nothing && KeepPasswordAtStart(Kept())) known = Known::PasswordFile;
}

int StartWaylandWatch(char* programName) {
    const int soonEnds = TakeSoonEnds();
    int pair[2];
    const bool paired = ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) == 0;
    const pid_t program = ::getpid();
    fflush(stderr);
    const pid_t middle = paired ? ::fork() : -1;
    if (middle == 0) {
        ::close(pair[1]);
        if (::fork() == 0) Watcher(pair[0], program, programName, soonEnds);
        ::_exit(0);
    }
    if (!paired) return -1;
    ::close(pair[0]);
    if (middle < 0) {
        ::close(pair[1]);
        return -1;
    }
    WaitFor(middle);
    return pair[1];
}

int StartWaylandWatchAgain(char* programName, int holding, const unsigned char* secret, int secretSize) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    // Told before it exists: an end of the program before this returns
    // still leaves it knowing.
    if (holding) TellWatchLocked(pair[1]);
    // What opens the lock, whole in a pipe before the watcher exists: the
    // first thing it reads, so that it knows from its first moment.
    int handed[2] = {-1, -1};
    const auto fail = [&] {
        const int open[] = {pair[0], pair[1], handed[0], handed[1]};
        for (int fd : open)
            if (fd >= 0) ::close(fd);
        return -1;
    };
    if (secretSize >= 0) {
        if (static_cast<uint32_t>(secretSize) > hold::kMaxPasswordBytes || ::pipe2(handed, O_CLOEXEC) != 0)
            return fail();
        ::fcntl(handed[1], F_SETPIPE_SZ, static_cast<int>(hold::kMaxPasswordBytes));
        ::fcntl(handed[1], F_SETFL, O_NONBLOCK);
        for (int at = 0; at < secretSize;) {
            const ssize_t n = ::write(handed[1], secret + at, static_cast<size_t>(secretSize - at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return fail();
            at += static_cast<int>(n);
        }
        ::close(handed[1]);
        handed[1] = -1;
    }
    // All the new process is given is made here, before the fork.
    char programVariable[64], handedVariable[64];
    snprintf(programVariable, sizeof programVariable, "%s=%d", kWatchProgramVariable, static_cast<int>(::getpid()));
    snprintf(handedVariable, sizeof handedVariable, "%s=%d", kHandedPasswordVariable, kWatchHanded);
    size_t count = 0;
    for (char** e = environ; *e; ++e) ++count;
    char** env = static_cast<char**>(calloc(count + 3, sizeof(char*)));
    if (!env) return fail();
    size_t n = 0;
    for (char** e = environ; *e; ++e)
        if (!IsVariable(*e, kWatchProgramVariable) && !IsVariable(*e, kHandedPasswordVariable)) env[n++] = *e;
    env[n++] = programVariable;
    if (handed[0] >= 0) env[n++] = handedVariable;
    char* argv[] = {programName, nullptr};
    fflush(stderr);
    const pid_t middle = ::fork();
    if (middle == 0) {
        if (::fork() == 0) {
            // The socket as descriptor 3 and the pipe as 4, inherited;
            // nothing else of the program's (the instance's lock file least
            // of all).  Both moved out of the way first, as either may be
            // the other's place.
            const int socketCopy = ::fcntl(pair[0], F_DUPFD, 10);
            const int pipeCopy = handed[0] >= 0 ? ::fcntl(handed[0], F_DUPFD, 10) : -1;
            if (socketCopy < 0 || ::dup2(socketCopy, kWatchSocket) != kWatchSocket) ::_exit(127);
            if (handed[0] >= 0 && (pipeCopy < 0 || ::dup2(pipeCopy, kWatchHanded) != kWatchHanded)) ::_exit(127);
            ::close_range(handed[0] >= 0 ? kWatchHanded + 1 : kWatchSocket + 1, ~0U, 0);
            ::execve("/proc/self/exe", argv, env);
        }
        ::_exit(0);
    }
    free(env);
    if (middle < 0) return fail();
    ::close(pair[0]);
    if (handed[0] >= 0) ::close(handed[0]);
    WaitFor(middle);
    return pair[1];
}

void WatchIfAsked(char* programName) {
    long program = 0;
    const Handed handed = TakeHanded(kWatchProgramVariable, &program);
    if (handed == Handed::Nothing) return;
    const bool valid = handed == Handed::Number && program > 1;
    struct stat st;
    if (!valid || ::fstat(kWatchSocket, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        fprintf(stderr, "brask: %s names no program to watch\n", kWatchProgramVariable);
        ::_exit(1);
    }
    ::fcntl(kWatchSocket, F_SETFD, FD_CLOEXEC);
    // What opens the lock, before anything the program sends.
    TakeHandedPassword();
    Watcher(kWatchSocket, static_cast<pid_t>(program), programName, 0);
}

unsigned char* WhatOpensTheLock(uint32_t* size, bool* handedOver) {
    *size = Kept().size();
    *handedOver = known == Known::HandedOver;
    return known != Known::Nothing ? Kept().bytes() : nullptr;
}

void TellWatchLocked(int socket) {
    if (socket >= 0) hold::SendBare(socket, hold::kLock);
}

void TellWatchUnlocked(int socket) {
    if (socket >= 0) hold::SendBare(socket, hold::kUnlock);
}

}  // namespace stage
