// Pictures: icons and cursors loaded from resources, and their handles.
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

#include <map>

#include "platform/forms/FormsPrivate.h"

namespace forms {

namespace {

std::map<std::uint32_t, std::shared_ptr<Picture::Impl>>& Pictures() {
    static std::map<std::uint32_t, std::shared_ptr<Picture::Impl>> pictures;
    return pictures;
}

// An image read by the format its name ends in: a reader left to find the
// format itself loads every image plugin there is (GIF, ICO, JPEG and the
// libraries they need) to ask each whether it knows the name, before it
// ever reads a pixel; the formats here are built into Qt.  One that does
// not read so is read as before, every plugin asked.
QImage ReadImage(const QString& path) {
    QImageReader byName(path, QFileInfo(path).suffix().toLatin1().toLower());
    byName.setAutoDetectImageFormat(false);
    QImage image = byName.read();
    return image.isNull() ? QImage(path) : image;
}

// Numbers start at 1, which leaves 0 to mean a picture without content. The map shares ownership
// and nothing erases from it, so a handle still finds its picture after the last Picture holding
// it is gone.
Picture Register(std::shared_ptr<Picture::Impl> impl) {
    static std::uint32_t next = 1;
    impl->handle = next++;
    // Must come before the move below, which leaves impl empty.
    Pictures()[impl->handle] = impl;
    Picture p;
    p.impl = std::move(impl);
    return p;
}

}  // namespace

Picture Picture::FromIconResource(const std::string& resourcePath) {
    const QString path = Q(resourcePath);
    if (!QFile::exists(path)) return Picture();
    auto impl = std::make_shared<Impl>();
    impl->icon = QIcon(path);
    if (impl->icon.isNull() || impl->icon.availableSizes().isEmpty()) {
        const QPixmap pm = QPixmap::fromImage(ReadImage(path));
        if (pm.isNull()) return Picture();
        impl->icon = QIcon(pm);
    }
    return Register(std::move(impl));
}

Picture Picture::FromIconResources(const std::vector<std::string>& resourcePaths) {
    auto impl = std::make_shared<Impl>();
    for (const std::string& path : resourcePaths) {
        const QPixmap pm = QPixmap::fromImage(ReadImage(Q(path)));
        if (!pm.isNull()) impl->icon.addPixmap(pm);
    }
    if (impl->icon.isNull()) return Picture();
    return Register(std::move(impl));
}

Picture Picture::FromCursorResource(const std::string& resourcePath, int hotX, int hotY) {
    QImage image = ReadImage(Q(resourcePath));
    if (image.isNull()) return Picture();
    // A monochrome pair "x.xbm" + "x_mask.xbm" gives the shape and its mask;
    // any other image carries its mask in its transparent pixels.
    QString path = Q(resourcePath);
    QPixmap pixmap;
    if (path.endsWith(QLatin1String(".xbm"), Qt::CaseInsensitive)) {
        QString maskPath = path.left(path.size() - 4) + QLatin1String("_mask.xbm");
        QImage mask = ReadImage(maskPath);
        QImage argb(image.size(), QImage::Format_ARGB32);
        const QImage shape = image.convertToFormat(QImage::Format_Mono);
        const QImage m = mask.isNull() ? QImage() : mask.convertToFormat(QImage::Format_Mono);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const bool black = qGray(shape.pixel(x, y)) < 128;
                const bool opaque = m.isNull() ? black : qGray(m.pixel(x, y)) < 128;
                argb.setPixel(x, y, opaque ? (black ? 0xFF000000u : 0xFFFFFFFFu) : 0u);
            }
        pixmap = QPixmap::fromImage(argb);
    } else {
        pixmap = QPixmap::fromImage(image.convertToFormat(QImage::Format_ARGB32));
    }
    auto impl = std::make_shared<Impl>();
    impl->cursor = QCursor(pixmap, hotX, hotY);
    impl->icon = QIcon(pixmap);
    impl->isCursor = true;
    return Register(std::move(impl));
}

std::uint32_t Picture::Handle() const { return impl ? impl->handle : 0; }

QIcon Picture::ToIcon() const { return impl ? impl->icon : QIcon(); }

QCursor Picture::ToCursor() const { return impl && impl->isCursor ? impl->cursor : QCursor(); }

// Returns a Picture sharing the registered content, so its Handle() is the same number. Unknown
// handles, 0 among them, give an empty Picture, and find() adds no entry for them.
Picture PictureFromHandle(std::uint32_t handle) {
    auto it = Pictures().find(handle);
    if (it == Pictures().end()) return Picture();
    Picture p;
    p.impl = it->second;
    return p;
}

}  // namespace forms
