/*
 * Starts other programs by fork and exec, either waiting for them and collecting their output or
 * leaving them in the background. Both ways share one child routine, which never returns.
 */
#include "support/Command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace testsupport {
namespace {

// In the child: standard input /dev/null, the environment, the command.
[[noreturn]] void Exec(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    // putenv keeps the pointer itself, so each string is a copy that is not freed.
    for (auto& kv : env) putenv(strdup(kv.c_str()));
    auto v = CommandArgv(argv);
    execvp(v[0], v.data());
    // Reached only when execvp fails; RunCommand then returns 127.
    _exit(127);
}

}  // namespace

std::vector<char*> CommandArgv(const std::vector<std::string>& argv) {
    std::vector<char*> v;
    for (auto& a : argv) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

int RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string* out) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        Exec(argv, env);
    }
    // While the parent held this end open, the read loop would never see end of file.
    close(fds[1]);
    std::string buffer;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) buffer.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) *out = buffer;
    // A child ended by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

pid_t SpawnCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const pid_t pid = fork();
    if (pid == 0) Exec(argv, env);
    return pid;
}

}  // namespace testsupport
