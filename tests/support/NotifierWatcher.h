// A StatusNotifierWatcher of the test's own on a session bus, with one host
// that is registered or not: it stands in for a D-Bus panel's watcher and
// host, and calls an item as a host does.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QByteArray>

#include <string>
#include <vector>

namespace testsupport {

// One image of an item's icon: ARGB32, each pixel big-endian.
struct NotifierPixmap {
    int width = 0, height = 0;
    QByteArray argb;
};
std::vector<NotifierPixmap> ReadPixmaps(const QDBusArgument& arg);

class NotifierWatcher : public QDBusVirtualObject {
public:
    // On the bus at the address; empty: the session bus of this process.
    explicit NotifierWatcher(const std::string& busAddress = "");
    ~NotifierWatcher() override;

    // Takes the watcher's name and object; Stop gives them up.
    bool Start();
    void Stop();
    // The host registers or leaves (the watcher says so).
    void SetHost(bool registered);

    QDBusConnection& Bus() { return bus_; }
    // The items registered so far, by their bus names.
    QStringList items;

    // Calls the item's object (the host's calls: Activate, ContextMenu, ...)
    // and waits for the answer.
    QDBusMessage CallItem(const QString& service, const QString& interface, const QString& member,
                          const QVariantList& args);
    QDBusMessage CallItem(const QString& service, const QString& member, const QVariantList& args);
    // A property of the item, as its structure (null when it has none).
    QDBusArgument Property(const QString& service, const char* name);
    QVariant PlainProperty(const QString& service, const char* name);

    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override;

private:
    QString name_;
    QDBusConnection bus_;
    bool host_ = true;
};

}  // namespace testsupport
