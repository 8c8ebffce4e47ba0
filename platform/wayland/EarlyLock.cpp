/*
 * Copies what the outputs show, asks for the session lock and paints each lock surface with its
 * output's copy. Take fills the copies before asking, because the drawing slot looks them up by
 * output; HandOver gives the lock away, so Take cannot be called after it.
 */
#include "platform/wayland/EarlyLock.h"

#include <QPainter>

#include "platform/wayland/Connection.h"
#include "platform/wayland/ScreenCapture.h"
#include "platform/wayland/SessionLock.h"

namespace wayland {
namespace {

constexpr int kCaptureMs = 1000;

}  // namespace

EarlyLock::EarlyLock(Connection& connection)
    : connection_(connection), lock_(std::make_unique<SessionLock>(connection)) {
    connect(lock_.get(), &SessionLock::SurfaceNeedsDrawing, this, [this](LockSurface* s) {
        QImage* image = s->buffers.Begin(s->size);
        if (!image) return;
        QPainter p(image);
        p.fillRect(image->rect(), PlainDesktopColour());
        auto desktop = desktops_.find(s->output);
        if (desktop != desktops_.end() && !desktop->second.isNull()) p.drawImage(image->rect(), desktop->second);
        p.end();
        s->buffers.Commit(s->surface);
    });
}

EarlyLock::~EarlyLock() = default;

bool EarlyLock::Take(int timeoutMs) {
    desktops_ = CaptureOutputs(connection_, kCaptureMs);
    lock_->Lock();
    connection_.DispatchUntil([this] { return lock_->state() != SessionLock::State::Asking; }, timeoutMs);
    // After a timeout the state is still Asking: the answer is false, yet lock_ keeps the request
    // alive for HandOver.
    return lock_->state() == SessionLock::State::Locked;
}

std::unique_ptr<SessionLock> EarlyLock::HandOver() {
    disconnect(lock_.get(), nullptr, this, nullptr);
    return std::move(lock_);
}

}  // namespace wayland
