// A Windows 95/98 machine in memory, for tests.  Every call is logged in
// order as one line; pauses are recorded, not slept.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/win32/SystemCalls.h"

namespace win32 {

class SimulatedSystem : public SystemCalls {
public:
    // The screen of the simulated machine, in pixels.
    explicit SimulatedSystem(RECT screen = RECT{0, 0, 1024, 768});

    BOOL SystemParametersInfoA(UINT uiAction, UINT uiParam, void* pvParam, UINT fWinIni) override;
    BOOL GetWindowRect(HWND hWnd, RECT* rect) override;
    HWND GetDesktopWindow() override;
    BOOL ClipCursor(const RECT* rect) override;
    BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) override;
    HINSTANCE ShellExecuteA(HWND hWnd, const char* operation, const char* file, const char* parameters,
                            const char* directory, int showCommand) override;
    void Sleep(DWORD milliseconds) override;
    // The flag is the lock here, unless the test says another program holds
    // the keyboard (HeldElsewhere).
    bool DesktopHeld() override { return screenSaverRunning_ && !heldElsewhere_; }
    void WatchDesktopHeld(std::function<void()> changed) override { heldChanged_ = std::move(changed); }
    // Another program holds the keyboard (true) or lets go of it (false).
    void SetHeldElsewhere(bool held);

    // The call log, one line a call, in call order:
    //   "SystemParametersInfoA(97, -1, prev, 0)"      uiParam signed; pvParam "prev" or "null"
    //   "GetWindowRect(desktop) -> {0, 0, 1024, 768}"  a form's handle in decimal; "-> failed"
    //                                                 for an unknown handle or a null rect
    //   "GetDesktopWindow() -> desktop"
    //   "ClipCursor({10, 20, 310, 140})"              "ClipCursor(null)" without a rectangle
    //   "Sleep(1500)"
    //   "Shell_NotifyIconA(NIM_ADD, id 100, flags 7, msg 512, icon 3, tip \"...\") -> 1"
    //                                                 the tip's bytes up to the NUL; an unknown
    //                                                 message as its number; "(NIM_ADD, null) -> 0"
    //   "ShellExecuteA(0, null, \"http://...\", null, null, 1) -> 42"
    //                                                 strings quoted, null pointers as null
    const std::vector<std::string>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    // Appends a line of the test's own, to mark a place in the log.
    void Mark(const std::string& line) { log_.push_back(line); }

    // The desktop window's handle on this machine.
    static constexpr HWND GetDesktopHandle() { return 0x10010; }

    // Machine state.
    bool ScreenSaverRunning() const { return screenSaverRunning_; }
    // The whole screen when free; a clip rectangle is cut to the screen.
    const RECT& CursorClip() const { return clip_; }
    bool CursorConfined() const { return !(clip_ == screen_); }
    const RECT& Screen() const { return screen_; }
    unsigned TotalSleep() const { return totalSleep_; }

    struct Icon {
        HWND hWnd;
        UINT uID;
        UINT uCallbackMessage;
        HICON hIcon;
        std::string tip;  // the ANSI bytes up to the NUL
    };
    // The icons in the notification area, keyed by (hWnd, uID).
    const std::map<std::pair<HWND, UINT>, Icon>& Icons() const { return icons_; }
    // The shell's answer to an opened target: above 32 on success.
    void SetShellExecuteResult(HINSTANCE result) { shellExecuteResult_ = result; }
    // The files of the ShellExecuteA calls answered above 32, in order.
    const std::vector<std::string>& OpenedTargets() const { return opened_; }

    // A mouse message on the icon (hWnd, uID): posts the icon's callback
    // message to the owner window with wParam = uID and lParam = the mouse
    // message, as the shell does.  False when there is no such icon or the
    // window is unknown.  Not a system call: not logged.
    bool MouseOnIcon(HWND hWnd, UINT uID, UINT mouseMessage);

private:
    RECT screen_;
    RECT clip_;
    bool screenSaverRunning_ = false;
    bool heldElsewhere_ = false;
    std::function<void()> heldChanged_;
    unsigned totalSleep_ = 0;
    HINSTANCE shellExecuteResult_ = 42;
    std::map<std::pair<HWND, UINT>, Icon> icons_;
    std::vector<std::string> opened_;
    std::vector<std::string> log_;
};

}  // namespace win32
