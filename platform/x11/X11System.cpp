#include "platform/x11/X11System.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/forms/Forms.h"
#include "platform/x11/DesktopHold.h"
#include "platform/x11/LockWindowGuard.h"
#include "platform/x11/Screens.h"
#include "platform/x11/ShellOpen.h"
#include "platform/x11/TrayHost.h"
#include "platform/x11/WindowGeometry.h"
#include "platform/x11/Xcb.h"

// Xlib last: its macros must not meet the Qt headers.
#include <X11/Xlib.h>

namespace win32 {
namespace {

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
    x11::DesktopHold hold{screen, [this] { return LockNative(); }};
    x11::LockWindowGuard guard{screen, screens, [this] { return LockWidget(); },
                               [this](xcb_window_t w) { return Ours(w); }};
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

    X11SystemPrivate() {
        if (!c) return;
        qApp->installNativeEventFilter(this);
        qApp->installEventFilter(this);
        connect(&hold, &x11::DesktopHold::KeyboardTaken, this, [this](bool fresh) {
            if (fresh && screenSaver) guard.Start();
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
        if (qApp) {
            qApp->removeNativeEventFilter(this);
            qApp->removeEventFilter(this);
        }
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
        if (top == hold.ConfinementWindow()) return true;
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
        if (!confinementFollows || !hold.PointerWanted()) return;
        QWidget* widget = LockWidget();
        if (!widget || x11::ProgramSize(widget) != confinedSize) {
            confinementFollows = false;
            return;
        }
        x11::Rect r;
        if (WindowRect(lockHandle, r) && !(r == hold.Confinement())) hold.Confine(r);
    }

    void SetScreenSaver(bool on) {
        // Set again while it holds (every key in the password field does):
        // nothing to do.
        if (on && screenSaver && hold.KeyboardHeld() && guard.Guarding() && frame.Followed() == LockNative()) return;
        screenSaver = on;
        if (on) {
            frame.Follow(LockNative());
            hold.HoldKeyboard();
            if (hold.KeyboardHeld()) guard.Start();
        } else {
            guard.Stop();
            hold.ReleaseKeyboard();
        }
    }

    void Confine(const RECT* rect) {
        const x11::Rect root = screens.Root();
        const bool whole = !rect || FromRect(*rect) == root;
        if (whole && !screenSaver) {
            confinementFollows = false;
            hold.ReleasePointer();
            return;
        }
        // While locked only unlocking lets the pointer go: a rectangle that
        // happens to be the whole screen confines it to the screen.
        const x11::Rect r = whole ? root : FromRect(*rect);
        QWidget* widget = LockWidget();
        confinementFollows = widget && lastLockRect && *lastLockRect == r;
        if (confinementFollows) confinedSize = x11::ProgramSize(widget);
        if (hold.PointerConfined() && hold.Confinement() == r) return;   // held there already
        hold.Confine(r);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        screens.Handle(event);
        frame.Handle(event);
        if (guard.Handle(event)) return true;
        return hold.Handle(event);
    }

    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Hide && object->isWidgetType() &&
            static_cast<QWidget*>(object)->windowType() == Qt::Popup)
            hold.QueueRetake();
        return false;
    }
};

X11System::X11System() : d(std::make_unique<X11SystemPrivate>()) {}

X11System::~X11System() = default;

void X11System::HoldKeyboardEarly() {
    if (d->c) d->hold.HoldKeyboardEarly();
}

void X11System::EndEarlyHold() {
    if (d->c) d->hold.EndEarlyHold();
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
    d->Confine(rect);
    return TRUE;
}

BOOL X11System::Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) {
    if (!data) return FALSE;
    if (!d->tray) d->tray = CreateX11TrayHost();
    return d->tray->Notify(message, *data);
}

HINSTANCE X11System::ShellExecuteA(HWND, const char*, const char* file, const char*, const char*, int) {
    constexpr HINSTANCE started = 42;
    constexpr HINSTANCE notFound = 2;
    return file && x11::OpenWithDesktop(file) ? started : notFound;
}

void X11System::Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void X11System::SetLockWindow(HWND hWnd) { d->lockHandle = hWnd; }

bool X11System::KeyboardHeld() const { return d->hold.KeyboardHeld(); }

bool X11System::PointerConfined() const { return d->hold.PointerConfined(); }

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace win32
