/*
 * Copies the outputs' pixels into shared memory and returns them as images. Each capture requests
 * a frame when it is built; the compositor's events then allocate the buffer, start the copy and
 * end it through Finish. CaptureOutputs starts the captures together and dispatches events until
 * all have finished or time runs out.
 */
#include "platform/wayland/ScreenCapture.h"

#include <wayland-client.h>

#include <vector>

#include "platform/wayland/Connection.h"
#include "platform/wayland/ShmBuffer.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace wayland {

ScreenCapture::ScreenCapture(Connection& connection, const Output& output) : connection_(connection) {
    if (!connection.screencopy()) {
        // Finished without success, so a wait ends at once and Image gives a null image.
        finished_ = true;
        return;
    }
    static const zwlr_screencopy_frame_v1_listener listener = {OnBuffer, OnFlags, OnReady, OnFailed};
    frame_ = zwlr_screencopy_manager_v1_capture_output(connection.screencopy(), 0, output.output);
    zwlr_screencopy_frame_v1_add_listener(frame_, &listener, this);
}

ScreenCapture::~ScreenCapture() {
    if (frame_) zwlr_screencopy_frame_v1_destroy(frame_);
}

void ScreenCapture::OnBuffer(void* data, zwlr_screencopy_frame_v1* frame, std::uint32_t format, std::uint32_t width,
                             std::uint32_t height, std::uint32_t stride) {
    auto* self = static_cast<ScreenCapture*>(data);
    // The buffer takes the format, size and stride the compositor announced, since the protocol
    // rejects a copy into one that differs.
    self->buffer_ = ShmBuffer::Create(self->connection_.shm(), QSize(static_cast<int>(width), static_cast<int>(height)),
                                      format, static_cast<int>(stride));
    if (!self->buffer_) {
        self->Finish(false);
        return;
    }
    zwlr_screencopy_frame_v1_copy(frame, self->buffer_->buffer());
}

void ScreenCapture::OnFlags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
    static_cast<ScreenCapture*>(data)->yInvert_ = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}

void ScreenCapture::OnReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
    static_cast<ScreenCapture*>(data)->Finish(true);
}

void ScreenCapture::OnFailed(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<ScreenCapture*>(data)->Finish(false);
}

void ScreenCapture::Finish(bool ok) {
    finished_ = true;
    ok_ = ok;
    if (frame_) {
        zwlr_screencopy_frame_v1_destroy(frame_);
        // Cleared so that the destructor does not destroy the frame a second time.
        frame_ = nullptr;
    }
}

QImage ScreenCapture::Image() const {
    if (!ok_ || !buffer_) return QImage();
    // A copy of its own: the buffer's memory goes with the capture.
    QImage copy = buffer_->image().convertToFormat(QImage::Format_RGB32).copy();
    // Flips top to bottom only: in a picture 1080 rows high, row 0 trades places with row 1079.
    return yInvert_ ? copy.mirrored(false, true) : copy;
}

std::map<const Output*, QImage> CaptureOutputs(Connection& connection, int timeoutMs) {
    // Held by pointer because each listener keeps its capture's address, which must not change as
    // the vector grows.
    std::vector<std::pair<const Output*, std::unique_ptr<ScreenCapture>>> captures;
    // An output not yet done gets no entry in the map, rather than a null image.
    for (const auto& output : connection.outputs())
        if (output->done) captures.emplace_back(output.get(), std::make_unique<ScreenCapture>(connection, *output));
    // A capture still unfinished at the timeout has ok_ false, so its image is null; its
    // destructor drops the frame.
    connection.DispatchUntil(
        [&captures] {
            for (auto& [output, capture] : captures)
                if (!capture->Finished()) return false;
            return true;
        },
        timeoutMs);
    std::map<const Output*, QImage> images;
    for (auto& [output, capture] : captures) images[output] = capture->Image();
    return images;
}

}  // namespace wayland
