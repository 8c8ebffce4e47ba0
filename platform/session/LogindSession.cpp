/*
 * Follows one logind session over the system bus and keeps what the caller wants until it can be
 * sent. Start subscribes to the sleep signal and looks up the session; UseSession then records the
 * path, subscribes to Lock and sends on any hint or delay asked for earlier. HoldSleepDelay and
 * SetLockedHint may therefore be called before the session is known. The sleep delay lasts as long
 * as delay_ keeps its file descriptor open.
 */
#include "platform/session/LogindSession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>

#include <cstdlib>

namespace session {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");

QDBusConnection Bus() { return QDBusConnection::systemBus(); }

}  // namespace

LogindSession::LogindSession(QString who, QString why, QObject* parent)
    : QObject(parent), who_(std::move(who)), why_(std::move(why)) {}

void LogindSession::Start() {
    if (started_) return;
    started_ = true;
    QDBusConnection bus = Bus();
    if (!bus.isConnected()) return;
    connected_ = true;
    // Subscribed before the session lookup, so sleep and wake are reported even if no session is
    // found.
    bus.connect(kService, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this,
                SLOT(OnPrepareForSleep(bool)));

    const char* id = std::getenv("XDG_SESSION_ID");
    if (!id || !*id) {
        FindSessionByPid();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("GetSession"));
    call << QString::fromUtf8(id);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        // ServiceUnknown means there is no login manager to ask, so a second lookup would fail in
        // the same way.
        if (reply.isValid())
            UseSession(reply.value().path());
        else if (reply.error().type() != QDBusError::ServiceUnknown)
            FindSessionByPid();  // a stale session id: ask by process
    });
}

void LogindSession::FindSessionByPid() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("GetSessionByPID"));
    call << static_cast<uint>(::getpid());
    auto* watcher = new QDBusPendingCallWatcher(Bus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isValid()) UseSession(reply.value().path());
    });
}

void LogindSession::UseSession(const QString& path) {
    // Only the first path found counts; a second would subscribe to Lock again and repeat
    // SessionFound.
    if (path.isEmpty() || !sessionPath_.isEmpty()) return;
    // Set before the calls below, because SendLockedHint and AskForDelay do nothing while the path
    // is empty.
    sessionPath_ = path;
    Bus().connect(kService, sessionPath_, kSession, QStringLiteral("Lock"), this, SLOT(OnLock()));
    if (lockedHint_) SendLockedHint();
    // The manager is there: a delay asked for before now can be had.
    if (wantDelay_) AskForDelay();
    emit SessionFound();
}

void LogindSession::OnLock() { emit LockRequested(); }

void LogindSession::OnPrepareForSleep(bool start) {
    if (start)
        emit SleepComing();
    else
        emit Woke();
}

void LogindSession::HoldSleepDelay() {
    wantDelay_ = true;
    AskForDelay();
}

void LogindSession::AskForDelay() {
    // delayAsked_ covers the time between the call and its answer, so repeated holds do not take a
    // second inhibitor. If the delay is released and wanted again in that time, the answer on its
    // way is kept.
    if (!connected_ || sessionPath_.isEmpty() || delay_.isValid() || delayAsked_) return;
    delayAsked_ = true;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << who_ << why_ << QStringLiteral("delay");
    auto* watcher = new QDBusPendingCallWatcher(Bus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // Cleared on failure too, so that a later HoldSleepDelay can ask again.
        delayAsked_ = false;
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        // Let go at once of a delay that is no longer wanted (the lock came
        // while the answer was on its way).
        if (!reply.isValid() || !wantDelay_) return;
        delay_ = reply.value();
    });
}

void LogindSession::ReleaseSleepDelay() {
    wantDelay_ = false;
    // Assigning an empty descriptor drops ours; once it is closed, logind no longer waits for us.
    delay_ = QDBusUnixFileDescriptor();
}

void LogindSession::SetLockedHint(bool locked) {
    lockedHint_ = locked;
    SendLockedHint();
}

void LogindSession::SendLockedHint() {
    // An empty lockedHint_ means no state was ever given, and then nothing is sent. The call's
    // answer is not looked at.
    if (!connected_ || sessionPath_.isEmpty() || !lockedHint_) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, sessionPath_, kSession, QStringLiteral("SetLockedHint"));
    call << *lockedHint_;
    Bus().asyncCall(call);
}

}  // namespace session
