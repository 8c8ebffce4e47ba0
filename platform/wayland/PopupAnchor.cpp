#include "platform/wayland/PopupAnchor.h"

#include <QImage>

#include <wayland-client.h>

#include "platform/wayland/Connection.h"
#include "platform/wayland/ShmBuffer.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace wayland {

namespace {

const zwlr_layer_surface_v1_listener kLayerListener = {PopupAnchor::OnConfigure, PopupAnchor::OnClosed};

}  // namespace

std::unique_ptr<PopupAnchor> PopupAnchor::Create(Connection& connection, const Output* output, QPoint at,
                                                 std::function<void()> ready) {
    if (!connection.layerShell() || !output) return nullptr;
    std::unique_ptr<PopupAnchor> a(new PopupAnchor);
    a->connection_ = &connection;
    a->ready_ = std::move(ready);
    a->buffers_ = std::make_unique<SurfaceBuffers>(connection.shm());
    a->surface_ = wl_compositor_create_surface(connection.compositor());
    // No input: clicks around the popup go where they would go without it.
    wl_region* none = wl_compositor_create_region(connection.compositor());
    wl_surface_set_input_region(a->surface_, none);
    wl_region_destroy(none);
    // Above the panels, one pixel at the place, not moved for anybody's
    // exclusive zone, never given the keyboard (the popup's grab has it).
    a->layer_ = zwlr_layer_shell_v1_get_layer_surface(connection.layerShell(), a->surface_, output->output,
                                                      ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "popup-anchor");
    zwlr_layer_surface_v1_add_listener(a->layer_, &kLayerListener, a.get());
    zwlr_layer_surface_v1_set_size(a->layer_, 1, 1);
    zwlr_layer_surface_v1_set_anchor(a->layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    zwlr_layer_surface_v1_set_margin(a->layer_, at.y(), 0, 0, at.x());
    zwlr_layer_surface_v1_set_exclusive_zone(a->layer_, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(a->layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    wl_surface_commit(a->surface_);
    connection.Flush();
    return a;
}

PopupAnchor::~PopupAnchor() {
    if (layer_) zwlr_layer_surface_v1_destroy(layer_);
    if (surface_) wl_surface_destroy(surface_);
    if (connection_) connection_->Flush();
}

void PopupAnchor::OnConfigure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t,
                              std::uint32_t) {
    auto* a = static_cast<PopupAnchor*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    if (a->shown_) return;
    QImage* image = a->buffers_->Begin(QSize(1, 1));
    if (!image) return;
    image->fill(Qt::transparent);
    a->buffers_->Commit(a->surface_);
    a->shown_ = true;
    if (a->ready_) a->ready_();
}

// Closed by the compositor (its output went): the popup on it is dismissed
// by the compositor too.
void PopupAnchor::OnClosed(void*, zwlr_layer_surface_v1*) {}

}  // namespace wayland
