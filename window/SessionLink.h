// What the desktop session asks of the running Brask: a lock requested by
// `brask --lock` (the local socket), the window asked for by a second start
// (the same socket), by the login manager (loginctl
// lock-session), and before the machine sleeps; and what Brask tells it: the
// session's locked hint, and a sleep delay held while the desktop is free,
// so the machine never sleeps unlocked.
#pragma once

#include <QObject>

#include <string>
#include <vector>

#include "platform/session/LockFlagWatch.h"
#include "platform/session/LockRequestServer.h"
#include "platform/session/LogindSession.h"
#include "platform/win32/SystemCalls.h"

class frmBrask;

class SessionLink {
public:
    // system: the services the window would use; install System() instead,
    // before the window loads, so that every lock and unlock is seen.
    SessionLink(win32::SystemCalls& system, const std::string& displayName);
    win32::SystemCalls& System() { return watch_; }

    // Once the window has loaded: takes requests and joins the login manager.
    void Start(frmBrask& window);
    // Before the window goes: no more requests are taken.
    void Stop();

private:
    bool Lock();
    void OnLockRequest(int asker);
    void OnShowRequest();
    void OnLocked();
    void OnUnlocked();

    frmBrask* window_ = nullptr;
    std::vector<int> waiting_;  // asked for a lock that does not hold yet
    QObject context_;
    session::LockFlagWatch watch_;
    session::LockRequestServer server_;
    session::LogindSession logind_;
};
