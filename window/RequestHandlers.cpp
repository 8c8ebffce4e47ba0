// Asked for from outside the window: a lock, by another process of the
// user, by the login manager, before the machine sleeps; the window itself,
// by a second start.
#include "system/GlobalSystem.h"
#include "system/StatusTexts.h"
#include "window/frmBrask.h"

using namespace GlobalSystem;

bool frmBrask::LockOnRequest() {
    // Before the first password is set there is nothing to unlock with.
    if (FirstRun == True) return false;
    // The lock window shows the password prompt, not a panel over it, and
    // a password change under way is given up.
    if (fraAbout->Visible()) {
        fraAbout->SetVisible(false);
        Form().SetHeight(1800);
    }
    if (cmdExit->Caption() == Caption::Cancel) CancelPasswordChange();
    // Locked already (the exits are closed): left as it is, with whatever
    // is being typed.  Otherwise as the tray menu's Lock System does it.
    if (!cmdSendToSystemTray->Enabled()) {
        Form().Show();
        return true;
    }
    // The desktop is free, so Lock System is cmdLock's role, even where the
    // button still reads Help (a start with an empty stored password, which
    // locks nothing): the prompt, not the hint, goes on the screen.
    cmdLock->SetCaption(Caption::LockSystem);
    mnuLockSystem_Click();
    return true;
}

void frmBrask::ShowOnRequest() { mnuShowBrask_Click(); }
