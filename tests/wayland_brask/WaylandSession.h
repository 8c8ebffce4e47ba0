// A Wayland session of the test's own: the test compositor
// (testsupport::TestCompositor), and Brask started in it as a user would
// start it, with a password file ready.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "support/TestCompositor.h"

namespace waylandtest {

// The password a session's file holds, and how long a start may take.
constexpr const char* kPassword = "pw";
constexpr int kStartMs = 20000;

// "pid=N " as the compositor's event lines carry it (a space or the line's
// time follows), so that pid 12 is not taken for 123.
inline std::string Pid(pid_t pid) { return "pid=" + std::to_string(pid) + " "; }

class WaylandSession {
public:
    // Starts the compositor with the outputs given ("1280x1024"); ok() says
    // whether it came up.  The password file holds password and a hint; an
    // empty password: no file (a first start).
    // outputs: "WIDTHxHEIGHT" each; compositorOptions: the compositor's
    // ("--no-keyboard").
    explicit WaylandSession(const std::string& password, const std::vector<std::string>& outputs = {"1280x1024"},
                            const std::vector<std::string>& compositorOptions = {});
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    bool ok() const { return compositor_.ok(); }
    // The compositor's socket, as a path.
    std::string socket() const { return compositor_.socketPath(); }

    // ---- The compositor ----
    // Waits (bounded) for an event line that begins with prefix.
    bool WaitForEvent(const std::string& prefix, int timeoutMs = 10000) const {
        return compositor_.WaitForEvent(prefix, 0, timeoutMs);
    }
    // The same for one more such line than there were `already`.
    bool WaitForAnother(const std::string& prefix, int already, int timeoutMs = 10000) const {
        return compositor_.WaitForEvent(prefix, already, timeoutMs);
    }
    int CountEvents(const std::string& prefix) const { return compositor_.CountEvents(prefix); }
    std::string Query(const std::string& command) const { return compositor_.Query(command); }
    // Runs a client in the session (wtype) to its end; its exit status.
    int Run(const std::vector<std::string>& argv) const { return compositor_.Run(argv); }
    // A field of the `state` answer: keyboard, keyboard-pid, ...
    std::string State(const std::string& key) const { return compositor_.State(key); }
    // What each output shows: desktop, blank or lock-surface.
    std::vector<std::string> OutputsShow() const { return compositor_.OutputsShow(); }

    // The mapped surfaces, from the `windows` answer: "toplevel", "popup"
    // or "layer" each, with its client's pid and its rectangle in the layout.
    struct Surface {
        std::string role;
        pid_t pid = 0;
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::vector<Surface> Windows() const;
    // Those of one role and client.
    std::vector<Surface> Windows(const std::string& role, pid_t pid) const;

    // ---- Brask ----
    // The session bus Brasks started from now on use (an address); none by
    // default.
    void SetSessionBus(const std::string& address) { sessionBus_ = address; }
    // Starts the built brask with the arguments, in this session (or on
    // another compositor's socket, a path); its pid.
    pid_t StartBrask(const std::vector<std::string>& args = {}, const std::string& otherCompositor = "");
    // Starts another program (argv[0] a path) as Brask is started.
    pid_t StartProgram(const std::vector<std::string>& argv, const std::string& otherCompositor = "");
    // The same with more of the environment, and a descriptor it inherits.
    pid_t StartBrask(const std::vector<std::string>& args, const std::vector<std::string>& env, int inheritFd);
    pid_t StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, int inheritFd);
    // The system bus the Brask processes started from now on use (a
    // private one, with a login manager of the test's own), and the
    // session id they are given.
    void UseSystemBus(const std::string& address, const std::string& sessionId);
    // When the compositor wrote the nth event line that begins with prefix
    // (its at=, seconds on CLOCK_MONOTONIC); -1 when there is none.
    double EventTime(const std::string& prefix, int nth = 0) const;
    // The runtime folder of the session, for another compositor's socket.
    const std::string& runtimeDir() const { return compositor_.runtimeDir(); }
    // Whether the password file is there.
    bool PasswordFileThere() const;
    // Its path.
    std::string PasswordFile() const { return dataHome_ + "/brask/drive_c/Windows/System/WinBrask.ini"; }
    // Its stderr so far.
    std::string BraskStderr(pid_t pid) const;
    // Waits for it to end (bounded); its wait status, -1 when it still runs.
    int WaitBrask(pid_t pid, int timeoutMs);
    // Kills it: the program, the process that watches over its lock, and
    // whatever that one started.
    void KillBrask(pid_t pid);
    // Sends the program alone a signal (waiting for its end unless SIGSTOP).
    void EndProgram(pid_t pid, int signal);
    // Waits (bounded) until nothing of it runs any more: no program, no
    // watcher.
    bool GroupGone(pid_t pid, int timeoutMs);
    // The processes of its group that run (zombies left out).
    static std::vector<pid_t> GroupMembers(pid_t pid);

private:
    pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, int inheritFd);

    testsupport::TestCompositor compositor_;
    std::string base_, dataHome_;
    std::vector<std::string> busEnv_ = {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent"};
    std::string sessionBus_;
    std::vector<pid_t> brasks_;
    std::map<pid_t, std::string> logs_;
};

}  // namespace waylandtest
