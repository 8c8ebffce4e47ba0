// The system services on a real X11 desktop.
//
//  * SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, -1) holds the keyboard:
//    an active keyboard grab made on Qt's own X connection (owner events on),
//    so that the program's own controls still get every key; 0 releases it.
//    A grab that fails (the window not mapped yet, another program holding the
//    keyboard) is tried again for about a second within the call, then from a
//    timer while the flag stays set; stderr gets one line when the wait passes
//    a second and one when the keyboard is finally held.  A grab that
//    something drops while the flag is set (a popup closing, a focus change
//    ending a grab) is taken again at once.  While held, the lock window is
//    raised, focused and kept above other programs' windows (with a window
//    manager through _NET_WM_STATE_ABOVE, without one by restacking it when
//    another window covers it); our own popups stay above it.
//  * ClipCursor(rect) confines the pointer to rect: a pointer grab confined to
//    an input-only window covering rect, stacked below everything so that it
//    takes no clicks; retried and re-taken like the keyboard.  nullptr or a
//    rectangle equal to the whole screen (the root window) releases it.
//  * GetWindowRect gives the real outer rectangle on the screen, frame
//    included (_NET_FRAME_EXTENTS, or the frame window the window manager put
//    it in); for our own windows under a window manager it first waits, at
//    most a second and handling no events, until the frame is there and the
//    size the program set has reached the server.  GetDesktopWindow gives the
//    root window, whose rectangle is the whole screen.
//  * Shell_NotifyIconA goes to the X11 tray host (TrayHost.h).
//  * ShellExecuteA runs `xdg-open <file>` directly (no shell), detached, and
//    returns 42 once it started, 2 when it could not be started or there is
//    no file.
//  * Sleep sleeps; X events that arrive meanwhile are handled after it.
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
    // (the lock window): a form's handle, or an X window id.  Set before the
    // flag is first set.  Without one the grab is made on the root window.
    void SetLockWindow(HWND hWnd);
    // Takes the keyboard now, on the root, for a start that is about to lock:
    // no other client can take it from here on.  Keys typed meanwhile are
    // kept and handed to the lock window, in their order, once it holds the
    // keyboard; setting the screen-saver flag moves the grab onto the lock
    // window without a gap (the same client grabbing again).  Does nothing
    // when another client holds the keyboard.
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
