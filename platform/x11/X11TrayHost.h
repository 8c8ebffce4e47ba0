// The tray host on X11: the desktop's XEmbed system tray beside the D-Bus
// notification area, over Qt's own X connection.
#pragma once

#include <memory>

#include "platform/tray/DesktopTrayHost.h"

namespace win32 {

class X11TrayHost : public DesktopTrayHost {
public:
    // Needs a QApplication; on the xcb platform the XEmbed tray is looked
    // for too.
    explicit X11TrayHost(TrayDelivery delivery);
};

// The host with the form layer's delivery.
std::unique_ptr<TrayHost> CreateX11TrayHost();

}  // namespace win32
