// The seat's pointer and keyboard: the keymap and its state, the key
// repeat the compositor asks for, the pointer's image, and what happened
// reported to a sink.
#pragma once

#include <QCursor>
#include <QObject>
#include <QPointF>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

struct wl_array;
struct wl_keyboard;
struct wl_pointer;
struct wl_seat;
struct EarlyHold;
struct wl_surface;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace wayland {

class Connection;
class PointerImage;

class SeatSink {
public:
    virtual ~SeatSink() = default;
    virtual void PointerEntered(wl_surface* surface, QPointF at) = 0;
    virtual void PointerLeft(wl_surface* surface) = 0;
    // timeMs: the compositor's time of the event, in milliseconds.
    virtual void PointerMoved(QPointF at, std::uint32_t timeMs) = 0;
    virtual void PointerButton(Qt::MouseButton button, bool pressed, std::uint32_t timeMs) = 0;
    virtual void PointerWheel(QPoint angleDelta, std::uint32_t timeMs) = 0;
    virtual void KeyboardEntered(wl_surface* surface) = 0;
    // A key of the keymap (evdev + 8), with the state before it.
    virtual void Key(xkb_state* state, std::uint32_t keycode, bool pressed, bool autorepeat) = 0;
};

// Made as soon as the connection is: keys sent before anyone takes them (a
// lock taken before the window exists gets the keyboard at once) are kept
// and handed over, in their order, to the sink once there is one, and it is
// told where the pointer is.
//
// Every keyboard is followed: a seat may have one only while a device is
// there (with no real device, only while a virtual keyboard is, each with a
// keymap of its own).  The keyboard capability lost makes our wl_keyboard
// inert: it is let go, and a key it held repeats no more.  One that comes
// back is a new keyboard: a new wl_keyboard, whose keymap replaces the
// last (kept keys mean what the keymap before them said).  A new keyboard's
// first key is often pressed before our wl_keyboard exists: the compositor
// then tells of it only as down at the first enter, and such a key is taken
// as pressed, as it was, on a keyboard that was not there before.  Keys
// down at a later enter, or on a keyboard that was there before we
// connected (the keys that started a lock), are not.
class Seat : public QObject {
    Q_OBJECT
public:
    // early: a hold whose keyboard (and the keys it kept) this seat takes
    // over, or nullptr.
    Seat(Connection& connection, ::EarlyHold* early);
    ~Seat() override;

    // Where the input goes from now on; the keys kept so far first.
    void SetSink(SeatSink* sink);

    // The pointer's image over our surfaces from now on (Qt's cursor of the
    // widget under it).
    void ShowCursor(const QCursor& cursor);

    wl_pointer* pointer() const { return pointer_; }
    // The serial of the last pointer enter (for setting the cursor).
    std::uint32_t enterSerial() const { return enterSerial_; }
    // The serial of the last button press or key press (a popup's grab).
    std::uint32_t pressSerial() const { return pressSerial_; }

private:
    // cameLater: said after we connected (a keyboard that comes is new).
    void OnCapabilities(std::uint32_t caps, bool cameLater);
    void ReleaseKeyboard();
    void OnKeymap(std::uint32_t format, int fd, std::uint32_t size);
    void UseKeymap(xkb_keymap* keymap);
    void OnKeyboardEntered(wl_surface* surface, const wl_array* keys);
    void AdoptKeyboard(::EarlyHold& early);
    void OnKey(std::uint32_t key, std::uint32_t state);
    void OnModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group);
    void OnKeyboardLeft();
    void SetRepeat(std::int32_t rate, std::int32_t delay);
    void StopRepeat();
    void Repeat();

    friend struct SeatListeners;
    friend struct EarlyKeyboard;
    Connection& connection_;
    std::unique_ptr<PointerImage> pointerImage_;  // set on every pointer enter
    SeatSink* sink_ = nullptr;
    // Keys, modifier changes, the keyboard leaving and keymaps that came
    // before the sink, in order (a Keymap's is ours to unref; nullptr: one
    // that could not be read).
    struct Kept {
        enum class Kind { Key, Modifiers, Leave, Keymap } kind;
        std::uint32_t a = 0, b = 0, c = 0, d = 0;
        xkb_keymap* keymap = nullptr;
    };
    std::vector<Kept> kept_;
    wl_pointer* pointer_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    // What the keys down at the keyboard's next enter are: pressed on a
    // keyboard that came since we connected, whose presses we could not
    // hear (Pressed), or held before it reached us (Held).
    enum class DownAtEnter { Held, Pressed } downAtEnter_ = DownAtEnter::Held;
    std::uint32_t enterSerial_ = 0;
    wl_surface* pointerSurface_ = nullptr;  // the surface the pointer is on, and where
    QPointF pointerAt_;
    std::uint32_t pressSerial_ = 0;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    // Key repeat: the key held (0: none), the delay before the first repeat
    // and the rate (0: no repeat), as the compositor says.  It stops when
    // the key is released, the keyboard leaves or the keymap changes.
    QTimer repeatTimer_;
    std::uint32_t repeatKey_ = 0;
    int repeatRate_ = 25;
    int repeatDelay_ = 600;
};

}  // namespace wayland
