// The program proper, loaded by the core in the window's process: the
// application object, the system services, the window, the message loop.
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdio>
#include <memory>

#include "app/LockRequest.h"
#include "app/RunLockWindow.h"
#include "app/ProgramEntry.h"
#include "app/Refusal.h"
#include "platform/forms/Forms.h"
#include "platform/hold/HoldLink.h"
#include "platform/hold/LoopBeat.h"
#include "platform/runtime/Runtime.h"
#include "platform/session/SessionBus.h"
#include "platform/x11/WindowManagerHints.h"
#include "platform/x11/X11System.h"
#include "platform/x11/Xwayland.h"
#include "window/SessionLink.h"

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>

extern "C" __attribute__((visibility("default"))) int BraskProgramMain(const BraskStart* start) {
    int argc = 1;
    char* argv[] = {start->programName, nullptr};
    // Without a session bus, none is started for us: not while the
    // application object is made, nor after (StartNoSessionBus, below).
    session::NoPortalWithoutSessionBus();
    forms::Application app(argc, argv, forms::DisplayCheck::AlreadyOpen);
    if (!app.ok()) {
        std::fprintf(stderr, "brask: %s\n", app.error().c_str());
        return 1;
    }
    // Only an X grab locks: never run on any other platform.
    if (!app.OnX11()) {
        std::fprintf(stderr, "brask: Qt did not start on the X11 platform\n");
        return 1;
    }
    // The core knows a new Xwayland by its extension; an older one takes
    // more round trips to know, asked here.  There the grabs held only X
    // clients' keys meanwhile.
    auto* native = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11::IsXwayland(native->connection(), DefaultRootWindow(native->display()))) {
        const char* why = "the X server is Xwayland, where an X grab does not lock the desktop";
        std::fprintf(stderr, "brask: %s\n", why);
        // The core lets go first: the box locks nothing.  The link stays
        // open while the box shows (a closed one is a window that ends).
        hold::HoldLink core(start->holdSocket);
        core.Unlock();
        forms::SetAppTitle("Brask");
        forms::MsgBox(RefusalText(why));
        return 1;
    }
    // Without a session bus, none is started for us (by Qt's accessibility
    // bridge or anything else that asks for the session bus).
    session::StartNoSessionBus();
    // Drive C: lives in the program's own data folder.
    rt::SetProgramFolder("brask");
    rt::EnsureSystemFolder();

    // The core holds the desktop for a start that locks from its first
    // moment; the keys typed meanwhile come once the window locks.  It says
    // first of all how this window starts.
    // While its loop beats, the core sees this window live without asking.
    hold::LoopBeat beat(start->beatFd);
    win32::X11System x11(start->holdSocket);
    const hold::StartKind kind = x11.WaitStart();
    const bool withKept = kind == hold::kStartCameBack || kind == hold::kStartLockingWith;
    const rt::SecretText kept = withKept ? x11.TakeKeptPassword() : rt::SecretText();
    // Every lock and unlock passes the session link on its way to X11.
    SessionLink session(x11, app.DisplayName());
    // The window manager hears from X11 what the forms' windows are.
    x11::InstallFormWindowHints();
    LockWindowStart run;
    if (withKept) {
        run.kind = kind == hold::kStartCameBack ? WindowStartKind::CameBack : WindowStartKind::HeldWith;
        run.opensWith = &kept;
    }
    run.lockWindowIs = [&x11](win32::HWND lockWindow) { x11.SetLockWindow(lockWindow); };
    run.endEarlyHold = [&x11] { x11.EndEarlyHold(); };
    return RunLockWindow(session, run);
}

extern "C" __attribute__((visibility("default"))) int BraskRefusalMain(char* programName, const char* why) {
    // Qt's X platform, on the display that was refused: a plain window of
    // it, which locks nothing.  Where Qt cannot start, stderr has said it.
    int argc = 1;
    char* argv[] = {programName, nullptr};
    forms::Application app(argc, argv);
    if (!app.ok()) return 1;
    forms::SetAppTitle("Brask");
    forms::MsgBox(RefusalText(why));
    return 1;
}

extern "C" __attribute__((visibility("default"))) int BraskLockRequestMain() {
    return RequestLockFromRunningInstance();
}

extern "C" __attribute__((visibility("default"))) void BraskShowRequestMain() { AskRunningInstanceToShow(); }
