// The system services on a real X11 desktop.
//
//  * SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, -1) holds the keyboard:
//    an active keyboard grab made on Qt's own X connection, so that the
//    program's own controls still get every key; 0 releases it.  A grab that
//    something drops while the flag is set (a popup closing, a focus change) is
//    taken again at once.
//  * ClipCursor(rect) confines the pointer to rect: a pointer grab confined to
//    an input-only window covering rect, stacked below everything so that it
//    takes no clicks.  A rectangle equal to the whole screen releases it.
//  * GetWindowRect gives the real outer rectangle on the screen, frame
//    included; GetDesktopWindow gives the root window.
//  * Shell_NotifyIconA keeps the icons (the tray host side comes with the
//    notification-area work); ShellExecuteA runs xdg-open directly.
//  * Sleep sleeps.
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

    // The window that holds the keyboard while the screen-saver flag is set
    // (the lock window).  Set before the flag is first set.
    void SetLockWindow(HWND hWnd);
    bool KeyboardHeld() const;
    bool PointerConfined() const;

private:
    std::unique_ptr<X11SystemPrivate> d;
};

// Whether the process runs on an X display (the xcb platform).
bool OnX11();

}  // namespace win32
