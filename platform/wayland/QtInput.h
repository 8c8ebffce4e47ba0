// Input handed to Qt as its own window-system events, as a platform plugin
// would: the pointer, the wheel, keys (through the keymap, so that a key
// with Alt reaches Qt's shortcuts), window activation.  The only file that
// uses Qt's private window-system interface.
#pragma once

#include <QEvent>
#include <QPointF>

#include <cstdint>

class QWindow;
struct xkb_state;

namespace wayland::qtinput {

// timeMs: the compositor's time of the event, which Qt pairs presses by.
void Mouse(QWindow* window, std::uint32_t timeMs, QPointF local, QPointF global, Qt::MouseButtons buttons,
           Qt::MouseButton button, QEvent::Type type);
// Where Qt takes the pointer to be until a pointer event says otherwise
// (only while it has no place for it at all).  A menu measures the pointer's
// travel from where Qt says it was when it opened, and until the first
// pointer event Qt has none: Qt 6.8's menus then neither follow the pointer
// nor take a click on an entry (the press closes the menu), so a click on
// a menu opened before the pointer ever crossed a surface of ours chose
// nothing.
void KnowPointerAt(QPointF global);
void Enter(QWindow* window, QPointF local, QPointF global);
void Leave(QWindow* window);
void Wheel(QWindow* window, std::uint32_t timeMs, QPointF local, QPointF global, QPoint angleDelta);
// A key of the keymap's state: the key code is the keymap's (evdev + 8).
void Key(QWindow* window, xkb_state* state, std::uint32_t keycode, bool pressed, bool autorepeat);
// The window takes the keyboard focus, as the window system would tell Qt.
void Activate(QWindow* window);

}  // namespace wayland::qtinput
