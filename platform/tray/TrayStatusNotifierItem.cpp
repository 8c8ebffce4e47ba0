#include "platform/tray/TrayStatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <unistd.h>

namespace tray {
namespace {

const QString kObjectPath = QStringLiteral("/StatusNotifierItem");

}  // namespace

StatusNotifierItem::StatusNotifierItem(int serial) {
    connectionName_ = QStringLiteral("tray-item-%1-%2").arg(getpid()).arg(serial);
    service_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(getpid()).arg(serial);
    id_ = QStringLiteral("%1-%2").arg(QCoreApplication::applicationName()).arg(serial);
    QDBusConnection c = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
    ok_ = c.isConnected() && c.registerService(service_) &&
          c.registerObject(kObjectPath, this,
                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportScriptableSignals |
                               QDBusConnection::ExportAllProperties);
    if (ok_) Register();
}

StatusNotifierItem::~StatusNotifierItem() { Close(); }

void StatusNotifierItem::Close() {
    if (closed_) return;
    closed_ = true;
    QDBusConnection c(connectionName_);
    c.unregisterObject(kObjectPath);
    c.unregisterService(service_);
    QDBusConnection::disconnectFromBus(connectionName_);
}

void StatusNotifierItem::Register() {
    if (closed_) return;
    QDBusMessage msg = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath), QString::fromLatin1(kWatcherInterface),
        QStringLiteral("RegisterStatusNotifierItem"));
    msg << service_;
    QDBusConnection(connectionName_).asyncCall(msg, 5000);
}

void StatusNotifierItem::SetImage(const QIcon& icon) {
    pixmaps_ = SniPixmapsOf(icon);
    emit NewIcon();
}

void StatusNotifierItem::SetTip(const QString& tip) {
    tip_ = tip;
    emit NewToolTip();
    emit NewTitle();
}

QString StatusNotifierItem::Title() const { return tip_.isEmpty() ? QGuiApplication::applicationDisplayName() : tip_; }

}  // namespace tray
