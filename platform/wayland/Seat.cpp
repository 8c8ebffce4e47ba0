/*
 * Turns the seat's Wayland pointer and keyboard events into calls on a SeatSink, reading keys
 * through the compositor's keymap and repeating held keys with a timer. The listeners are static
 * functions that get the Seat as their data pointer. Until a sink is set, keymaps, keys, modifiers
 * and keyboard leaves are queued in kept_, and SetSink replays them in order, so that each key is
 * read with the keymap and modifiers of its time. A keyboard held since before the Seat existed
 * can be adopted from an EarlyHold, whose events then take the same path.
 */
#include "platform/wayland/Seat.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <linux/input-event-codes.h>

#include <QCoreApplication>

#include <algorithm>

#include "platform/wayland/Connection.h"
#include "platform/wayland/EarlyHold.h"
#include "platform/wayland/PointerImage.h"

namespace wayland {

struct SeatListeners {
    static Seat* Of(void* data) { return static_cast<Seat*>(data); }

    static void Enter(void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
                      wl_fixed_t y) {
        // The serial goes to pointerImage_ before the sink hears of the entry, because the sink
        // may answer with ShowCursor, and Wayland accepts a cursor only with the serial of the
        // latest enter.
        Of(data)->enterSerial_ = serial;
        Of(data)->pointerImage_->Entered(pointer, serial);
        Of(data)->pointerSurface_ = surface;
        Of(data)->pointerAt_ = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
        // The surface is null when we destroyed it while the event was on its way; the sink is
        // then told nothing.
        if (surface && Of(data)->sink_)
            Of(data)->sink_->PointerEntered(surface, QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y)));
    }
    static void Leave(void* data, wl_pointer*, std::uint32_t, wl_surface* surface) {
        if (Of(data)->pointerSurface_ == surface) Of(data)->pointerSurface_ = nullptr;
        if (Of(data)->sink_) Of(data)->sink_->PointerLeft(surface);
    }
    static void Motion(void* data, wl_pointer*, std::uint32_t time, wl_fixed_t x, wl_fixed_t y) {
        Of(data)->pointerAt_ = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
        if (Of(data)->sink_) Of(data)->sink_->PointerMoved(QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y)), time);
    }
    static void Button(void* data, wl_pointer*, std::uint32_t serial, std::uint32_t time, std::uint32_t button,
                       std::uint32_t state) {
        // Noted before the switch, so a press of a side button counts here too, although Qt is not
        // told of it.
        if (state == WL_POINTER_BUTTON_STATE_PRESSED) Of(data)->pressSerial_ = serial;
        Qt::MouseButton b;
        switch (button) {
        case BTN_LEFT: b = Qt::LeftButton; break;
        case BTN_RIGHT: b = Qt::RightButton; break;
        case BTN_MIDDLE: b = Qt::MiddleButton; break;
        default: return;
        }
        if (Of(data)->sink_) Of(data)->sink_->PointerButton(b, state == WL_POINTER_BUTTON_STATE_PRESSED, time);
    }
    static void Axis(void* data, wl_pointer*, std::uint32_t time, std::uint32_t axis, wl_fixed_t value) {
        // One notch is 10 units of the axis; Qt counts 120 eighths of a
        // degree per notch, the other way round.
        const int delta = static_cast<int>(-wl_fixed_to_double(value) * 12);
        // A notch down comes as 10 and gives -120, a touchpad's 2.5 gives -30. The vertical axis
        // fills y, the other one x.
        if (Of(data)->sink_)
            Of(data)->sink_->PointerWheel(axis == WL_POINTER_AXIS_VERTICAL_SCROLL ? QPoint(0, delta) : QPoint(delta, 0),
                                          time);
    }
    // These events are not used, but libwayland aborts the program when an event arrives for a
    // null entry, so each needs a function.
    static void Frame(void*, wl_pointer*) {}
    static void AxisSource(void*, wl_pointer*, std::uint32_t) {}
    static void AxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
    static void AxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

    static void Keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
        Of(data)->OnKeymap(format, fd, size);
    }
    static void KeyEnter(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array* keys) {
        Of(data)->OnKeyboardEntered(surface, keys);
    }
    static void KeyLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
        Of(data)->downAtEnter_ = Seat::DownAtEnter::Held;
        Of(data)->OnKeyboardLeft();
    }
    static void Key(void* data, wl_keyboard*, std::uint32_t serial, std::uint32_t, std::uint32_t key,
                    std::uint32_t state) {
        if (state == WL_KEYBOARD_KEY_STATE_PRESSED) Of(data)->pressSerial_ = serial;
        Of(data)->downAtEnter_ = Seat::DownAtEnter::Held;  // its keys are heard now
        Of(data)->OnKey(key, state);
    }
    static void Modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                          std::uint32_t locked, std::uint32_t group) {
        Of(data)->OnModifiers(depressed, latched, locked, group);
    }
    static void RepeatInfo(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
        Of(data)->SetRepeat(rate, delay);
    }
};

namespace {

// The order is the protocol's order of events. The last entry, for the event that came with
// version 8 of wl_seat, is null, so the seat must be bound at a lower version.
const wl_pointer_listener kPointerListener = {
    SeatListeners::Enter,        SeatListeners::Leave,
    SeatListeners::Motion,       SeatListeners::Button,
    SeatListeners::Axis,         SeatListeners::Frame,
    SeatListeners::AxisSource,   SeatListeners::AxisStop,
    SeatListeners::AxisDiscrete, nullptr,
};
const wl_keyboard_listener kKeyboardListener = {
    SeatListeners::Keymap, SeatListeners::KeyEnter,  SeatListeners::KeyLeave,
    SeatListeners::Key,    SeatListeners::Modifiers, SeatListeners::RepeatInfo,
};

}  // namespace

Seat::Seat(Connection& connection, EarlyHold* early)
    : connection_(connection), pointerImage_(std::make_unique<PointerImage>(connection)) {
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    repeatTimer_.setSingleShot(true);
    connect(&repeatTimer_, &QTimer::timeout, this, [this] { Repeat(); });
    // Before OnCapabilities below, which asks for a keyboard only while keyboard_ is null: an
    // adopted one is kept rather than doubled.
    if (early && early->display) AdoptKeyboard(*early);
    connect(&connection, &Connection::SeatCapabilitiesChanged, this,
            [this](std::uint32_t caps) { OnCapabilities(caps, true); });
    // The signal reports only later changes, so what the seat has already announced is taken up
    // here, as not having come later.
    OnCapabilities(connection.seatCapabilities(), false);
}

Seat::~Seat() {
    if (pointer_) wl_pointer_destroy(pointer_);
    ReleaseKeyboard();
    // A keymap still in the queue was never handed to keymap_, so its reference is dropped here.
    // It is null where the keymap could not be read.
    for (const Kept& k : kept_)
        if (k.keymap) xkb_keymap_unref(k.keymap);
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (context_) xkb_context_unref(context_);
}

// Gets the full set of capabilities each time and compares it with the objects held, so a repeated
// announcement changes nothing.
void Seat::OnCapabilities(std::uint32_t caps, bool cameLater) {
    wl_seat* seat = connection_.seat();
    if (!seat) return;
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !pointer_) {
        pointer_ = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(pointer_, &kPointerListener, this);
    } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && pointer_) {
        wl_pointer_destroy(pointer_);
        pointer_ = nullptr;
    }
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard_) {
        keyboard_ = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(keyboard_, &kKeyboardListener, this);
        // Decides what the next enter does with the keys it lists as down. For a keyboard that
        // came later they are taken as presses, since their own key events may have gone out
        // before we had the wl_keyboard; for one that was there already they are ignored.
        downAtEnter_ = cameLater ? DownAtEnter::Pressed : DownAtEnter::Held;
        // Asked for at once: a new keyboard's keys follow it within
        // milliseconds, and those sent before the compositor has our
        // wl_keyboard reach nobody.
        connection_.Flush();
    } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && keyboard_) {
        // Gone with whatever it held: the release of a key held on it never
        // comes.
        ReleaseKeyboard();
        // Stops the repeat or, without a sink, queues a leave, so that the replay stops it at the
        // same point.
        OnKeyboardLeft();
    }
}

void Seat::ReleaseKeyboard() {
    if (!keyboard_) return;
    // The release request, which tells the compositor, exists only from version 3 on; before that
    // the object can only be dropped on our side.
    if (wl_keyboard_get_version(keyboard_) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
        wl_keyboard_release(keyboard_);
    else
        wl_keyboard_destroy(keyboard_);
    keyboard_ = nullptr;
    downAtEnter_ = DownAtEnter::Held;
}

void Seat::OnKeymap(std::uint32_t format, int fd, std::uint32_t size) {
    xkb_keymap* keymap = nullptr;
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && context_) {
        // Mapped private because the compositor may refuse a shared mapping: from version 7 of
        // wl_seat on, private is required.
        void* text = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            keymap = xkb_keymap_new_from_string(context_, static_cast<const char*>(text), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS);
            ::munmap(text, size);
        }
    }
    ::close(fd);
    // Also called with null, for an unknown format or a failed mapping or compilation, so that the
    // keymap before it is no longer used.
    UseKeymap(keymap);
}

// Keys from now on mean what this keymap says (nullptr: nothing we can
// read, and its keys are dropped rather than read through another keyboard's
// keymap); those kept before it, what the one before said.
void Seat::UseKeymap(xkb_keymap* keymap) {
    // Takes over the caller's reference: it rests in the queue until the replay, or in keymap_
    // until the next keymap replaces it.
    if (!sink_) {
        Kept k{Kept::Kind::Keymap};
        k.keymap = keymap;
        kept_.push_back(k);
        return;
    }
    // A key code may mean another key in the new keymap.
    StopRepeat();
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    // The new state starts with no modifiers down; they come with the next OnModifiers.
    state_ = keymap_ ? xkb_state_new(keymap_) : nullptr;
}

void Seat::OnKeyboardEntered(wl_surface* surface, const wl_array* keys) {
    // Read and reset at once, so that only the first enter after a keyboard appears can turn held
    // keys into presses.
    const DownAtEnter down = downAtEnter_;
    downAtEnter_ = DownAtEnter::Held;
    // Told before the keys below, so that the sink can settle which window has the keyboard when
    // they arrive.
    if (surface && sink_) sink_->KeyboardEntered(surface);
    if (down != DownAtEnter::Pressed || !keys) return;
    const auto* key = static_cast<const std::uint32_t*>(keys->data);
    // The array's size is in bytes: 8 bytes are two keys. They are evdev codes, as OnKey expects.
    for (std::size_t i = 0; i < keys->size / sizeof(std::uint32_t); ++i) OnKey(key[i], WL_KEYBOARD_KEY_STATE_PRESSED);
}

// The early hold's keyboard, its news now ours.
struct EarlyKeyboard {
    static Seat* Of(void* taker) { return static_cast<Seat*>(taker); }
    static void Keymap(void* taker, std::uint32_t format, int fd, std::uint32_t size) {
        Of(taker)->OnKeymap(format, fd, size);
    }
    static void Enter(void* taker, wl_surface* surface, wl_array* keys) { Of(taker)->OnKeyboardEntered(surface, keys); }
    static void Leave(void* taker) {
        Of(taker)->downAtEnter_ = Seat::DownAtEnter::Held;
        Of(taker)->OnKeyboardLeft();
    }
    static void Key(void* taker, std::uint32_t serial, std::uint32_t key, std::uint32_t state) {
        if (state == WL_KEYBOARD_KEY_STATE_PRESSED) Of(taker)->pressSerial_ = serial;
        Of(taker)->downAtEnter_ = Seat::DownAtEnter::Held;
        Of(taker)->OnKey(key, state);
    }
    static void Modifiers(void* taker, std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                          std::uint32_t group) {
        Of(taker)->OnModifiers(depressed, latched, locked, group);
    }
    static void RepeatInfo(void* taker, std::int32_t rate, std::int32_t delay) { Of(taker)->SetRepeat(rate, delay); }
};

// What the early hold kept (keymaps with the keys, in order), and its
// keyboard, if the seat has one now.
void Seat::AdoptKeyboard(EarlyHold& early) {
    keyboard_ = early.keyboard;
    downAtEnter_ = early.keyboardIsNew ? DownAtEnter::Pressed : DownAtEnter::Held;
    // Both zero means that no repeat settings were heard, and ours stay as they are.
    if (early.repeatRate || early.repeatDelay) SetRepeat(early.repeatRate, early.repeatDelay);
    for (int i = 0; i < early.keyCount; ++i) {
        const EarlyHoldKey& k = early.keys[i];
        switch (k.kind) {
        case kEarlyHoldKey: kept_.push_back(Kept{Kept::Kind::Key, k.a, k.b}); break;
        case kEarlyHoldModifiers: kept_.push_back(Kept{Kept::Kind::Modifiers, k.a, k.b, k.c, k.d}); break;
        case kEarlyHoldLeave: kept_.push_back(Kept{Kept::Kind::Leave}); break;
        // Here a is the file descriptor, b the format and c the size. OnKeymap closes the
        // descriptor and queues the compiled keymap in this place among the keys.
        case kEarlyHoldKeymap: OnKeymap(k.b, static_cast<int>(k.a), k.c); break;
        }
    }
    // The entries are ours now and the descriptors in them are closed, so none may be read a
    // second time.
    early.keyCount = 0;
    // No listener is added to the adopted keyboard here: its later events reach the Seat through
    // these pointers, with the Seat as taker.
    early.keyboardTaker = this;
    early.onKeymap = EarlyKeyboard::Keymap;
    early.onKeyboardEnter = EarlyKeyboard::Enter;
    early.onKeyboardLeave = EarlyKeyboard::Leave;
    early.onKey = EarlyKeyboard::Key;
    early.onModifiers = EarlyKeyboard::Modifiers;
    early.onRepeatInfo = EarlyKeyboard::RepeatInfo;
}

void Seat::ShowCursor(const QCursor& cursor) { pointerImage_->Show(cursor); }

void Seat::SetSink(SeatSink* sink) {
    sink_ = sink;
    // Without a sink, keyboard events are queued again from here on; pointer motion, buttons and
    // wheel are dropped.
    if (!sink_) return;
    // Where the pointer came in before there was anyone to tell.
    if (pointerSurface_) sink_->PointerEntered(pointerSurface_, pointerAt_);
    // With sink_ set, the calls below act instead of queueing. The list is moved out first so
    // that, should the sink be taken away during the replay, new entries do not go into the list
    // being walked.
    std::vector<Kept> kept = std::move(kept_);
    kept_.clear();
    for (const Kept& k : kept) {
        switch (k.kind) {
        case Kept::Kind::Key: OnKey(k.a, k.b); break;
        case Kept::Kind::Modifiers: OnModifiers(k.a, k.b, k.c, k.d); break;
        case Kept::Kind::Leave: OnKeyboardLeft(); break;
        // The queue's reference passes to keymap_, so it is not released here.
        case Kept::Kind::Keymap: UseKeymap(k.keymap); break;
        }
    }
}

void Seat::OnKey(std::uint32_t key, std::uint32_t state) {
    if (!sink_) {
        kept_.push_back(Kept{Kept::Kind::Key, key, state});
        return;
    }
    // There is no state without a readable keymap, and the key is dropped.
    if (!state_) return;
    // XKB key codes are the evdev ones plus 8: the A key, 30, becomes 38.
    const std::uint32_t keycode = key + 8;
    const bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    // The key pressed last repeats while it is held, if the keymap says it
    // repeats (modifiers do not); on Qt's loop, once there is one.
    if (pressed && repeatRate_ > 0 && xkb_keymap_key_repeats(keymap_, keycode) && QCoreApplication::instance()) {
        // A later press takes the repeat over: with A held and then B, B repeats, and releasing A
        // does not stop it because A is no longer repeatKey_.
        repeatKey_ = keycode;
        repeatTimer_.start(repeatDelay_);
    } else if (!pressed && keycode == repeatKey_) {
        StopRepeat();
    }
    sink_->Key(state_, keycode, pressed, false);
}

void Seat::OnModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    if (!sink_) {
        kept_.push_back(Kept{Kept::Kind::Modifiers, depressed, latched, locked, group});
        return;
    }
    // Wayland gives one effective group, passed as the locked layout; the two zeros are the
    // depressed and latched layouts.
    if (state_) xkb_state_update_mask(state_, depressed, latched, locked, 0, 0, group);
}

void Seat::OnKeyboardLeft() {
    if (!sink_) {
        kept_.push_back(Kept{Kept::Kind::Leave});
        return;
    }
    // The key's release goes to whoever has the keyboard now.
    StopRepeat();
}

void Seat::SetRepeat(std::int32_t rate, std::int32_t delay) {
    // A rate of 0 means no repeat. Negative values count as 0, which also keeps Repeat's division
    // away from zero.
    repeatRate_ = std::max(rate, 0);
    repeatDelay_ = std::max(delay, 0);
    if (repeatRate_ == 0) StopRepeat();
}

void Seat::StopRepeat() {
    repeatTimer_.stop();
    // 0 stands for no key; real key codes here start at 8.
    repeatKey_ = 0;
}

void Seat::Repeat() {
    if (!state_ || !sink_ || repeatRate_ <= 0 || !repeatKey_) return;
    // As an X server repeats: a release and a press, both marked repeats.
    sink_->Key(state_, repeatKey_, false, true);
    sink_->Key(state_, repeatKey_, true, true);
    // The timer is single-shot, so each repeat starts the next. The first wait is repeatDelay_,
    // the later ones follow the rate: 25 a second gives 40 ms.
    repeatTimer_.start(1000 / repeatRate_);
}

}  // namespace wayland
