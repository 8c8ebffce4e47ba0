// Work done in a forked child (as the ordinary user nobody, when the tests
// run as root and the permission bits would not bind), whose outcome comes
// back as text.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace testsupport {

inline void CheckCall(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

struct ChildOutcome {
    bool exited = false;  // ended through _exit
    int code = -1;
    std::string text;  // what the work returned, or why it failed
};

// Runs work in a forked child and hands back the text it returns.  An
// exception in the child comes back as "exception: <what>" with exit code 2.
inline ChildOutcome InChild(const std::function<std::string()>& work) {
    int fds[2];
    CheckCall(::pipe2(fds, O_CLOEXEC) == 0, "pipe");
    const pid_t pid = ::fork();
    CheckCall(pid >= 0, "fork");
    if (pid == 0) {
        ::close(fds[0]);
        std::string out;
        int code = 0;
        try {
            out = work();
        } catch (const std::exception& e) {
            out = std::string("exception: ") + e.what();
            code = 2;
        }
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::_exit(code);
    }
    ::close(fds[1]);
    ChildOutcome r;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) r.text.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    r.exited = WIFEXITED(status);
    r.code = r.exited ? WEXITSTATUS(status) : -1;
    return r;
}

constexpr uid_t Nobody = 65534;

// In a child: becomes the ordinary user nobody when running as root, as the
// permission bits do not bind root.  Throws when that fails.
inline void BecomeOrdinaryUser() {
    if (::geteuid() != 0) return;
    CheckCall(::setgroups(0, nullptr) == 0, "setgroups");
    CheckCall(::setgid(Nobody) == 0, "setgid");
    CheckCall(::setuid(Nobody) == 0, "setuid");
}

// The uid the child of BecomeOrdinaryUser runs as.
inline uid_t OrdinaryUid() { return ::geteuid() == 0 ? Nobody : ::geteuid(); }

}  // namespace testsupport
