#include "platform/x11/X11System.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <optional>
#include <thread>

#include "platform/forms/Forms.h"
#include "platform/hold/HoldLink.h"
#include "platform/x11/InputRelay.h"
#include "platform/x11/LockWindowGuard.h"
#include "platform/x11/Screens.h"
#include "platform/session/ShellOpen.h"
#include "platform/x11/X11TrayHost.h"
#include "platform/x11/WindowGeometry.h"
#include "platform/x11/Xcb.h"

// Xlib last: its macros must not meet the Qt headers.
#include <X11/Xlib.h>

namespace win32 {
namespace {

// How long a lock waits in its call for the keyboard and the pointer before
// it returns with the grab still being fought for.
constexpr int kWaitHeldMs = 250;

x11::Screen QtScreen() {
    x11::Screen s;
    auto* native = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!native) return s;
    s.c = native->connection();
    s.number = native->display() ? XDefaultScreen(native->display()) : 0;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(s.c));
    for (int i = 0; i < s.number && it.rem; ++i) xcb_screen_next(&it);
    s.root = it.data ? it.data->root : 0;
    return s;
}

RECT ToRect(const x11::Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }
x11::Rect FromRect(const RECT& r) { return x11::Rect{r.left, r.top, r.right, r.bottom}; }

}  // namespace

struct X11SystemPrivate : public QObject, public QAbstractNativeEventFilter {
    x11::Screen screen = QtScreen();
    xcb_connection_t* c = screen.c;
    HWND lockHandle = 0;
    bool screenSaver = false;
    x11::Screens screens{screen};
    // The process that holds the keyboard and the pointer for the lock, and
    // the input its grabs receive.
    hold::HoldLink link;
    x11::InputRelay relay{c, screen.root, [this] { return LockNative(); }};
    // The rectangle the pointer is kept in, as last asked.
    bool confined = false;
    x11::Rect confinement;
    std::function<void()> heldChanged;
    x11::LockWindowGuard guard{screen, screens, [this] { return LockWidget(); },
                               [this](xcb_window_t w) { return Ours(w); },
                               x11::KeptPlace{[this](QPoint& p) {
                                                  int x, y;
                                                  if (!forms::FormPlace(lockHandle, x, y)) return false;
                                                  p = QPoint(x, y);
                                                  return true;
                                              },
                                              [this](const QPoint& p) { forms::PlaceForm(lockHandle, p.x(), p.y()); }}};
    x11::FrameWatch frame{screen};
    // The confinement follows the lock window while it was taken from it
    // and the program has not changed the window's size since.
    bool confinementFollows = false;
    QSize confinedSize;
    // The lock window's rectangle as GetWindowRect last gave it: the one a
    // confinement "of the lock window" was taken of, whatever the server
    // has done since.
    std::optional<x11::Rect> lastLockRect;
    // The lock window's outer rectangle while the frame watch follows it and
    // nothing about it has changed since: the lock is taken again on every
    // key, and then asks the server nothing.
    struct {
        xcb_window_t window = 0;
        QSize size;
        x11::Rect rect;
    } known;
    std::unique_ptr<TrayHost> tray;
    // What opens the lock, told the holding process with every lock.
    rt::SecretText secret;

    explicit X11SystemPrivate(int holdSocket) : link(holdSocket) {
        if (!c) return;
        qApp->installNativeEventFilter(this);
        connect(&link, &hold::HoldLink::InputArrived, this, [this](const hold::Message& m) { relay.Deliver(m); });
        connect(&link, &hold::HoldLink::BatchRead, this, [this] { relay.Flush(); });
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
            relay.FocusMoved();
            relay.Flush();
        });
        connect(&link, &hold::HoldLink::HeldChanged, this, [this](bool held) {
            relay.SetHeld(held && screenSaver);
            if (heldChanged) heldChanged();
        });
        connect(&link, &hold::HoldLink::Ended, this, [] {
            // Nothing holds the desktop any more: a window that stayed would
            // say "locked" over a free desktop.
            std::fprintf(stderr, "x11: the process that holds the desktop has ended\n");
            std::fflush(stderr);
            ::_exit(1);
        });
        connect(&frame, &x11::FrameWatch::Changed, this, [this] {
            known.window = 0;
            FollowLockWindow();
        });
        connect(&guard, &x11::LockWindowGuard::Replaced, this, [this] {
            known.window = 0;
            frame.Follow(LockNative());
            FollowLockWindow();
        });
    }

    ~X11SystemPrivate() override {
        if (qApp) qApp->removeNativeEventFilter(this);
    }

    // The lock window's widget: a form's, or the one of that X window.
    QWidget* LockWidget() const {
        if (!lockHandle) return nullptr;
        QWidget* w = forms::WidgetForHandle(lockHandle);
        if (!w) w = QWidget::find(static_cast<WId>(lockHandle));
        return w ? w->window() : nullptr;
    }

    // The X window behind a handle: a form's or control's top-level window,
    // or the handle itself taken as an X window.
    xcb_window_t NativeWindow(HWND hWnd) const {
        if (!hWnd) return 0;
        if (QWidget* widget = forms::WidgetForHandle(hWnd))
            return widget->window()->internalWinId() ? static_cast<xcb_window_t>(widget->window()->winId()) : 0;
        return hWnd;
    }
    // The lock window's X window now (a new one after it was re-created).
    xcb_window_t LockNative() const {
        QWidget* w = LockWidget();
        if (!w) return NativeWindow(lockHandle);
        return w->internalWinId() ? static_cast<xcb_window_t>(w->internalWinId()) : 0;
    }

    // Whether a top-level window on the root is one of ours.
    bool Ours(xcb_window_t top) const {
        for (QWindow* window : QGuiApplication::allWindows()) {
            if (!window->handle()) continue;
            const auto id = static_cast<xcb_window_t>(window->winId());
            if (id == top || x11::TopLevel(c, screen.root, id) == top) return true;
        }
        return false;
    }

    bool WindowRect(HWND hWnd, x11::Rect& r) {
        if (hWnd == screen.root) {
            r = screen.RootRect();
            return true;
        }
        xcb_window_t w = hWnd;
        int width = 0, height = 0;
        QWidget* widget = forms::WidgetForHandle(hWnd);
        if (!widget) widget = QWidget::find(static_cast<WId>(hWnd));
        if (widget) {
            if (!widget->isWindow()) {
                const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
                r = x11::Rect{origin.x(), origin.y(), origin.x() + widget->width(), origin.y() + widget->height()};
                return true;
            }
            if (!widget->internalWinId()) return false;
            w = static_cast<xcb_window_t>(widget->winId());
            // The size the program set counts at once, though a window
            // manager applies it a little later.
            const QSize size = x11::ProgramSize(widget);
            width = size.width();
            height = size.height();
            if (w == frame.Followed()) {
                if (known.window == w && known.size == size) {
                    r = known.rect;
                    return true;
                }
                if (!x11::OuterRect(screen, w, width, height, r)) return false;
                known = {w, size, r};
                return true;
            }
        }
        return x11::OuterRect(screen, w, width, height, r);
    }

    // The lock window's frame came, changed or moved: a confinement taken of
    // it follows.
    void FollowLockWindow() {
        if (!confinementFollows || !confined) return;
        QWidget* widget = LockWidget();
        if (!widget || x11::ProgramSize(widget) != confinedSize) {
            confinementFollows = false;
            return;
        }
        x11::Rect r;
        if (WindowRect(lockHandle, r) && !(r == confinement)) Confine(r);
    }

    // Asks the holding process for the pointer inside r.
    void Confine(const x11::Rect& r) {
        confined = true;
        confinement = r;
        link.Confine(r.left, r.top, r.Width(), r.Height());
    }

    void SetScreenSaver(bool on) {
        // Set again while it holds (every key in the password field does):
        // nothing to do.
        if (on && screenSaver && link.held() && guard.Guarding() && frame.Followed() == LockNative()) return;
        const bool was = screenSaver;
        screenSaver = on;
        if (on) {
            frame.Follow(LockNative());
            // The guard runs from the first moment, also while a grab is
            // still being fought for.
            guard.Start();
            link.Lock(secret.View());
            // Normally both are held already (since the start, or within a
            // round trip); another client's grab is fought for meanwhile.
            link.WaitHeld(kWaitHeldMs);
            relay.SetHeld(link.held());
            relay.Accept();
            relay.Flush();
        } else {
            guard.Stop();
            link.Unlock();
            relay.SetHeld(false);
        }
        if (was != on && heldChanged) heldChanged();
    }

    void ClipCursor(const RECT* rect) {
        const x11::Rect root = screens.Root();
        const bool whole = !rect || FromRect(*rect) == root;
        if (whole && !screenSaver) {
            confinementFollows = false;
            confined = false;
            link.FreePointer();
            return;
        }
        // While locked only unlocking lets the pointer go: a rectangle that
        // happens to be the whole screen confines it to the screen.
        const x11::Rect r = whole ? root : FromRect(*rect);
        QWidget* widget = LockWidget();
        confinementFollows = widget && lastLockRect && *lastLockRect == r;
        if (confinementFollows) confinedSize = x11::ProgramSize(widget);
        if (confined && confinement == r) return;  // held there already
        Confine(r);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if (relay.Handle(event)) return true;
        screens.Handle(event);
        frame.Handle(event);
        return guard.Handle(event);
    }
};

X11System::X11System(int holdSocket) : d(std::make_unique<X11SystemPrivate>(holdSocket)) {}

X11System::~X11System() = default;

void X11System::EndEarlyHold() {
    if (!d->c) return;
    d->relay.Accept();
    d->relay.Flush();
    if (!d->screenSaver) d->link.EndEarly();
}

BOOL X11System::SystemParametersInfoA(UINT uiAction, UINT uiParam, void* pvParam, UINT) {
    if (uiAction != SPI_SETSCREENSAVERRUNNING) return FALSE;
    if (pvParam) *static_cast<BOOL*>(pvParam) = d->screenSaver ? TRUE : FALSE;
    if (!d->c) return FALSE;
    d->SetScreenSaver(uiParam != 0);
    return TRUE;
}

BOOL X11System::GetWindowRect(HWND hWnd, RECT* rect) {
    if (!rect || !d->c) return FALSE;
    x11::Rect r;
    if (!d->WindowRect(hWnd, r)) return FALSE;
    if (hWnd == d->lockHandle) d->lastLockRect = r;
    *rect = ToRect(r);
    return TRUE;
}

HWND X11System::GetDesktopWindow() { return d->screen.root; }

BOOL X11System::ClipCursor(const RECT* rect) {
    if (!d->c) return FALSE;
    d->ClipCursor(rect);
    return TRUE;
}

BOOL X11System::Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) {
    if (!data) return FALSE;
    if (!d->tray) d->tray = CreateX11TrayHost();
    return d->tray->Notify(message, *data);
}

HINSTANCE X11System::ShellExecuteA(HWND, const char*, const char* file, const char*, const char*, int) {
    return session::ShellExecuteWithDesktop(file);
}

// The pause handles no input and runs no handler: keys, clicks and the
// session's requests wait for its end.  The guard goes on meanwhile: what
// another client does to the window is undone during the pause too.
void X11System::Sleep(DWORD milliseconds) {
    if (!d->c) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    QEventLoop pause;
    QTimer::singleShot(std::chrono::milliseconds(milliseconds), Qt::PreciseTimer, &pause, &QEventLoop::quit);
    pause.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
}

hold::StartKind X11System::WaitStart() {
    constexpr int kStartSaidWithinMs = 5000;
    return d->link.WaitStart(kStartSaidWithinMs);
}

rt::SecretText X11System::TakeKeptPassword() {
    std::string bytes = d->link.TakeKeptPassword();
    rt::SecretText secret(bytes);
    rt::Wipe(bytes);
    return secret;
}

void X11System::KeepUnlockSecret(std::string_view bytes) {
    if (d->secret == bytes) return;
    d->secret.Assign(bytes);
    // The holding process keeps them at once: also a start's early hold, or
    // a lock already held, stays opened by them after a death.
    d->link.KeepSecret(d->secret.View());
}

void X11System::SetLockWindow(HWND hWnd) { d->lockHandle = hWnd; }

bool X11System::KeyboardHeld() const { return d->link.keyboardHeld(); }

bool X11System::PointerConfined() const { return d->link.pointerHeld() && d->confined; }

bool X11System::DesktopHeld() { return d->screenSaver && d->link.held(); }

void X11System::WatchDesktopHeld(std::function<void()> changed) { d->heldChanged = std::move(changed); }

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace win32
