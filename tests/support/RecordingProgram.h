// A program for Brask to start, which records what it was started with
// (tests/opener): its arguments, its environment, the descriptors it holds.
// It lives in a folder of its own under the name it is given ("xdg-open",
// found first when that folder leads PATH), and a second one started in
// Brask's place records what Brask itself was started with.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

class RecordingProgram {
public:
    explicit RecordingProgram(const std::string& name);
    ~RecordingProgram();
    RecordingProgram(const RecordingProgram&) = delete;
    RecordingProgram& operator=(const RecordingProgram&) = delete;

    bool ok() const { return ok_; }
    const std::string& folder() const { return folder_; }
    // The program's path.
    std::string path() const { return folder_ + "/" + name_; }

    struct Record {
        std::vector<std::string> args;
        // As getenv reads it: the first entry of a name counts.
        std::map<std::string, std::string> env;
        // Each descriptor and what it is (a path, "pipe:[N]", ...).
        std::map<int, std::string> fds;
        std::set<int> Descriptors() const;
    };
    // The record of its last run once there is one (bounded).
    std::optional<Record> WaitForRun(int timeoutMs) const;

private:
    std::string name_, folder_;
    bool ok_ = false;
};

// The names whose values differ between the environment a program was
// started with and the one a program it started had (a name on one side
// only counts), each with both values ("(unset)" for none); empty when they
// are the same.
std::string EnvironmentDifference(const std::map<std::string, std::string>& expected,
                                  const std::map<std::string, std::string>& seen);

}  // namespace testsupport
