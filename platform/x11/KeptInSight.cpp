#include "platform/x11/KeptInSight.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include "platform/x11/Xcb.h"

// Last: Xlib defines macros that clash with Qt's names.
#include <X11/Xlib.h>

namespace x11 {
namespace {

class SightKeeper : public QObject, public QAbstractNativeEventFilter {
public:
    static constexpr const char* Name = "sightKeeper";

    SightKeeper(QWidget* window, xcb_connection_t* c, xcb_window_t root)
        : QObject(window), window_(window), c_(c), root_(root), showingDesktop_(Atom(c, "_NET_SHOWING_DESKTOP")) {
        setObjectName(Name);
        // The window manager says on the root when it shows the desktop.
        SelectEvents(c_, root_, XCB_EVENT_MASK_PROPERTY_CHANGE);
        xcb_flush(c_);
        qApp->installNativeEventFilter(this);
    }
    ~SightKeeper() override {
        if (qApp) qApp->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (e->window == root_ && e->atom == showingDesktop_) Later(&SightKeeper::ShowingChanged);
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            // The window manager hides a window by unmapping it or its frame.
            auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
            if (showing_ && e->window != 0 && (e->window == frame_ || e->window == Window()))
                Later(&SightKeeper::BackInSight);
            break;
        }
        }
        return false;
    }

private:
    xcb_window_t Window() const {
        return window_->internalWinId() ? static_cast<xcb_window_t>(window_->internalWinId()) : 0;
    }

    void Later(void (SightKeeper::*step)()) {
        QTimer::singleShot(0, this, [this, step] { (this->*step)(); });
    }

    // The desktop is shown, or no more.  While it is, the window's frame is
    // watched: the window manager may hide the window before it says so, or
    // after.
    void ShowingChanged() {
        auto r =
            Ask(xcb_get_property_reply, c_, xcb_get_property(c_, 0, root_, showingDesktop_, XCB_ATOM_CARDINAL, 0, 1));
        showing_ = r && r->format == 32 && xcb_get_property_value_length(r.get()) == 4 &&
                   *static_cast<const std::uint32_t*>(xcb_get_property_value(r.get())) != 0;
        if (!showing_) return;
        const xcb_window_t w = Window();
        const xcb_window_t top = w ? TopLevel(c_, root_, w) : 0;
        if (top && top != w && top != frame_) SelectEvents(c_, top, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        frame_ = top;
        BackInSight();
    }

    // Out of sight while the program shows it: asked back.
    void BackInSight() {
        const xcb_window_t w = Window();
        if (!showing_ || !w || !window_->isVisible() || Viewable(c_, w)) return;
        SendToRoot(c_, root_, w, Atom(c_, "_NET_ACTIVE_WINDOW"), 2 /* pager: always obeyed */, XCB_CURRENT_TIME, 0);
        xcb_flush(c_);
    }

    QWidget* window_;
    xcb_connection_t* c_;
    xcb_window_t root_;
    xcb_atom_t showingDesktop_;
    bool showing_ = false;    // the window manager shows the desktop
    xcb_window_t frame_ = 0;  // what holds the window on the root, watched
};

}  // namespace

void KeepInSightWhenTheDesktopIsShown(QWidget* window) {
    if (!window || !qApp || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    if (window->findChild<QObject*>(SightKeeper::Name, Qt::FindDirectChildrenOnly)) return;
    auto* native = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = native ? native->connection() : nullptr;
    if (!c) return;
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    const int number = native->display() ? XDefaultScreen(native->display()) : 0;
    for (int i = 0; i < number && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return;
    new SightKeeper(window, c, screens.data->root);
}

}  // namespace x11
