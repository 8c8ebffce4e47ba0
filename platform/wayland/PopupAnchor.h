// A place on an output for a popup that has no window of ours under it (the
// notification-area icon's menu while the window is hidden): a transparent
// layer surface of one pixel that takes no input, which the popup stands on
// as its parent.  xdg-shell gives a popup no place without a parent.
#pragma once

#include <QPoint>

#include <cstdint>
#include <functional>
#include <memory>

struct wl_surface;
struct zwlr_layer_surface_v1;

namespace wayland {

class Connection;
struct Output;
class SurfaceBuffers;

class PopupAnchor {
public:
    // At `at` on the output (its own coordinates); ready() runs once the
    // anchor is shown, when a popup may be made on it.  nullptr when the
    // compositor offers no layer shell.
    static std::unique_ptr<PopupAnchor> Create(Connection& connection, const Output* output, QPoint at,
                                               std::function<void()> ready);
    ~PopupAnchor();
    PopupAnchor(const PopupAnchor&) = delete;
    PopupAnchor& operator=(const PopupAnchor&) = delete;

    zwlr_layer_surface_v1* layer() const { return layer_; }

    // The layer surface's events (its listener's).
    static void OnConfigure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width,
                            std::uint32_t height);
    static void OnClosed(void* data, zwlr_layer_surface_v1* layer);

private:
    PopupAnchor() = default;

    Connection* connection_ = nullptr;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    std::unique_ptr<SurfaceBuffers> buffers_;
    std::function<void()> ready_;
    bool shown_ = false;
};

}  // namespace wayland
