// Hiding behind the notification-area icon, the icon's callback and the
// tray menu.
#include "platform/win32/SystemCalls.h"
#include "system/GlobalSystem.h"
#include "system/StatusTexts.h"
#include "window/frmBrask.h"

using namespace GlobalSystem;

void frmBrask::SendToTray() { AddTrayIcon(*picTray, Label1->Caption(), Form()); }

void frmBrask::cmdSendToSystemTray_Click() {
    ShowHint = False;
    SendToTray();
    Form().Hide();
}

void frmBrask::picTray_MouseMove(int /*Button*/, int /*Shift*/, int X, int /*Y*/) {
    // The icon's callback: the mouse message arrives as x, in pixels
    // converted to twips.
    const int message = X / forms::TwipsPerPixel;

    if (Form().Visible()) {
        if (cmdUnlock->CanTakeFocus()) cmdUnlock->SetFocus();
        SetTrayTip(*picTray, TrayText::AboutBrask);
        return;
    }
    switch (message) {
    case win32::WM_LBUTTONDOWN: Form().PopupMenu(*mnuBrask, forms::TPM_RIGHTALIGN | forms::TPM_LEFTBUTTON); break;
    case win32::WM_RBUTTONDBLCLK: Form().Show(); break;
    default: break;
    }
}

void frmBrask::mnuShowBrask_Click() { Form().Show(); }

void frmBrask::mnuLockSystem_Click() {
    Form().Show();
    cmdLock_Click();
}

void frmBrask::mnuChangePassword_Click() {
    Form().Show();
    cmdChangePass_Click();
}

void frmBrask::mnuExit_Click() { cmdExit_Click(); }
