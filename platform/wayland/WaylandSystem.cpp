#include "platform/wayland/WaylandSystem.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/forms/Forms.h"
#include "platform/wayland/Connection.h"
#include "platform/wayland/EarlyHold.h"
#include "platform/wayland/PointerConfinement.h"
#include "platform/wayland/Presenter.h"
#include "platform/wayland/ScreenCapture.h"
#include "platform/wayland/SessionLock.h"
#include "platform/session/ShellOpen.h"
#include "platform/tray/DesktopTrayHost.h"
#include "platform/wayland/WatchLink.h"

namespace win32 {
namespace {

// The desktop window's handle: no form's window has it.
constexpr HWND kDesktopWindow = 0xFFFF0010u;
// How long a lock is waited for, and a copy of the desktop before it.
constexpr int kLockAnswerMs = 3000;
constexpr int kCaptureMs = 1000;
// How soon a refused lock is asked for again: the lock comes at most that
// long after the other locker lets go (the protocol tells no one when it
// does).  Asking is one request and its answer, nothing drawn.
constexpr int kRetryMs = 50;

RECT ToRect(const QRect& r) { return RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1}; }
QRect FromRect(const RECT& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

}  // namespace

struct WaylandSystemPrivate : QObject {
    wayland::Connection& connection;
    wayland::SessionLock lock;
    wayland::Presenter presenter;
    wayland::PointerConfinement confinement{connection, presenter.seat()};
    bool screenSaver = false;
    bool saidRefused = false;
    std::optional<QRect> clip;  // the cursor's rectangle while one is set
    QTimer retry;
    std::unique_ptr<TrayHost> tray;
    std::unique_ptr<wayland::WatchLink> watch;
    std::function<void()> heldChanged;
    bool held = false;

    // Tells the watcher when "held" changes.
    void CheckHeld() {
        const bool now = screenSaver && lock.state() == wayland::SessionLock::State::Locked;
        if (now == held) return;
        held = now;
        if (heldChanged) heldChanged();
    }

    WaylandSystemPrivate(wayland::Connection& c, wayland::Seat& seat)
        : connection(c), lock(c), presenter(c, lock, seat) {
        retry.setSingleShot(true);
        connect(&retry, &QTimer::timeout, this, [this] {
            if (screenSaver && lock.state() == wayland::SessionLock::State::Unlocked) lock.Lock();
        });
        // Another client holds the lock, or the compositor ended ours: asked
        // again while the flag stays set, our windows kept off the desktop
        // meanwhile.  What the outputs showed was the other locker's: the
        // lock shows the plain background instead.
        connect(&lock, &wayland::SessionLock::Refused, this, [this] {
            if (!screenSaver) return;
            if (!saidRefused) std::fprintf(stderr, "wayland: the compositor did not lock the session; trying again\n");
            saidRefused = true;
            for (const auto& output : connection.outputs()) presenter.SetDesktop(output.get(), QImage());
            retry.start(kRetryMs);
            CheckHeld();
        });
        connect(&lock, &wayland::SessionLock::Locked, this, [this] {
            saidRefused = false;
            ApplyClip();
            CheckHeld();
        });
        connect(&connection, &wayland::Connection::Lost, this, [] {
            std::fprintf(stderr, "wayland: the connection to the compositor ended\n");
            QCoreApplication::exit(1);
        });
    }

    QRect DesktopRect() const {
        const wayland::Output* output = presenter.WindowOutput();
        return output ? QRect(QPoint(0, 0), output->rect.size()) : QRect();
    }

    // The desktop as each output shows it, copied before the lock hides it.
    void CaptureDesktops() {
        for (auto& [output, image] : wayland::CaptureOutputs(connection, kCaptureMs))
            presenter.SetDesktop(output, image);
    }

    void TakeLock() {
        if (lock.state() != wayland::SessionLock::State::Unlocked) return;
        // The desktop as it is under our windows, which the lock shows anew.
        presenter.WithdrawWindows();
        CaptureDesktops();
        lock.Lock();
        // The lock surfaces are drawn as they are configured; the call
        // returns once the compositor has answered.
        connection.DispatchUntil([this] { return lock.state() != wayland::SessionLock::State::Asking; }, kLockAnswerMs);
    }

    void SetScreenSaver(bool on) {
        screenSaver = on;
        if (on) {
            TakeLock();
        } else {
            retry.stop();
            confinement.Release();
            presenter.SetPointerBounds(std::nullopt);
            lock.Unlock();
            presenter.ReturnWindows();
            presenter.PresentNow();
        }
        CheckHeld();
    }

    // The pointer kept in the cursor's rectangle: confined where the
    // compositor can, and events outside it doing nothing in any case.
    void ApplyClip() {
        if (!clip || !screenSaver) {
            confinement.Release();
            presenter.SetPointerBounds(clip);
            return;
        }
        presenter.SetPointerBounds(clip);
        if (lock.state() == wayland::SessionLock::State::Locked)
            confinement.Confine(presenter.WindowLockSurface(), *clip);
    }

    bool WindowRect(HWND hWnd, QRect& r) const {
        if (hWnd == kDesktopWindow) {
            r = DesktopRect();
            return r.isValid();
        }
        int left, top, right, bottom;
        if (forms::ModelWindowRect(hWnd, left, top, right, bottom)) {
            r = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
            return true;
        }
        QWidget* widget = forms::WidgetForHandle(hWnd);
        if (!widget) return false;
        r = QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        return true;
    }
};

namespace {

// An early hold's copy of an output, as an image of its own.
QImage CopyOf(const EarlyHoldOutput& o) {
    if (!o.copied || !o.pixels) return QImage();
    QImage::Format format;
    switch (o.format) {
    case 0 /* WL_SHM_FORMAT_ARGB8888 */: format = QImage::Format_ARGB32_Premultiplied; break;
    case 1 /* WL_SHM_FORMAT_XRGB8888 */: format = QImage::Format_RGB32; break;
    default: return QImage();
    }
    const QImage view(static_cast<const uchar*>(o.pixels), static_cast<int>(o.width), static_cast<int>(o.height),
                      static_cast<qsizetype>(o.stride), format);
    const QImage copy = view.convertToFormat(QImage::Format_RGB32).copy();
    return o.yInvert ? copy.mirrored(false, true) : copy;
}

}  // namespace

WaylandSystem::WaylandSystem(wayland::Connection& connection, wayland::Seat& seat, EarlyHold* early, int watchSocket,
                             std::optional<std::string_view> watcherKnows,
                             std::function<int(bool holding, std::optional<std::string_view> secret)> startWatchAgain)
    : d(std::make_unique<WaylandSystemPrivate>(connection, seat)) {
    // The watcher heard of an early lock from the first stage.
    d->watch = std::make_unique<wayland::WatchLink>(watchSocket, early && early->lock && !early->finished, watcherKnows,
                                                    std::move(startWatchAgain));
    QObject::connect(&d->lock, &wayland::SessionLock::HoldingChanged, d->watch.get(), &wayland::WatchLink::SetHolding);
    if (!early || !early->display) return;
    for (int i = 0; i < early->outputCount; ++i)
        for (const auto& output : connection.outputs())
            if (output->name == early->outputs[i].name)
                d->presenter.SetDesktop(output.get(), CopyOf(early->outputs[i]));
    d->lock.Adopt(*early);
    if (early->letGo) early->letGo(early);
}

void WaylandSystem::EndEarlyHold() {
    if (!d->screenSaver) d->lock.Unlock();
}

WaylandSystem::~WaylandSystem() = default;

BOOL WaylandSystem::SystemParametersInfoA(UINT uiAction, UINT uiParam, void* pvParam, UINT) {
    if (uiAction != SPI_SETSCREENSAVERRUNNING) return FALSE;
    if (pvParam) *static_cast<BOOL*>(pvParam) = d->screenSaver ? TRUE : FALSE;
    d->SetScreenSaver(uiParam != 0);
    return TRUE;
}

BOOL WaylandSystem::GetWindowRect(HWND hWnd, RECT* rect) {
    QRect r;
    if (!rect || !d->WindowRect(hWnd, r)) return FALSE;
    *rect = ToRect(r);
    return TRUE;
}

HWND WaylandSystem::GetDesktopWindow() { return kDesktopWindow; }

BOOL WaylandSystem::ClipCursor(const RECT* rect) {
    const QRect desktop = d->DesktopRect();
    const bool whole = !rect || FromRect(*rect) == desktop;
    // While locked only unlocking lets the pointer go.
    if (whole && !d->screenSaver)
        d->clip.reset();
    else
        d->clip = whole ? desktop : FromRect(*rect);
    d->ApplyClip();
    return TRUE;
}

BOOL WaylandSystem::Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) {
    if (!data) return FALSE;
    // The icon is a StatusNotifierItem, the Wayland panels' kind, or a
    // small window of its own: there is no other notification area here.
    if (!d->tray) d->tray = std::make_unique<DesktopTrayHost>(FormsDelivery(), nullptr);
    return d->tray->Notify(message, *data);
}

HINSTANCE WaylandSystem::ShellExecuteA(HWND, const char*, const char* file, const char*, const char*, int) {
    return session::ShellExecuteWithDesktop(file);
}

void WaylandSystem::Sleep(DWORD milliseconds) {
    // What the window shows now stays on the screen through the pause.
    d->presenter.PresentNow();
    d->watch->Pause(static_cast<int>(milliseconds));
}

bool WaylandSystem::DesktopHeld() { return d->held; }

void WaylandSystem::WatchDesktopHeld(std::function<void()> changed) { d->heldChanged = std::move(changed); }

void WaylandSystem::KeepUnlockSecret(std::string_view bytes) { d->watch->KeepSecret(bytes); }

bool WaylandSystem::SessionLocked() const { return d->lock.state() == wayland::SessionLock::State::Locked; }

bool WaylandSystem::PointerConfined() const { return d->confinement.Confined(); }

}  // namespace win32
