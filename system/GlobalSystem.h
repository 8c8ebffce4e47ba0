// The module GlobalSystem: the shared state of the program, the lock
// primitives, the password file and the tray icon routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/runtime/SecretText.h"
#include "platform/win32/SystemCalls.h"
#include "system/PasswordFormat.h"
#include "system/WindowView.h"

namespace GlobalSystem {

// Flags are 16-bit signed integers holding -1 for true and 0 for false.
using Flag = std::int16_t;
constexpr Flag True = -1;
constexpr Flag False = 0;

// ---- Shared state ---------------------------------------------------------
extern rt::SecretText CurrentPassword;  // the password in clear, out of swap, wiped when replaced
extern std::string PasswordHint;        // the hint
extern Flag FirstRun;                   // no password file was found at start
extern Flag KeepUnlocked;               // while set, LockSystem does nothing
extern Flag ShowHint;                   // LockSystem shows the hint instead of "System Locked"

// Back to the values at process start (for tests that build a new window).
void ResetSharedState();

// ---- Constants --------------------------------------------------------------
// Added to each ANSI code of the password on its way to the file.
constexpr std::int16_t ScrambleOffset = passwordformat::kScrambleOffset;
// The password file.
inline constexpr const char* PasswordFilePath = "C:\\Windows\\System\\WinBrask.ini";
// The longest line of the password file that is read: more than any field
// holds, so a longer first line is no password.
constexpr std::size_t MaxPasswordLineBytes = passwordformat::kMaxLineBytes;

// ---- Text selection -------------------------------------------------------
void SelectAllText();

// ---- Lock primitives --------------------------------------------------------
void SetScreenSaverRunning(Flag flag);
void LockSystem();
void UnlockSystem();
// The lock asked for holds now (it waited for another program's grab): the
// status says so.
void DesktopHeldNow();

// ---- The typed password ------------------------------------------------------
// Whether the field holds CurrentPassword with letter case ignored (both
// upper-cased as the code page has it), and whether it holds it exactly.
bool PasswordMatchesIgnoringCase(const forms::TextBox& field);
bool PasswordMatchesExactly(const forms::TextBox& field);

// ---- Password file ------------------------------------------------------------
// What the start found at the password file's place.  Read: the password
// and hint are set.  Missing: the first start (FirstRun set).  Unreadable:
// a file is there that gives no password the program can trust (it cannot
// be read, it is no regular file, another user owns it or may write it or
// its folder, its first line is no password, or a blank one that no typed
// entry would match): it has been said in a box and on stderr, any hold
// taken at the start has been let go, and FirstRun is set, so that the
// start offers a new password or Exit and never locks with a password
// nobody knows or can type.
enum class PasswordFileLoad { Read, Missing, Unreadable };
PasswordFileLoad LoadPasswordFile(const std::string& path);
void ConvertPassword(std::string& text, const std::string& direction);
// Scrambles like ConvertPassword, but tells whether every character could be
// converted instead of showing a message; text is left as it was on failure.
bool TryConvertPassword(std::string& text, const std::string& direction, int* errorNumber = nullptr);
// Whether newPassword can be stored and read back as it is: every character
// has a place in the ANSI code page and scrambles.  When it cannot, the user
// is told in a message box and false is returned.
bool CheckStorablePassword(const std::string& newPassword);
// Stores the new password and the hint, then unlocks.  Returns true when the
// new pair was stored; false when it was not (the user has been told, and the
// file and the shared state are as they were).
bool SavePassword(std::string& newPassword);

// ---- What opens the lock, kept across a death of the window ----------------
// CurrentPassword and PasswordHint as one run of bytes (the password's length
// in four bytes, the password, the hint), for whatever holds the desktop to
// keep while it is held.
rt::SecretText UnlockSecret();
// Takes CurrentPassword and PasswordHint from such bytes, as a window that
// came back after a death has them in place of the password file; false,
// nothing changed, when the bytes are not of that shape.
bool TakeUnlockSecret(std::string_view bytes);

// ---- Tray icon ------------------------------------------------------------------
extern win32::NOTIFYICONDATAA TrayIconData;
void AddTrayIcon(forms::PictureBox& owner, const std::string& tip, forms::Form& iconWindow);
void SetTrayTip(forms::PictureBox& owner, const std::string& tip);
void RemoveTrayIcon(forms::PictureBox& owner);

// ---- Shell ------------------------------------------------------------------
std::int32_t ShellOpen(const std::string& target);

}  // namespace GlobalSystem
