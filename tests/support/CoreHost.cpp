/*
 * Runs the core program in a forked child, connected to the test by one end of a socket pair. The
 * constructor starts it, and the destructor closes the test's end before stopping the child.
 */
#include "support/CoreHost.h"

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdlib.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "support/XServer.h"

namespace testsupport {

CoreHost::CoreHost(bool locking, bool catchStderr) {
    int pair[2];
    // Both ends are close-on-exec; the child clears that on its own end, so that one survives
    // execl and its number is passed as the first argument.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return;
    int caught = -1;
    if (catchStderr) {
        char name[] = "/tmp/brask-core-stderr-XXXXXX";
        caught = ::mkstemp(name);
        if (caught >= 0) stderrPath_ = name;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(pair[1]);
        if (caught >= 0) ::dup2(caught, 2);
        ::fcntl(pair[0], F_SETFD, 0);
        const std::string fd = std::to_string(pair[0]);
        ::execl(BRASK_TEST_CORE, BRASK_TEST_CORE, fd.c_str(), locking ? "1" : "0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pair[0]);
    if (caught >= 0) ::close(caught);
    if (pid_ < 0) {
        ::close(pair[1]);
        return;
    }
    socket_ = pair[1];
}

CoreHost::~CoreHost() {
    if (socket_ >= 0) ::close(socket_);
    // The core ends once the window's end of the socket is closed.
    if (pid_ > 0) StopChild(pid_);
    if (!stderrPath_.empty()) ::unlink(stderrPath_.c_str());
}

std::string CoreHost::Stderr() const {
    std::ifstream in(stderrPath_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Hands the socket to the caller, who must close it; the destructor then skips it, and a second
// call returns -1.
int CoreHost::TakeSocket() {
    const int s = socket_;
    socket_ = -1;
    return s;
}

}  // namespace testsupport
