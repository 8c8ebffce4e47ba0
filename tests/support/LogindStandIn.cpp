/*
 * Answers a handful of org.freedesktop.login1 calls on a private bus and sends that service's
 * signals when a test asks. The constructor connects, registers one handler for the whole object
 * tree, hands it to a thread and claims the service name last. On that thread handleMessage notes
 * each request it knows in the record, under the mutex. Snapshot takes the same mutex from the
 * test's side, copies the record and counts the delay pipes still open. Signals leave from the
 * calling thread over the same named connection.
 */
#include "support/LogindStandIn.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

namespace testsupport {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");

}  // namespace

// Both the D-Bus handler and the shared state. While the thread runs, handleMessage may change
// record and farEnds at the same time as Snapshot reads them, so both hold the mutex for their
// whole body.
struct LogindStandIn::Impl : public QDBusVirtualObject {
    QString connectionName;
    QThread thread;
    bool ok = false;
    mutable std::mutex mutex;
    Record record;
    std::vector<int> farEnds;  // read ends of the pipes whose write ends went out as delays

    // Looks up the open connection by its name; this makes another handle to it, not a second
    // connection.
    QDBusConnection Bus() const { return QDBusConnection(connectionName); }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        std::lock_guard<std::mutex> guard(mutex);
        if (message.interface() == kManager && member == QStringLiteral("GetSession") && args.size() == 1) {
            const QString id = args[0].toString();
            record.lookups.push_back("GetSession " + id.toStdString());
            // Any id but "c7" gets logind's NoSuchSession error, so a test can also see how a
            // client takes an unknown session.
            if (id == QLatin1String(kSessionId))
                connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(kSessionPath))));
            else
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"),
                                                         QStringLiteral("No session '%1' known").arg(id)));
            return true;
        }
        // Every process id leads to the one session; the number is recorded but not checked.
        if (message.interface() == kManager && member == QStringLiteral("GetSessionByPID") && args.size() == 1) {
            record.lookups.push_back("GetSessionByPID " + std::to_string(args[0].toUInt()));
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(kSessionPath))));
            return true;
        }
        if (message.interface() == kManager && member == QStringLiteral("Inhibit") && args.size() == 4) {
            record.inhibits.push_back(
                (args[0].toString() + "|" + args[1].toString() + "|" + args[2].toString() + "|" + args[3].toString())
                    .toStdString());
            // fds[0] stays here, fds[1] goes to the caller as its delay. O_CLOEXEC keeps child
            // processes from inheriting a write end, which would make a released delay look held.
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0) return false;
            farEnds.push_back(fds[0]);
            QDBusUnixFileDescriptor handed;
            // The descriptor object takes over fds[1] without duplicating it, so this side's write
            // end closes along with the object and the reply. Were it left open here, the delay
            // would never read as released.
            handed.giveFileDescriptor(fds[1]);
            connection.send(message.createReply(QVariant::fromValue(handed)));
            return true;
        }
        if (message.interface() == kSession && member == QStringLiteral("SetLockedHint") && args.size() == 1 &&
            message.path() == QLatin1String(kSessionPath)) {
            record.lockedHints.push_back(args[0].toBool());
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // Kept in step with lockedHints: the same index is the same call. 12 s and 500000000
            // ns become 12.5.
            record.lockedHintsAt.push_back(static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9);
            connection.send(message.createReply());
            return true;
        }
        return false;
    }
};

LogindStandIn::LogindStandIn(const std::string& busAddress) : d(std::make_unique<Impl>()) {
    static int serial = 0;
    // Qt keeps connections by name for the whole process, so each instance needs a name of its
    // own.
    d->connectionName = QStringLiteral("logind-stand-in-%1").arg(++serial);
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(busAddress), d->connectionName);
    if (!bus.isConnected()) return;
    // SubPath also brings in calls to paths below the manager's, such as /session/c7; without it
    // SetLockedHint would not reach handleMessage.
    if (!bus.registerVirtualObject(kManagerPath, d.get(), QDBusConnection::SubPath)) return;
    d->thread.start();
    // Qt delivers a virtual object's calls on the thread the object lives on, so after this move a
    // sleeping test thread no longer holds up the answers.
    d->moveToThread(&d->thread);
    // The name comes last, so a client that finds the service also finds its object. Being queued
    // behind another owner counts as failure, and ok() stays false.
    d->ok = bus.interface()->registerService(kService).value() == QDBusConnectionInterface::ServiceRegistered;
}

LogindStandIn::~LogindStandIn() {
    {
        // The inner block drops this handle before disconnectFromBus, so it can't keep the
        // connection alive beyond that call.
        QDBusConnection bus = d->Bus();
        bus.unregisterObject(kManagerPath, QDBusConnection::UnregisterTree);
    }
    QDBusConnection::disconnectFromBus(d->connectionName);
    d->thread.quit();
    // After the wait no handler can be running, so farEnds needs no lock below, and the QThread
    // member isn't destroyed while active. Both calls do no harm if the constructor returned
    // before starting the thread.
    d->thread.wait();
    for (int fd : d->farEnds) close(fd);
}

bool LogindStandIn::ok() const { return d->ok; }

void LogindStandIn::EmitLock(const QString& path) {
    d->Bus().send(QDBusMessage::createSignal(path, kSession, QStringLiteral("Lock")));
}

void LogindStandIn::EmitUnlock() {
    d->Bus().send(QDBusMessage::createSignal(kSessionPath, kSession, QStringLiteral("Unlock")));
}

void LogindStandIn::EmitPrepareForSleep(bool start) {
    QDBusMessage signal = QDBusMessage::createSignal(kManagerPath, kManager, QStringLiteral("PrepareForSleep"));
    signal << start;
    d->Bus().send(signal);
}

LogindStandIn::Record LogindStandIn::Snapshot() const {
    std::lock_guard<std::mutex> guard(d->mutex);
    Record r = d->record;
    r.delaysHeld = 0;
    // A pipe whose every write end is closed reads as hung up.
    for (int fd : d->farEnds) {
        // With a zero timeout poll returns 0 for a quiet pipe that still has a writer, and 1 once
        // it has hung up. Two delays handed out and one closed give delaysHeld 1.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) == 0) ++r.delaysHeld;
    }
    return r;
}

}  // namespace testsupport
