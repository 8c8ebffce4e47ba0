// The session lock (ext-session-lock-v1): asked of the compositor, a lock
// surface on every output, granted ("locked"; some compositors wait until
// each shows a buffer, sway and labwc grant it at once), let go by
// unlocking.  While it holds the compositor shows nothing else and
// sends every key and pointer event to the lock surfaces; if this client
// dies the session stays locked.
//
// An unlock never shares a batch of requests with a lock surface's first
// buffer: the compositor has answered a round trip after the last such
// buffer before unlock_and_destroy goes.  labwc 0.8.3 (src/session-lock.c)
// grants the lock at once, and its handler of a lock surface's map queues
// an idle callback holding its record of that output
// (wl_event_loop_add_idle(..., update_focus, output)).  An unlock read in
// the same batch frees the record and leaves the callback queued; once
// labwc goes back to its loop the callback reads the freed record and hands
// the keyboard to the lock surface it named, by then no lock surface at all
// (the window that had the keyboard loses it).  labwc's record of the
// focused lock surface is left pointing there, and no lock surface of any
// locker gets the keyboard after that until labwc restarts.  labwc runs its
// idle callbacks after the requests it read and before it sends what they
// answered, so a round trip keeps the two apart.  While that round trip is
// under way (Unlocking) nothing is drawn on a lock surface and no surface
// is added, so no first buffer can come between.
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
    // Asking: asked for, no answer yet; LetGoWhenAnswered: the same, with an
    // unlock wanted meanwhile (the answer decides how it is let go);
    // Unlocking: the unlock is on its way (the round trip before it).
    enum class State { Unlocked, Asking, LetGoWhenAnswered, Locked, Unlocking };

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
    // Whether a buffer may go to the lock surfaces now.
    bool Drawing() const { return state_ != State::Unlocking; }
    static void OnConfigure(void* data, ext_session_lock_surface_v1* role, std::uint32_t serial, std::uint32_t width,
                            std::uint32_t height);

    Connection& connection_;
    ext_session_lock_v1* lock_ = nullptr;
    State state_ = State::Unlocked;
    std::vector<std::unique_ptr<LockSurface>> surfaces_;
};

}  // namespace wayland
