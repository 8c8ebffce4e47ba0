/*
 * Builds the X11 tray host by borrowing the X connection Qt already holds, finding the root window
 * of its default screen and handing both to an XEmbed dock, or a null dock when Qt offers no
 * connection.
 */
#include "platform/x11/X11TrayHost.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include "platform/x11/TrayXEmbedDock.h"
#include "platform/x11/Xcb.h"

// Declared by hand, so the signature must stay identical to Xlib's.
extern "C" int XDefaultScreen(Display* display);

namespace win32 {
namespace {

// Qt's connection and the default screen of its display; no connection when
// Qt is not on X11.
x11::Screen QtScreen() {
    x11::Screen s;
    auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!native || !native->connection()) return s;
    const int number = native->display() ? XDefaultScreen(native->display()) : 0;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(native->connection()));
    // XCB has no direct index into the screens, so step to it: number 1 advances once from screen
    // 0.
    for (int i = 0; i < number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return s;
    // Set only after every check has passed, so callers can test c alone to know that root and
    // number are filled in.
    s.c = native->connection();
    s.number = number;
    s.root = it.data->root;
    return s;
}

std::unique_ptr<TrayDock> XEmbedTray() {
    const x11::Screen screen = QtScreen();
    if (!screen.c) return nullptr;
    return std::make_unique<x11::XEmbedDock>(screen);
}

}  // namespace

X11TrayHost::X11TrayHost(TrayDelivery delivery) : DesktopTrayHost(std::move(delivery), XEmbedTray()) {}

std::unique_ptr<TrayHost> CreateX11TrayHost() { return std::make_unique<X11TrayHost>(FormsDelivery()); }

}  // namespace win32
