/*
 * Makes memory shared with the compositor and wraps the same pages as both a wl_buffer and a
 * QImage, so that drawing needs no copy. SurfaceBuffers::Begin finds or makes a buffer the
 * compositor does not hold, and Commit shows it and marks it busy until its release event. Commit
 * does nothing unless Begin gave a buffer first.
 */
#include "platform/wayland/ShmBuffer.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace wayland {

std::unique_ptr<ShmBuffer> ShmBuffer::Create(wl_shm* shm, QSize size) {
    return Create(shm, size, WL_SHM_FORMAT_ARGB8888, size.width() * 4);
}

std::unique_ptr<ShmBuffer> ShmBuffer::Create(wl_shm* shm, QSize size, std::uint32_t format, int stride) {
    // All formats taken here have four bytes a pixel, so a width of 100 needs a stride of at least
    // 400.
    if (size.isEmpty() || stride < size.width() * 4) return nullptr;
    QImage::Format imageFormat;
    switch (format) {
    case WL_SHM_FORMAT_ARGB8888: imageFormat = QImage::Format_ARGB32_Premultiplied; break;
    case WL_SHM_FORMAT_XRGB8888: imageFormat = QImage::Format_RGB32; break;
    // wl_shm names channels from the high bits of a little-endian word, so XBGR lies in memory as
    // R, G, B, X, which is Qt's RGBX8888.
    case WL_SHM_FORMAT_XBGR8888: imageFormat = QImage::Format_RGBX8888; break;
    case WL_SHM_FORMAT_ABGR8888: imageFormat = QImage::Format_RGBA8888_Premultiplied; break;
    default: return nullptr;
    }
    const std::size_t bytes = static_cast<std::size_t>(stride) * size.height();
    const int fd = ::memfd_create("wayland-buffer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        ::close(fd);
        return nullptr;
    }
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<ShmBuffer> b(new ShmBuffer);
    b->memory_ = memory;
    b->bytes_ = bytes;
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(bytes));
    b->buffer_ = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), stride, format);
    // The buffer keeps the pool's memory alive, so the pool and descriptor can go at once.
    wl_shm_pool_destroy(pool);
    ::close(fd);
    static const wl_buffer_listener listener = {OnRelease};
    wl_buffer_add_listener(b->buffer_, &listener, b.get());
    b->image_ = QImage(static_cast<uchar*>(memory), size.width(), size.height(), stride, imageFormat);
    return b;
}

ShmBuffer::~ShmBuffer() {
    if (buffer_) wl_buffer_destroy(buffer_);
    // The image only points into the mapping, so it is let go before the memory is unmapped.
    image_ = QImage();
    if (memory_) ::munmap(memory_, bytes_);
}

void ShmBuffer::OnRelease(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy_ = false; }

QImage* SurfaceBuffers::Begin(QSize size) {
    current_ = nullptr;
    for (auto& b : buffers_)
        if (b && !b->busy() && b->image().size() == size) current_ = b.get();
    if (!current_) {
        for (auto& b : buffers_) {
            // If every slot is busy at this size, none is replaced and Begin returns nullptr.
            if (b && b->busy() && b->image().size() == size) continue;
            b = ShmBuffer::Create(shm_, size);
            current_ = b.get();
            break;
        }
    }
    return current_ ? &current_->image() : nullptr;
}

void SurfaceBuffers::Commit(wl_surface* surface) {
    if (!current_) return;
    wl_surface_attach(surface, current_->buffer(), 0, 0);
    wl_surface_damage(surface, 0, 0, current_->image().width(), current_->image().height());
    wl_surface_commit(surface);
    current_->SetBusy();
    current_ = nullptr;
}

}  // namespace wayland
