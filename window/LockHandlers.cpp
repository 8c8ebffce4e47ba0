// Unlock, Lock System and Help, and the password field that keeps the lock
// in step with what is typed.
#include "platform/runtime/Runtime.h"
#include "system/GlobalSystem.h"
#include "system/StatusTexts.h"
#include "window/Text.h"
#include "window/frmBrask.h"

using namespace GlobalSystem;

// Turns what is typed into locking or unlocking, through LockSystem, UnlockSystem and the shared
// flags KeepUnlocked and ShowHint. Two buttons change roles with their captions: cmdUnlock
// completes a password change while it reads Ok, and cmdLock asks for the hint while it reads
// Help. The flags are set before LockSystem is called, and that order has to stay.
void frmBrask::cmdUnlock_Click() {
    ShowHint = False;
    if (cmdUnlock->Caption() == Caption::Ok) {
        OkPasswordChange();
        return;
    }

    if (PasswordMatchesIgnoringCase(*txtPassword)) {
        cmdSendToSystemTray->SetVisible(true);
        cmdChangePass->SetVisible(true);
        cmdSendToSystemTray->SetCaption(Caption::GotoTray);
        cmdLock->SetVisible(true);
        UnlockSystem();
        Label1->SetCaption(StatusText::PasswordAccepted);
    } else {
        cmdLock->SetCaption(Caption::Help);
        cmdLock->SetVisible(true);
        txtConfirmPassword->SetVisible(false);
        Label1->SetCaption(StatusText::IncorrectPassword);
        LockSystem();
        // Keeps the refusal on the status line for 1500 milliseconds before the prompt returns;
        // the handler waits here meanwhile.
        win32::System().Sleep(1500);
        Label1->SetForeColor(StatusColour::ButtonText);
        Label1->SetCaption(StatusText::EnterPassword);
        txtPassword->SetFocus();
        LockSystem();
    }
}

void frmBrask::cmdLock_Click() {
    if (cmdLock->Caption() == Caption::Help) {
        txtPassword->SetFocus();
        KeepUnlocked = False;
        ShowHint = True;
        LockSystem();
    } else {
        KeepUnlocked = False;
        Label1->SetCaption(StatusText::EnterPassword);
        txtPassword->SetText("");
        txtPassword->SetFocus();
        LockSystem();
    }
}

void frmBrask::txtPassword_GotFocus() {
    if (text::NonBlank(txtPassword->PrivateText())) {
        SelectAllText();
        cmdUnlock->SetEnabled(true);
    } else {
        cmdUnlock->SetEnabled(false);
    }
    // KeepUnlocked is True once a password change begins, so entering the field then does not lock
    // the desktop.
    if (!PasswordMatchesIgnoringCase(*txtPassword) && KeepUnlocked == 0) {
        Label1->SetCaption(StatusText::EnterPassword);
        LockSystem();
    }
}

void frmBrask::txtPassword_KeyPress(int& /*KeyAscii*/) { txtPassword->SetPasswordChar(u'*'); }

void frmBrask::txtPassword_KeyUp(int /*KeyCode*/, int /*Shift*/) {
    if (text::NonBlank(txtPassword->PrivateText())) {
        cmdUnlock->SetEnabled(true);
        Form().SetDefaultButton(cmdUnlock);
        // In the first run the flag keeps the True that cmdChangePass_Click gave it, as there is
        // no stored password to compare with.
        if (FirstRun == False) KeepUnlocked = PasswordMatchesExactly(*txtPassword) ? True : False;
    } else {
        cmdUnlock->SetEnabled(false);
        if (Form().DefaultButton() == cmdUnlock) Form().SetDefaultButton(nullptr);
    }
    ShowHint = False;
    LockSystem();
}
