// The controls of the lock window that the GlobalSystem routines touch, by
// name.  The window fills this in when it is built; the module never sees the
// window's own code.
#pragma once

#include "platform/forms/Forms.h"

namespace GlobalSystem {

struct WindowView {
    forms::Form* frmBrask = nullptr;
    forms::Label* Label1 = nullptr;
    forms::CommandButton* cmdExit = nullptr;
    forms::CommandButton* cmdChangePass = nullptr;
    forms::CommandButton* cmdSendToSystemTray = nullptr;
    forms::CommandButton* cmdLock = nullptr;
    forms::TextBox* txtPassword = nullptr;
    forms::TextBox* txtConfirmPassword = nullptr;
    forms::TextBox* txtHint = nullptr;
    forms::PictureBox* picTray = nullptr;
};

// The one window's controls; set by the window at start.
WindowView& View();

}  // namespace GlobalSystem
