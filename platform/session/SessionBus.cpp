#include "platform/session/SessionBus.h"

#include <QByteArray>
#include <QDBusConnection>

#include <utility>

#include "platform/runtime/SessionBusAddress.h"

namespace session {

namespace {

// Qt's switch for its use of the desktop portal (Qt 6.4 has none and
// ignores it).
constexpr char kNoPortal[] = "QT_NO_XDG_DESKTOP_PORTAL";

// Whether NoPortalWithoutSessionBus set the switch, and so takes it back.
bool portalHeldOff = false;

}  // namespace

void NoPortalWithoutSessionBus() {
    if (rt::SessionBusKnown() || qEnvironmentVariableIsSet(kNoPortal)) return;
    qputenv(kNoPortal, "1");
    portalHeldOff = true;
}

void StartNoSessionBus() {
    if (std::exchange(portalHeldOff, false)) qunsetenv(kNoPortal);
    if (rt::SessionBusKnown()) return;
    // The bus library starts a bus only for an X display it can name; Qt
    // asks for its shared connection once and keeps the answer.
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    QDBusConnection::sessionBus();
    if (!display.isNull()) qputenv("DISPLAY", display);
}

}  // namespace session
