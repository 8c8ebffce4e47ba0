/*
 * Plays the watcher and host of the StatusNotifierItem protocol over a bus connection of its own.
 * After Start, handleMessage collects the items that register and answers property reads from
 * items and host_. In the other direction CallItem sends a call to an item and waits for its
 * reply, and the property getters build on it. Incoming calls are handled on the thread the object
 * lives on, so that thread's event loop has to run for them to be answered.
 */
#include "support/NotifierWatcher.h"

#include <QDBusPendingCall>
#include <QDBusVariant>

#include "support/Wait.h"

namespace testsupport {
namespace {

constexpr int kWaitMs = 10000;
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");

// Both branches open a new connection under the given name, so the watcher is a bus client apart
// from the process's default session connection.
QDBusConnection Connect(const std::string& address, const QString& name) {
    return address.empty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                           : QDBusConnection::connectToBus(QString::fromStdString(address), name);
}

int watchers = 0;

}  // namespace

// Each element is a structure of width, height and pixel bytes, and must be read in that order
// with every begin matched by its end. An empty array gives an empty vector.
std::vector<NotifierPixmap> ReadPixmaps(const QDBusArgument& arg) {
    std::vector<NotifierPixmap> out;
    arg.beginArray();
    while (!arg.atEnd()) {
        NotifierPixmap p;
        arg.beginStructure();
        arg >> p.width >> p.height >> p.argb;
        arg.endStructure();
        out.push_back(p);
    }
    arg.endArray();
    return out;
}

// name_ is declared before bus_ and so is set first; Connect depends on that.
NotifierWatcher::NotifierWatcher(const std::string& busAddress)
    : name_(QStringLiteral("test-watcher-%1").arg(++watchers)), bus_(Connect(busAddress, name_)) {}

NotifierWatcher::~NotifierWatcher() {
    Stop();
    QDBusConnection::disconnectFromBus(name_);
}

bool NotifierWatcher::Start() {
    // The object goes up before the name, so a client that sees the name can call at once. If the
    // path can't be registered, the name isn't requested.
    return bus_.registerVirtualObject(kWatcherPath, this) && bus_.registerService(kWatcher);
}

void NotifierWatcher::Stop() {
    bus_.unregisterService(kWatcher);
    bus_.unregisterObject(kWatcherPath);
}

void NotifierWatcher::SetHost(bool registered) {
    // Set before the signal goes out, so a client that reads the property on hearing the signal
    // gets the new value.
    host_ = registered;
    bus_.send(QDBusMessage::createSignal(kWatcherPath, kWatcher,
                                         registered ? QStringLiteral("StatusNotifierHostRegistered")
                                                    : QStringLiteral("StatusNotifierHostUnregistered")));
}

bool NotifierWatcher::handleMessage(const QDBusMessage& m, const QDBusConnection& c) {
    if (m.interface() == kWatcher && m.member() == QLatin1String("RegisterStatusNotifierItem")) {
        // Kept as sent, repeats included; a call without an argument adds an empty string.
        items << m.arguments().value(0).toString();
        c.send(m.createReply());
        return true;
    }
    if (m.interface() == QLatin1String("org.freedesktop.DBus.Properties") && m.member() == QLatin1String("Get")) {
        // Get carries the interface first and the property second; the interface isn't looked at.
        const QString property = m.arguments().value(1).toString();
        QVariant value;
        if (property == QLatin1String("IsStatusNotifierHostRegistered"))
            value = host_;
        else if (property == QLatin1String("RegisteredStatusNotifierItems"))
            value = items;
        else if (property == QLatin1String("ProtocolVersion"))
            value = 0;
        else
            return false;
        // Properties.Get has to return a variant, hence the QDBusVariant wrapper; without it the
        // bare bool or list would go out with the wrong signature.
        c.send(m.createReply(QVariant::fromValue(QDBusVariant(value))));
        return true;
    }
    return false;
}

QDBusMessage NotifierWatcher::CallItem(const QString& service, const QString& interface, const QString& member,
                                       const QVariantList& args) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"), interface, member);
    call.setArguments(args);
    QDBusPendingCall pending = bus_.asyncCall(call, kWaitMs);
    (void)WaitUntil([&] { return pending.isFinished(); }, kWaitMs);
    // An item that doesn't answer in time leaves an error message or, if the call is still
    // unfinished, an invalid one. Callers must check the type before using the arguments.
    return pending.reply();
}

QDBusMessage NotifierWatcher::CallItem(const QString& service, const QString& member, const QVariantList& args) {
    return CallItem(service, kItemInterface, member, args);
}

QVariant NotifierWatcher::PlainProperty(const QString& service, const char* name) {
    const QDBusMessage reply = CallItem(service, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {kItemInterface, QString::fromLatin1(name)});
    // Errors and empty replies become an invalid QVariant, so a property the item lacks doesn't
    // stop the test.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return QVariant();
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QDBusArgument NotifierWatcher::Property(const QString& service, const char* name) {
    // Meant for arrays and structures, which Qt leaves undecoded inside the variant. A plain
    // string or number yields an empty argument here; read those with PlainProperty.
    return PlainProperty(service, name).value<QDBusArgument>();
}

}  // namespace testsupport
