// Every text the program writes into the status label, and the colours
// written with them.
#pragma once

#include <cstdint>

namespace StatusText {
inline constexpr const char* EnterPassword = "Enter Password To Unlock System";
inline constexpr const char* FirstTimePassword = "Please Enter Your First Time Password";
// The first-password layout after a password file that could not be read.
inline constexpr const char* PasswordFileUnreadable = "Cannot Read The Password File: Set A New Password";
inline constexpr const char* PasswordAccepted = "Password Accepted";
inline constexpr const char* IncorrectPassword = "Incorrect Password";
inline constexpr const char* SystemLocked = "System Locked";
// Shown instead of "System Locked" while another program still holds the
// keyboard or the mouse: the lock is asked for but does not hold yet.
inline constexpr const char* WaitingForHold = "Locking: Another Program Holds The Keyboard Or Mouse";
inline constexpr const char* SystemUnlocked = "Your System Is Unlocked";
inline constexpr const char* PasswordChanged = "Password Changed";
// A change that could not be stored: the old password still opens.
inline constexpr const char* PasswordNotChanged = "Password Not Changed: The Old One Still Holds";
inline constexpr const char* PasswordsDoNotMatch = "Passwords Do Not Match. Enter New Password";
// A blank new password in a change: nothing is stored.
inline constexpr const char* BlankNewPassword = "A Password Cannot Be Blank. Enter New Password";
inline constexpr const char* IncorrectOldPassword = "Incorrect Password. Enter Password Again";
inline constexpr const char* Empty = "";
}  // namespace StatusText

namespace StatusColour {
inline constexpr std::uint32_t Blue = 0x00FF0000;
inline constexpr std::uint32_t Green = 0x0000FF00;
inline constexpr std::uint32_t Black = 0x00000000;
inline constexpr std::uint32_t ButtonText = 0x80000012;  // system colour 18
inline constexpr std::uint32_t Red = 0x000000FF;
}  // namespace StatusColour

// The captions that carry the window's mode.
namespace Caption {
inline constexpr const char* Unlock = "&Unlock";
inline constexpr const char* Ok = "&Ok";
inline constexpr const char* Exit = "E&xit";
inline constexpr const char* Cancel = "&Cancel";
inline constexpr const char* LockSystem = "&Lock System";
inline constexpr const char* Help = "&Help";
inline constexpr const char* GotoTray = "Goto &Tray";
}  // namespace Caption

// Message-box texts.
namespace MessageText {
inline constexpr const char* PasswordsDoNotMatch = "Password Do Not Match Please Re-Enter";
// A blank first password: nothing is stored.
inline constexpr const char* BlankPassword = "A Password Cannot Be Blank Please Re-Enter";
inline constexpr const char* NotSoQuickTitle = "Not So Quick";
inline constexpr const char* NotSoQuick =
    "First Time Users Must Enter A Hint So You Will Not\r\n"
    "                 Forget Your Password.\r\n"
    "\r\n"
    "       You Can Remove It At Another Time.";
inline constexpr const char* ThankYou = "Thank You for Using My Product. \r\nYour Password Has Been Saved.";
inline constexpr const char* UnableToSetPassword = "Unable To Set Password \r\nPlease Try Again";
inline constexpr const char* PasswordNotChanged =
    "Unable To Set Password \r\nPlease Try Again\r\n\r\n"
    "Your password was not changed: the old password still holds.";
// What happened, for a password file whose password line is blank.
inline constexpr const char* NoPasswordInFile = "The Password File Holds No Password";
// After a password file that gives no password, below what happened.
inline constexpr const char* NoKnownPassword =
    "Brask locks nothing without a password it knows: set a new password, or Exit.";
inline constexpr const char* PasswordNotStorable =
    "This password has a character that cannot be stored.\r\n"
    "Please choose another password.";
inline constexpr const char* GoodBye = "       Try  Another  Time!      ";
inline constexpr const char* GoodByeTitle = "      Good Bye";
}  // namespace MessageText

namespace TrayText {
inline constexpr const char* AboutBrask = "About Brask";
}
