// A login manager of the tests' own on a private bus: the parts of logind a
// session locker meets (org.freedesktop.login1: GetSession, GetSessionByPID,
// Inhibit, the session's SetLockedHint, the signals Lock and PrepareForSleep).
// It answers on a thread of its own, so a test may wait by sleeping; it
// records what it was asked, and the sleep delays it handed out are pipes
// whose far ends it keeps, so it can tell whether a delay is still held.
#pragma once

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class LogindStandIn {
public:
    // The one session it knows: id "c7" (path .../session/c7).
    static constexpr const char* kSessionId = "c7";
    static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/c7";

    explicit LogindStandIn(const std::string& busAddress);
    ~LogindStandIn();
    LogindStandIn(const LogindStandIn&) = delete;
    LogindStandIn& operator=(const LogindStandIn&) = delete;

    // Connected and owning org.freedesktop.login1.
    bool ok() const;

    // The session object emits Lock (what loginctl lock-session makes
    // logind send); path: another session's object instead.
    void EmitLock(const QString& path = kSessionPath);
    // The session object emits Unlock (loginctl unlock-session).
    void EmitUnlock();
    // The manager emits PrepareForSleep(start).
    void EmitPrepareForSleep(bool start);

    struct Record {
        std::vector<std::string> lookups;   // "GetSession c7", "GetSessionByPID 1234"
        std::vector<std::string> inhibits;  // "what|who|why|mode" for each Inhibit
        std::vector<bool> lockedHints;      // each SetLockedHint, in order
        std::vector<double> lockedHintsAt;  // when each came, in seconds on CLOCK_MONOTONIC
        int delaysHeld = 0;                 // handed-out delays whose holder has not let go
    };
    Record Snapshot() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace testsupport
