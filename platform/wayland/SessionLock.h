// The session lock (ext-session-lock-v1): asked of the compositor, a lock
// surface on every output, granted ("locked") once each shows a buffer, let
// go by unlocking.  While it holds the compositor shows nothing else and
// sends every key and pointer event to the lock surfaces; if this client
// dies the session stays locked.
#pragma once

#include <QColor>
#include <QObject>
#include <QSize>

#include <memory>
#include <vector>

#include "platform/wayland/ShmBuffer.h"

struct ext_session_lock_v1;
struct ext_session_lock_surface_v1;
struct wl_surface;
struct EarlyHold;
struct EarlyHoldOutput;

namespace wayland {

class Connection;
struct Output;

// What an output shows under the lock where no copy of the desktop could be
// had.
QColor PlainDesktopColour();

struct LockSurface {
    const Output* output = nullptr;
    int early = -1;                          // its index in the early hold, when taken over from it
    EarlyHoldOutput* earlyOutput = nullptr;  // what the early hold drew on it, until ours shows
    wl_surface* surface = nullptr;
    ext_session_lock_surface_v1* role = nullptr;
    QSize size;  // as the compositor last configured it
    bool configured = false;
    SurfaceBuffers buffers;
    explicit LockSurface(wl_shm* shm) : buffers(shm) {}
};

class SessionLock : public QObject {
    Q_OBJECT
public:
    enum class State { Unlocked, Asking, Locked };

    explicit SessionLock(Connection& connection);
    ~SessionLock() override;

    // Takes over the lock an early hold asked for, and its surfaces (the
    // connection's outputs must be known).
    void Adopt(EarlyHold& hold);

    // Asks for the lock (nothing while asking or locked).
    void Lock();
    // Unlocks, or gives up a lock still asked for.
    void Unlock();
    State state() const { return state_; }
    const std::vector<std::unique_ptr<LockSurface>>& surfaces() const { return surfaces_; }
    LockSurface* SurfaceOf(const wl_surface* surface) const;
    // A buffer of ours shows on the surface: the early hold's goes.
    static void OwnBufferShown(LockSurface* surface);
    LockSurface* SurfaceOn(const Output* output) const;

signals:
    void Locked();
    // This client holds the session lock (asked for or granted), or no
    // longer does.
    void HoldingChanged(bool holding);
    // The compositor would not lock (another client holds the lock), or
    // ended a lock it had granted.
    void Refused();
    // A lock surface has its size and needs a buffer now.
    void SurfaceNeedsDrawing(wayland::LockSurface* surface);

private:
    void AddSurface(const Output* output);
    void RemoveSurface(const Output* output);
    void DestroySurfaces();
    void OnLocked();
    void OnFinished();
    void SetState(State state);
    static void OnConfigure(void* data, ext_session_lock_surface_v1* role, std::uint32_t serial, std::uint32_t width,
                            std::uint32_t height);

    Connection& connection_;
    ext_session_lock_v1* lock_ = nullptr;
    State state_ = State::Unlocked;
    bool unlockWanted_ = false;
    std::vector<std::unique_ptr<LockSurface>> surfaces_;
};

}  // namespace wayland
