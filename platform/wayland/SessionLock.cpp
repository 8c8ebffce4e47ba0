/*
 * Holds the compositor's session lock for this client and keeps one lock surface for each output
 * it knows. A lock comes in through Lock() or, already asked for, through Adopt(); the
 * compositor's answers then arrive in OnLocked() and OnFinished(), and configure events turn into
 * SurfaceNeedsDrawing. The state decides what a request or an answer does, and lock_ is non-null
 * just while a lock object exists. SetState() announces most changes of holding, while Unlock()
 * delays its own announcement until the compositor has answered.
 */
#include "platform/wayland/SessionLock.h"

#include <sys/mman.h>
#include <wayland-client.h>

#include <algorithm>

#include "ext-session-lock-v1-client-protocol.h"
#include "platform/wayland/Connection.h"
#include "platform/wayland/EarlyHold.h"

namespace wayland {

QColor PlainDesktopColour() { return QColor(0, 128, 128); }

SessionLock::SessionLock(Connection& connection) : connection_(connection) {
    // An output that appears gets a surface only while a lock object exists and no unlock is under
    // way.
    connect(&connection, &Connection::OutputAdded, this, [this](Output* output) {
        if (lock_ && Drawing()) AddSurface(output);
    });
    connect(&connection, &Connection::OutputRemoved, this, [this](Output* output) { RemoveSurface(output); });
}

SessionLock::~SessionLock() {
    // Left as it is: a lock that holds outlives the program, as the
    // compositor promises.
    DestroySurfaces();
}

// Does nothing when there is no early lock or it has already finished. A lock granted earlier goes
// straight to Locked without the Locked signal, so the caller has to look at state().
void SessionLock::Adopt(EarlyHold& hold) {
    if (!hold.lock || hold.finished) return;
    lock_ = hold.lock;
    SetState(hold.locked ? State::Locked : State::Asking);
    for (int i = 0; i < hold.outputCount; ++i) {
        const EarlyHoldOutput& early = hold.outputs[i];
        const Output* output = nullptr;
        for (const auto& o : connection_.outputs())
            if (o->name == early.name) output = o.get();
        // An output that went away since the early hold, or one it made no surface for, is passed
        // over.
        if (!output || !early.surface) continue;
        auto s = std::make_unique<LockSurface>(connection_.shm());
        s->output = output;
        s->early = i;
        s->earlyOutput = &hold.outputs[i];
        s->surface = early.surface;
        s->role = early.role;
        s->size = QSize(static_cast<int>(early.configuredWidth), static_cast<int>(early.configuredHeight));
        // A width of 0 means no configure has come yet: such a surface waits for onConfigured
        // below before it counts as ready to draw.
        s->configured = early.configuredWidth > 0;
        surfaces_.push_back(std::move(s));
    }
    // Outputs that came after the early hold made its surfaces.
    for (const auto& output : connection_.outputs())
        if (output->done && !SurfaceOn(output.get())) AddSurface(output.get());
    connection_.Flush();
    // From here the lock's news come to us.
    hold.taker = this;
    hold.onLocked = [](void* taker) { static_cast<SessionLock*>(taker)->OnLocked(); };
    hold.onFinished = [](void* taker) { static_cast<SessionLock*>(taker)->OnFinished(); };
    hold.onConfigured = [](void* taker, int index, std::uint32_t width, std::uint32_t height) {
        auto* self = static_cast<SessionLock*>(taker);
        for (auto& s : self->surfaces_) {
            // Matched by index, not by a kept pointer, since the surface may have been removed
            // meanwhile. Surfaces made by AddSurface() keep early at -1 and so match no index.
            if (s->early != index) continue;
            s->size = QSize(static_cast<int>(width), static_cast<int>(height));
            s->configured = true;
            if (self->Drawing()) emit self->SurfaceNeedsDrawing(s.get());
        }
    };
}

void SessionLock::Lock() {
    // Asking again while an unlock is pending takes that unlock back. The lock object still exists
    // then, so the next line returns and no second request is sent.
    if (state_ == State::LetGoWhenAnswered) SetState(State::Asking);
    if (lock_ || !connection_.lockManager()) return;
    // Static because libwayland keeps the pointer to the listener, not a copy of it.
    static const ext_session_lock_v1_listener listener = {
        [](void* data, ext_session_lock_v1*) { static_cast<SessionLock*>(data)->OnLocked(); },
        [](void* data, ext_session_lock_v1*) { static_cast<SessionLock*>(data)->OnFinished(); },
    };
    lock_ = ext_session_lock_manager_v1_lock(connection_.lockManager());
    ext_session_lock_v1_add_listener(lock_, &listener, this);
    SetState(State::Asking);
    for (const auto& output : connection_.outputs())
        if (output->done) AddSurface(output.get());
    connection_.Flush();
}

void SessionLock::Unlock() {
    if (!lock_) return;
    switch (state_) {
    case State::Unlocked:
    case State::LetGoWhenAnswered:
    case State::Unlocking: return;
    case State::Asking:
        // Only an answer tells which way the lock may go.
        SetState(State::LetGoWhenAnswered);
        return;
    case State::Locked: break;
    }
    // The compositor has handled every buffer sent so far, and gone back to
    // its loop, before the unlock comes (the header says why).
    SetState(State::Unlocking);
    // With no surface configured, no buffer of ours can have been committed, so there is nothing
    // to wait for.
    if (std::any_of(surfaces_.begin(), surfaces_.end(), [](const auto& s) { return s->configured; }))
        connection_.Roundtrip();
    // The compositor may have ended the lock meanwhile.
    if (!lock_) return;
    // The lock goes first and its surfaces after it, so the outputs are not left with a lock still
    // in force and no surface on them.
    ext_session_lock_v1_unlock_and_destroy(lock_);
    lock_ = nullptr;
    // Set directly and not through SetState(), which would emit HoldingChanged(false) here, before
    // the round trip below has confirmed the unlock.
    state_ = State::Unlocked;
    DestroySurfaces();
    // The compositor has unlocked once it answers; only then is the lock
    // no longer ours to keep.
    connection_.Roundtrip();
    emit HoldingChanged(false);
}

// Emits only when the change crosses Unlocked: Asking to Locked is silent, Unlocked to Asking says
// true. The new state is stored first, so a slot that reads state() sees it.
void SessionLock::SetState(State state) {
    const bool wasHolding = state_ != State::Unlocked;
    state_ = state;
    if ((state != State::Unlocked) != wasHolding) emit HoldingChanged(!wasHolding);
}

// With an unlock pending, the state still passes through Locked, because Unlock() sends the
// request only from there. Locked() is not emitted in that case.
void SessionLock::OnLocked() {
    const bool letGo = state_ == State::LetGoWhenAnswered;
    SetState(State::Locked);
    if (letGo) {
        Unlock();
        return;
    }
    emit Locked();
}

void SessionLock::OnFinished() {
    // The protocol allows plain destroy only if the lock was never granted; after a grant it must
    // be unlock_and_destroy, even once finished has come. The old state is kept because SetState()
    // overwrites it before the last test.
    const State was = state_;
    if (was == State::Locked || was == State::Unlocking)
        ext_session_lock_v1_unlock_and_destroy(lock_);
    else
        ext_session_lock_v1_destroy(lock_);
    lock_ = nullptr;
    SetState(State::Unlocked);
    DestroySurfaces();
    connection_.Flush();
    // Gone as it was wanted to go.
    if (was == State::LetGoWhenAnswered || was == State::Unlocking) return;
    emit Refused();
}

void SessionLock::AddSurface(const Output* output) {
    if (SurfaceOn(output)) return;
    auto s = std::make_unique<LockSurface>(connection_.shm());
    s->output = output;
    s->surface = wl_compositor_create_surface(connection_.compositor());
    s->role = ext_session_lock_v1_get_lock_surface(lock_, s->surface, output->output);
    static const ext_session_lock_surface_v1_listener listener = {OnConfigure};
    // The listener gets the LockSurface itself, whose address stays the same when the vector
    // grows, as each is a heap object of its own. The way back to the SessionLock is the
    // wl_surface's user data.
    ext_session_lock_surface_v1_add_listener(s->role, &listener, s.get());
    wl_surface_set_user_data(s->surface, this);
    surfaces_.push_back(std::move(s));
}

void SessionLock::OnConfigure(void* data, ext_session_lock_surface_v1* role, std::uint32_t serial, std::uint32_t width,
                              std::uint32_t height) {
    auto* s = static_cast<LockSurface*>(data);
    // The configure must be acknowledged before a buffer for the new size is committed, so this
    // comes ahead of the signal. While Unlocking the size is still recorded, but no drawing is
    // asked for.
    ext_session_lock_surface_v1_ack_configure(role, serial);
    s->size = QSize(static_cast<int>(width), static_cast<int>(height));
    s->configured = true;
    auto* self = static_cast<SessionLock*>(wl_surface_get_user_data(s->surface));
    if (self->Drawing()) emit self->SurfaceNeedsDrawing(s);
}

void SessionLock::RemoveSurface(const Output* output) {
    auto it = std::find_if(surfaces_.begin(), surfaces_.end(), [output](const auto& s) { return s->output == output; });
    if (it == surfaces_.end()) return;
    // The role object has to go before the wl_surface it was made for; DestroySurfaces() keeps the
    // same order.
    ext_session_lock_surface_v1_destroy((*it)->role);
    wl_surface_destroy((*it)->surface);
    surfaces_.erase(it);
}

void SessionLock::DestroySurfaces() {
    for (auto& s : surfaces_) {
        ext_session_lock_surface_v1_destroy(s->role);
        wl_surface_destroy(s->surface);
    }
    surfaces_.clear();
}

// The early buffer and its mapping stay until our own replaces them, so the output has a picture
// throughout. Clearing the pointers makes later calls for the same surface do nothing.
void SessionLock::OwnBufferShown(LockSurface* s) {
    EarlyHoldOutput* early = s->earlyOutput;
    if (!early || !early->shown) return;
    wl_buffer_destroy(early->shown);
    munmap(early->shownPixels, early->shownBytes);
    early->shown = nullptr;
    early->shownPixels = nullptr;
}

LockSurface* SessionLock::SurfaceOf(const wl_surface* surface) const {
    for (const auto& s : surfaces_)
        if (s->surface == surface) return s.get();
    return nullptr;
}

// Compares addresses, so the Output must be the connection's own object. AddSurface() relies on
// this to keep to one surface per output.
LockSurface* SessionLock::SurfaceOn(const Output* output) const {
    for (const auto& s : surfaces_)
        if (s->output == output) return s.get();
    return nullptr;
}

}  // namespace wayland
