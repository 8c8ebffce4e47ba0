// Exit, and the Escape key right after the password was accepted.
#include "system/GlobalSystem.h"
#include "system/StatusTexts.h"
#include "window/frmBrask.h"

using namespace GlobalSystem;

void frmBrask::cmdExit_Click() {
    ShowHint = False;
    if (cmdExit->Caption() == Caption::Exit)
        ExitProgram();
    else if (cmdExit->Caption() == Caption::Cancel)
        CancelPasswordChange();
}

void frmBrask::ExitProgram() {
    if (FirstRun == True) {
        forms::MsgBox(MessageText::GoodBye, MessageText::GoodByeTitle);
        Form().SetHeight(100);
        Form().Close();
    }
    // After the first-start good-bye the window is closed already: what
    // follows still removes the icon and frees the desktop.
    RemoveTrayIcon(*picTray);
    UnlockSystem();
    Form().Close();
}

void frmBrask::Form_KeyDown(int KeyCode, int /*Shift*/) {
    if (KeyCode == forms::vbKeyEscape && Label1->Caption() == StatusText::PasswordAccepted) cmdExit_Click();
}
