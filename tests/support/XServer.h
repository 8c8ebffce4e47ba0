// A private X server for the tests that need a real one: Xvfb on a free
// display, optionally with a window manager, stopped when the object goes.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class XServer {
public:
    // Starts Xvfb with one screen of width x height on a free display.
    explicit XServer(int width = 1280, int height = 1024);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string& display() const { return display_; }   // ":N"
    // Starts openbox on this display and waits until it manages windows.
    bool StartWindowManager();
    // Runs a command with DISPLAY set, waits, returns its exit status and
    // its standard output (stderr goes to the test's stderr).
    int Run(const std::vector<std::string>& argv, std::string* out = nullptr) const;
    // Starts a command with DISPLAY set in the background; returns its pid.
    pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {}) const;

private:
    pid_t pid_ = -1;
    pid_t wm_ = -1;
    std::string display_;
};

// The name a parameterised test takes for running with a window manager or
// without one.
inline std::string WmName(bool windowManager) { return windowManager ? "Openbox" : "NoWm"; }

// Kills a child (SIGTERM, then SIGKILL after graceMs) and reaps it.
int StopChild(pid_t pid, int graceMs = 2000);
// Waits for a child to exit within timeoutMs; returns its wait status, or -1.
int WaitChild(pid_t pid, int timeoutMs);

}  // namespace testsupport
