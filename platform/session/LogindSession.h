// The login manager's view of our session (logind, org.freedesktop.login1 on
// the system bus): it tells when the session is to be locked and when the
// machine is about to sleep; we hold off sleep while asked to, and tell it
// whether the session is locked.  Every call is asynchronous, so nothing here
// waits on the bus.  With no system bus, or no login manager on it, nothing
// happens and nothing is said.  Nothing here knows the program that uses it.
#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <optional>

namespace session {

class LogindSession : public QObject {
    Q_OBJECT
public:
    // who and why name the sleep delay for those who list inhibitors.
    LogindSession(QString who, QString why, QObject* parent = nullptr);

    // Connects to the system bus and looks for our session: $XDG_SESSION_ID,
    // else the session of this process.  Returns at once.
    void Start();

    // Keeps the machine from sleeping until ReleaseSleepDelay (a "delay"
    // inhibitor for "sleep"; the login manager waits a few seconds at most).
    void HoldSleepDelay();
    void ReleaseSleepDelay();
    bool HoldingSleepDelay() const { return delay_.isValid(); }

    // The session's LockedHint; sent once the session is known.
    void SetLockedHint(bool locked);

    // The session's object path, empty until it is known.
    const QString& sessionPath() const { return sessionPath_; }

signals:
    // The login manager asked the session to lock (loginctl lock-session).
    void LockRequested();
    // The machine is about to sleep.
    void SleepComing();
    // The machine woke up.
    void Woke();
    // Our session was found on the bus.
    void SessionFound();

private slots:
    void OnLock();
    void OnPrepareForSleep(bool start);

private:
    void FindSessionByPid();
    void UseSession(const QString& path);
    void AskForDelay();
    void SendLockedHint();

    QString who_, why_;
    bool started_ = false;
    bool connected_ = false;
    QString sessionPath_;
    bool wantDelay_ = false;
    bool delayAsked_ = false;
    QDBusUnixFileDescriptor delay_;
    std::optional<bool> lockedHint_;
};

}  // namespace session
