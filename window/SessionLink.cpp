#include "window/SessionLink.h"

#include <cstdio>

#include "platform/session/Popups.h"
#include "platform/session/SocketPath.h"
#include "system/GlobalSystem.h"
#include "window/LockProtocol.h"
#include "window/frmBrask.h"

using namespace lockprotocol;

SessionLink::SessionLink(win32::SystemCalls& system, const std::string& displayName)
    : watch_(system),
      server_(session::LocalSocketPath(kProgram, displayName), kRequest, kShowRequest),
      logind_(QStringLiteral("Brask"), QStringLiteral("Brask locks the desktop before the machine sleeps")) {}

void SessionLink::Start(frmBrask& window) {
    window_ = &window;
    QObject::connect(&server_, &session::LockRequestServer::LockRequested, &context_,
                     [this](int asker) { OnLockRequest(asker); });
    QObject::connect(&server_, &session::LockRequestServer::ShowRequested, &context_, [this] { OnShowRequest(); });
    QObject::connect(&logind_, &session::LogindSession::LockRequested, &context_, [this] { Lock(); });
    QObject::connect(&logind_, &session::LogindSession::SleepComing, &context_, [this] { Lock(); });
    QObject::connect(&watch_, &session::LockFlagWatch::Locked, &context_, [this] { OnLocked(); });
    QObject::connect(&watch_, &session::LockFlagWatch::Unlocked, &context_, [this] { OnUnlocked(); });

    if (!server_.Listen())
        std::fprintf(stderr, "brask: brask --lock cannot reach this Brask: %s\n", server_.error().c_str());
    // The state the start left, then every change as it comes.
    if (watch_.IsLocked())
        OnLocked();
    else
        OnUnlocked();
    logind_.Start();
}

void SessionLink::Stop() {
    QObject::disconnect(&server_, nullptr, &context_, nullptr);
    QObject::disconnect(&logind_, nullptr, &context_, nullptr);
    QObject::disconnect(&watch_, nullptr, &context_, nullptr);
    window_ = nullptr;
}

bool SessionLink::Lock() {
    if (!window_) return false;
    // A tray menu left open would offer Exit to whoever finds the lock.
    session::ClosePopups();
    return window_->LockOnRequest();
}

void SessionLink::OnLockRequest(int asker) {
    if (!Lock()) {
        server_.Finish(asker, kNoPassword);
        return;
    }
    if (watch_.IsLocked())
        server_.Reply(asker, kLocked);
    else if (watch_.FlagSet())
        waiting_.push_back(asker);  // asked for, not held yet: told once it holds
    else
        server_.Finish(asker, kNotLocked);
}

// A second start: the window comes forward while the desktop is free.  A
// locked desktop shows the lock window on top with the keys already, and is
// left just as it is.
void SessionLink::OnShowRequest() {
    if (!window_ || watch_.FlagSet()) return;
    // A tray menu left open would stay over the window.
    session::ClosePopups();
    window_->ShowOnRequest();
}

// Only now is the desktop held: the status, the session's hint, sleep, and
// whoever asked for the lock hear it.
void SessionLink::OnLocked() {
    GlobalSystem::DesktopHeldNow();
    logind_.SetLockedHint(true);
    logind_.ReleaseSleepDelay();
    for (int asker : waiting_) server_.Reply(asker, kLocked);
    waiting_.clear();
}

void SessionLink::OnUnlocked() {
    logind_.SetLockedHint(false);
    // Before a first password there is nothing to lock with before sleep.
    if (GlobalSystem::FirstRun == GlobalSystem::False) logind_.HoldSleepDelay();
    waiting_.clear();
    server_.FinishAll(kUnlocked);
}
