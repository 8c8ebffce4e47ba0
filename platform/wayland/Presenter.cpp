#include "platform/wayland/Presenter.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <wayland-client.h>

#include <algorithm>

#include "platform/wayland/Connection.h"
#include "platform/wayland/PopupAnchor.h"
#include "platform/wayland/QtInput.h"
#include "platform/wayland/SessionLock.h"
#include "platform/wayland/TitleBar.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace wayland {

namespace {

// Windows under dialogs under menus and tips.
int StackingRank(const QWidget* w) {
    switch (w->windowType()) {
    case Qt::Window: return 0;
    case Qt::Dialog: return 1;
    default: return 2;
    }
}

// A widget's outer rectangle in Qt's coordinates: its frame included.
QRect OuterRect(const QWidget* w) { return Framed(w) ? w->geometry().marginsAdded(FrameMargins()) : w->geometry(); }

}  // namespace

// One top-level widget shown as a window of the session.
struct Toplevel {
    QPointer<QWidget> widget;
    Toplevel* parent = nullptr;  // what a popup stands on: a window, or the menu of a submenu
    wl_surface* surface = nullptr;
    xdg_surface* xdg = nullptr;
    xdg_toplevel* top = nullptr;
    xdg_popup* popup = nullptr;
    bool configured = false;
    QPoint origin;  // where the surface's (0, 0) is in Qt's coordinates
    QString title;
    SurfaceBuffers buffers;
    Presenter* presenter = nullptr;
    // What a popup with no window of ours under it stands on; it goes after
    // the popup (members go after the destructor's body).
    std::unique_ptr<PopupAnchor> anchor;
    explicit Toplevel(wl_shm* shm) : buffers(shm) {}
    ~Toplevel() {
        if (popup) xdg_popup_destroy(popup);
        if (top) xdg_toplevel_destroy(top);
        if (xdg) xdg_surface_destroy(xdg);
        if (surface) wl_surface_destroy(surface);
    }
};

namespace {

void OnXdgConfigure(void* data, xdg_surface* xdg, std::uint32_t serial) {
    auto* t = static_cast<Toplevel*>(data);
    xdg_surface_ack_configure(xdg, serial);
    t->configured = true;
    t->presenter->PresentNow();
}
const xdg_surface_listener kXdgSurfaceListener = {OnXdgConfigure};

// The window manager's size is not taken (the size is fixed) and its close
// request is ignored: only the program closes its windows.
const xdg_toplevel_listener kToplevelListener = {
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {},
    [](void*, xdg_toplevel*) {},
    nullptr,
    nullptr,
};

const xdg_popup_listener kPopupListener = {
    [](void*, xdg_popup*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
    // Dismissed by the compositor (a click elsewhere): the menu closes.
    [](void* data, xdg_popup*) {
        auto* t = static_cast<Toplevel*>(data);
        if (t->widget) t->widget->close();
    },
    nullptr,
};

}  // namespace

Presenter::Presenter(Connection& connection, SessionLock& lock, Seat& seat)
    : connection_(connection), lock_(lock), seat_(seat) {
    frameTimer_.setSingleShot(true);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { Frame(); });
    connect(&lock, &SessionLock::SurfaceNeedsDrawing, this, [this](LockSurface* s) {
        drawing_ = true;
        DrawLockSurface(s);
        drawing_ = false;
        connection_.Flush();
    });
    connect(&lock, &SessionLock::Locked, this, [this] { Schedule(); });
    connect(&lock, &SessionLock::Refused, this, [this] { Schedule(); });
    qApp->installEventFilter(this);
    // Qt's cursor (where a menu opens from the icon) until the pointer
    // crosses a surface of ours.
    qtinput::KnowPointerAt(QCursor::pos());
}

Presenter::~Presenter() {
    seat_.SetSink(nullptr);
    if (qApp) qApp->removeEventFilter(this);
    WithdrawWindows();
}

void Presenter::WithdrawWindows() {
    withdrawn_ = true;
    if (toplevels_.empty()) return;
    // The newest first: a popup goes before what it stands on (which is
    // older), as xdg-shell asks.
    while (!toplevels_.empty()) toplevels_.pop_back();
    pointerSurface_ = nullptr;
    connection_.Flush();
}

void Presenter::ReturnWindows() {
    withdrawn_ = false;
    Schedule();
}

void Presenter::SetDesktop(const Output* output, const QImage& image) { desktops_[output] = image; }

const Output* Presenter::WindowOutput() const { return connection_.FirstOutput(); }

wl_surface* Presenter::WindowLockSurface() const {
    LockSurface* s = lock_.SurfaceOn(WindowOutput());
    return s ? s->surface : nullptr;
}

bool Presenter::eventFilter(QObject* object, QEvent* event) {
    switch (event->type()) {
    case QEvent::Paint:
        if (!drawing_) Schedule();
        break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowTitleChange:
    case QEvent::WindowIconChange:
        if (object->isWidgetType() && static_cast<QWidget*>(object)->isWindow()) Schedule();
        break;
    default: break;
    }
    return false;
}

void Presenter::Schedule() {
    if (!frameTimer_.isActive()) frameTimer_.start(0);
}

void Presenter::PresentNow() {
    frameTimer_.stop();
    Frame();
}

void Presenter::Frame() {
    if (connection_.Broken()) return;
    drawing_ = true;
    if (lock_.state() != SessionLock::State::Unlocked) {
        for (const auto& s : lock_.surfaces())
            if (s->configured) DrawLockSurface(s.get());
    } else if (!withdrawn_) {
        SyncToplevels();
    }
    drawing_ = false;
    ActivateFront();
    // Input is taken once a window is there to take it: keys typed before
    // reach it in their order.
    if (!takingInput_ && KeyTarget()) {
        takingInput_ = true;
        seat_.SetSink(this);
    }
    connection_.Flush();
}

std::vector<QWidget*> Presenter::VisibleWindows() const {
    std::vector<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowType() != Qt::Desktop && !w->testAttribute(Qt::WA_DontShowOnScreen))
            windows.push_back(w);
    std::stable_sort(windows.begin(), windows.end(),
                     [](QWidget* a, QWidget* b) { return StackingRank(a) < StackingRank(b); });
    return windows;
}

void Presenter::DrawLockSurface(LockSurface* s) {
    if (!s->configured) return;
    QImage* image = s->buffers.Begin(s->size);
    if (!image) {
        Schedule();
        return;
    }
    QPainter p(image);
    p.fillRect(image->rect(), PlainDesktopColour());
    auto desktop = desktops_.find(s->output);
    if (desktop != desktops_.end() && !desktop->second.isNull()) p.drawImage(image->rect(), desktop->second);
    if (s->output == WindowOutput()) {
        for (QWidget* w : VisibleWindows()) p.drawImage(OuterRect(w).topLeft(), WindowPicture(w));
    }
    p.end();
    s->buffers.Commit(s->surface);
    SessionLock::OwnBufferShown(s);
}

void Presenter::SyncToplevels() {
    if (!connection_.wmBase()) return;
    const std::vector<QWidget*> windows = VisibleWindows();
    const auto shown = [&windows](const QWidget* w) {
        return w && std::find(windows.begin(), windows.end(), w) != windows.end();
    };
    // Gone or hidden, with whatever stands on them (a popup is newer than
    // its parent); the newest first, so that a popup goes before its parent.
    std::vector<bool> remove(toplevels_.size());
    for (std::size_t i = 0; i < toplevels_.size(); ++i) {
        const Toplevel& t = *toplevels_[i];
        remove[i] = !shown(t.widget);
        for (std::size_t j = 0; j < i && !remove[i]; ++j)
            if (toplevels_[j].get() == t.parent && remove[j]) remove[i] = true;
    }
    for (std::size_t i = toplevels_.size(); i-- > 0;)
        if (remove[i]) toplevels_.erase(toplevels_.begin() + static_cast<std::ptrdiff_t>(i));
    for (QWidget* w : windows) {
        auto found = std::find_if(toplevels_.begin(), toplevels_.end(), [w](const auto& t) { return t->widget == w; });
        if (found != toplevels_.end()) continue;
        auto t = std::make_unique<Toplevel>(connection_.shm());
        t->widget = w;
        t->presenter = this;
        t->surface = wl_compositor_create_surface(connection_.compositor());
        t->xdg = xdg_wm_base_get_xdg_surface(connection_.wmBase(), t->surface);
        xdg_surface_add_listener(t->xdg, &kXdgSurfaceListener, t.get());
        const QRect outer = OuterRect(w);
        t->origin = outer.topLeft();
        const bool transient = w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip;
        Toplevel* parent = transient ? PopupParent(w) : nullptr;
        if (parent) {
            t->parent = parent;
            MakePopup(*t, outer.size(), outer.topLeft() - parent->origin);
        } else if (transient && StandOnAnchor(*t, outer)) {
            // Committed once the anchor shows.
            toplevels_.push_back(std::move(t));
            continue;
        } else {
            t->top = xdg_surface_get_toplevel(t->xdg);
            xdg_toplevel_add_listener(t->top, &kToplevelListener, t.get());
            xdg_toplevel_set_app_id(t->top, QCoreApplication::applicationName().toUtf8().constData());
            xdg_toplevel_set_min_size(t->top, outer.width(), outer.height());
            xdg_toplevel_set_max_size(t->top, outer.width(), outer.height());
        }
        wl_surface_commit(t->surface);
        toplevels_.push_back(std::move(t));
    }
    for (auto& t : toplevels_)
        if (t->configured) DrawToplevel(*t);
}

// What a menu or a tip stands on: the popup it opened from (a submenu on
// its menu, nested as xdg-shell asks of grabbing popups), else the newest
// window of ours; nullptr for none.
Toplevel* Presenter::PopupParent(const QWidget* w) const {
    const QWidget* owner = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    for (const auto& t : toplevels_)
        if (owner && t->widget == owner && t->popup && t->configured) return t.get();
    for (auto it = toplevels_.rbegin(); it != toplevels_.rend(); ++it)
        if ((*it)->top && (*it)->configured) return it->get();
    return nullptr;
}

// A popup with no window of ours under it (the window is hidden) stands on
// an anchor of its own at its place; it is made once the anchor shows.
// False where the compositor has no layer shell.
bool Presenter::StandOnAnchor(Toplevel& t, QRect outer) {
    t.anchor = PopupAnchor::Create(connection_, WindowOutput(), outer.topLeft(), [this, &t, size = outer.size()] {
        MakePopup(t, size, QPoint(0, 0));
        wl_surface_commit(t.surface);
        connection_.Flush();
    });
    return t.anchor != nullptr;
}

// The popup role on a parent (a window of ours, or the anchor), at `at` on
// it; a menu takes a grab with the last press of a key or a button, which
// gives it the keyboard.
void Presenter::MakePopup(Toplevel& t, QSize size, QPoint at) {
    xdg_positioner* positioner = xdg_wm_base_create_positioner(connection_.wmBase());
    xdg_positioner_set_size(positioner, size.width(), size.height());
    xdg_positioner_set_anchor_rect(positioner, at.x(), at.y(), 1, 1);
    xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
    xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
    t.popup = xdg_surface_get_popup(t.xdg, t.parent ? t.parent->xdg : nullptr, positioner);
    xdg_positioner_destroy(positioner);
    if (t.anchor) zwlr_layer_surface_v1_get_popup(t.anchor->layer(), t.popup);
    xdg_popup_add_listener(t.popup, &kPopupListener, &t);
    // A menu grabs; a tip does not (it takes no input).
    const bool menu = t.widget && t.widget->windowType() == Qt::Popup;
    if (menu && seat_.pressSerial() && connection_.seat())
        xdg_popup_grab(t.popup, connection_.seat(), seat_.pressSerial());
}

void Presenter::DrawToplevel(Toplevel& t) {
    QWidget* w = t.widget;
    if (!w) return;
    if (t.top && t.title != w->windowTitle()) {
        t.title = w->windowTitle();
        xdg_toplevel_set_title(t.top, t.title.toUtf8().constData());
    }
    const QRect outer = OuterRect(w);
    if (t.top) t.origin = outer.topLeft();  // a window's place is ours to say; a popup stays where it was put
    const QImage picture = WindowPicture(w);
    QImage* image = t.buffers.Begin(picture.size());
    if (!image) {
        Schedule();
        return;
    }
    QPainter p(image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, picture);
    p.end();
    if (t.top) {
        xdg_toplevel_set_min_size(t.top, picture.width(), picture.height());
        xdg_toplevel_set_max_size(t.top, picture.width(), picture.height());
    }
    t.buffers.Commit(t.surface);
}

QWidget* Presenter::WindowAt(QPoint global) const {
    const std::vector<QWidget*> windows = VisibleWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (OuterRect(*it).contains(global)) return *it;
    return nullptr;
}

std::optional<QPointF> Presenter::ToGlobal(wl_surface* surface, QPointF local) const {
    if (LockSurface* s = lock_.SurfaceOf(surface)) {
        if (s->output != WindowOutput()) return std::nullopt;
        return local;
    }
    for (const auto& t : toplevels_)
        if (t->surface == surface) return local + QPointF(t->origin);
    return std::nullopt;
}

void Presenter::PointerEntered(wl_surface* surface, QPointF at) {
    pointerSurface_ = surface;
    if (auto global = ToGlobal(surface, at)) {
        pointerGlobal_ = *global;
        DeliverPointer(QEvent::MouseMove, Qt::NoButton);
    }
}

void Presenter::PointerLeft(wl_surface* surface) {
    if (surface == pointerSurface_) pointerSurface_ = nullptr;
    if (pointerWindow_ && buttons_ == Qt::NoButton) {
        qtinput::Leave(pointerWindow_);
        pointerWindow_ = nullptr;
    }
}

void Presenter::PointerMoved(QPointF at, std::uint32_t timeMs) {
    pointerTime_ = timeMs;
    auto global = ToGlobal(pointerSurface_, at);
    if (!global) return;
    pointerGlobal_ = *global;
    DeliverPointer(QEvent::MouseMove, Qt::NoButton);
}

void Presenter::PointerButton(Qt::MouseButton button, bool pressed, std::uint32_t timeMs) {
    pointerTime_ = timeMs;
    if (!ToGlobal(pointerSurface_, QPointF())) return;
    if (pressed)
        buttons_ |= button;
    else if (buttons_ & button)
        buttons_ &= ~button;
    else
        return;
    DeliverPointer(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, button);
}

void Presenter::PointerWheel(QPoint angleDelta, std::uint32_t timeMs) {
    pointerTime_ = timeMs;
    if (!pointerWindow_) return;
    QWidget* w = QWidget::find(pointerWindow_->winId());
    const QPointF local = w ? pointerGlobal_ - QPointF(w->geometry().topLeft()) : pointerGlobal_;
    qtinput::Wheel(pointerWindow_, pointerTime_, local, pointerGlobal_, angleDelta);
}

void Presenter::DeliverPointer(QEvent::Type type, Qt::MouseButton button) {
    const QPoint at = pointerGlobal_.toPoint();
    // Outside the bounds only a release of a button held counts.
    if (bounds_ && !bounds_->contains(at) && type != QEvent::MouseButtonRelease) return;
    QWidget* target = nullptr;
    if (QWidget* popup = QApplication::activePopupWidget())
        target = popup;  // a menu open takes every pointer event, as under a grab
    else if (pointerWindow_ && (buttons_ != Qt::NoButton || type == QEvent::MouseButtonRelease))
        target = QWidget::find(pointerWindow_->winId());  // the press's window keeps the pointer
    else
        target = WindowAt(at);
    QWindow* window = target ? target->windowHandle() : nullptr;
    ShowCursorOf(target, target ? pointerGlobal_ - QPointF(target->geometry().topLeft()) : QPointF());
    if (window != pointerWindow_) {
        if (pointerWindow_) qtinput::Leave(pointerWindow_);
        pointerWindow_ = window;
        if (window) qtinput::Enter(window, pointerGlobal_ - QPointF(target->geometry().topLeft()), pointerGlobal_);
    }
    if (!window) return;
    const QPointF local = pointerGlobal_ - QPointF(target->geometry().topLeft());
    qtinput::Mouse(window, pointerTime_, local, pointerGlobal_, buttons_, button, type);
}

// The pointer shows the cursor Qt would show over the widget under it, as
// on X11: a field's, a control's own, the arrow off every window.
void Presenter::ShowCursorOf(QWidget* window, QPointF local) {
    if (const QCursor* override = QGuiApplication::overrideCursor()) {
        seat_.ShowCursor(*override);
        return;
    }
    if (!window) {
        seat_.ShowCursor(QCursor(Qt::ArrowCursor));
        return;
    }
    QWidget* child = window->childAt(local.toPoint());
    seat_.ShowCursor((child ? child : window)->cursor());
}

void Presenter::KeyboardEntered(wl_surface* surface) {
    for (const auto& t : toplevels_) {
        if (t->surface == surface && t->top && t->widget && t->widget->windowHandle()) {
            qtinput::Activate(t->widget->windowHandle());
            return;
        }
    }
    ActivateFront();
}

QWindow* Presenter::KeyTarget() const {
    if (QWindow* focus = QGuiApplication::focusWindow()) return focus;
    const std::vector<QWidget*> windows = VisibleWindows();
    return windows.empty() ? nullptr : windows.back()->windowHandle();
}

void Presenter::Key(xkb_state* state, std::uint32_t keycode, bool pressed, bool autorepeat) {
    if (QWindow* target = KeyTarget()) qtinput::Key(target, state, keycode, pressed, autorepeat);
}

void Presenter::ActivateFront() {
    QWindow* focus = QGuiApplication::focusWindow();
    if (focus && focus->isVisible()) return;
    QWidget* front = nullptr;
    for (QWidget* w : VisibleWindows())
        if (Framed(w)) front = w;
    if (front && front->windowHandle()) qtinput::Activate(front->windowHandle());
}

}  // namespace wayland
