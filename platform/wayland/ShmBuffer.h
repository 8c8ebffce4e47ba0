// Shared-memory buffers of a surface: an image the compositor reads, made
// again only when the size changes, two of them so that one can be drawn
// while the compositor still holds the other.
#pragma once

#include <QImage>

#include <array>
#include <memory>

struct wl_buffer;
struct wl_shm;
struct wl_surface;

namespace wayland {

class ShmBuffer {
public:
    // An ARGB8888 buffer; nullptr when the memory cannot be had.
    static std::unique_ptr<ShmBuffer> Create(wl_shm* shm, QSize size);
    // As the compositor asked (for a screen copy): a format of wl_shm's, the
    // size and the stride.
    static std::unique_ptr<ShmBuffer> Create(wl_shm* shm, QSize size, std::uint32_t format, int stride);
    ~ShmBuffer();

    wl_buffer* buffer() const { return buffer_; }
    // The pixels, to draw on or read; valid while the buffer lives.
    QImage& image() { return image_; }
    bool busy() const { return busy_; }
    void SetBusy() { busy_ = true; }

private:
    ShmBuffer() = default;
    static void OnRelease(void* data, wl_buffer*);

    wl_buffer* buffer_ = nullptr;
    void* memory_ = nullptr;
    std::size_t bytes_ = 0;
    QImage image_;
    bool busy_ = false;
};

// What a surface shows: an image drawn into a free buffer, attached,
// damaged whole and committed.
class SurfaceBuffers {
public:
    explicit SurfaceBuffers(wl_shm* shm) : shm_(shm) {}
    // A free buffer of the size, to draw into; nullptr when none can be had.
    QImage* Begin(QSize size);
    // Attaches the buffer Begin gave, damages and commits.
    void Commit(wl_surface* surface);

private:
    wl_shm* shm_;
    std::array<std::unique_ptr<ShmBuffer>, 3> buffers_;
    ShmBuffer* current_ = nullptr;
};

}  // namespace wayland
