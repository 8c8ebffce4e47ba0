/*
 * Wraps another SystemCalls object and derives the lock state from two inputs: the flag passed to
 * SystemParametersInfoA and the wrapped object's DesktopHeld. A change of either ends in Update,
 * which compares both with locked_ and emits a signal only when the state changes. Apart from
 * WatchDesktopHeld, which keeps the callback here, the other overrides just forward.
 */
#include "platform/session/LockFlagWatch.h"

namespace session {

LockFlagWatch::LockFlagWatch(win32::SystemCalls& inner, QObject* parent) : QObject(parent), inner_(inner) {
    // Update runs before changed_, so the listener there already sees the new IsLocked. The
    // callback captures this, so inner_ must not call it once this object is gone.
    inner_.WatchDesktopHeld([this] {
        if (locked_.has_value()) Update();
        if (changed_) changed_();
    });
}

win32::BOOL LockFlagWatch::SystemParametersInfoA(win32::UINT uiAction, win32::UINT uiParam, void* pvParam,
                                                 win32::UINT fWinIni) {
    const win32::BOOL result = inner_.SystemParametersInfoA(uiAction, uiParam, pvParam, fWinIni);
    if (uiAction != win32::SPI_SETSCREENSAVERRUNNING) return result;
    flag_ = uiParam != 0;
    // Giving locked_ a value lets the held callback above run Update; without it, a lock that
    // takes hold later would not be noticed.
    if (!locked_.has_value() && flag_ && !inner_.DesktopHeld()) locked_ = false;  // asked, not held yet
    Update();
    return result;
}

// Locked once the flag's lock holds; unlocked once the flag is cleared.  A
// lock that stops holding for a moment (it is taken again at once) is still
// the same lock.
void LockFlagWatch::Update() {
    // An empty locked_ equals neither true nor false, so a very first call that clears the flag
    // still emits Unlocked.
    if (flag_ && locked_ != true && inner_.DesktopHeld()) {
        locked_ = true;
        emit Locked();
    } else if (!flag_ && locked_ != false) {
        locked_ = false;
        emit Unlocked();
    }
}

bool LockFlagWatch::DesktopHeld() { return inner_.DesktopHeld(); }

void LockFlagWatch::WatchDesktopHeld(std::function<void()> changed) { changed_ = std::move(changed); }

void LockFlagWatch::KeepUnlockSecret(std::string_view bytes) { inner_.KeepUnlockSecret(bytes); }

win32::BOOL LockFlagWatch::GetWindowRect(win32::HWND hWnd, win32::RECT* rect) {
    return inner_.GetWindowRect(hWnd, rect);
}

win32::HWND LockFlagWatch::GetDesktopWindow() { return inner_.GetDesktopWindow(); }

win32::BOOL LockFlagWatch::ClipCursor(const win32::RECT* rect) { return inner_.ClipCursor(rect); }

win32::BOOL LockFlagWatch::Shell_NotifyIconA(win32::DWORD message, win32::NOTIFYICONDATAA* data) {
    return inner_.Shell_NotifyIconA(message, data);
}

win32::HINSTANCE LockFlagWatch::ShellExecuteA(win32::HWND hWnd, const char* operation, const char* file,
                                              const char* parameters, const char* directory, int showCommand) {
    return inner_.ShellExecuteA(hWnd, operation, file, parameters, directory, showCommand);
}

void LockFlagWatch::Sleep(win32::DWORD milliseconds) { inner_.Sleep(milliseconds); }

}  // namespace session
