// The notification-area side of Shell_NotifyIconA on X11: a StatusNotifierItem
// where a D-Bus host shows items, an icon window embedded in a freedesktop
// system tray, or a small window of our own in a corner of the screen.
#include "platform/x11/X11TrayHost.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>
#include <QtEndian>
#include <QtGui/qguiapplication_platform.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <unistd.h>
#include <utility>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "platform/forms/Forms.h"
#include "platform/runtime/Runtime.h"

// Declared by hand instead of including Xlib.h, whose macros clash with Qt names; the Display type
// comes with Qt's platform header.
extern "C" int XDefaultScreen(Display* display);

// ---- D-Bus types of the StatusNotifierItem interface -------------------------
struct SniPixmap {
    int width = 0;
    int height = 0;
    // Holds width * height * 4 bytes without row padding, so a 22x22 image takes 1936 bytes.
    QByteArray argb;   // ARGB32, each pixel big-endian, rows top to bottom
};
using SniPixmaps = QList<SniPixmap>;
struct SniToolTip {
    QString iconName;
    SniPixmaps pixmaps;
    QString title;
    QString description;
};
// QVariant and the D-Bus property export need both types known to the meta-type system; the host's
// constructor adds their D-Bus marshalling at run time.
Q_DECLARE_METATYPE(SniPixmap)
Q_DECLARE_METATYPE(SniToolTip)

QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& p) {
    // The order of the fields is the wire format: two integers and a byte array, signature (iiay).
    // The reading operator below must take them in the same order.
    arg.beginStructure();
    arg << p.width << p.height << p.argb;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& p) {
    arg.beginStructure();
    arg >> p.width >> p.height >> p.argb;
    arg.endStructure();
    return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& t) {
    // Goes out as (sa(iiay)ss). The pixmap list is marshalled through the SniPixmap operators
    // above, so a change there changes this signature too.
    arg.beginStructure();
    arg << t.iconName << t.pixmaps << t.title << t.description;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& t) {
    arg.beginStructure();
    arg >> t.iconName >> t.pixmaps >> t.title >> t.description;
    arg.endStructure();
    return arg;
}

namespace win32 {
namespace {

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
// Icon sides in pixels, in a tray and in the corner, then how long a tray may take to embed the
// icon before it is given up.
constexpr int kTraySize = 22;
constexpr int kCornerSize = 24;
constexpr int kDockTimeoutMs = 5000;

using Key = std::pair<HWND, UINT>;

// Windows' double-click rule for one owner: a press of the same button within
// the interval after a press that was not itself a double-click.
class ClickTracker {
public:
    enum Button { Left, Right, Middle };

    // Turns a press into the down or double-click message and remembers it for the next one. With
    // an interval of 400 ms, left presses at 0, 200 and 400 give down, double-click, down: the
    // third is again a plain press because the second was already a double-click.
    UINT Press(Button button, qint64 timeMs) {
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        // A middle press is never a double-click, yet it is remembered and so breaks up a pair of
        // left presses around it. A time stamp lower than the last one doesn't pair either.
        bool dbl = button != Middle && button == lastButton_ && !lastWasDouble_ && timeMs >= lastTime_ &&
                   timeMs - lastTime_ <= interval;
        lastButton_ = button;
        lastTime_ = timeMs;
        lastWasDouble_ = dbl;
        switch (button) {
        case Left: return dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
        case Right: return dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
        case Middle: return WM_MBUTTONDOWN;
        }
        return 0;
    }
    static UINT Release(Button button) {
        switch (button) {
        case Left: return WM_LBUTTONUP;
        case Right: return WM_RBUTTONUP;
        case Middle: return WM_MBUTTONUP;
        }
        return 0;
    }

private:
    // Matches no button, so the very first press can't count as the second of a pair.
    int lastButton_ = -1;
    qint64 lastTime_ = 0;
    bool lastWasDouble_ = false;
};

// Leaves out untouched and returns false for buttons that have no message here, such as the back
// and forward buttons.
bool ButtonOf(Qt::MouseButton qt, ClickTracker::Button* out) {
    switch (qt) {
    case Qt::LeftButton: *out = ClickTracker::Left; return true;
    case Qt::RightButton: *out = ClickTracker::Right; return true;
    case Qt::MiddleButton: *out = ClickTracker::Middle; return true;
    default: return false;
    }
}

// The image at a size: the largest image of the icon that fits, unscaled and
// centred (the classic images stay crisp); scaled down when none fits.
void PaintIcon(QPainter& painter, const QIcon& icon, const QRect& area) {
    // In an area of 22x22, an icon with images of 16, 32 and 48 is drawn at 16, centred with a
    // margin of 3. One with just 32 and 48 leaves best invalid and is asked for at 22, scaled
    // down.
    if (icon.isNull()) return;
    QSize best;
    for (const QSize& s : icon.availableSizes())
        if (s.width() <= area.width() && s.height() <= area.height() && s.width() > best.width()) best = s;
    if (!best.isValid()) {
        int side = std::min(area.width(), area.height());
        best = QSize(side, side);
    }
    QPixmap pixmap = icon.pixmap(best);
    QRect target(QPoint(0, 0), best);
    target.moveCenter(area.center());
    painter.drawPixmap(target, pixmap);
}

}  // namespace

// ---- The icon window: embedded in a tray or in a corner ----------------------
class TrayIconWidget : public QWidget {
    Q_OBJECT
public:
    // Both kinds of window bypass the window manager, so that it neither frames nor places them.
    // The corner one also asks to stay on top. The mouse function receives Windows mouse message
    // codes and must be callable, since event() doesn't test it.
    TrayIconWidget(bool corner, bool translucent, std::function<void(UINT)> mouse)
        : QWidget(nullptr, corner ? (Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                                     Qt::WindowStaysOnTopHint | Qt::Tool)
                                  : (Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)),
          translucent_(translucent), mouse_(std::move(mouse)) {
        // These keep the icon passive: its tool tip shows though its window is not the active one,
        // showing it takes no focus from the user's window, and closing it doesn't count towards
        // ending the application.
        setAttribute(Qt::WA_AlwaysShowToolTips);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11DoNotAcceptFocus);
        setAttribute(Qt::WA_QuitOnClose, false);
        // Must come before the native window is created: an X window's visual is fixed at
        // creation, and the translucent attribute is what makes Qt choose one with alpha.
        if (translucent_) setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        // Without tracking, Qt reports moves only while a button is down, and the owner would miss
        // plain hovering.
        setMouseTracking(true);
        setObjectName(corner ? QStringLiteral("TrayCornerIcon") : QStringLiteral("TrayIcon"));
    }

    void SetImage(const QIcon& icon) {
        icon_ = icon;
        update();
    }
    void SetTip(const QString& tip) { setToolTip(tip); }
    // No more messages from this window.
    void Detach() {
        // An empty function rather than a null one, because event() calls it untested and calling
        // a null std::function throws. The widget can outlive this call for a while, as it is
        // deleted later.
        mouse_ = [](UINT) {};
        undersized_ = nullptr;
    }
    // Called when the window is given less than its minimum size.
    void OnUndersized(std::function<void()> f) { undersized_ = std::move(f); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (translucent_) {
            // Source mode replaces the old pixels with transparent ones. Under the usual
            // SourceOver, filling with a transparent colour would change nothing and a former
            // image would show through.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(rect(), Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            painter.fillRect(rect(), palette().window());
        }
        PaintIcon(painter, icon_, rect());
    }

    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        // The minimum size binds Qt's own resizing, not an embedder's. A tray that leaves the
        // window one pixel wide, against a minimum of 22, therefore ends up here.
        if (undersized_ && (width() < minimumWidth() || height() < minimumHeight())) undersized_();
    }

    // Translates Qt's mouse events into Windows messages, in the order they arrive. Events handled
    // here return true and go no further; Enter is also passed on to QWidget, and so is everything
    // not listed.
    bool event(QEvent* e) override {
        switch (e->type()) {
        case QEvent::Enter:
            // Qt drops a move to the spot where it last saw the pointer, so
            // coming onto the icon counts as a move of its own.
            mouse_(WM_MOUSEMOVE);
            return QWidget::event(e);
        case QEvent::MouseMove:
            mouse_(WM_MOUSEMOVE);
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(e);
            ClickTracker::Button b;
            // A button without a message is swallowed before the stamp is stored, so it doesn't
            // disturb the duplicate test below.
            if (!ButtonOf(me->button(), &b)) return true;
            // Qt reports a second press both as a press and as a double-click
            // with the same time stamp: one press for us.
            if (e->type() == QEvent::MouseButtonDblClick && me->timestamp() == lastPressStamp_ &&
                me->button() == lastPressButton_)
                return true;
            // Remembered for the duplicate test alone; whether this press makes a double-click is
            // decided by the click tracker with its own record.
            lastPressStamp_ = me->timestamp();
            lastPressButton_ = me->button();
            mouse_(clicks_.Press(b, static_cast<qint64>(me->timestamp())));
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(e);
            ClickTracker::Button b;
            if (ButtonOf(me->button(), &b)) mouse_(ClickTracker::Release(b));
            return true;
        }
        default:
            return QWidget::event(e);
        }
    }

private:
    bool translucent_;
    std::function<void(UINT)> mouse_;
    std::function<void()> undersized_;
    QIcon icon_;
    ClickTracker clicks_;
    // A stamp no real event is expected to carry, so the first press is not taken for a repeat.
    quint64 lastPressStamp_ = ~quint64(0);
    Qt::MouseButton lastPressButton_ = Qt::NoButton;
};

// ---- The freedesktop system tray, seen over Qt's own X connection -------------
class XEmbedTray : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Finds the tray's selection for the default screen and starts watching it. When there is no
    // xcb connection or no such screen, c_ stays or becomes null; ok() then returns false and the
    // host drops the object.
    XEmbedTray() {
        auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->connection()) return;
        c_ = x11->connection();
        int screen = x11->display() ? XDefaultScreen(x11->display()) : 0;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        // The setup lists screens in order, so the wanted one is reached by stepping. Running out
        // leaves rem at 0, which the next test catches.
        for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) {
            c_ = nullptr;
            return;
        }
        screen_ = it.data;
        root_ = screen_->root;
        // Each screen has a tray selection of its own: screen 0 gives _NET_SYSTEM_TRAY_S0. Whoever
        // owns that selection is the tray.
        selection_ = Atom("_NET_SYSTEM_TRAY_S" + std::to_string(screen));
        manager_ = Atom("MANAGER");
        opcode_ = Atom("_NET_SYSTEM_TRAY_OPCODE");
        visual_ = Atom("_NET_SYSTEM_TRAY_VISUAL");
        xembedInfo_ = Atom("_XEMBED_INFO");
        // MANAGER announcements go to the root with StructureNotify; keep
        // whatever Qt selected there.
        xcb_get_window_attributes_reply_t* attrs =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, root_), nullptr);
        // Setting an event mask replaces this connection's former one on the window. Leaving out
        // your_event_mask would stop the root events Qt relies on over the same connection.
        uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | (attrs ? attrs->your_event_mask : 0);
        free(attrs);
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        WatchSelectionOwner();
        qApp->installNativeEventFilter(this);
        // Watching starts before this first read, so an owner that changes in between is still
        // noticed. Nobody is connected to the signal yet; the host reads Manager() when it places
        // an icon.
        Refresh();
    }
    ~XEmbedTray() override {
        if (c_ && qApp) qApp->removeNativeEventFilter(this);
    }

    bool ok() const { return c_ != nullptr; }
    xcb_window_t Manager() const { return owner_; }
    bool AlphaVisual() const { return alpha_; }

    // Asks the tray to embed the window at side x side; false when it is
    // gone.  The size goes first, so that a tray that reads it at once finds
    // it: one that finds none takes the icon for invisible.
    bool Dock(xcb_window_t window, int side) {
        // The window must exist but need not be shown. A true result means that the server
        // accepted the message, not that the tray took the icon: that shows later as a reparent,
        // or as Embedded() returning true.
        if (!c_ || !owner_) return false;
        const uint32_t info[2] = {0, 1};   // XEmbed version 0, mapped
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, xembedInfo_, xembedInfo_, 32, 2, info);
        WriteSizeHints(window, side);
        xcb_client_message_event_t ev;
        std::memset(&ev, 0, sizeof ev);
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = owner_;
        ev.type = opcode_;
        ev.data.data32[0] = XCB_CURRENT_TIME;
        ev.data.data32[1] = 0;   // SYSTEM_TRAY_REQUEST_DOCK
        ev.data.data32[2] = window;
        // Waits for the server's answer, so an owner that has vanished since the last Refresh
        // comes back as an error here. With an empty event mask the message goes to the client
        // that created the owner window.
        xcb_generic_error_t* error = xcb_request_check(
            c_, xcb_send_event_checked(c_, 0, owner_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev)));
        if (error) {
            free(error);
            return false;
        }
        xcb_flush(c_);
        return true;
    }

    // Asks the embedder again for side x side.  GtkSocket (trayer and other
    // GTK trays) can take the icon for unmapped while it is being docked and
    // then keeps it one pixel wide: the XEmbed info written again makes it
    // look at the mapped flag, the size hints written again make it read our
    // size, and a configure request carries the size to the others.
    void AskForSize(xcb_window_t window, int side) {
        if (!c_) return;
        const uint32_t size[2] = {static_cast<uint32_t>(side), static_cast<uint32_t>(side)};
        xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        // Both values are written in turn so that the flags really change: an embedder that
        // compares them with what it last saw would ignore shown written over shown.
        const uint32_t hidden[2] = {0, 0}, shown[2] = {0, 1};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, xembedInfo_, xembedInfo_, 32, 2, hidden);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, xembedInfo_, xembedInfo_, 32, 2, shown);
        WriteSizeHints(window, side);
        xcb_flush(c_);
    }

    // Whether any of the window lies on the screen.
    bool OnScreen(xcb_window_t window) const {
        if (!c_) return false;
        auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
        auto* t = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr);
        // True when the two rectangles overlap by at least a pixel. A 22-wide window at x = -22
        // gives 0, which is off screen; at x = -21 one column shows. A missing reply, for instance
        // for a window already destroyed, counts as off screen.
        bool on = g && t && t->dst_x + g->width > 0 && t->dst_y + g->height > 0 &&
                  t->dst_x < screen_->width_in_pixels && t->dst_y < screen_->height_in_pixels;
        free(g);
        free(t);
        return on;
    }

    // Whether the window is a child of something other than the root now.
    bool Embedded(xcb_window_t window) const {
        // A reparent by the tray is what makes the parent differ from the root. A failed query
        // counts as not embedded.
        if (!c_) return false;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
        bool embedded = tree && tree->parent != root_ && tree->parent != XCB_WINDOW_NONE;
        free(tree);
        return embedded;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        // The filter sees every xcb event Qt reads and consumes none of them: each path returns
        // false. Work is queued rather than done here, which keeps server round trips and the
        // rebuilding of icons out of Qt's event dispatch.
        if (type != "xcb_generic_event_t") return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        const uint8_t kind = ev->response_type & 0x7f;
        // Extension event codes are assigned by the server at run time, so this one can't be a
        // case label. The first test keeps a server without XFixes from matching by chance.
        if (xfixesEvent_ && kind == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
            auto* sn = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(ev);
            if (sn->selection == selection_)
                QMetaObject::invokeMethod(this, &XEmbedTray::Refresh, Qt::QueuedConnection);
            return false;
        }
        switch (kind) {
        case XCB_CLIENT_MESSAGE: {
            auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
            // In a MANAGER message the second data item names the selection that was taken;
            // announcements for other selections or screens are passed over.
            if (cm->window == root_ && cm->type == manager_ && cm->data.data32[1] == selection_)
                QMetaObject::invokeMethod(this, &XEmbedTray::Refresh, Qt::QueuedConnection);
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            auto* dn = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
            // This arrives because Refresh selects structure events on the owner's window.
            if (owner_ && dn->window == owner_)
                QMetaObject::invokeMethod(this, &XEmbedTray::Refresh, Qt::QueuedConnection);
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            auto* rn = reinterpret_cast<xcb_reparent_notify_event_t*>(ev);
            // Copied out because the event is freed once the filter returns, before the queued
            // call runs.
            xcb_window_t window = rn->window;
            bool toRoot = rn->parent == root_;
            QMetaObject::invokeMethod(
                this, [this, window, toRoot] { emit Reparented(window, toRoot); }, Qt::QueuedConnection);
            break;
        }
        default:
            break;
        }
        return false;
    }

    // Reads the selection owner again; announces a change.
    void Refresh() {
        // Can be called at any time and as often as wanted, since it emits only when the owner
        // differs from the one known. The new owner and its alpha flag are both stored before the
        // signal, as the receivers read them through Manager() and AlphaVisual().
        if (!c_) return;
        xcb_window_t owner = XCB_WINDOW_NONE;
        if (auto* r = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr)) {
            owner = r->owner;
            free(r);
        }
        if (owner == owner_) return;
        alpha_ = false;
        if (owner) {
            uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            // Selecting events on a window that is already destroyed fails, so the checked request
            // also tells whether the owner still exists. Success makes its later DestroyNotify
            // reach the filter.
            xcb_generic_error_t* error =
                xcb_request_check(c_, xcb_change_window_attributes_checked(c_, owner, XCB_CW_EVENT_MASK, &mask));
            if (error) {
                free(error);
                owner = XCB_WINDOW_NONE;   // gone already
            } else {
                alpha_ = VisualHasAlpha(owner);
            }
        }
        // Tested again because a vanished owner has become none, which may be what was known
        // before; no change is announced then.
        if (owner == owner_) return;
        owner_ = owner;
        emit ManagerChanged();
    }

signals:
    void ManagerChanged();
    void Reparented(quint32 window, bool toRoot);

private:
    // A tray that takes the selection without announcing itself (wmdocker
    // sends no MANAGER message) is seen through XFixes: the server reports
    // every change of the selection's owner.
    void WatchSelectionOwner() {
        // This reply belongs to xcb's cache and must not be freed, unlike the version reply below.
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_xfixes_id);
        if (!ext || !ext->present) return;
        // XFixes expects a client to negotiate a version before its other requests. Without a
        // reply xfixesEvent_ stays 0 and only MANAGER messages and the owner's destruction are
        // noticed.
        auto* version = xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr);
        if (!version) return;
        free(version);
        xfixesEvent_ = ext->first_event;
        xcb_xfixes_select_selection_input(c_, root_, selection_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(c_);
    }

    // WM_NORMAL_HINTS with side x side as the minimum and the base size,
    // what embedders read as the icon's size.
    void WriteSizeHints(xcb_window_t window, int side) {
        // The property is a fixed record of 18 words. The flag bits say which fields count, so the
        // zeros left in position, maximum and the rest are ignored.
        uint32_t hints[18] = {};
        hints[0] = (1u << 4) | (1u << 8);   // PMinSize | PBaseSize
        hints[5] = hints[6] = static_cast<uint32_t>(side);     // minimum
        hints[15] = hints[16] = static_cast<uint32_t>(side);   // base
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                            18, hints);
    }

    xcb_atom_t Atom(const std::string& name) {
        xcb_atom_t atom = XCB_ATOM_NONE;
        // The 0 asks the server to create an unknown atom. The selection's atom thus exists even
        // before a tray has run, and can be watched and compared. A failed request gives none.
        if (auto* r = xcb_intern_atom_reply(
                c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr)) {
            atom = r->atom;
            free(r);
        }
        return atom;
    }

    // A tray names the visual its icons should use in a property on its window. With no such
    // property, or one shorter than the 4 bytes of a visual id, the icon is made opaque.
    bool VisualHasAlpha(xcb_window_t owner) {
        xcb_visualid_t visual = 0;
        auto* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, owner, visual_, XCB_ATOM_VISUALID, 0, 1), nullptr);
        if (r && xcb_get_property_value_length(r) >= 4)
            visual = *static_cast<uint32_t*>(xcb_get_property_value(r));
        free(r);
        if (!visual) return false;
        // A visual doesn't carry its depth itself; it is listed under it, so the depths are
        // searched. Only a depth of 32 leaves room for alpha beside the colours.
        for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == visual) return d.data->depth == 32;
        return false;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_window_t owner_ = XCB_WINDOW_NONE;
    xcb_atom_t selection_ = 0, manager_ = 0, opcode_ = 0, visual_ = 0, xembedInfo_ = 0;
    uint8_t xfixesEvent_ = 0;   // the first XFixes event code; 0 without XFixes
    bool alpha_ = false;
};

// ---- Whether a StatusNotifierItem host is there -------------------------------
class SniHostWatch : public QObject {
    Q_OBJECT
public:
    // Without a reachable session bus both flags stay false, so Available() remains false and no
    // signal is ever sent. The host then chooses between the XEmbed tray and the corner.
    SniHostWatch() {
        if (!SessionBusKnown()) return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        // Reports the service's arrival, loss and change of owner. An empty new owner means that
        // the watcher has gone, and then no query is sent.
        auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(kWatcherService), bus,
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
                    present_ = !newOwner.isEmpty();
                    hostRegistered_ = present_;   // until the watcher says otherwise
                    if (present_) Query();
                    emit Changed(present_);
                });
        bus.connect(QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
                    QString::fromLatin1(kWatcherInterface), QStringLiteral("StatusNotifierHostRegistered"), this,
                    SLOT(OnHostsChanged()));
        bus.connect(QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
                    QString::fromLatin1(kWatcherInterface), QStringLiteral("StatusNotifierHostUnregistered"), this,
                    SLOT(OnHostsChanged()));
        QDBusConnectionInterface* daemon = bus.interface();
        // Covers a watcher that was running before this object and so causes no owner change. A
        // host is assumed until the query answers, so the first icon can go to the D-Bus side at
        // once.
        present_ = daemon && daemon->isServiceRegistered(QString::fromLatin1(kWatcherService)).value();
        hostRegistered_ = present_;
        if (present_) Query();
    }

    bool Available() const { return present_ && hostRegistered_; }

signals:
    // The watcher or its hosts changed; restarted: a new watcher process.
    void Changed(bool restarted);

private slots:
    // The signals only prompt a question: with several hosts, one leaving doesn't mean that none
    // is left, so the watcher's own property decides.
    void OnHostsChanged() { Query(); }

private:
    // A session bus to talk to, without letting the bus library start one of
    // its own for the display (its autolaunch would leave a daemon behind).
    static bool SessionBusKnown() {
        if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        // The usual place of a user bus socket. It is just tested for existence; connecting is
        // left to the constructor.
        return !runtime.isEmpty() && access((runtime + "/bus").constData(), F_OK) == 0;
    }

    void Query() {
        QDBusMessage get = QDBusMessage::createMethodCall(
            QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QString::fromLatin1(kWatcherInterface) << QStringLiteral("IsStatusNotifierHostRegistered");
        // Asynchronous, so a slow watcher doesn't block the window's thread. An error or no answer
        // within 5 seconds counts as no host.
        auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get, 5000), this);
        connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<QDBusVariant> reply = *w;
            w->deleteLater();
            bool registered = !reply.isError() && reply.value().variant().toBool();
            // An answer that matches the assumption stays silent. Otherwise false is emitted: the
            // watcher is still the same one, so items needn't register again, but icons may have
            // to move.
            if (registered == hostRegistered_) return;
            hostRegistered_ = registered;
            emit Changed(false);
        });
    }

    bool present_ = false;
    bool hostRegistered_ = false;
};

// ---- One icon as a StatusNotifierItem ------------------------------------------
// The item has no Menu property: a host that finds one (any path, even
// "/NO_DBUSMENU") shows that menu on a right click and never calls
// ContextMenu, which is how the owner learns of right clicks.
class StatusNotifierItem : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ Category)
    Q_PROPERTY(QString Id READ Id)
    Q_PROPERTY(QString Title READ Title)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(int WindowId READ WindowId)
    Q_PROPERTY(QString IconName READ Empty)
    Q_PROPERTY(SniPixmaps IconPixmap READ IconPixmap)
    Q_PROPERTY(QString OverlayIconName READ Empty)
    Q_PROPERTY(SniPixmaps OverlayIconPixmap READ NoPixmaps)
    Q_PROPERTY(QString AttentionIconName READ Empty)
    Q_PROPERTY(SniPixmaps AttentionIconPixmap READ NoPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ Empty)
    Q_PROPERTY(SniToolTip ToolTip READ ToolTip)
    Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)

public:
    StatusNotifierItem(int serial, std::function<void(UINT)> mouse) : mouse_(std::move(mouse)) {
        // Each item opens a bus connection of its own. Object paths belong to a connection, so
        // several items can all sit at /StatusNotifierItem; the process id and serial keep
        // connection and service names apart.
        connectionName_ = QStringLiteral("tray-item-%1-%2").arg(getpid()).arg(serial);
        service_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(getpid()).arg(serial);
        id_ = QStringLiteral("%1-%2").arg(QCoreApplication::applicationName()).arg(serial);
        QDBusConnection c = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
        // The name and the object go onto the bus before the watcher is told, since a host may
        // read the properties as soon as it hears of the item. If one step fails, the later ones
        // are skipped and ok() is false.
        ok_ = c.isConnected() && c.registerService(service_) &&
              c.registerObject(QStringLiteral("/StatusNotifierItem"), this,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                   QDBusConnection::ExportAllProperties);
        if (ok_) Register();
    }
    ~StatusNotifierItem() override { Close(); }

    // Leaves the bus (the watcher drops the item) and sends no more messages.
    void Close() {
        // Set even when already closed, and empty rather than null because the slots call it
        // untested. Close may run twice: the host calls it at once, and the destructor again when
        // the deferred deletion happens.
        mouse_ = [](UINT) {};
        if (closed_) return;
        closed_ = true;
        // Looks up the connection opened in the constructor by its name; it doesn't open another.
        QDBusConnection c(connectionName_);
        c.unregisterObject(QStringLiteral("/StatusNotifierItem"));
        c.unregisterService(service_);
        QDBusConnection::disconnectFromBus(connectionName_);
    }

    bool ok() const { return ok_; }
    const QString& Service() const { return service_; }

    // Called once on construction and again for each new watcher process, which knows nothing of
    // earlier items. The answer is not waited for or looked at.
    void Register() {
        if (closed_) return;
        QDBusMessage msg = QDBusMessage::createMethodCall(
            QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
            QString::fromLatin1(kWatcherInterface), QStringLiteral("RegisterStatusNotifierItem"));
        msg << service_;
        QDBusConnection(connectionName_).asyncCall(msg, 5000);
    }
    void SetImage(const QIcon& icon) {
        pixmaps_.clear();
        // Several sizes are offered so that the host can choose. A null icon leaves the list empty
        // but is still announced, so a host drops the former image.
        for (int side : {16, 22, 32, 48}) {
            if (icon.isNull()) break;
            QImage image = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
            if (image.isNull()) continue;
            SniPixmap p;
            // Taken from the image, not from side: a QIcon may return a smaller pixmap than was
            // asked for.
            p.width = image.width();
            p.height = image.height();
            p.argb.resize(p.width * p.height * 4);
            auto* out = reinterpret_cast<quint32*>(p.argb.data());
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
                // A pixel 0xFF102030 becomes the bytes FF 10 20 30 on any machine, which is alpha,
                // red, green, blue.
                for (int x = 0; x < image.width(); ++x) *out++ = qToBigEndian<quint32>(line[x]);
            }
            pixmaps_.append(p);
        }
        emit NewIcon();
    }
    void SetTip(const QString& tip) {
        tip_ = tip;
        emit NewToolTip();
        // The title is the tip as well, see Title(), so a host that shows one or the other has to
        // read again.
        emit NewTitle();
    }

    QString Category() const { return QStringLiteral("ApplicationStatus"); }
    QString Id() const { return id_; }
    QString Title() const { return tip_.isEmpty() ? QGuiApplication::applicationDisplayName() : tip_; }
    QString Status() const { return QStringLiteral("Active"); }
    int WindowId() const { return 0; }
    QString Empty() const { return QString(); }
    SniPixmaps IconPixmap() const { return pixmaps_; }
    SniPixmaps NoPixmaps() const { return {}; }
    SniToolTip ToolTip() const { return SniToolTip{QString(), {}, tip_, QString()}; }
    bool ItemIsMenu() const { return false; }

public slots:
    void Activate(int, int) { Click(ClickTracker::Left); }
    // Bypasses the click tracker, which would give a middle press no double-click either. A middle
    // click here therefore doesn't break up a pair of left ones, as it does in the icon window.
    void SecondaryActivate(int, int) {
        mouse_(WM_MBUTTONDOWN);
        mouse_(WM_MBUTTONUP);
    }
    void ContextMenu(int, int) { Click(ClickTracker::Right); }
    void Scroll(int, const QString&) {}

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    // Hosts call on the button's release: a press and a release, a second
    // call within the double-click interval a double-click.
    void Click(ClickTracker::Button button) {
        // Started by the first click, which so gets a time near 0; the clock is needed because
        // these D-Bus calls carry no time stamp. With an interval of 400 ms, calls at 0 and 300
        // give down, up, double-click, up.
        if (!clock_.isValid()) clock_.start();
        mouse_(clicks_.Press(button, clock_.elapsed()));
        mouse_(ClickTracker::Release(button));
    }

    std::function<void(UINT)> mouse_;
    QString connectionName_, service_, id_, tip_;
    SniPixmaps pixmaps_;
    ClickTracker clicks_;
    QElapsedTimer clock_;
    bool ok_ = false;
    bool closed_ = false;
};

// ---- The host ----------------------------------------------------------------------
namespace {

// Icons go away from within their own handlers too: never delete at once.
struct LaterDelete {
    // The object lives on until the event loop deletes it, so it is made harmless at once: a
    // widget disappears from view and a timer can't fire any more.
    void operator()(QObject* o) const {
        if (auto* w = qobject_cast<QWidget*>(o)) w->hide();
        if (auto* t = qobject_cast<QTimer*>(o)) t->stop();
        o->deleteLater();
    }
};

// What the program said about one icon, and where it is shown now. An XEmbed or corner icon has a
// widget, a D-Bus one an item, and never both; dockTimer belongs to XEmbed alone. The first part
// survives TearDown, so that the icon can be built again elsewhere.
struct TrayEntry {
    HWND hWnd = 0;
    UINT uID = 0;
    bool hasCallback = false;
    UINT callback = 0;
    HICON hIcon = 0;
    QIcon image;
    QString tip;
    int serial = 0;
    TrayPlacement placement = TrayPlacement::Absent;
    xcb_window_t manager = 0;     // the tray it was docked into
    // Counts the repeated size requests to the present tray; TearDown sets it back, so the next
    // tray gets its full number.
    int sizeNudges = 0;
    std::unique_ptr<TrayIconWidget, LaterDelete> widget;
    std::unique_ptr<StatusNotifierItem, LaterDelete> item;
    std::unique_ptr<QTimer, LaterDelete> dockTimer;
};

}  // namespace

struct X11TrayHostPrivate {
    TrayDelivery delivery;
    // References to entries are held while others are added or removed, which std::map allows.
    std::map<Key, TrayEntry> icons;
    std::unique_ptr<XEmbedTray> xembed;
    std::unique_ptr<SniHostWatch> sni;
    xcb_window_t brokenManager = 0;   // a tray that took no icon
    int serial = 0;
    bool saidCorner = false;          // said once (the process has one host)

    void Mouse(const Key& key, UINT message) {
        // The icon is looked up anew for each message, so one that was deleted meanwhile, or that
        // never gave a callback message, is silently dropped.
        auto it = icons.find(key);
        if (it == icons.end() || !it->second.hasCallback || !delivery.post) return;
        // Keeps the layout of the Windows callback: the icon's id in wParam and the mouse message
        // in lParam, sent as the message number that the program chose.
        delivery.post(key.first, it->second.callback, key.second, static_cast<std::int32_t>(message));
    }

    // An XEmbed tray first: its icon gets every raw mouse event, where a
    // D-Bus host passes on only what it chooses to (xfce4-panel, which hosts
    // both kinds, never passes on a right click).
    TrayPlacement Wanted() const {
        if (xembed && xembed->Manager() && xembed->Manager() != brokenManager) return TrayPlacement::XEmbed;
        if (sni && sni->Available()) return TrayPlacement::StatusNotifier;
        return TrayPlacement::Corner;
    }

    void TearDown(TrayEntry& icon) {
        // Silenced first, because the resets below only schedule deletion and a late event could
        // otherwise still reach the owner.
        if (icon.widget) icon.widget->Detach();
        if (icon.item) icon.item->Close();
        icon.widget.reset();
        icon.item.reset();
        icon.dockTimer.reset();
        icon.placement = TrayPlacement::Absent;
        icon.manager = 0;
        icon.sizeNudges = 0;
    }

    std::function<void(UINT)> MouseOf(const Key& key) {
        // Captures the key by value, not the entry, so a call after the icon has gone finds
        // nothing instead of a dangling reference.
        return [this, key](UINT message) { Mouse(key, message); };
    }

    // Brings one icon to where Wanted() says it belongs, and may be called whenever that could
    // have changed. The key must be in the map, as at() throws otherwise. If the wanted place
    // fails, the icon goes to the corner.
    void Place(const Key& key) {
        TrayEntry& icon = icons.at(key);
        TrayPlacement wanted = Wanted();
        // An icon already in place is left alone, which avoids flicker and a second docking. For
        // XEmbed the tray must also be the same one: a new owner means docking again.
        if (wanted == icon.placement &&
            (wanted != TrayPlacement::XEmbed || icon.manager == xembed->Manager()))
            return;
        TearDown(icon);
        switch (wanted) {
        case TrayPlacement::StatusNotifier: {
            icon.item.reset(new StatusNotifierItem(icon.serial, MouseOf(key)));
            // The failure isn't remembered: the placement becomes Corner, which differs from the
            // wanted one, so the next Place tries the bus again.
            if (!icon.item->ok()) {
                icon.item.reset();
                break;
            }
            icon.item->SetImage(icon.image);
            icon.item->SetTip(icon.tip);
            icon.placement = TrayPlacement::StatusNotifier;
            return;
        }
        case TrayPlacement::XEmbed: {
            icon.widget.reset(new TrayIconWidget(false, xembed->AlphaVisual(), MouseOf(key)));
            icon.widget->SetImage(icon.image);
            icon.widget->SetTip(icon.tip);
            // Out of sight until the tray has taken it.
            icon.widget->setMinimumSize(kTraySize, kTraySize);   // what the tray reads as our size
            // A tray that sized the icon before it read our size is told again,
            // a few times at most.
            icon.widget->OnUndersized([this, key] {
                auto it = icons.find(key);
                if (it == icons.end() || !it->second.widget || it->second.sizeNudges >= 5) return;
                // Each retry waits longer, 100 ms and then 200 up to 500, giving a slow tray time;
                // after the fifth the size is left as it is.
                int n = ++it->second.sizeNudges;
                TrayIconWidget* widget = it->second.widget.get();
                QPointer<XEmbedTray> tray = xembed.get();   // the host may be gone by then
                // The widget is the timer's context, so the call is dropped if the widget is
                // deleted first. That makes the raw pointer in the capture usable.
                QTimer::singleShot(100 * n, widget, [tray, widget] {
                    if (tray) tray->AskForSize(static_cast<xcb_window_t>(widget->winId()), kTraySize);
                });
            });
            icon.widget->setGeometry(-100, -100, kTraySize, kTraySize);
            // The X window is needed for the dock request while the widget is still hidden; show()
            // follows once the tray has been asked.
            icon.widget->createWinId();
            auto window = static_cast<xcb_window_t>(icon.widget->winId());
            if (!xembed->Dock(window, kTraySize)) {
                TearDown(icon);
                break;
            }
            icon.widget->show();
            icon.placement = TrayPlacement::XEmbed;
            icon.manager = xembed->Manager();
            // Bounds the wait for a tray that accepts the message but never takes the window. An
            // icon embedded in time makes the timeout do nothing.
            icon.dockTimer.reset(new QTimer);
            icon.dockTimer->setSingleShot(true);
            QObject::connect(icon.dockTimer.get(), &QTimer::timeout, [this, key, window] {
                auto it = icons.find(key);
                // The icon may have been removed, moved or given a new X window since; the timeout
                // then concerns a window no longer in use.
                if (it == icons.end() || !it->second.widget || it->second.widget->winId() != window) return;
                if (xembed->Embedded(window)) return;
                // Wanted() now passes this tray over, for every icon, until the selection's owner
                // changes and the mark is cleared. PlaceAll then moves the icons to a D-Bus host
                // or the corner.
                brokenManager = it->second.manager;   // this tray takes no icons
                PlaceAll();
            });
            icon.dockTimer->start(kDockTimeoutMs);
            return;
        }
        default:
            break;
        }
        // Reached by the corner choice itself and by each break above, where TearDown has already
        // left the entry empty.
        ShowInCorner(key, icon);
    }

    void ShowInCorner(const Key& key, TrayEntry& icon) {
        if (!saidCorner) {
            saidCorner = true;
            std::fprintf(stderr, "No notification area on this desktop: the icon is shown in a corner of the screen.\n");
        }
        int index = 0;
        for (auto& [k, other] : icons)
            if (k != key && other.placement == TrayPlacement::Corner) ++index;
        icon.widget.reset(new TrayIconWidget(true, false, MouseOf(key)));
        icon.widget->SetImage(icon.image);
        icon.widget->SetTip(icon.tip);
        QScreen* screen = QGuiApplication::primaryScreen();
        QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 640, 480);
        // QRect's right() and bottom() are the last pixels inside, hence the + 1. In an area of
        // 1920x1080 at the origin, index 0 gives x = 1920 - 26 = 1894 and index 1 gives 1868, both
        // at y = 1054: a gap of 2 pixels.
        icon.widget->setGeometry(area.right() + 1 - (kCornerSize + 2) * (index + 1), area.bottom() + 1 - kCornerSize - 2,
                                 kCornerSize, kCornerSize);
        icon.widget->show();
        icon.widget->raise();
        icon.placement = TrayPlacement::Corner;
    }

    void PlaceAll() {
        // The keys are copied first, so the placing doesn't run inside a walk over the map.
        std::vector<Key> keys;
        for (auto& [k, icon] : icons) keys.push_back(k);
        for (auto& k : keys) Place(k);
    }

    void OnReparented(xcb_window_t window, bool toRoot) {
        // Events for windows that are not a docked icon, such as Qt's other windows, match nothing
        // here and have no effect.
        for (auto& [k, icon] : icons) {
            if (icon.placement == TrayPlacement::XEmbed && icon.widget &&
                static_cast<xcb_window_t>(icon.widget->winId()) == window) {
                if (!toRoot) {
                    // Taken in.  xfce4-panel can size the icon before it has
                    // read our size and then keeps it off the screen: the
                    // size told again makes it look.
                    TrayIconWidget* widget = icon.widget.get();
                    QPointer<XEmbedTray> tray = xembed.get();
                    // Looks twice, after 100 and 500 ms, as a tray may take a while to lay out its
                    // icons. A window that is on the screen by then is not touched.
                    for (int ms : {100, 500})
                        QTimer::singleShot(ms, widget, [tray, widget] {
                            auto w = static_cast<xcb_window_t>(widget->winId());
                            if (tray && !tray->OnScreen(w)) tray->AskForSize(w, kTraySize);
                        });
                    return;
                }
                // The tray went away and the server handed our window back
                // to the root.
                TearDown(icon);
                // Reads the owner now, so that Place doesn't dock into a tray that has just gone.
                // If the owner did change, the signal places all icons within this call and the
                // Place below finds nothing left to do.
                if (xembed) xembed->Refresh();
                Place(k);
                return;
            }
        }
    }

    // Takes over just the fields that uFlags marks as valid and passes them to whatever shows the
    // icon now. Before the first Place there is neither widget nor item, so the values are stored
    // and Place applies them.
    void Apply(TrayEntry& icon, const NOTIFYICONDATAA& data) {
        if (data.uFlags & NIF_MESSAGE) {
            icon.hasCallback = true;
            icon.callback = data.uCallbackMessage;
        }
        if (data.uFlags & NIF_ICON) {
            icon.hIcon = data.hIcon;
            icon.image = delivery.image ? delivery.image(data.hIcon) : QIcon();
            if (icon.widget) icon.widget->SetImage(icon.image);
            if (icon.item) icon.item->SetImage(icon.image);
        }
        if (data.uFlags & NIF_TIP) {
            // The length is bounded by the array, so a tip that fills szTip without a closing zero
            // is not read past its end.
            std::string ansi(data.szTip, strnlen(data.szTip, sizeof data.szTip));
            icon.tip = QString::fromStdString(delivery.fromAnsi ? delivery.fromAnsi(ansi) : ansi);
            if (icon.widget) icon.widget->SetTip(icon.tip);
            if (icon.item) icon.item->SetTip(icon.tip);
        }
    }
};

X11TrayHost::X11TrayHost(TrayDelivery delivery) : d(std::make_unique<X11TrayHostPrivate>()) {
    d->delivery = std::move(delivery);
    // Has to happen before an item is exported or a property is read over D-Bus, as Qt can't
    // marshal these types until then.
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
    d->xembed = std::make_unique<XEmbedTray>();
    // Off xcb there is no tray to watch; the null pointer makes Wanted() skip that choice.
    if (!d->xembed->ok()) d->xembed.reset();
    d->sni = std::make_unique<SniHostWatch>();
    if (d->xembed) {
        QObject::connect(d->xembed.get(), &XEmbedTray::ManagerChanged, [this] {
            // The mark was for the former owner. A new one gets its chance, even if it is the same
            // program started again.
            d->brokenManager = 0;
            d->PlaceAll();
        });
        QObject::connect(d->xembed.get(), &XEmbedTray::Reparented,
                         [this](quint32 window, bool toRoot) { d->OnReparented(window, toRoot); });
    }
    QObject::connect(d->sni.get(), &SniHostWatch::Changed, [this](bool restarted) {
        // Place leaves an item alone that is already on the D-Bus side, so a new watcher wouldn't
        // hear of it without this. When the watcher is lost, restarted is false and PlaceAll moves
        // the icons away.
        if (restarted)
            for (auto& [k, icon] : d->icons)
                if (icon.item) icon.item->Register();
        d->PlaceAll();
    });
}

X11TrayHost::~X11TrayHost() {
    // The widgets and items are deleted later and would outlive the host. Tearing down first cuts
    // their mouse functions, which hold a pointer to the private part.
    for (auto& [k, icon] : d->icons) d->TearDown(icon);
}

BOOL X11TrayHost::Notify(DWORD message, const NOTIFYICONDATAA& data) {
    Key key(data.hWnd, data.uID);
    auto it = d->icons.find(key);
    switch (message) {
    case NIM_ADD: {
        // The window and id together name an icon, so adding the same pair again is refused and
        // the first one stays as it was.
        if (it != d->icons.end()) return FALSE;
        TrayEntry& icon = d->icons[key];
        icon.hWnd = data.hWnd;
        icon.uID = data.uID;
        // Counts up and is never reused, so an icon deleted and added again gets new D-Bus names,
        // while the old item may still be waiting for its deletion.
        icon.serial = ++d->serial;
        // The image and the tip are stored before the icon is placed, so it appears complete.
        d->Apply(icon, data);
        d->Place(key);
        return TRUE;
    }
    case NIM_MODIFY:
        if (it == d->icons.end()) return FALSE;
        // Changes the icon where it stands; its place is decided by Place alone, when a tray or a
        // host comes or goes.
        d->Apply(it->second, data);
        return TRUE;
    case NIM_DELETE:
        if (it == d->icons.end()) return FALSE;
        d->TearDown(it->second);
        d->icons.erase(it);
        return TRUE;
    }
    return FALSE;
}

TrayPlacement X11TrayHost::Placement(HWND hWnd, UINT uID) const {
    auto it = d->icons.find(Key(hWnd, uID));
    return it == d->icons.end() ? TrayPlacement::Absent : it->second.placement;
}

// Gives 0 for an unknown icon and for one shown over D-Bus, which has no window of ours. The id is
// valid until the icon is next moved or deleted.
std::uint32_t X11TrayHost::IconWindow(HWND hWnd, UINT uID) const {
    auto it = d->icons.find(Key(hWnd, uID));
    if (it == d->icons.end() || !it->second.widget) return 0;
    return static_cast<std::uint32_t>(it->second.widget->winId());
}

// Empty unless the icon is on the D-Bus side at the moment; moving there again later gives the
// same name, since the serial stays with the icon.
QString X11TrayHost::ItemService(HWND hWnd, UINT uID) const {
    auto it = d->icons.find(Key(hWnd, uID));
    if (it == d->icons.end() || !it->second.item) return QString();
    return it->second.item->Service();
}

QString X11TrayHost::Tip(HWND hWnd, UINT uID) const {
    auto it = d->icons.find(Key(hWnd, uID));
    return it == d->icons.end() ? QString() : it->second.tip;
}

HICON X11TrayHost::Icon(HWND hWnd, UINT uID) const {
    auto it = d->icons.find(Key(hWnd, uID));
    return it == d->icons.end() ? 0 : it->second.hIcon;
}

// Joins the host to the program: mouse messages go to the owner window through the forms, and icon
// handles and tip bytes are converted there and by the runtime. The host itself works without any
// of the three functions, testing each before use.
std::unique_ptr<TrayHost> CreateX11TrayHost() {
    TrayDelivery delivery;
    delivery.post = [](HWND hWnd, UINT message, UINT wParam, std::int32_t lParam) {
        forms::PostWindowMessage(hWnd, message, wParam, lParam);
    };
    delivery.image = [](HICON handle) { return forms::PictureFromHandle(handle).ToIcon(); };
    delivery.fromAnsi = [](const std::string& ansi) { return rt::FromAnsi(ansi); };
    return std::make_unique<X11TrayHost>(std::move(delivery));
}

}  // namespace win32

#include "X11Tray.moc"
