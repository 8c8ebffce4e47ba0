// Built into a library of its own with libwayland-client and libc only (no
// C++ runtime: no exceptions, no run-time types, nothing of the standard
// library), so that it is loaded and done within a few milliseconds.
#include "platform/wayland/EarlyHold.h"

#include <poll.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "ext-session-lock-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace {

// What an output shows under the lock where no copy could be had: teal.
constexpr uint32_t kPlainDesktop = 0xff008080u;
constexpr int kCopyMs = 1000;

long NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Shared memory of the size, mapped; -1 when none.
int SharedMemory(uint32_t bytes, void** mapped) {
    const int fd = memfd_create("early-hold", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (ftruncate(fd, bytes) != 0) {
        close(fd);
        return -1;
    }
    *mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (*mapped == MAP_FAILED) {
        close(fd);
        return -1;
    }
    return fd;
}

wl_shm_pool* Pool(EarlyHold* h, uint32_t bytes, void** pixels) {
    const int fd = SharedMemory(bytes, pixels);
    if (fd < 0) return nullptr;
    wl_shm_pool* pool = wl_shm_create_pool(h->shm, fd, static_cast<int32_t>(bytes));
    close(fd);
    return pool;
}

wl_buffer* BufferIn(wl_shm_pool* pool, uint32_t width, uint32_t height, uint32_t stride, uint32_t format) {
    return wl_shm_pool_create_buffer(pool, 0, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                     static_cast<int32_t>(stride), format);
}

wl_buffer* Buffer(EarlyHold* h, uint32_t width, uint32_t height, uint32_t stride, uint32_t format, void** pixels,
                  uint32_t* bytes) {
    *bytes = stride * height;
    wl_shm_pool* pool = Pool(h, *bytes, pixels);
    if (!pool) return nullptr;
    wl_buffer* buffer = BufferIn(pool, width, height, stride, format);
    wl_shm_pool_destroy(pool);
    return buffer;
}

EarlyHoldOutput* OutputOf(EarlyHold*, void* data) { return static_cast<EarlyHoldOutput*>(data); }
EarlyHold* holdOfOutputs = nullptr;

// ---- the copy ----
void OnCopyBuffer(void* data, zwlr_screencopy_frame_v1* frame, uint32_t format, uint32_t width, uint32_t height,
                  uint32_t stride) {
    EarlyHoldOutput* o = OutputOf(holdOfOutputs, data);
    o->format = format;
    o->width = width;
    o->height = height;
    o->stride = stride;
    o->bytes = stride * height;
    wl_shm_pool* pool = Pool(holdOfOutputs, o->bytes, &o->pixels);
    if (!pool) {
        o->pixels = nullptr;
        o->copyDone = 1;
        return;
    }
    o->copyBuffer = BufferIn(pool, width, height, stride, format);
    if (format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888)
        o->copyView = BufferIn(pool, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    zwlr_screencopy_frame_v1_copy(frame, o->copyBuffer);
}
void OnCopyFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
    OutputOf(holdOfOutputs, data)->yInvert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}
void OnCopyReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
    EarlyHoldOutput* o = OutputOf(holdOfOutputs, data);
    o->copied = 1;
    o->copyDone = 1;
}
void OnCopyFailed(void* data, zwlr_screencopy_frame_v1*) { OutputOf(holdOfOutputs, data)->copyDone = 1; }
const zwlr_screencopy_frame_v1_listener kCopyListener = {OnCopyBuffer, OnCopyFlags, OnCopyReady, OnCopyFailed};

// ---- the lock ----
void ForgetShown(EarlyHoldOutput* o) {
    if (o->shown) wl_buffer_destroy(o->shown);
    if (o->shownPixels && !o->shownIsCopy) munmap(o->shownPixels, o->shownBytes);
    o->shown = nullptr;
    o->shownPixels = nullptr;
    o->shownIsCopy = 0;
}

// Makes o->shown a buffer of the size showing the copy (the copy's own
// memory where it fits as it is), or the plain desktop where none fits.
void Prepare(EarlyHold* h, EarlyHoldOutput* o, uint32_t width, uint32_t height) {
    ForgetShown(o);
    o->shownWidth = width;
    o->shownHeight = height;
    const bool sameSize = o->copied && o->width == width && o->height == height;
    if (sameSize && !o->yInvert && o->copyView) {
        o->shown = o->copyView;
        o->copyView = nullptr;
        o->shownPixels = o->pixels;
        o->shownBytes = o->bytes;
        o->shownIsCopy = 1;
        return;
    }
    const bool copyFits = sameSize && (o->format == WL_SHM_FORMAT_XRGB8888 || o->format == WL_SHM_FORMAT_ARGB8888);
    const uint32_t stride = width * 4;
    o->shown = Buffer(h, width, height, stride, WL_SHM_FORMAT_XRGB8888, &o->shownPixels, &o->shownBytes);
    if (!o->shown) {
        o->shownPixels = nullptr;
        return;
    }
    auto* rows = static_cast<unsigned char*>(o->shownPixels);
    for (uint32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(rows + y * stride);
        if (copyFits) {
            const uint32_t from = o->yInvert ? height - 1 - y : y;
            memcpy(row, static_cast<unsigned char*>(o->pixels) + from * o->stride, width * 4);
        } else {
            for (uint32_t x = 0; x < width; ++x) row[x] = kPlainDesktop;
        }
    }
}

void Show(EarlyHold* h, EarlyHoldOutput* o) {
    const uint32_t width = o->configuredWidth, height = o->configuredHeight;
    if (!o->shown || o->shownWidth != width || o->shownHeight != height) Prepare(h, o, width, height);
    if (!o->shown) return;
    wl_surface_attach(o->surface, o->shown, 0, 0);
    wl_surface_damage(o->surface, 0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height));
    wl_surface_commit(o->surface);
}

void OnConfigure(void* data, ext_session_lock_surface_v1* role, uint32_t serial, uint32_t width, uint32_t height) {
    EarlyHoldOutput* o = OutputOf(holdOfOutputs, data);
    EarlyHold* h = holdOfOutputs;
    ext_session_lock_surface_v1_ack_configure(role, serial);
    o->configuredWidth = width;
    o->configuredHeight = height;
    if (h->onConfigured)
        h->onConfigured(h->taker, static_cast<int>(o - h->outputs), width, height);
    else if (!h->unlocking)
        Show(h, o);
}
const ext_session_lock_surface_v1_listener kSurfaceListener = {OnConfigure};

void OnLocked(void* data, ext_session_lock_v1*) {
    auto* h = static_cast<EarlyHold*>(data);
    h->locked = 1;
    if (h->onLocked) h->onLocked(h->taker);
}
void OnFinished(void* data, ext_session_lock_v1*) {
    auto* h = static_cast<EarlyHold*>(data);
    h->finished = 1;
    if (h->onFinished) h->onFinished(h->taker);
}
const ext_session_lock_v1_listener kLockListener = {OnLocked, OnFinished};

// ---- the keyboard: keys kept for the program ----
void Keep(EarlyHold* h, int kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    if (h->keyCount < kEarlyHoldMostKeys) h->keys[h->keyCount++] = EarlyHoldKey{kind, a, b, c, d};
}
void OnKeymap(void* data, wl_keyboard*, uint32_t format, int fd, uint32_t size) {
    auto* h = static_cast<EarlyHold*>(data);
    if (h->onKeymap) {
        h->onKeymap(h->keyboardTaker, format, fd, size);
        return;
    }
    // Kept with the keys, in order: those before it mean what an earlier
    // keymap says.
    if (h->keyCount < kEarlyHoldMostKeys)
        Keep(h, kEarlyHoldKeymap, static_cast<uint32_t>(fd), format, size, 0);
    else
        close(fd);
}
void OnKeyEnter(void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array* keys) {
    auto* h = static_cast<EarlyHold*>(data);
    if (h->onKeyboardEnter) {
        h->onKeyboardEnter(h->keyboardTaker, surface, keys);
        return;
    }
    // A keyboard that came since we connected: what is down on it was
    // pressed on it, for us, before our keyboard was there to hear it.
    if (h->keyboardIsNew) {
        const uint32_t* key = static_cast<const uint32_t*>(keys->data);
        for (size_t i = 0; i < keys->size / sizeof(uint32_t); ++i)
            Keep(h, kEarlyHoldKey, key[i], WL_KEYBOARD_KEY_STATE_PRESSED, 0, 0);
    }
    h->keyboardIsNew = 0;
}
void OnKeyLeave(void* data, wl_keyboard*, uint32_t, wl_surface*) {
    auto* h = static_cast<EarlyHold*>(data);
    h->keyboardIsNew = 0;
    if (h->onKeyboardLeave)
        h->onKeyboardLeave(h->keyboardTaker);
    else
        Keep(h, kEarlyHoldLeave, 0, 0, 0, 0);
}
void OnKey(void* data, wl_keyboard*, uint32_t serial, uint32_t, uint32_t key, uint32_t state) {
    auto* h = static_cast<EarlyHold*>(data);
    h->keyboardIsNew = 0;
    if (h->onKey)
        h->onKey(h->keyboardTaker, serial, key, state);
    else
        Keep(h, kEarlyHoldKey, key, state, 0, 0);
}
void OnModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                 uint32_t group) {
    auto* h = static_cast<EarlyHold*>(data);
    if (h->onModifiers)
        h->onModifiers(h->keyboardTaker, depressed, latched, locked, group);
    else
        Keep(h, kEarlyHoldModifiers, depressed, latched, locked, group);
}
void OnRepeatInfo(void* data, wl_keyboard*, int32_t rate, int32_t delay) {
    auto* h = static_cast<EarlyHold*>(data);
    h->repeatRate = rate;
    h->repeatDelay = delay;
    if (h->onRepeatInfo) h->onRepeatInfo(h->keyboardTaker, rate, delay);
}
const wl_keyboard_listener kKeyboardListener = {OnKeymap, OnKeyEnter, OnKeyLeave, OnKey, OnModifiers, OnRepeatInfo};

// The seat's keyboard followed until the program takes it: a capability
// lost makes ours inert (it is let go, and the key it held is up for us),
// and one that comes back is a new keyboard, with a keymap of its own.
void OnSeatCapabilities(void* data, wl_seat* seat, uint32_t caps) {
    auto* h = static_cast<EarlyHold*>(data);
    const int cameLater = h->seatHeard;
    h->seatHeard = 1;
    if (h->keyboardTaker) return;
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !h->keyboard) {
        h->keyboard = wl_seat_get_keyboard(seat);
        h->keyboardIsNew = cameLater;
        wl_keyboard_add_listener(h->keyboard, &kKeyboardListener, h);
    } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && h->keyboard) {
        if (wl_keyboard_get_version(h->keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(h->keyboard);
        else
            wl_keyboard_destroy(h->keyboard);
        h->keyboard = nullptr;
        h->keyboardIsNew = 0;
        Keep(h, kEarlyHoldLeave, 0, 0, 0, 0);
    }
}
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {OnSeatCapabilities, OnSeatName};

// ---- the globals ----
void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* h = static_cast<EarlyHold*>(data);
    if (strcmp(interface, wl_compositor_interface.name) == 0) {
        h->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (strcmp(interface, wl_shm_interface.name) == 0) {
        h->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && !h->seat) {
        h->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, version < 4 ? version : 4));
        wl_seat_add_listener(h->seat, &kSeatListener, h);
    } else if (strcmp(interface, ext_session_lock_manager_v1_interface.name) == 0) {
        h->lockManager = static_cast<ext_session_lock_manager_v1*>(
            wl_registry_bind(registry, name, &ext_session_lock_manager_v1_interface, 1));
    } else if (strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
        h->screencopy = static_cast<zwlr_screencopy_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 1));
    } else if (strcmp(interface, wl_output_interface.name) == 0 && h->outputCount < kEarlyHoldMostOutputs) {
        EarlyHoldOutput* o = &h->outputs[h->outputCount++];
        o->name = name;
        o->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
    }
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// Reads and handles events until *flag (or every copy) or the deadline.
bool DispatchUntil(EarlyHold* h, bool (*done)(EarlyHold*), long deadline) {
    while (!done(h)) {
        if (wl_display_dispatch_pending(h->display) < 0) return false;
        if (done(h)) return true;
        wl_display_flush(h->display);
        const long left = deadline - NowMs();
        if (left <= 0) return false;
        if (wl_display_prepare_read(h->display) != 0) continue;
        pollfd p{wl_display_get_fd(h->display), POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) > 0) {
            if (wl_display_read_events(h->display) < 0) return false;
        } else {
            wl_display_cancel_read(h->display);
        }
    }
    return true;
}

bool AllCopied(EarlyHold* h) {
    for (int i = 0; i < h->outputCount; ++i)
        if (h->outputs[i].frame && !h->outputs[i].copyDone) return false;
    return true;
}
// Refused, or granted with every lock surface given its first buffer: a
// compositor may grant the lock before any lock surface is there (sway and
// labwc do), and until one shows it sends the keys typed to no one.
bool Answered(EarlyHold* h) {
    if (h->finished) return true;
    if (!h->locked) return false;
    for (int i = 0; i < h->outputCount; ++i)
        if (h->outputs[i].surface && h->outputs[i].configuredWidth == 0) return false;
    return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int EarlyHoldTake(EarlyHold* h, int timeoutMs) {
    const long deadline = NowMs() + timeoutMs;
    h->letGo = EarlyHoldLetGo;
    h->unlock = EarlyHoldUnlock;
    holdOfOutputs = h;
    h->display = wl_display_connect(nullptr);
    if (!h->display) return 0;
    h->registry = wl_display_get_registry(h->display);
    wl_registry_add_listener(h->registry, &kRegistryListener, h);
    if (wl_display_roundtrip(h->display) < 0) return 0;
    if (!h->lockManager || !h->compositor || !h->shm) return 0;
    // What every output shows, before the lock hides it.
    if (h->screencopy) {
        for (int i = 0; i < h->outputCount; ++i) {
            EarlyHoldOutput* o = &h->outputs[i];
            o->frame = zwlr_screencopy_manager_v1_capture_output(h->screencopy, 0, o->output);
            zwlr_screencopy_frame_v1_add_listener(o->frame, &kCopyListener, o);
        }
        DispatchUntil(h, AllCopied, NowMs() + kCopyMs);
        for (int i = 0; i < h->outputCount; ++i) {
            EarlyHoldOutput* o = &h->outputs[i];
            if (o->frame) zwlr_screencopy_frame_v1_destroy(o->frame);
            o->frame = nullptr;
        }
    }
    h->lock = ext_session_lock_manager_v1_lock(h->lockManager);
    ext_session_lock_v1_add_listener(h->lock, &kLockListener, h);
    for (int i = 0; i < h->outputCount; ++i) {
        EarlyHoldOutput* o = &h->outputs[i];
        o->surface = wl_compositor_create_surface(h->compositor);
        o->role = ext_session_lock_v1_get_lock_surface(h->lock, o->surface, o->output);
        ext_session_lock_surface_v1_add_listener(o->role, &kSurfaceListener, o);
    }
    // The compositor shows its lock meanwhile; each surface's first buffer
    // is made ready at the copy's size, which a lock surface has unless the
    // output is scaled.
    wl_display_flush(h->display);
    for (int i = 0; i < h->outputCount; ++i) {
        EarlyHoldOutput* o = &h->outputs[i];
        if (o->copied && !o->shown) Prepare(h, o, o->width, o->height);
    }
    DispatchUntil(h, Answered, deadline);
    // The buffers drawn on the last configures go out now, not when the
    // program first speaks.
    wl_display_flush(h->display);
    return h->locked;
}

extern "C" __attribute__((visibility("default"))) void EarlyHoldLetGo(EarlyHold* h) {
    if (!h->display) return;
    if (h->registry) wl_registry_destroy(h->registry);
    h->registry = nullptr;
    if (h->seat) wl_seat_destroy(h->seat);
    h->seat = nullptr;
    if (h->screencopy) zwlr_screencopy_manager_v1_destroy(h->screencopy);
    h->screencopy = nullptr;
    for (int i = 0; i < h->outputCount; ++i) {
        EarlyHoldOutput* o = &h->outputs[i];
        if (o->copyBuffer) wl_buffer_destroy(o->copyBuffer);
        o->copyBuffer = nullptr;
        if (o->copyView) wl_buffer_destroy(o->copyView);
        o->copyView = nullptr;
        // Memory a surface still shows is the shown buffer's now.
        if (o->pixels && !o->shownIsCopy) munmap(o->pixels, o->bytes);
        o->pixels = nullptr;
        o->copied = 0;
    }
    wl_display_flush(h->display);
}

extern "C" __attribute__((visibility("default"))) void EarlyHoldUnlock(EarlyHold* h) {
    if (!h->display || !h->lock) return;
    // The compositor's answer and its handling of the surfaces' first
    // buffers come before the unlock, in a batch of their own: a lock
    // granted meanwhile is unlocked, not abandoned, and labwc's handling of
    // a lock surface's map does not outlive its lock (SessionLock.h).
    // Nothing is drawn meanwhile.
    h->unlocking = 1;
    wl_display_roundtrip(h->display);
    if (h->locked)
        ext_session_lock_v1_unlock_and_destroy(h->lock);
    else
        ext_session_lock_v1_destroy(h->lock);
    h->lock = nullptr;
    wl_display_roundtrip(h->display);
}
