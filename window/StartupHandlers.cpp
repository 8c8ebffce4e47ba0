// Start-up and entering the password-change mode.
#include "system/GlobalSystem.h"
#include "system/StatusTexts.h"
#include "window/FieldNames.h"
#include "window/frmBrask.h"

using namespace GlobalSystem;

void frmBrask::Form_Load() {
    forms::Form& f = Form();
    f.SetKeyPreview(true);
    const PasswordFileLoad found = LoadPasswordFile(PasswordFilePath);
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
        txtPassword->SetPasswordChar(u'*');
        f.Show();
        f.SetHeight(1800);
        cmdLock->SetCaption(Caption::Help);
        txtPassword->SetText("");
        txtPassword->SetFocus();
    }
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
    txtPassword->SetFocus();
}

void frmBrask::ResetPasswordFields() {
    txtPassword->SetMaxLength(20);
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
