// The desktop's lock state as the system calls leave it: passes every call
// on to the system services it wraps and tells when the desktop is locked
// (the screen-saver-running flag is set and the lock really holds: on X11 the
// keyboard and the pointer are both held) and when it is unlocked (the flag
// cleared), for the first time and each time after that.  A flag set while
// another program still holds the keyboard is not "locked" until the lock
// holds.  Everything that reports the lock listens to this one object.
// Nothing here knows the program that uses it.
#pragma once

#include <QObject>

#include <optional>

#include "platform/win32/SystemCalls.h"

namespace session {

class LockFlagWatch : public QObject, public win32::SystemCalls {
    Q_OBJECT
public:
    explicit LockFlagWatch(win32::SystemCalls& inner, QObject* parent = nullptr);

    // Whether the desktop is locked now, held (never yet: false).
    bool IsLocked() const { return locked_.value_or(false); }
    // Whether the flag is set (the lock is asked for), held or not yet.
    bool FlagSet() const { return flag_; }

    win32::BOOL SystemParametersInfoA(win32::UINT uiAction, win32::UINT uiParam, void* pvParam,
                                      win32::UINT fWinIni) override;
    win32::BOOL GetWindowRect(win32::HWND hWnd, win32::RECT* rect) override;
    win32::HWND GetDesktopWindow() override;
    win32::BOOL ClipCursor(const win32::RECT* rect) override;
    win32::BOOL Shell_NotifyIconA(win32::DWORD message, win32::NOTIFYICONDATAA* data) override;
    win32::HINSTANCE ShellExecuteA(win32::HWND hWnd, const char* operation, const char* file, const char* parameters,
                                   const char* directory, int showCommand) override;
    void Sleep(win32::DWORD milliseconds) override;
    bool DesktopHeld() override;
    void WatchDesktopHeld(std::function<void()> changed) override;
    void KeepUnlockSecret(std::string_view bytes) override;

signals:
    // The flag is set and the lock holds (after the call that set it
    // returned, or once another program let go).
    void Locked();
    // After the call that cleared it returned.
    void Unlocked();

private:
    void Update();

    win32::SystemCalls& inner_;
    bool flag_ = false;
    std::optional<bool> locked_;  // unknown until the first call
    std::function<void()> changed_;
};

}  // namespace session
