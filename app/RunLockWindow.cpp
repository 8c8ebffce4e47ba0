#include "app/RunLockWindow.h"

#include "platform/forms/Forms.h"
#include "window/SessionLink.h"
#include "window/frmBrask.h"

int RunLockWindow(SessionLink& session, const LockWindowStart& start) {
    win32::SetSystem(&session.System());
    forms::SetAppTitle("Brask");
    int status;
    {
        frmBrask window;
        if (start.lockWindowIs) start.lockWindowIs(window.Form().hWnd());
        const WindowStartKind kind = start.opensWith ? start.kind : WindowStartKind::ReadsPasswordFile;
        switch (kind) {
        case WindowStartKind::ReadsPasswordFile: window.Form_Load(); break;
        case WindowStartKind::HeldWith: window.Form_LoadHeldWith(*start.opensWith); break;
        case WindowStartKind::CameBack: window.Form_LoadCameBack(*start.opensWith); break;
        }
        // A start that did not lock lets go; a window that came back is
        // locked already, and the holding process refuses it anyway.
        if (start.endEarlyHold) start.endEarlyHold();
        // Only now, with the desktop locked and the window's first frame on
        // the screen: lock requests, the login manager (the system bus and
        // its questions would hold the first frame up).
        forms::AfterFirstPaint(window.Form(), [&] { session.Start(window); });
        status = forms::RunMessageLoop();
        session.Stop();
    }
    win32::SetSystem(nullptr);
    return status;
}
