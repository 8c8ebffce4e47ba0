// A real compositor, headless, on a private runtime directory: sway (with
// its debug log, which says when the session locks and unlocks) or labwc,
// each on the pixman renderer with no input devices, stopped when the
// object goes.  Brask is started in it as in a session of its own (a
// password file ready), and its outputs are copied with grim, as another
// client sees them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace waylandtest {

class RealCompositor {
public:
    // name: "sway" or "labwc"; outputs: how many headless outputs it starts with.
    RealCompositor(const std::string& name, int outputs);
    ~RealCompositor();
    RealCompositor(const RealCompositor&) = delete;
    RealCompositor& operator=(const RealCompositor&) = delete;

    // Empty when it runs and offers the session lock; else why it cannot be
    // tried here.
    const std::string& cannotRun() const { return cannotRun_; }
    const std::string& name() const { return name_; }
    std::string socket() const { return runtimeDir_ + "/" + display_; }
    // The private runtime folder (gone with the object), for a test's files.
    const std::string& runtimeDir() const { return runtimeDir_; }
    // XDG_RUNTIME_DIR, WAYLAND_DISPLAY (and SWAYSOCK for sway).
    std::vector<std::string> env() const;

    // The compositor's own log so far; how often a line holds `text`.
    std::string Log() const;
    int CountInLog(const std::string& text) const;
    // swaymsg with the arguments; its exit status.
    int SwayMsg(const std::vector<std::string>& args) const;
    // Runs a client (wtype, grim, swaylock...) to its end; its exit status.
    int Run(const std::vector<std::string>& argv, std::string* out = nullptr) const;
    pid_t Spawn(const std::vector<std::string>& argv) const;

    // What an output shows (every output: ""), copied by grim (0xRRGGBB,
    // rows top down); empty when there is no such output.
    struct Picture {
        int width = 0, height = 0;
        std::vector<std::uint32_t> pixels;
        bool empty() const { return pixels.empty(); }
        // How many pixels differ from another picture of the same size.
        int Differing(const Picture& other) const;
        int Counting(std::uint32_t rgb) const;
    };
    Picture Screenshot(const std::string& output) const;

    // ---- Brask ----
    // The session bus Brasks started from now on use (an address); none by
    // default.
    void SetSessionBus(const std::string& address) { sessionBus_ = address; }
    // The system bus the Brasks started from now on use (a private one,
    // with a login manager of the test's own), and the session id they are
    // given; none by default.
    void UseSystemBus(const std::string& address, const std::string& sessionId);
    // Starts the built brask with the arguments; its pid (a process group of its own).
    pid_t StartBrask(const std::vector<std::string>& args = {}) { return StartProgram(BRASK_BINARY, args); }
    // The same with another program in its place (a copy of brask, say).
    pid_t StartProgram(const std::string& program, const std::vector<std::string>& args = {});
    std::string BraskStderr(pid_t pid) const;
    // Kills it: the program, the process that watches over its lock, and
    // whatever that one started.
    void EndBrask(pid_t pid);
    // Waits (bounded) for it to end; its wait status, -1 while it runs.
    int WaitBrask(pid_t pid, int timeoutMs);

private:
    std::string name_;
    std::string cannotRun_;
    std::string runtimeDir_, display_, swaySocket_, log_;
    pid_t pid_ = -1;
    std::vector<std::string> systemBusEnv_ = {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent"};
    std::vector<pid_t> brasks_;
    std::string sessionBus_;
};

}  // namespace waylandtest
