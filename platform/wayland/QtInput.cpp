/*
 * Hands pointer, wheel, key and focus news to Qt through QWindowSystemInterface, so that Qt treats
 * it like input from a platform plugin. The functions keep no state: the caller picks the window
 * and gives each position twice, in the window's coordinates and in Qt's global ones.
 */
#include "platform/wayland/QtInput.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/private/qxkbcommon_p.h>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qwindowsysteminterface.h>

#include <xkbcommon/xkbcommon.h>

#include <cmath>

namespace wayland::qtinput {

void Mouse(QWindow* window, std::uint32_t timeMs, QPointF local, QPointF global, Qt::MouseButtons buttons,
           Qt::MouseButton button, QEvent::Type type) {
    QWindowSystemInterface::handleMouseEvent(window, timeMs, local, global, buttons, button, type);
}

void KnowPointerAt(QPointF global) {
    const QPointF known = QGuiApplicationPrivate::lastCursorPosition;
    // Qt starts with an infinite position, which stands for no place known. A finite one came from
    // a real event or an earlier call and is left alone.
    if (!std::isfinite(known.x()) || !std::isfinite(known.y())) QGuiApplicationPrivate::lastCursorPosition = global;
}

void Enter(QWindow* window, QPointF local, QPointF global) {
    QWindowSystemInterface::handleEnterEvent(window, local, global);
}

void Leave(QWindow* window) { QWindowSystemInterface::handleLeaveEvent(window); }

void Wheel(QWindow* window, std::uint32_t timeMs, QPointF local, QPointF global, QPoint angleDelta) {
    // The empty QPoint is the pixel delta, so Qt scrolls by the angle alone.
    QWindowSystemInterface::handleWheelEvent(window, timeMs, local, global, QPoint(), angleDelta);
}

void Key(QWindow* window, xkb_state* state, std::uint32_t keycode, bool pressed, bool autorepeat) {
    // Symbol, modifiers and text are read from the state as it stands, so modifier changes must be
    // applied to it before the key is passed here.
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, keycode);
    const Qt::KeyboardModifiers modifiers = QXkbCommon::modifiers(state);
    const int key = QXkbCommon::keysymToQtKey(sym, modifiers, state, keycode);
    const QString text = QXkbCommon::lookupString(state, keycode);
    QWindowSystemInterface::handleExtendedKeyEvent(window, pressed ? QEvent::KeyPress : QEvent::KeyRelease, key,
                                                   modifiers, keycode, sym, 0, text, autorepeat);
}

void Activate(QWindow* window) {
    if (QGuiApplication::focusWindow() == window) return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    // Qt 6.7 renamed the call; its meaning is the same.
    QWindowSystemInterface::handleFocusWindowChanged(window, Qt::ActiveWindowFocusReason);
#else
    QWindowSystemInterface::handleWindowActivated(window, Qt::ActiveWindowFocusReason);
#endif
}

}  // namespace wayland::qtinput
