// The program proper, loaded by the first stage: the application object on
// the X connection the first stage opened, the system services, the window,
// the message loop.
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdio>
#include <memory>

#include "app/LockRequest.h"
#include "app/ProgramEntry.h"
#include "platform/forms/Forms.h"
#include "platform/runtime/Runtime.h"
#include "platform/x11/WindowManagerHints.h"
#include "platform/x11/X11System.h"
#include "platform/x11/Xwayland.h"
#include "window/SessionLink.h"
#include "window/frmBrask.h"

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>

namespace {

// The Xlib connection Qt runs on.
Display* QtDisplay() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

void LetGoOfKeyboard(const BraskStart* start) {
    if (!start->keyboardHeld) return;
    XUngrabKeyboard(start->display, CurrentTime);
    XSync(start->display, False);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int BraskProgramMain(const BraskStart* start) {
    // The first stage knows a new Xwayland by its extension; an older one
    // takes more round trips to know, asked here, after the grab.  There the
    // grab held only X clients' keys meanwhile.
    if (x11::IsXwayland(XGetXCBConnection(start->display), DefaultRootWindow(start->display))) {
        LetGoOfKeyboard(start);
        std::fprintf(stderr, "brask: the X server is Xwayland, where an X grab does not lock the desktop\n");
        return 1;
    }
    int argc = 1;
    char* argv[] = {start->programName, nullptr};
    // Qt runs on the display the first stage opened: no second connection
    // only to see that it opens.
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
    // Qt normally runs on the first stage's connection, which holds the
    // keyboard.  Should it have opened one of its own, that hold would keep
    // the keyboard from Qt's windows for good: let go of it, and hold the
    // keyboard on Qt's connection instead.
    if (QtDisplay() != start->display) LetGoOfKeyboard(start);
    // Drive C: lives in the program's own data folder.
    rt::SetProgramFolder("brask");
    rt::EnsureSystemFolder();

    win32::X11System x11;
    // A start that locks holds the keyboard from here, long before the window
    // is on the screen (on this connection it already does).
    if (start->locking) x11.HoldKeyboardEarly();
    // Every lock and unlock passes the session link on its way to X11.
    SessionLink session(x11, app.DisplayName());
    win32::SetSystem(&session.System());
    forms::SetAppTitle("Brask");
    // The window manager hears from X11 what the forms' windows are.
    x11::InstallFormWindowHints();

    int status;
    {
        frmBrask window;
        x11.SetLockWindow(window.Form().hWnd());
        window.Form_Load();
        x11.EndEarlyHold();   // a first start does not lock
        // Only now, with the desktop locked: lock requests, the login manager.
        session.Start(window);
        status = forms::RunMessageLoop();
        session.Stop();
    }
    win32::SetSystem(nullptr);
    return status;
}

extern "C" __attribute__((visibility("default"))) int BraskLockRequestMain() {
    return RequestLockFromRunningInstance();
}
