#include "platform/session/SessionBus.h"

#include <QByteArray>
#include <QDBusConnection>
#include <sys/stat.h>
#include <unistd.h>

namespace session {

bool SessionBusKnown() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    return !runtime.isEmpty() && stat((runtime + "/bus").constData(), &st) == 0 && S_ISSOCK(st.st_mode) &&
           st.st_uid == getuid();
}

void StartNoSessionBus() {
    if (SessionBusKnown()) return;
    // The bus library starts a bus only for an X display it can name; Qt
    // asks for its shared connection once and keeps the answer.
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    QDBusConnection::sessionBus();
    qputenv("DISPLAY", display);
}

}  // namespace session
