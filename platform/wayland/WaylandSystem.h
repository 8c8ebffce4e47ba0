// The system services in a Wayland session whose compositor offers the
// session lock.  What each call means there is in docs/architecture.md ("The
// lock on Wayland").
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/win32/SystemCalls.h"

struct EarlyHold;

namespace wayland {
class Connection;
class Seat;
}  // namespace wayland

namespace win32 {

struct WaylandSystemPrivate;

class WaylandSystem : public SystemCalls {
public:
    // Needs a QApplication on the offscreen platform whose screen is the
    // size of the connection's first output.
    // seat: the connection's, made with it.  early: a hold that asked for
    // the lock before the services existed (platform/wayland/EarlyHold.h),
    // taken over, or nullptr; its lock holds until EndEarlyHold unless the
    // flag is set first.  watchSocket: the link to the process that
    // watches over the lock (platform/wayland/WatchLink.h), owned from now
    // on, or -1; watcherKnows: what opens the lock as that one knows it
    // already (none when it knows nothing); startWatchAgain starts a new one
    // when that one ends (told whether the lock is held and what opens it)
    // and gives the new link.
    WaylandSystem(wayland::Connection& connection, wayland::Seat& seat, EarlyHold* early, int watchSocket = -1,
                  std::optional<std::string_view> watcherKnows = std::nullopt,
                  std::function<int(bool holding, std::optional<std::string_view> secret)> startWatchAgain = {});
    ~WaylandSystem() override;

    BOOL SystemParametersInfoA(UINT uiAction, UINT uiParam, void* pvParam, UINT fWinIni) override;
    BOOL GetWindowRect(HWND hWnd, RECT* rect) override;
    HWND GetDesktopWindow() override;
    BOOL ClipCursor(const RECT* rect) override;
    BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) override;
    HINSTANCE ShellExecuteA(HWND hWnd, const char* operation, const char* file, const char* parameters,
                            const char* directory, int showCommand) override;
    void Sleep(DWORD milliseconds) override;
    // The flag set and the compositor's lock granted.
    bool DesktopHeld() override;
    void WatchDesktopHeld(std::function<void()> changed) override;
    // Told the watcher, which hands it to the Brask it starts after a death.
    void KeepUnlockSecret(std::string_view bytes) override;

    // The end of the start: an early lock is let go of unless the flag was
    // set meanwhile.
    void EndEarlyHold();
    // Whether the compositor has granted the lock (and it still holds).
    bool SessionLocked() const;
    bool PointerConfined() const;

private:
    std::unique_ptr<WaylandSystemPrivate> d;
};

}  // namespace win32
