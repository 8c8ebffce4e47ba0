// A Wayland session of the test's own: the test compositor in a runtime
// folder of its own, its event lines, its control socket; and Brask started
// in it as a user would start it, with a password file ready.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace waylandtest {

class WaylandSession {
public:
    // Starts the compositor with the outputs given ("1280x1024"); ok() says
    // whether it came up.  The password file holds password and hint.
    explicit WaylandSession(const std::string& password, const std::string& hint = "the hint",
                            const std::vector<std::string>& outputs = {});
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    bool ok() const { return !socket_.empty(); }
    // WAYLAND_DISPLAY, relative to runtimeDir().
    const std::string& socket() const { return socket_; }
    const std::string& runtimeDir() const { return runtimeDir_; }

    // ---- The compositor's events ----
    // Waits (bounded) for an event line that begins with prefix, among the
    // lines not yet taken; takes it and every line before it.
    bool WaitForEvent(const std::string& prefix, int timeoutMs = 10000);
    // Whether such a line came among those not yet taken, within ms.
    bool EventWithin(const std::string& prefix, int ms) { return WaitForEvent(prefix, ms); }
    // Every line so far.
    const std::vector<std::string>& events() const { return lines_; }
    // Asks the control socket; the answer line.
    std::string Query(const std::string& command) const;

    // ---- Brask ----
    // Starts the built brask with the arguments, in this session; its pid.
    pid_t StartBrask(const std::vector<std::string>& args = {});
    // Its stderr so far.
    std::string BraskStderr(pid_t pid) const;
    // Waits for it to end (bounded); its wait status, -1 when it still runs.
    int WaitBrask(pid_t pid, int timeoutMs);
    void KillBrask(pid_t pid);

private:
    void ReadEvents();

    std::string base_, runtimeDir_, dataHome_, socket_, control_;
    pid_t compositor_ = -1;
    int events_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    std::size_t taken_ = 0;
    std::vector<pid_t> brasks_;
    std::map<pid_t, std::string> logs_;
};

}  // namespace waylandtest
