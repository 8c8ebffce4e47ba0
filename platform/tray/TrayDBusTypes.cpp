/*
 * Carries the StatusNotifierItem pictures and tooltip over D-Bus and makes such pictures from a
 * QIcon. Writer and reader of a structure go through its fields in the same order, which fixes the
 * signature on the bus, so the two must change together.
 */
#include "platform/tray/TrayDBusTypes.h"

#include <QDBusMetaType>
#include <QImage>
#include <QPixmap>
#include <QtEndian>

namespace tray {

// Gives the signature (iiay).
QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& p) {
    arg.beginStructure();
    arg << p.width << p.height << p.argb;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& p) {
    arg.beginStructure();
    arg >> p.width >> p.height >> p.argb;
    arg.endStructure();
    return arg;
}

// Gives the signature (sa(iiay)ss).
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& t) {
    arg.beginStructure();
    arg << t.iconName << t.pixmaps << t.title << t.description;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& t) {
    arg.beginStructure();
    arg >> t.iconName >> t.pixmaps >> t.title >> t.description;
    arg.endStructure();
    return arg;
}

void RegisterSniTypes() {
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
}

SniPixmaps SniPixmapsOf(const QIcon& icon) {
    SniPixmaps pixmaps;
    if (icon.isNull()) return pixmaps;
    for (int side : {16, 22, 32, 48}) {
        QImage image = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull()) continue;
        SniPixmap p;
        // QIcon may return less than the side asked for, so the size is read from the image.
        p.width = image.width();
        p.height = image.height();
        // Four bytes a pixel: 22 x 22 takes 1936.
        p.argb.resize(p.width * p.height * 4);
        auto* out = reinterpret_cast<quint32*>(p.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            // The pixel 0x80FF0000 goes out as the bytes 80 FF 00 00, whatever the machine's byte
            // order.
            for (int x = 0; x < image.width(); ++x) *out++ = qToBigEndian<quint32>(line[x]);
        }
        pixmaps.append(p);
    }
    return pixmaps;
}

}  // namespace tray
