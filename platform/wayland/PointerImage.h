// The pointer's image over our surfaces: the image of Qt's cursor for the
// widget under the pointer, as the X11 platform would show it.  Qt's cursor
// shapes come from the cursor theme ($XCURSOR_THEME at $XCURSOR_SIZE;
// libwayland-cursor's own images where no theme is installed), the arrow
// standing in for a shape the theme lacks; a cursor of the program's own
// (a pixmap) is drawn as it is; an arrow drawn here serves if no theme at
// all can be had.  The image is set on every pointer enter with that
// enter's serial, as the protocol asks (a compositor shows no image of its
// own over a client's surface), and again whenever it changes.
#pragma once

#include <QCursor>
#include <QPoint>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

struct wl_buffer;
struct wl_cursor_theme;
struct wl_pointer;
struct wl_surface;

namespace wayland {

class Connection;
class ShmBuffer;

class PointerImage {
public:
    explicit PointerImage(Connection& connection);
    ~PointerImage();
    PointerImage(const PointerImage&) = delete;
    PointerImage& operator=(const PointerImage&) = delete;

    // The pointer has just entered one of our surfaces with enterSerial: it
    // shows the image shown last (the arrow at first).
    void Entered(wl_pointer* pointer, std::uint32_t enterSerial);
    // The image of this cursor from now on.
    void Show(const QCursor& cursor);

private:
    struct Image {
        wl_buffer* buffer = nullptr;  // nullptr: no image (a blank cursor)
        QPoint hotspot;
        int width = 0, height = 0;
    };
    // The image of the shape, made once; false when none can be had.
    bool ImageOf(const QCursor& cursor, Image& image);
    bool FromTheme(Qt::CursorShape shape, Image& image);
    bool FromPixmap(const QCursor& cursor, Image& image);
    bool DrawnArrow(Image& image);
    void Apply();

    Connection& connection_;
    wl_cursor_theme* theme_ = nullptr;
    bool themeTried_ = false;
    std::map<qint64, std::unique_ptr<ShmBuffer>> drawn_;  // by pixmap (0: our arrow)
    wl_surface* surface_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    std::uint32_t serial_ = 0;
    bool entered_ = false;
    std::optional<QCursor> shown_;  // none yet: the arrow
    Image image_;
    bool haveImage_ = false;
};

}  // namespace wayland
