#include "platform/wayland/PointerImage.h"

#include <wayland-client.h>
#include <wayland-cursor.h>

#include <QPainter>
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
    return n > 0 && n <= 256 ? n : kDefaultSize;
}

}  // namespace

PointerImage::PointerImage(Connection& connection) : connection_(connection) {}

PointerImage::~PointerImage() {
    if (surface_) wl_surface_destroy(surface_);
    drawn_.reset();
    if (theme_) wl_cursor_theme_destroy(theme_);
}

void PointerImage::ShowOn(wl_pointer* pointer, std::uint32_t enterSerial) {
    if (!pointer || !Ready()) return;
    wl_pointer_set_cursor(pointer, enterSerial, surface_, hotspot_.x(), hotspot_.y());
    connection_.Flush();
}

bool PointerImage::Ready() {
    if (tried_) return ready_;
    tried_ = true;
    if (!connection_.compositor() || !connection_.shm()) return false;
    surface_ = wl_compositor_create_surface(connection_.compositor());
    ready_ = FromTheme() || Drawn();
    if (ready_) wl_surface_commit(surface_);
    return ready_;
}

bool PointerImage::FromTheme() {
    theme_ = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), ThemeSize(), connection_.shm());
    if (!theme_) return false;
    wl_cursor* arrow = nullptr;
    for (const char* name : {"left_ptr", "default", "arrow"})
        if (!arrow) arrow = wl_cursor_theme_get_cursor(theme_, name);
    if (!arrow || arrow->image_count == 0) return false;
    wl_cursor_image* image = arrow->images[0];
    wl_buffer* buffer = wl_cursor_image_get_buffer(image);
    if (!buffer) return false;
    hotspot_ = QPoint(static_cast<int>(image->hotspot_x), static_cast<int>(image->hotspot_y));
    wl_surface_attach(surface_, buffer, 0, 0);
    wl_surface_damage(surface_, 0, 0, static_cast<int>(image->width), static_cast<int>(image->height));
    return true;
}

// A black arrow with a white edge, its tip the hotspot.
bool PointerImage::Drawn() {
    drawn_ = ShmBuffer::Create(connection_.shm(), QSize(12, 19));
    if (!drawn_) return false;
    QImage& image = drawn_->image();
    image.fill(Qt::transparent);
    QPainter p(&image);
    const QPolygon arrow({{0, 0}, {0, 16}, {4, 12}, {7, 18}, {9, 17}, {6, 11}, {11, 11}});
    p.setPen(Qt::white);
    p.setBrush(Qt::black);
    p.drawPolygon(arrow);
    p.end();
    hotspot_ = QPoint(0, 0);
    wl_surface_attach(surface_, drawn_->buffer(), 0, 0);
    wl_surface_damage(surface_, 0, 0, image.width(), image.height());
    return true;
}

}  // namespace wayland
