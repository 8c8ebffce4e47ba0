// The lock window: its controls and menu under their names, and its handlers.
// The layout is a data table (Layout.cpp); each group of handlers has a file
// of its own.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/forms/Forms.h"
#include "platform/runtime/SecretText.h"

namespace GlobalSystem {
enum class PasswordFileLoad;  // system/GlobalSystem.h
}

class frmBrask {
public:
    // Builds the window with every control and the menu, still hidden, wires
    // the handlers and fills in GlobalSystem's view of the window.
    frmBrask();
    ~frmBrask();
    frmBrask(const frmBrask&) = delete;
    frmBrask& operator=(const frmBrask&) = delete;

    forms::Form& Form() { return *form_; }

    // ---- Controls ----
    forms::Label* Label1 = nullptr;
    forms::TextBox* txtPassword = nullptr;
    forms::CommandButton* cmdUnlock = nullptr;
    forms::CommandButton* cmdLock = nullptr;
    forms::CommandButton* cmdChangePass = nullptr;
    forms::CommandButton* cmdSendToSystemTray = nullptr;
    forms::CommandButton* cmdExit = nullptr;
    forms::TextBox* txtConfirmPassword = nullptr;
    forms::TextBox* ConfirmPass2 = nullptr;
    forms::TextBox* txtHint = nullptr;
    forms::Frame* fraAbout = nullptr;
    forms::Label* Label2 = nullptr;
    std::array<forms::Label*, 3> Label3{};
    forms::Label* lblUrl = nullptr;
    forms::CommandButton* cmdOk = nullptr;
    forms::PictureBox* picTray = nullptr;

    // ---- Menu (never shown as a menu bar) ----
    forms::Menu* mnuBrask = nullptr;
    forms::Menu* mnuAbout = nullptr;
    forms::Menu* mnuShowBrask = nullptr;
    forms::Menu* mnuLockSystem = nullptr;
    forms::Menu* mnuChangePassword = nullptr;
    forms::Menu* mnuOptions = nullptr;
    forms::Menu* mnuExit = nullptr;

    // ---- Start-up and the password-change mode (StartupHandlers.cpp) ----
    // A start of its own: the password file read, then the first-password
    // layout or the lock.
    void Form_Load();
    // The first window of a start held from its first moment: Form_Load
    // with the password and hint in unlockSecret (what the password file
    // gave the first stage) in place of the file, which is not read again,
    // so that the lock taken with them stays, whatever the file is now.
    void Form_LoadHeldWith(const rt::SecretText& unlockSecret);
    // The start of a window that came back after a death while the desktop
    // was held: locked at once, opened only by the password in unlockSecret
    // (what the holding process kept), whatever the password file holds.
    void Form_LoadCameBack(const rt::SecretText& unlockSecret);
    void cmdChangePass_Click();
    void ResetPasswordFields();

    // ---- Unlock, lock and help (LockHandlers.cpp) ----
    void cmdUnlock_Click();
    void cmdLock_Click();
    void txtPassword_GotFocus();
    void txtPassword_KeyPress(int& KeyAscii);
    void txtPassword_KeyUp(int KeyCode, int Shift);

    // ---- Password change and first password (PasswordHandlers.cpp) ----
    void txtConfirmPassword_GotFocus();
    void ConfirmPass2_GotFocus();
    void txtHint_GotFocus();
    void txtConfirmPassword_KeyPress(int& KeyAscii);
    void ConfirmPass2_KeyPress(int& KeyAscii);

    // ---- Exit (ExitHandlers.cpp) ----
    void cmdExit_Click();
    void Form_KeyDown(int KeyCode, int Shift);

    // ---- Notification area and tray menu (TrayHandlers.cpp) ----
    void SendToTray();
    void cmdSendToSystemTray_Click();
    void picTray_MouseMove(int Button, int Shift, int X, int Y);
    void mnuShowBrask_Click();
    void mnuLockSystem_Click();
    void mnuChangePassword_Click();
    void mnuExit_Click();

    // ---- Locking asked for from outside (RequestHandlers.cpp) ----
    // Shows the window and locks, from whatever the window is doing; false,
    // doing nothing, when no password has been set yet.
    bool LockOnRequest();
    // Brings the window forward, out of the tray if it is there, as the tray
    // menu's Show Brask does.
    void ShowOnRequest();

    // ---- About panel (AboutHandlers.cpp) ----
    void mnuAbout_Click();
    void cmdOk_Click();
    void cmdOk_MouseMove(int Button, int Shift, int X, int Y);
    void lblUrl_Click();

private:
    // The rest of Form_Load, once the password file was found so.
    void ShowStart(GlobalSystem::PasswordFileLoad found);
    // The layout of a start that locks: the password field and Unlock, Help.
    void ShowLockLayout();
    void BuildLayout();   // Layout.cpp
    void WireHandlers();  // Layout.cpp
    // The Ok role of cmdUnlock (PasswordHandlers.cpp); the Cancel role of
    // cmdExit (PasswordHandlers.cpp); Exit itself (ExitHandlers.cpp).
    void OkPasswordChange();
    void CancelPasswordChange();
    void ExitProgram();
    std::unique_ptr<forms::Form> form_;
};

// The maker's addresses: the web address the contact label opens, and the
// e-mail address it shows.
extern const char* const MakerWebAddress;
extern const char* const MakerEmailAddress;
extern const char* const MakerCopyright;
