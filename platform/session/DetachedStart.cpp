#include "platform/session/DetachedStart.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace session {

namespace {

// Every descriptor past the standard streams closes at the exec: the pipe
// that tells of a failed exec stays open until then.  A kernel without the
// flag (before Linux 5.11) has them marked one by one.
void AllButTheStandardStreamsCloseOnExec() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    rlimit open{};
    const rlim_t end = ::getrlimit(RLIMIT_NOFILE, &open) == 0 && open.rlim_cur != RLIM_INFINITY ? open.rlim_cur : 65536;
    for (rlim_t fd = 3; fd < end; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

void Report(int pipe, int error) {
    while (::write(pipe, &error, sizeof error) < 0 && errno == EINTR) {}
}

// The second child: becomes the program, or reports why not.  Signals as a
// new program expects them: none blocked, SIGPIPE not ignored.
[[noreturn]] void BecomeTheProgram(const char* path, char* const* argv, int input, int report) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &byDefault, nullptr);
    if (::dup2(input, STDIN_FILENO) == STDIN_FILENO) {
        AllButTheStandardStreamsCloseOnExec();
        ::execve(path, argv, environ);
    }
    Report(report, errno);
    ::_exit(127);
}

}  // namespace

bool StartDetached(const std::string& path, const std::vector<std::string>& arguments) {
    if (path.empty()) return false;
    // All the children are given is made here, before the fork.
    std::vector<std::string> words = {path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0) return false;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::close(input);
        return false;
    }
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::setsid();
        const pid_t program = ::fork();
        if (program == 0) BecomeTheProgram(path.c_str(), argv.data(), input, report[1]);
        if (program < 0) Report(report[1], errno);
        ::_exit(0);
    }
    ::close(input);
    ::close(report[1]);
    if (middle > 0)
        while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {}
    // Nothing comes when the exec closed the pipe: the program runs.
    int error = 0;
    ssize_t n;
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {}
    ::close(report[0]);
    return middle > 0 && n == 0;
}

}  // namespace session
