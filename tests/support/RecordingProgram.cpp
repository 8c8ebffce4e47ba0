/*
 * Copies a helper binary into a fresh temporary folder under a chosen name, then parses the args,
 * env and fds files found there after a run into a Record. The folder links test and helper:
 * WaitForRun reads nothing until a done file appears in it, and the destructor removes it with all
 * it holds. EnvironmentDifference puts two environments side by side as text.
 */
#include "support/RecordingProgram.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/Wait.h"

namespace testsupport {

namespace {

std::optional<std::string> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits at NULs, so empty fields survive and the last terminator adds none: "a\0\0b\0" gives "a",
// "" and "b". Bytes after the last NUL still make a field.
std::vector<std::string> Fields(const std::string& bytes) {
    std::vector<std::string> fields;
    for (size_t at = 0, end; at < bytes.size(); at = end + 1) {
        end = bytes.find('\0', at);
        if (end == std::string::npos) end = bytes.size();
        fields.push_back(bytes.substr(at, end - at));
    }
    return fields;
}

}  // namespace

RecordingProgram::RecordingProgram(const std::string& name) : name_(name) {
    char pattern[] = "/tmp/brask-recording-XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder_ = pattern;
    std::error_code error;
    // The copy takes the file's permissions along, so it stays executable; a failure only leaves
    // ok_ false.
    std::filesystem::copy_file(BRASK_TEST_OPENER, path(), error);
    ok_ = !error;
}

RecordingProgram::~RecordingProgram() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::set<int> RecordingProgram::Record::Descriptors() const {
    std::set<int> numbers;
    for (const auto& [fd, what] : fds) numbers.insert(fd);
    return numbers;
}

std::optional<RecordingProgram::Record> RecordingProgram::WaitForRun(int timeoutMs) const {
    if (!WaitUntil([&] { return std::filesystem::exists(folder_ + "/done"); }, timeoutMs)) return std::nullopt;
    Record record;
    record.args = Fields(Read(folder_ + "/args").value_or(""));
    for (const std::string& entry : Fields(Read(folder_ + "/env").value_or(""))) {
        // Split at the first '=', since a value may hold more: "A=b=c" gives A the value "b=c".
        const size_t equals = entry.find('=');
        if (equals != std::string::npos) record.env.emplace(entry.substr(0, equals), entry.substr(equals + 1));
    }
    std::istringstream lines(Read(folder_ + "/fds").value_or(""));
    int fd;
    std::string what;
    while (lines >> fd && std::getline(lines >> std::ws, what)) record.fds[fd] = what;
    return record;
}

std::string EnvironmentDifference(const std::map<std::string, std::string>& expected,
                                  const std::map<std::string, std::string>& seen) {
    std::string difference;
    // The quotes keep an empty value ("") apart from a missing name.
    const auto value = [](const std::map<std::string, std::string>& env, const std::string& name) {
        const auto it = env.find(name);
        return it == env.end() ? std::string("(unset)") : "\"" + it->second + "\"";
    };
    std::set<std::string> names;
    for (const auto& [name, v] : expected) names.insert(name);
    for (const auto& [name, v] : seen) names.insert(name);
    for (const std::string& name : names)
        if (value(expected, name) != value(seen, name))
            difference +=
                name + ": " + value(seen, name) + " where Brask was started with " + value(expected, name) + "; ";
    return difference;
}

}  // namespace testsupport
