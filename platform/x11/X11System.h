// The system services on a real X11 desktop.  What each call means on X11,
// and what the lock holds against, is in docs/architecture.md ("The lock on
// X11"); the keyboard and the pointer are held by a process of their own
// (platform/hold), and input reaches the window through InputRelay.h.
#pragma once

#include <memory>
#include <string>

#include "platform/hold/HoldProtocol.h"
#include "platform/runtime/SecretText.h"

#include "platform/win32/SystemCalls.h"

namespace win32 {

struct X11SystemPrivate;

class X11System : public SystemCalls {
public:
    // Needs a QApplication on the xcb platform.  holdSocket: the socket to
    // the process that holds the desktop (owned from now on); -1 for none,
    // and then nothing is ever held.
    explicit X11System(int holdSocket);
    ~X11System() override;

    BOOL SystemParametersInfoA(UINT uiAction, UINT uiParam, void* pvParam, UINT fWinIni) override;
    BOOL GetWindowRect(HWND hWnd, RECT* rect) override;
    HWND GetDesktopWindow() override;
    BOOL ClipCursor(const RECT* rect) override;
    BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) override;
    HINSTANCE ShellExecuteA(HWND hWnd, const char* operation, const char* file, const char* parameters,
                            const char* directory, int showCommand) override;
    void Sleep(DWORD milliseconds) override;

    // The window that takes the keys while the screen-saver flag is set (the
    // lock window): a form's handle, or an X window id.  Set before the flag
    // is first set.
    void SetLockWindow(HWND hWnd);
    // The end of the start: when the flag was not set meanwhile, the holding
    // process hands the keys it kept to the lock window and lets go of the
    // hold it took at the start.
    void EndEarlyHold();
    // How the holding process says this window starts (bounded wait: the
    // holding process says it first of all).
    hold::StartKind WaitStart();
    // For a window that starts with what the holding process keeps (came
    // back after a death, or the first of a start held from its first
    // moment): the bytes that open the lock, as it kept them (given once).
    rt::SecretText TakeKeptPassword();
    void KeepUnlockSecret(std::string_view bytes) override;
    bool KeyboardHeld() const;
    bool PointerConfined() const;
    bool DesktopHeld() override;
    void WatchDesktopHeld(std::function<void()> changed) override;

private:
    std::unique_ptr<X11SystemPrivate> d;
};

// Whether the process runs on an X display (the xcb platform).
bool OnX11();

}  // namespace win32
