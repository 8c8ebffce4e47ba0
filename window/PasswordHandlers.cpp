// The password-change mode: Ok stores a new password (or the first one),
// Cancel returns to the normal layout, and the added fields' own handlers.
#include "platform/runtime/Runtime.h"
#include "system/GlobalSystem.h"
#include "system/StatusTexts.h"
#include "window/FieldNames.h"
#include "window/Text.h"
#include "window/frmBrask.h"

using namespace GlobalSystem;

void frmBrask::txtConfirmPassword_GotFocus() { SelectAllText(); }
void frmBrask::ConfirmPass2_GotFocus() { SelectAllText(); }
void frmBrask::txtHint_GotFocus() { SelectAllText(); }

void frmBrask::txtConfirmPassword_KeyPress(int& /*KeyAscii*/) {
    // Every key typed into the new-password field empties the status line and
    // the hint.
    txtConfirmPassword->SetPasswordChar(u'*');
    Label1->SetCaption(StatusText::Empty);
    txtHint->SetText("");
}

void frmBrask::ConfirmPass2_KeyPress(int& /*KeyAscii*/) { ConfirmPass2->SetPasswordChar(u'*'); }

// The mode's fields go, the normal buttons come back.
static void RestoreNormalControls(frmBrask& w) {
    w.txtConfirmPassword->SetVisible(false);
    w.txtHint->SetVisible(false);
    w.ConfirmPass2->SetVisible(false);
    w.cmdLock->SetVisible(true);
    w.cmdSendToSystemTray->SetVisible(true);
    w.cmdChangePass->SetVisible(true);
    w.cmdUnlock->SetCaption(Caption::Unlock);
    w.cmdExit->SetCaption(Caption::Exit);
    w.txtPassword->SetAccessibleName(FieldName::Password);
}

void frmBrask::OkPasswordChange() {
    if (FirstRun == True) {
        if (!rt::SameSecret(txtConfirmPassword->PrivateText(), ConfirmPass2->PrivateText())) {
            forms::MsgBox(MessageText::PasswordsDoNotMatch);
            ResetPasswordFields();
            return;
        }
        // A blank password would make a lock no typed entry opens.
        if (!text::NonBlank(txtConfirmPassword->PrivateText())) {
            forms::MsgBox(MessageText::BlankPassword);
            ResetPasswordFields();
            return;
        }
        if (!text::NonBlank(txtHint->Text())) {
            forms::MsgBox(MessageText::NotSoQuick, MessageText::NotSoQuickTitle);
            txtHint->SetFocus();
            return;
        }
        std::string newPassword = txtConfirmPassword->Text();
        const bool saved = SavePassword(newPassword);
        rt::Wipe(newPassword);
        // When the pair was not stored the user has been told, and the window
        // stays in the first-password mode (or the program has ended).
        if (!saved) return;
        KeepUnlocked = False;
        Form().SetHeight(1800);
        Label1->SetCaption(StatusText::PasswordChanged);
        RestoreNormalControls(*this);
        Label1->SetForeColor(StatusColour::ButtonText);
        txtPassword->SetEnabled(true);
        txtPassword->SetPasswordChar(u'*');
        return;
    }

    if (!PasswordMatchesIgnoringCase(*txtPassword)) {
        Label1->SetCaption(StatusText::IncorrectOldPassword);
        txtPassword->SetFocus();
        return;
    }
    if (!rt::SameSecret(txtConfirmPassword->PrivateText(), ConfirmPass2->PrivateText())) {
        Label1->SetCaption(StatusText::PasswordsDoNotMatch);
        txtConfirmPassword->SetFocus();
        return;
    }
    if (!text::NonBlank(txtConfirmPassword->PrivateText())) {
        Label1->SetCaption(StatusText::BlankNewPassword);
        txtConfirmPassword->SetFocus();
        return;
    }
    // A password that could not be stored keeps the window in the mode, so
    // that another one can be chosen.
    std::string newPassword = txtConfirmPassword->Text();
    if (!CheckStorablePassword(newPassword)) {
        rt::Wipe(newPassword);
        return;
    }
    KeepUnlocked = False;
    Form().SetHeight(1800);
    RestoreNormalControls(*this);
    Label1->SetForeColor(StatusColour::ButtonText);
    const bool saved = SavePassword(newPassword);
    rt::Wipe(newPassword);
    if (saved) return;
    // Not stored (the box has said so): back to the unlocked window the
    // change began in, with the old password, which still holds.
    txtPassword->SetPasswordChar(u'*');
    UnlockSystem();
    Label1->SetCaption(StatusText::PasswordNotChanged);
}

void frmBrask::CancelPasswordChange() {
    txtPassword->SetPasswordChar(u'*');
    KeepUnlocked = False;
    Form().SetHeight(1800);
    cmdUnlock->SetCaption(Caption::Unlock);
    cmdExit->SetCaption(Caption::Exit);
    txtPassword->SetAccessibleName(FieldName::Password);
    cmdSendToSystemTray->SetVisible(true);
    cmdChangePass->SetVisible(true);
    cmdLock->SetVisible(true);
    txtHint->SetVisible(false);
    ConfirmPass2->SetVisible(false);
    txtConfirmPassword->SetVisible(false);
    txtPassword->SetText("");
    if (PasswordMatchesExactly(*txtPassword))
        UnlockSystem();
    else
        LockSystem();
}
