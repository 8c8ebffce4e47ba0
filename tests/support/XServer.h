// A private X server for the tests that need a real one: Xvfb on a free
// display, optionally with a window manager, stopped when the object goes.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class PrivateBus;

// The window managers the tests run under.
enum class WindowManager { Openbox, Xfwm4 };

class XServer {
public:
    // Starts Xvfb with one screen of width x height on a free display.
    explicit XServer(int width = 1280, int height = 1024);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string& display() const { return display_; }  // ":N"
    // Starts the window manager on this display and waits until it manages
    // windows.  xfwm4 gets a session bus of its own with its settings
    // daemon, and settings of its own (the defaults).
    bool StartWindowManager(WindowManager wm = WindowManager::Openbox);
    // The window manager's process, or -1.
    pid_t windowManagerPid() const { return wm_; }
    // Runs a command with DISPLAY set, waits, returns its exit status and
    // its standard output (stderr goes to the test's stderr).
    int Run(const std::vector<std::string>& argv, std::string* out = nullptr) const;
    // Starts a command with DISPLAY set in the background; returns its pid.
    pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {}) const;

private:
    bool WaitManaging();
    bool StartXfwm4();

    pid_t pid_ = -1;
    pid_t wm_ = -1;
    std::string display_;
    // xfwm4's: its bus, its settings daemon, its settings folder.
    std::unique_ptr<PrivateBus> bus_;
    pid_t settings_ = -1;
    std::string settingsFolder_;
};

// The name a parameterised test takes for running with a window manager or
// without one.
inline std::string WmName(bool windowManager) { return windowManager ? "Openbox" : "NoWm"; }
inline std::string WmName(WindowManager wm) { return wm == WindowManager::Openbox ? "Openbox" : "Xfwm4"; }

// Kills a child (SIGTERM, then SIGKILL after graceMs) and reaps it.
int StopChild(pid_t pid, int graceMs = 2000);
// Waits for a child to exit within timeoutMs; returns its wait status, or -1.
int WaitChild(pid_t pid, int timeoutMs);

}  // namespace testsupport
