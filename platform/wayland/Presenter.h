// Shows the program's top-level widgets (Qt runs offscreen) on surfaces of
// our own, and hands the input those surfaces get to Qt.
//
// Unlocked, each visible top-level widget is a window of the session: an
// xdg-shell toplevel (a menu or a tip a popup of the window under it, or of
// an anchor of its own where no window of ours is shown), framed by us.  Locked, each output shows its lock surface: the desktop as
// it was when the lock was taken, and on the output Qt's screen stands for,
// every visible top-level widget at its place, framed.  Qt's coordinates
// are that output's own.
#pragma once

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/wayland/Seat.h"
#include "platform/wayland/ShmBuffer.h"

class QWidget;
class QWindow;
struct wl_surface;

namespace wayland {

class Connection;
class SessionLock;
struct LockSurface;
struct Output;
struct Toplevel;

class Presenter : public QObject, public SeatSink {
    Q_OBJECT
public:
    Presenter(Connection& connection, SessionLock& lock, Seat& seat);
    ~Presenter() override;

    // What an output showed when the lock was taken; a null image for none.
    void SetDesktop(const Output* output, const QImage& image);
    // Pointer events outside the rectangle (Qt's coordinates) do nothing;
    // nullopt for none.
    void SetPointerBounds(std::optional<QRect> bounds) { bounds_ = bounds; }
    // Takes our windows off the desktop (before it is copied for the lock);
    // they stay off, while the lock is asked for and held and while it is
    // asked for again, until ReturnWindows.
    void WithdrawWindows();
    void ReturnWindows();
    // Draws what changed now rather than when the loop next runs (before
    // the thread blocks).
    void PresentNow();
    // The output whose coordinates Qt's are.
    const Output* WindowOutput() const;
    // The lock surface of that output, or nullptr.
    wl_surface* WindowLockSurface() const;
    Seat& seat() { return seat_; }

    // SeatSink
    void PointerEntered(wl_surface* surface, QPointF at) override;
    void PointerLeft(wl_surface* surface) override;
    void PointerMoved(QPointF at, std::uint32_t timeMs) override;
    void PointerButton(Qt::MouseButton button, bool pressed, std::uint32_t timeMs) override;
    void PointerWheel(QPoint angleDelta, std::uint32_t timeMs) override;
    void KeyboardEntered(wl_surface* surface) override;
    void Key(xkb_state* state, std::uint32_t keycode, bool pressed, bool autorepeat) override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void Schedule();
    void Frame();
    void DrawLockSurface(LockSurface* surface);
    void SyncToplevels();
    void DrawToplevel(Toplevel& t);
    Toplevel* PopupParent(const QWidget* w) const;
    bool StandOnAnchor(Toplevel& t, QRect outer);
    void MakePopup(Toplevel& t, QSize size, QPoint at);
    std::vector<QWidget*> VisibleWindows() const;
    QWidget* WindowAt(QPoint global) const;
    QWindow* KeyTarget() const;
    void ActivateFront();
    // Where a point on one of our surfaces is in Qt's coordinates; nullopt
    // when the surface shows no widgets.
    std::optional<QPointF> ToGlobal(wl_surface* surface, QPointF local) const;
    void DeliverPointer(QEvent::Type type, Qt::MouseButton button);
    void ShowCursorOf(QWidget* window, QPointF local);

    Connection& connection_;
    SessionLock& lock_;
    Seat& seat_;
    QTimer frameTimer_;
    bool drawing_ = false;
    bool takingInput_ = false;
    bool withdrawn_ = false;  // our windows are off the desktop
    std::map<const Output*, QImage> desktops_;
    std::vector<std::unique_ptr<Toplevel>> toplevels_;
    std::optional<QRect> bounds_;
    // The pointer: the surface it is on, where (Qt's coordinates), the
    // buttons held, the window that had the last event.
    wl_surface* pointerSurface_ = nullptr;
    QPointF pointerGlobal_;
    Qt::MouseButtons buttons_;
    QPointer<QWindow> pointerWindow_;
    // The compositor's time of the last pointer event: Qt's events carry it,
    // so that presses pair into double-clicks by when they happened, not by
    // when they were read.
    std::uint32_t pointerTime_ = 0;
};

}  // namespace wayland
