// The system services on a real X11 desktop.  What each call means on X11,
// and what the lock holds against, is in docs/architecture.md ("The lock on
// X11"); the security core is DesktopHold.h.
#pragma once

#include <memory>

#include "platform/win32/SystemCalls.h"

namespace win32 {

struct X11SystemPrivate;

class X11System : public SystemCalls {
public:
    // Needs a QApplication on the xcb platform.
    X11System();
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
    // Takes the keyboard now, on the root, for a start that is about to
    // lock: no other client can take it from here on.  Keys typed meanwhile
    // are kept and handed to the lock window, in their order, once the flag
    // is set.  Does nothing when another client holds the keyboard.
    void HoldKeyboardEarly();
    // The end of the start: when the flag was not set meanwhile, hands the
    // kept keys to the lock window and lets go of the early hold.
    void EndEarlyHold();
    bool KeyboardHeld() const;
    bool PointerConfined() const;

private:
    std::unique_ptr<X11SystemPrivate> d;
};

// Whether the process runs on an X display (the xcb platform).
bool OnX11();

}  // namespace win32
