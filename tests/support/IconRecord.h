// The notification icon's record as a program fills it for Shell_NotifyIconA:
// zeroed, its size set, the callback message WM_MOUSEMOVE, the tip cut to
// fit with its terminating NUL.
#pragma once

#include <cstring>

#include "platform/win32/SystemCalls.h"

namespace testsupport {

inline win32::NOTIFYICONDATAA IconRecord(win32::HWND hWnd, win32::UINT uID, win32::UINT flags, win32::HICON icon,
                                         const char* tip) {
    win32::NOTIFYICONDATAA data;
    std::memset(&data, 0, sizeof data);
    data.cbSize = sizeof data;
    data.hWnd = hWnd;
    data.uID = uID;
    data.uFlags = flags;
    data.uCallbackMessage = win32::WM_MOUSEMOVE;
    data.hIcon = icon;
    std::strncpy(data.szTip, tip, sizeof data.szTip - 1);
    return data;
}

}  // namespace testsupport
