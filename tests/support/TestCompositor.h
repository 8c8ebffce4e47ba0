// The headless test compositor (tests/wayland/compositor) on a private
// runtime directory, stopped when the object goes.  Its events (standard
// output) are collected as they come; queries go to its control socket.
#pragma once

#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace testsupport {

class TestCompositor {
public:
    // Starts it with one output for each "WIDTHxHEIGHT", and the options
    // given ("--no-keyboard").
    explicit TestCompositor(const std::vector<std::string>& outputs = {"1280x1024"},
                            const std::vector<std::string>& options = {});
    ~TestCompositor();
    TestCompositor(const TestCompositor&) = delete;
    TestCompositor& operator=(const TestCompositor&) = delete;

    bool ok() const { return !display_.empty(); }
    const std::string& runtimeDir() const { return runtimeDir_; }
    const std::string& display() const { return display_; }  // "wayland-0"
    std::string socketPath() const { return runtimeDir_ + "/" + display_; }
    // XDG_RUNTIME_DIR and WAYLAND_DISPLAY, for a client process.
    std::vector<std::string> env() const;

    // One command on the control socket; its answer line.
    std::string Query(const std::string& command) const;
    // A field of the `state` answer: session, locker-pid, keyboard, ...
    std::string State(const std::string& key) const;
    // What each output shows, from the `outputs` answer: desktop, blank or lock-surface.
    std::vector<std::string> OutputsShow() const;

    // The event lines so far; how many start with prefix; waiting for one
    // more than `already` of them.  A line comes a moment after the event:
    // what a client already saw may not be counted yet, so wait for it.
    std::vector<std::string> Events() const;
    int CountEvents(const std::string& prefix) const;
    bool WaitForEvent(const std::string& prefix, int already = 0, int timeoutMs = 10000) const;

    // Runs a client with env() (stdout captured), or starts one in the background.
    int Run(const std::vector<std::string>& argv, std::string* out = nullptr) const;
    pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {}) const;

private:
    void ReadEvents(int fd);

    pid_t pid_ = -1;
    std::string runtimeDir_;
    std::string display_;
    std::string control_;
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::thread reader_;
};

}  // namespace testsupport
