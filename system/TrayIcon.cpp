// The notification-area icon: one record shared by the three routines, each
// of which sets only its own fields, in its own order.
#include <algorithm>
#include <cstring>

#include "platform/runtime/Runtime.h"
#include "system/GlobalSystem.h"

namespace GlobalSystem {

win32::NOTIFYICONDATAA TrayIconData{};

namespace {

constexpr win32::UINT IconId = 100;
constexpr win32::DWORD RecordSize = sizeof(win32::NOTIFYICONDATAA);

// The tip in the ANSI code page, cut to 63 bytes, one NUL, then blanks up to
// the 64th byte.
void EncodeTip(const std::string& tip) {
    const std::string ansi = rt::ToAnsi(tip);
    const std::size_t n = std::min<std::size_t>(ansi.size(), sizeof TrayIconData.szTip - 1);
    std::memset(TrayIconData.szTip, ' ', sizeof TrayIconData.szTip);
    std::memcpy(TrayIconData.szTip, ansi.data(), n);
    TrayIconData.szTip[n] = '\0';
}

}  // namespace

void AddTrayIcon(forms::PictureBox& owner, const std::string& tip, forms::Form& iconWindow) {
    EncodeTip(tip);
    TrayIconData.uFlags = win32::NIF_MESSAGE | win32::NIF_ICON | win32::NIF_TIP;
    TrayIconData.uID = IconId;
    TrayIconData.cbSize = RecordSize;
    TrayIconData.hWnd = owner.hWnd();
    TrayIconData.uCallbackMessage = win32::WM_MOUSEMOVE;
    TrayIconData.hIcon = iconWindow.Icon().Handle();
    win32::System().Shell_NotifyIconA(win32::NIM_ADD, &TrayIconData);
}

void SetTrayTip(forms::PictureBox& owner, const std::string& tip) {
    TrayIconData.uFlags = win32::NIF_TIP;
    TrayIconData.uID = IconId;
    TrayIconData.cbSize = RecordSize;
    TrayIconData.hWnd = owner.hWnd();
    TrayIconData.uCallbackMessage = win32::WM_MOUSEMOVE;
    EncodeTip(tip);
    win32::System().Shell_NotifyIconA(win32::NIM_MODIFY, &TrayIconData);
}

void RemoveTrayIcon(forms::PictureBox& owner) {
    TrayIconData.uID = IconId;
    TrayIconData.cbSize = RecordSize;
    TrayIconData.hWnd = owner.hWnd();
    TrayIconData.uCallbackMessage = win32::WM_MOUSEMOVE;
    win32::System().Shell_NotifyIconA(win32::NIM_DELETE, &TrayIconData);
}

std::int32_t ShellOpen(const std::string& target) {
    const std::string file = rt::ToAnsi(target);
    return win32::System().ShellExecuteA(0, nullptr, file.c_str(), nullptr, nullptr, win32::SW_SHOWNORMAL);
}

}  // namespace GlobalSystem
