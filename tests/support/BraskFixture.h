// The lock window started the way the program starts it, on Qt's offscreen
// platform with the simulated machine, a fresh drive C: and every message box
// answered and recorded.  Input goes through real key and mouse events.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <Qt>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms/Forms.h"
#include "simulated/SimulatedSystem.h"
#include "system/GlobalSystem.h"
#include "window/frmBrask.h"

namespace testsupport {

// Colour values the window writes.
constexpr forms::OleColor kBlue = 0x00FF0000;
constexpr forms::OleColor kGreen = 0x0000FF00;
constexpr forms::OleColor kBlack = 0x00000000;
constexpr forms::OleColor kButtonText = 0x80000012;

// The simulated machine, with a look at the window while a pause lasts.
class PausingSystem : public win32::SimulatedSystem {
public:
    void Sleep(win32::DWORD milliseconds) override {
        if (onSleep) onSleep(milliseconds);
        SimulatedSystem::Sleep(milliseconds);
    }
    std::function<void(win32::DWORD)> onSleep;
};

class BraskFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // ---- Drive C: and the password file ----
    const std::string& DataHome() const { return dataHome_; }
    std::string SystemFolder() const;  // <drive C>/Windows/System
    std::string PasswordFile() const;  // <drive C>/Windows/System/WinBrask.ini
    // Each byte raised by the scramble offset (bytes are ANSI).
    static std::string Scramble(const std::string& ansi);
    // Writes the file's exact bytes.
    void WriteRawFile(const std::string& bytes);
    // Writes the file as the program writes it: scrambled password, CR LF,
    // hint, CR LF (both ANSI).
    void WritePasswordFile(const std::string& ansiPassword, const std::string& ansiHint);
    // The file's bytes; nullopt when there is no regular file.
    std::optional<std::string> ReadFileBytes() const;

    // ---- Starting the window ----
    // Resets the shared state, builds frmBrask, runs Form_Load and waits for
    // the window to become active.
    void Start();
    // The same, but Form_LoadHeldWith with unlockSecret (what the first stage
    // read from the password file) in place of Form_Load.
    void StartHeldWith(const std::string& unlockSecret);
    // A new start in the same test: the old window goes, a new one loads.
    void Restart();
    frmBrask& W() { return *window_; }

    // ---- Input, as a person gives it ----
    // Types the text key by key into the widget that has the focus.
    void Type(const QString& text);
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void Click(forms::Control* control);
    // Presses Tab until control has the focus (fails the test if it never does).
    void TabTo(forms::Control* control);
    void Flush();

    // ---- What happened ----
    // The simulated machine's log, only the calls the lock and the boxes
    // make, with the window's handle written as "window".
    std::vector<std::string> Calls() const;
    // The values of SystemParametersInfoA(97, x ...) in order, repeats folded.
    std::vector<int> ScreenSaverFlags() const;
    // The window's outer rectangle as the system reports it now.
    win32::RECT WindowRect() const;
    static std::string RectText(const win32::RECT& r);
    // The lines LockSystem logs with the window's rectangle r; the lines
    // UnlockSystem logs.
    std::vector<std::string> LockLines(const win32::RECT& r) const;
    std::vector<std::string> UnlockLines() const;
    bool Locked() const { return sim->ScreenSaverRunning(); }

    std::unique_ptr<PausingSystem> sim;
    // Every message box in order; the title is the one shown (the
    // application's title when the box names none).
    std::vector<forms::MessageBoxCall> boxes;
    // Runs while a box is up, to look at the window at that moment.
    std::function<void(const forms::MessageBoxCall&)> onBox;

private:
    // Start's steps around the window's load handler.
    void StartWith(const std::function<void(frmBrask&)>& load);

    std::string dataHome_;
    std::unique_ptr<frmBrask> window_;
    win32::SystemCalls* previousSystem_ = nullptr;
};

// Texts of the window.
inline const std::string kEnterPassword = "Enter Password To Unlock System";
inline const std::string kFirstTime = "Please Enter Your First Time Password";
inline const std::string kSystemLocked = "System Locked";
inline const std::string kAccepted = "Password Accepted";
inline const std::string kIncorrect = "Incorrect Password";
inline const std::string kUnlockedText = "Your System Is Unlocked";
inline const std::string kChanged = "Password Changed";
inline const std::string kOldPlaceholder = "Old Password";
inline const std::string kNewPlaceholder = "New Password";
inline const std::string kConfirmPlaceholder = "Confirm Password";
inline const std::string kHintPlaceholder = "Set Hint To Remember Your Password";

}  // namespace testsupport
