// Commands that tests start: a program on a display or compositor of the
// test's own, its standard input /dev/null, with the environment given
// (NAME=VALUE each) on top of the test's own.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// argv as execv takes it; the strings must outlive the result.
std::vector<char*> CommandArgv(const std::vector<std::string>& argv);
// Runs the command to its end; its exit status (128 + the signal when a
// signal ended it), its standard output in *out when given; -1 when it
// could not start.
int RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string* out);
// Starts the command in the background; its pid.
pid_t SpawnCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env);

}  // namespace testsupport
