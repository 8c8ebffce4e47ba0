// The pointer's image over our surfaces: the arrow of the cursor theme
// ($XCURSOR_THEME at $XCURSOR_SIZE, libwayland-cursor's own arrow where no
// theme is installed), or an arrow drawn here if neither can be had.  Set on
// every pointer enter with that enter's serial, as the protocol asks: a
// compositor shows no image of its own over a client's surface.
#pragma once

#include <QPoint>

#include <cstdint>
#include <memory>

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

    // The pointer has just entered one of our surfaces with enterSerial.
    void ShowOn(wl_pointer* pointer, std::uint32_t enterSerial);

private:
    // The image's surface with its buffer, made once; false when no buffer
    // could be had.
    bool Ready();
    bool FromTheme();
    bool Drawn();

    Connection& connection_;
    wl_cursor_theme* theme_ = nullptr;
    std::unique_ptr<ShmBuffer> drawn_;
    wl_surface* surface_ = nullptr;
    QPoint hotspot_;
    bool tried_ = false, ready_ = false;
};

}  // namespace wayland
