// The system services a classic Windows program calls, as one interface.
//
// The program's implementation is X11System (the real desktop: the
// screen-saver flag holds the keyboard, the cursor clip confines the
// pointer); the tests have a simulated machine of their own.  Nothing here
// knows the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace win32 {

using BOOL = std::int32_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using HWND = std::uint32_t;   // 32-bit window handle
using HICON = std::uint32_t;  // 32-bit icon handle
using HINSTANCE = std::int32_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

struct RECT {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const RECT&, const RECT&) = default;
};

// The first, ANSI form of the shell's notification-icon record: 88 bytes.
#pragma pack(push, 1)
struct NOTIFYICONDATAA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    char szTip[64];
};
#pragma pack(pop)
static_assert(sizeof(NOTIFYICONDATAA) == 88, "NOTIFYICONDATAA is 88 bytes");

constexpr UINT SPI_SETSCREENSAVERRUNNING = 97;

constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 1;
constexpr UINT NIF_ICON = 2;
constexpr UINT NIF_TIP = 4;

constexpr UINT WM_MOUSEMOVE = 0x200;
constexpr UINT WM_LBUTTONDOWN = 0x201;
constexpr UINT WM_LBUTTONUP = 0x202;
constexpr UINT WM_LBUTTONDBLCLK = 0x203;
constexpr UINT WM_RBUTTONDOWN = 0x204;
constexpr UINT WM_RBUTTONUP = 0x205;
constexpr UINT WM_RBUTTONDBLCLK = 0x206;
constexpr UINT WM_MBUTTONDOWN = 0x207;
constexpr UINT WM_MBUTTONUP = 0x208;

constexpr int SW_SHOWNORMAL = 1;

class SystemCalls {
public:
    virtual ~SystemCalls() = default;

    // user32
    virtual BOOL SystemParametersInfoA(UINT uiAction, UINT uiParam, void* pvParam, UINT fWinIni) = 0;
    virtual BOOL GetWindowRect(HWND hWnd, RECT* rect) = 0;
    virtual HWND GetDesktopWindow() = 0;
    virtual BOOL ClipCursor(const RECT* rect) = 0;
    // shell32
    virtual BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) = 0;
    virtual HINSTANCE ShellExecuteA(HWND hWnd, const char* operation, const char* file, const char* parameters,
                                    const char* directory, int showCommand) = 0;
    // kernel32
    virtual void Sleep(DWORD milliseconds) = 0;

    // Not of Windows: whether the screen-saver flag's lock really holds now
    // (on X11: the keyboard and the pointer are both held), and a call for
    // every change of that.  A system where setting the flag is the lock
    // says so by the flag.
    virtual bool DesktopHeld() = 0;
    virtual void WatchDesktopHeld(std::function<void()> changed) = 0;
    // Not of Windows: the bytes that open the lock, for whatever holds the
    // desktop to keep while it is held and hand to a window that comes back
    // after a death.  A system that holds nothing across a death keeps
    // nothing.
    virtual void KeepUnlockSecret(std::string_view bytes) { (void)bytes; }
};

// The implementation in use; the process entry or a test installs one.  A call
// while none is installed aborts the process with a message.
SystemCalls& System();
// Installs an implementation (not owned; nullptr for none); returns the
// previous one (nullptr for none).
SystemCalls* SetSystem(SystemCalls* system);

}  // namespace win32
