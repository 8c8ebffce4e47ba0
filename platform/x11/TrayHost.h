// The notification-area side of Shell_NotifyIconA on a real desktop.
#pragma once

#include <memory>

#include "platform/win32/SystemCalls.h"

namespace win32 {

class TrayHost {
public:
    virtual ~TrayHost() = default;
    // NIM_ADD, NIM_MODIFY, NIM_DELETE as the shell answers them: an add for an
    // icon already present and a delete of an absent one are refused (FALSE)
    // and change nothing.
    virtual BOOL Notify(DWORD message, const NOTIFYICONDATAA& data) = 0;
};

// The X11 tray host: XEmbed system tray, StatusNotifierItem, or a corner
// window of its own where the desktop has no notification area.
std::unique_ptr<TrayHost> CreateX11TrayHost();

}  // namespace win32
