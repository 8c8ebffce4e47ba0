#include "platform/tray/TrayNotifierHostWatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include "platform/runtime/SessionBusAddress.h"
#include "platform/tray/TrayDBusTypes.h"

namespace tray {

NotifierHostWatch::NotifierHostWatch() {
    // Never a bus of our own: without a session bus there is no watcher.
    if (!rt::SessionBusKnown()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    const QString service = QString::fromLatin1(kWatcherService);
    auto* watcher = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                watcherPresent_ = !newOwner.isEmpty();
                hostRegistered_ = watcherPresent_;  // until the watcher says otherwise
                if (!watcherPresent_) {
                    emit WatcherGone();
                    return;
                }
                AskWhetherHostRegistered();
                emit WatcherStarted();
            });
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        bus.connect(service, QString::fromLatin1(kWatcherPath), QString::fromLatin1(kWatcherInterface),
                    QString::fromLatin1(signal), this, SLOT(OnHostsChanged()));
    QDBusConnectionInterface* daemon = bus.interface();
    watcherPresent_ = daemon && daemon->isServiceRegistered(service).value();
    hostRegistered_ = watcherPresent_;
    if (watcherPresent_) AskWhetherHostRegistered();
}

void NotifierHostWatch::AskWhetherHostRegistered() {
    QDBusMessage get =
        QDBusMessage::createMethodCall(QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(kWatcherInterface) << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get, 5000), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QDBusVariant> reply = *w;
        w->deleteLater();
        const bool registered = !reply.isError() && reply.value().variant().toBool();
        if (registered == hostRegistered_) return;
        hostRegistered_ = registered;
        emit HostsChanged();
    });
}

}  // namespace tray
