/*
 * Turns a Qt cursor into a Wayland buffer and sets it as the pointer's image through one surface
 * used for them all. Show and Entered record what changed, the cursor or the enter serial, and
 * both lead to Apply, which makes the image only when haveImage_ is false. Buffers come from the
 * cursor theme or from drawn_, and both outlive the image that points at them.
 */
#include "platform/wayland/PointerImage.h"

#include <wayland-client.h>
#include <wayland-cursor.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>

#include <cstdlib>

#include "platform/wayland/Connection.h"
#include "platform/wayland/ShmBuffer.h"

namespace wayland {
namespace {

constexpr int kDefaultSize = 24;

int ThemeSize() {
    const char* size = std::getenv("XCURSOR_SIZE");
    const int n = size ? std::atoi(size) : 0;
    // A size of 48 is taken as it is; an unset variable, text without a leading number, 0 or 300
    // all give 24.
    return n > 0 && n <= 256 ? n : kDefaultSize;
}

// The cursor theme's names for Qt's shapes, as the X11 platform asks for them.
const char* ThemeName(Qt::CursorShape shape) {
    switch (shape) {
    case Qt::UpArrowCursor: return "up_arrow";
    case Qt::CrossCursor: return "crosshair";
    case Qt::WaitCursor: return "watch";
    case Qt::IBeamCursor: return "xterm";
    case Qt::SizeVerCursor: return "sb_v_double_arrow";
    case Qt::SizeHorCursor: return "sb_h_double_arrow";
    case Qt::SizeBDiagCursor: return "fd_double_arrow";
    case Qt::SizeFDiagCursor: return "bd_double_arrow";
    case Qt::SizeAllCursor: return "fleur";
    case Qt::SplitVCursor: return "sb_v_double_arrow";
    case Qt::SplitHCursor: return "sb_h_double_arrow";
    case Qt::PointingHandCursor: return "hand2";
    case Qt::ForbiddenCursor: return "crossed_circle";
    case Qt::WhatsThisCursor: return "question_arrow";
    case Qt::BusyCursor: return "left_ptr_watch";
    case Qt::OpenHandCursor: return "openhand";
    case Qt::ClosedHandCursor: return "grabbing";
    default: return "left_ptr";
    }
}

// For built-in shapes the shape decides. Pixmaps are compared by cache key, not by pixels, so an
// equal picture made separately counts as another cursor.
bool SameCursor(const QCursor& a, const QCursor& b) {
    if (a.shape() != b.shape()) return false;
    if (a.shape() != Qt::BitmapCursor) return true;
    return a.pixmap().cacheKey() == b.pixmap().cacheKey() && a.hotSpot() == b.hotSpot();
}

}  // namespace

PointerImage::PointerImage(Connection& connection) : connection_(connection) {}

PointerImage::~PointerImage() {
    // The surface goes first, so that no buffer is destroyed while attached to it. The theme's
    // buffers belong to the theme and go with it.
    if (surface_) wl_surface_destroy(surface_);
    drawn_.clear();
    if (theme_) wl_cursor_theme_destroy(theme_);
}

void PointerImage::Entered(wl_pointer* pointer, std::uint32_t enterSerial) {
    pointer_ = pointer;
    serial_ = enterSerial;
    entered_ = true;
    Apply();
}

void PointerImage::Show(const QCursor& cursor) {
    // haveImage_ is part of the test so that a cursor whose image could not be made earlier is
    // tried again.
    if (haveImage_ && shown_ && SameCursor(cursor, *shown_)) return;
    shown_ = cursor;
    haveImage_ = false;
    // Before the first enter there is no serial to set an image with, so the cursor is only
    // remembered until Entered applies it.
    if (entered_) Apply();
}

void PointerImage::Apply() {
    // Qt's cursors and pixmaps need the application object.
    if (!pointer_ || !connection_.compositor() || !connection_.shm() || !QGuiApplication::instance()) return;
    // On a plain re-enter the surface still holds its content, and only the call at the end is
    // repeated with the new serial.
    if (!haveImage_) {
        const QCursor arrow(Qt::ArrowCursor);
        Image image;
        // If the arrow fails too, haveImage_ stays false and the next Show or Entered starts over.
        if (!ImageOf(shown_ ? *shown_ : arrow, image) && !ImageOf(arrow, image)) return;
        image_ = image;
        haveImage_ = true;
        if (!image_.buffer) {
            wl_pointer_set_cursor(pointer_, serial_, nullptr, 0, 0);
            connection_.Flush();
            return;
        }
        if (!surface_) surface_ = wl_compositor_create_surface(connection_.compositor());
        wl_surface_attach(surface_, image_.buffer, 0, 0);
        wl_surface_damage(surface_, 0, 0, image_.width, image_.height);
        wl_surface_commit(surface_);
    }
    wl_pointer_set_cursor(pointer_, serial_, image_.buffer ? surface_ : nullptr, image_.hotspot.x(),
                          image_.hotspot.y());
    connection_.Flush();
}

bool PointerImage::ImageOf(const QCursor& cursor, Image& image) {
    switch (cursor.shape()) {
    case Qt::BlankCursor: image = Image{}; return true;
    case Qt::BitmapCursor: return FromPixmap(cursor, image);
    // Only the arrow is drawn here. For a cross the theme lacks, this returns false and Apply asks
    // again for the arrow: the theme's first, then the drawn one.
    default: return FromTheme(cursor.shape(), image) || (cursor.shape() == Qt::ArrowCursor && DrawnArrow(image));
    }
}

bool PointerImage::FromTheme(Qt::CursorShape shape, Image& image) {
    if (!themeTried_) {
        // Set before loading, so a theme that fails to load is not looked for at every cursor
        // change.
        themeTried_ = true;
        theme_ = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), ThemeSize(), connection_.shm());
    }
    if (!theme_) return false;
    wl_cursor* cursor = wl_cursor_theme_get_cursor(theme_, ThemeName(shape));
    if (!cursor && shape == Qt::ArrowCursor) cursor = wl_cursor_theme_get_cursor(theme_, "default");
    if (!cursor || cursor->image_count == 0) return false;
    // Only the first image is used, so an animated cursor stands still.
    wl_cursor_image* first = cursor->images[0];
    wl_buffer* buffer = wl_cursor_image_get_buffer(first);
    if (!buffer) return false;
    image = Image{buffer, QPoint(static_cast<int>(first->hotspot_x), static_cast<int>(first->hotspot_y)),
                  static_cast<int>(first->width), static_cast<int>(first->height)};
    return true;
}

bool PointerImage::FromPixmap(const QCursor& cursor, Image& image) {
    const QPixmap pixmap = cursor.pixmap();
    if (pixmap.isNull()) return false;
    // Entries stay until the destructor, which keeps the buffer in image_ valid. A failed Create
    // leaves an empty slot that the next call fills. Null pixmaps have returned already, so key 0
    // stays the arrow's.
    std::unique_ptr<ShmBuffer>& drawn = drawn_[pixmap.cacheKey()];
    if (!drawn) {
        drawn = ShmBuffer::Create(connection_.shm(), pixmap.size());
        if (!drawn) return false;
        drawn->image().fill(Qt::transparent);
        QPainter p(&drawn->image());
        p.drawPixmap(0, 0, pixmap);
    }
    image = Image{drawn->buffer(), cursor.hotSpot(), pixmap.width(), pixmap.height()};
    return true;
}

// A black arrow with a white edge, its tip the hotspot.
bool PointerImage::DrawnArrow(Image& image) {
    std::unique_ptr<ShmBuffer>& drawn = drawn_[0];
    if (!drawn) {
        // The polygon's points reach x 11 and y 18, which needs 12 by 19 pixels counting from 0.
        drawn = ShmBuffer::Create(connection_.shm(), QSize(12, 19));
        if (!drawn) return false;
        drawn->image().fill(Qt::transparent);
        QPainter p(&drawn->image());
        p.setPen(Qt::white);
        p.setBrush(Qt::black);
        p.drawPolygon(QPolygon({{0, 0}, {0, 16}, {4, 12}, {7, 18}, {9, 17}, {6, 11}, {11, 11}}));
    }
    image = Image{drawn->buffer(), QPoint(0, 0), 12, 19};
    return true;
}

}  // namespace wayland
