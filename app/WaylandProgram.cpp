// The program proper in a Wayland session: our own connection to the
// compositor, which must offer the session lock; Qt on its offscreen
// platform, the window shown by the presenter of the Wayland system
// services; then the same window and loop as on X11.
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <string>

#include "app/ProgramEntry.h"
#include "app/Refusal.h"
#include "app/RunLockWindow.h"
#include "platform/forms/Forms.h"
#include "platform/runtime/Runtime.h"
#include "platform/wayland/Connection.h"
#include "platform/wayland/EarlyHold.h"
#include "platform/wayland/OffscreenScreen.h"
#include "platform/wayland/Seat.h"
#include "platform/wayland/WaylandSystem.h"
#include "window/SessionLink.h"

namespace {

QtMessageHandler previousHandler = nullptr;

// Qt's offscreen windows cannot be raised nor sized by a window manager,
// and it says so on every try: the presenter does both itself.
void DropOffscreenWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (previousHandler) previousHandler(type, context, message);
}

int Refuse(const std::string& why) {
    std::fprintf(stderr, "brask: %s\n", why.c_str());
    return 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int BraskWaylandProgramMain(
    char* programName, EarlyHold* early, int watchSocket, int (*startWatchAgain)(char*, int, const unsigned char*, int),
    unsigned char* opens, int opensSize, int cameBack) {
    // What opens the lock as the watcher knows it, in memory of the
    // program's own from here on.
    std::optional<rt::SecretText> watcherKnows;
    if (opens && opensSize >= 0) {
        watcherKnows.emplace(std::string_view(reinterpret_cast<const char*>(opens), opensSize));
        explicit_bzero(opens, static_cast<std::size_t>(opensSize));
    }
    std::string error;
    // The early hold's connection when it made one (it may already hold
    // the lock), else one of our own.
    std::unique_ptr<wayland::Connection> connection = early && early->display
                                                          ? wayland::Connection::Adopt(early->display, &error)
                                                          : wayland::Connection::Open(&error);
    if (!connection) return Refuse(error);
    // Never a lock that is not one: without the session lock Brask does not
    // run, and says so in a window of the session as well, where a start
    // from a menu is seen.
    const bool sessionLock = connection->lockManager() != nullptr;
    const std::string noSessionLock =
        "the Wayland compositor does not offer ext-session-lock-v1, without which nothing locks the session";
    if (!sessionLock) std::fprintf(stderr, "brask: %s\n", noSessionLock.c_str());
    const std::string waylandDisplay = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "wayland-0";

    // The keyboard from the first moment (the early hold's, when it has
    // one): keys typed on a lock taken early are kept until the window
    // takes them.
    wayland::Seat seat(*connection, early);

    const wayland::Output* output = connection->FirstOutput();
    if (!wayland::UseOffscreenScreen(output ? output->rect.size() : QSize()))
        return Refuse("Qt's offscreen screen cannot be described");
    int argc = 1;
    char* argv[] = {programName, nullptr};
    previousHandler = qInstallMessageHandler(DropOffscreenWarnings);
    forms::Application app(argc, argv, forms::DisplayCheck::AlreadyOpen);
    if (!app.ok()) return Refuse(app.error());
    rt::SetProgramFolder("brask");
    rt::EnsureSystemFolder();

    connection->Attach();
    win32::WaylandSystem wayland(*connection, seat, early, watchSocket,
                                 watcherKnows ? std::optional<std::string_view>(watcherKnows->View()) : std::nullopt,
                                 [=](bool holding, std::optional<std::string_view> secret) {
                                     if (!startWatchAgain) return -1;
                                     return startWatchAgain(
                                         programName, holding,
                                         secret ? reinterpret_cast<const unsigned char*>(secret->data()) : nullptr,
                                         secret ? static_cast<int>(secret->size()) : -1);
                                 });
    SessionLink session(wayland, "wayland:" + waylandDisplay);
    if (!sessionLock) {
        win32::SetSystem(&session.System());
        forms::SetAppTitle("Brask");
        forms::MsgBox(RefusalText(noSessionLock));
        win32::SetSystem(nullptr);
        return 1;
    }
    LockWindowStart run;
    run.endEarlyHold = [&wayland] { wayland.EndEarlyHold(); };
    // What the watcher knows came from the first stage (the password file,
    // read before the session lock was asked for) or from the Brask before
    // this one: the window starts with it, and reads no password file.
    if (watcherKnows) {
        run.kind = cameBack ? WindowStartKind::CameBack : WindowStartKind::HeldWith;
        run.opensWith = &*watcherKnows;
    }
    return RunLockWindow(session, run);
}
