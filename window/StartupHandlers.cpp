// Start-up and entering the password-change mode.
#include <cstdio>

#include "system/GlobalSystem.h"
#include "system/StatusTexts.h"
#include "window/FieldNames.h"
#include "window/frmBrask.h"

using namespace GlobalSystem;

void frmBrask::Form_Load() {
    Form().SetKeyPreview(true);
    ShowStart(LoadPasswordFile(PasswordFilePath));
}

void frmBrask::Form_LoadHeldWith(const rt::SecretText& unlockSecret) {
    Form().SetKeyPreview(true);
    if (TakeUnlockSecret(unlockSecret.View())) {
        ShowStart(PasswordFileLoad::Read);
        return;
    }
    // Nothing of the kind comes from the first stage; were it so, the file
    // decides, as on a start of its own.
    std::fprintf(stderr, "brask: what the start read from the password file came malformed; the file is read again\n");
    std::fflush(stderr);
    ShowStart(LoadPasswordFile(PasswordFilePath));
}

void frmBrask::ShowStart(PasswordFileLoad found) {
    forms::Form& f = Form();
    // The early hold of this start is opened by it too, should the window
    // die before it locks.
    if (FirstRun == False) win32::System().KeepUnlockSecret(UnlockSecret().View());
    f.SetCaption("Brask");

    if (FirstRun == True) {
        f.Show();
        cmdChangePass_Click();
        txtPassword->SetEnabled(false);
        cmdExit->SetCaption(Caption::Exit);
        Label1->SetForeColor(StatusColour::Blue);
        Label1->SetCaption(found == PasswordFileLoad::Unreadable ? StatusText::PasswordFileUnreadable
                                                                 : StatusText::FirstTimePassword);
        txtConfirmPassword->SetFocus();
    } else {
        ShowLockLayout();
    }
}

// Came back after a death while the desktop was held: the desktop is still
// held, and only the password that locked it opens it.  The password and
// the hint are the ones the holding process kept; the password file is not
// read (it may be gone, or be something else now).  Locked first of all.
void frmBrask::Form_LoadCameBack(const rt::SecretText& unlockSecret) {
    forms::Form& f = Form();
    f.SetKeyPreview(true);
    if (!TakeUnlockSecret(unlockSecret.View())) {
        // Nothing of the kind can come from the holding process; were it
        // so, the desktop stays held all the same.
        std::fprintf(stderr, "brask: what opens the lock came back malformed; the desktop stays locked\n");
        std::fflush(stderr);
        FirstRun = False;
    }
    KeepUnlocked = False;
    f.SetCaption("Brask");
    ShowLockLayout();
    LockSystem();
}

void frmBrask::ShowLockLayout() {
    forms::Form& f = Form();
    txtPassword->SetPasswordChar(u'*');
    f.Show();
    f.SetHeight(1800);
    cmdLock->SetCaption(Caption::Help);
    txtPassword->SetText("");
    txtPassword->SetFocus();
}

void frmBrask::cmdChangePass_Click() {
    KeepUnlocked = True;
    ShowHint = False;
    cmdSendToSystemTray->SetVisible(false);
    cmdChangePass->SetVisible(false);
    cmdLock->SetVisible(false);
    txtConfirmPassword->SetVisible(true);
    cmdUnlock->SetCaption(Caption::Ok);
    cmdExit->SetCaption(Caption::Cancel);
    txtPassword->SetAccessibleName(FieldName::OldPassword);
    Form().SetHeight(2750);
    ResetPasswordFields();
    // ResetPasswordFields leaves the focus in the new-password field; a change starts with the old
    // password, so it moves here.
    txtPassword->SetFocus();
}

void frmBrask::ResetPasswordFields() {
    txtPassword->SetMaxLength(20);
    // The prompts are shown unmasked; each field's KeyPress handler puts the mask back at the
    // first key.
    txtPassword->SetPasswordChar(0);
    txtPassword->SetText("Old Password");

    ConfirmPass2->SetMaxLength(20);
    ConfirmPass2->SetVisible(true);
    ConfirmPass2->SetPasswordChar(0);
    ConfirmPass2->SetText("Confirm Password");

    txtConfirmPassword->SetPasswordChar(0);
    txtConfirmPassword->SetMaxLength(20);
    txtConfirmPassword->SetText("New Password");
    txtConfirmPassword->SetFocus();

    txtHint->SetVisible(true);
    txtHint->SetText("Set Hint To Remember Your Password");
}
