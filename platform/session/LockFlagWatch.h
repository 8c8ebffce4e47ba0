// The desktop's lock state as the system calls leave it: passes every call
// on to the system services it wraps and tells when the screen-saver-running
// flag (the lock of the keyboard) is set or cleared for the first time, and
// each time it changes after that.  Nothing here knows the program that uses
// it.
#pragma once

#include <QObject>

#include <optional>

#include "platform/win32/SystemCalls.h"

namespace session {

class LockFlagWatch : public QObject, public win32::SystemCalls {
    Q_OBJECT
public:
    explicit LockFlagWatch(win32::SystemCalls& inner, QObject* parent = nullptr);

    // Whether the flag is set now (never set yet: false).
    bool IsLocked() const { return locked_.value_or(false); }

    win32::BOOL SystemParametersInfoA(win32::UINT uiAction, win32::UINT uiParam, void* pvParam,
                                      win32::UINT fWinIni) override;
    win32::BOOL GetWindowRect(win32::HWND hWnd, win32::RECT* rect) override;
    win32::HWND GetDesktopWindow() override;
    win32::BOOL ClipCursor(const win32::RECT* rect) override;
    win32::BOOL Shell_NotifyIconA(win32::DWORD message, win32::NOTIFYICONDATAA* data) override;
    win32::HINSTANCE ShellExecuteA(win32::HWND hWnd, const char* operation, const char* file,
                                   const char* parameters, const char* directory, int showCommand) override;
    void Sleep(win32::DWORD milliseconds) override;

signals:
    // After the call that set the flag returned (the keyboard is being held).
    void Locked();
    // After the call that cleared it returned.
    void Unlocked();

private:
    win32::SystemCalls& inner_;
    std::optional<bool> locked_;   // unknown until the first call
};

}  // namespace session
