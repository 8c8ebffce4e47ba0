// What an output shows, copied through the compositor's screen copy
// (wlr-screencopy-unstable-v1), without the pointer.
#pragma once

#include <QImage>

#include <map>
#include <memory>

struct zwlr_screencopy_frame_v1;

namespace wayland {

class Connection;
struct Output;
class ShmBuffer;

class ScreenCapture {
public:
    // Asks for a copy of the output; nothing when the compositor offers no
    // screen copy.
    ScreenCapture(Connection& connection, const Output& output);
    ~ScreenCapture();

    // The copy was made or failed (or was never asked).
    bool Finished() const { return finished_; }
    // The copy, upright; null when it failed.
    QImage Image() const;

private:
    static void OnBuffer(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
    static void OnFlags(void*, zwlr_screencopy_frame_v1*, std::uint32_t);
    static void OnReady(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t);
    static void OnFailed(void*, zwlr_screencopy_frame_v1*);
    void Finish(bool ok);

    Connection& connection_;
    zwlr_screencopy_frame_v1* frame_ = nullptr;
    std::unique_ptr<ShmBuffer> buffer_;
    bool yInvert_ = false;
    bool finished_ = false;
    bool ok_ = false;
};

// What every output shows, copied at once, waited for timeoutMs at most;
// a null image for an output whose copy could not be had.
std::map<const Output*, QImage> CaptureOutputs(Connection& connection, int timeoutMs);

}  // namespace wayland
