#include "platform/session/SessionBus.h"

#include <QByteArray>
#include <QDBusConnection>

#include "platform/runtime/SessionBusAddress.h"

namespace session {

void StartNoSessionBus() {
    if (rt::SessionBusKnown()) return;
    // The bus library starts a bus only for an X display it can name; Qt
    // asks for its shared connection once and keeps the answer.
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    QDBusConnection::sessionBus();
    if (!display.isNull()) qputenv("DISPLAY", display);
}

}  // namespace session
