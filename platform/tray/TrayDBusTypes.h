// The D-Bus names and structures of the StatusNotifierItem protocol, and an
// icon as the protocol carries it.
#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QString>

namespace tray {

inline constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
inline constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";

struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;  // ARGB32, each pixel big-endian, rows top to bottom
};
using SniPixmaps = QList<SniPixmap>;

struct SniToolTip {
    QString iconName;
    SniPixmaps pixmaps;
    QString title;
    QString description;
};

QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& p);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& p);
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& t);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& t);

// Makes the structures known to Qt's D-Bus layer; call before exporting them.
void RegisterSniTypes();

// The icon at 16, 22, 32 and 48 pixels; none for the null icon.
SniPixmaps SniPixmapsOf(const QIcon& icon);

}  // namespace tray

Q_DECLARE_METATYPE(tray::SniPixmap)
Q_DECLARE_METATYPE(tray::SniToolTip)
