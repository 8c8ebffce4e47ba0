#include "platform/x11/WindowManagerHints.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include "platform/forms/Forms.h"
#include "platform/x11/KeptInSight.h"
#include "platform/x11/Xcb.h"

namespace x11 {
namespace {

xcb_connection_t* QtConnection() {
    if (!qApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* native = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

void WriteFixedWindowHints(QWidget* window) {
    xcb_connection_t* c = QtConnection();
    // internalWinId, unlike winId, doesn't create a native window; with none yet, the keeper
    // writes when WinIdChange arrives.
    if (!c || !window || !window->internalWinId()) return;
    struct {
        std::uint32_t flags, functions, decorations;
        std::int32_t inputMode;
        std::uint32_t status;
    } hints{1u | 2u /* functions, decorations */, 0u, 0u, 0, 0};
    const xcb_atom_t atom = Atom(c, "_MOTIF_WM_HINTS");
    if (!atom) return;
    // The struct is sent as five 32-bit items, so its fields must stay 32 bits wide and in this
    // order.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->internalWinId()), atom, atom, 32, 5,
                        &hints);
    xcb_flush(c);
}

// Writes the hints again on each new native window of the widget.
class HintKeeper : public QObject {
public:
    static constexpr const char* Name = "fixedWindowHintKeeper";
    explicit HintKeeper(QWidget* window) : QObject(window) {
        setObjectName(Name);
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::WinIdChange) WriteFixedWindowHints(static_cast<QWidget*>(object));
        // False lets the widget still receive the event.
        return false;
    }
};

void WritePopupMenuType(QWidget* window) {
    xcb_connection_t* c = QtConnection();
    if (!c || !window || !window->internalWinId()) return;
    xcb_ewmh_connection_t* ewmh = Ewmh(c);
    if (!ewmh) return;
    xcb_atom_t type = ewmh->_NET_WM_WINDOW_TYPE_POPUP_MENU;
    Check(c, xcb_ewmh_set_wm_window_type_checked(ewmh, static_cast<xcb_window_t>(window->internalWinId()), 1, &type));
}

// Qt writes the type it thinks right (NORMAL) when it creates the native
// window and when it shows it again: ours goes on after each.
class PopupMenuTypeKeeper : public QObject {
public:
    explicit PopupMenuTypeKeeper(QWidget* window) : QObject(window) { window->installEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override {
        // Show is needed besides WinIdChange, since Qt writes its own type again without a new
        // window id.
        if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show)
            WritePopupMenuType(static_cast<QWidget*>(object));
        return false;
    }
};

}  // namespace

void MarkAsPopupMenu(QWidget* window) {
    if (!window) return;
    WritePopupMenuType(window);
    new PopupMenuTypeKeeper(window);
}

void KeepFixedWindowHints(QWidget* window) {
    if (!window) return;
    WriteFixedWindowHints(window);
    if (!window->findChild<QObject*>(HintKeeper::Name, Qt::FindDirectChildrenOnly)) new HintKeeper(window);
    KeepInSightWhenTheDesktopIsShown(window);
}

void ActivateFormWindow(QWidget* window) {
    window->activateWindow();
    xcb_connection_t* c = QtConnection();
    if (!c || !window->internalWinId()) return;
    const auto w = static_cast<xcb_window_t>(window->internalWinId());
    auto g = Ask(xcb_get_geometry_reply, c, xcb_get_geometry(c, w));
    if (!g) return;
    Screen screen{c, g->root, 0};
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem && it.data->root != g->root; xcb_screen_next(&it))
        ++screen.number;
    if (screen.WindowManagerRunning()) return;
    // Checked: a window not mapped yet gives no stray error.
    Check(c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME));
}

void InstallFormWindowHints() {
    forms::SetWindowManagerHints(&KeepFixedWindowHints);
    forms::SetWindowActivation(&ActivateFormWindow);
    forms::SetPopupMenuHints(&MarkAsPopupMenu);
}

}  // namespace x11
