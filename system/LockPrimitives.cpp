// Applying and releasing the lock of the desktop.  "Locked" is the system's
// screen-saver-running flag set, the cursor confined to the lock window, and
// the window's exits closed; nothing records it but what these leave behind.
#include "system/GlobalSystem.h"
#include "system/StatusTexts.h"

namespace GlobalSystem {

void SetScreenSaverRunning(Flag flag) {
    win32::BOOL previous = win32::FALSE;
    // The flag widened with its sign: -1 sets all 32 bits.
    const auto uiParam = static_cast<win32::UINT>(static_cast<std::int32_t>(flag));
    win32::System().SystemParametersInfoA(win32::SPI_SETSCREENSAVERRUNNING, uiParam, &previous, 0);
}

void LockSystem() {
    if (KeepUnlocked != 0) return;
    WindowView& v = View();

    v.Label1->SetCaption(ShowHint == True ? PasswordHint : std::string(StatusText::SystemLocked));
    if (v.cmdExit->Caption() == Caption::Exit) v.cmdExit->SetEnabled(false);
    v.cmdChangePass->SetEnabled(false);
    v.cmdSendToSystemTray->SetEnabled(false);
    v.cmdLock->SetCaption(Caption::Help);

    // Whatever holds the desktop keeps what opens it, for a window that
    // comes back after a death.
    win32::System().KeepUnlockSecret(UnlockSecret().View());
    SetScreenSaverRunning(True);
    win32::RECT window;
    win32::System().GetWindowRect(v.frmBrask->hWnd(), &window);
    win32::System().ClipCursor(&window);

    // "Locked" is said only of a desktop that is held.
    if (!win32::System().DesktopHeld()) v.Label1->SetCaption(StatusText::WaitingForHold);
}

void DesktopHeldNow() {
    WindowView& v = View();
    if (v.Label1->Caption() != StatusText::WaitingForHold) return;
    v.Label1->SetCaption(ShowHint == True ? PasswordHint : std::string(StatusText::SystemLocked));
}

void UnlockSystem() {
    WindowView& v = View();

    SetScreenSaverRunning(False);
    win32::RECT desktop;
    win32::System().GetWindowRect(win32::System().GetDesktopWindow(), &desktop);
    win32::System().ClipCursor(&desktop);

    v.cmdExit->SetEnabled(true);
    v.cmdChangePass->SetEnabled(true);
    v.cmdSendToSystemTray->SetEnabled(true);
    v.Label1->SetCaption(StatusText::SystemUnlocked);
    v.cmdLock->SetEnabled(true);
    v.cmdLock->SetCaption(Caption::LockSystem);
}

}  // namespace GlobalSystem
