// The tray host of a desktop session, with its delivery made explicit so
// that it can be driven on its own.  Where an icon shows and why:
// docs/architecture.md, "The notification-area icon".
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "platform/tray/TrayHost.h"
#include "platform/tray/TrayPlacement.h"

namespace win32 {

struct DesktopTrayHostPrivate;

class DesktopTrayHost : public TrayHost {
public:
    // Needs a QApplication.  dock: the desktop's own notification area (an
    // X11 system tray), or nullptr where there is none to be had.
    DesktopTrayHost(TrayDelivery delivery, std::unique_ptr<TrayDock> dock);
    ~DesktopTrayHost() override;

    BOOL Notify(DWORD message, const NOTIFYICONDATAA& data) override;

    // Where the icon (hWnd, uID) shows at the moment.
    TrayPlacement Placement(HWND hWnd, UINT uID) const;
    // The native window of its widget (docked or corner), 0 for none.
    std::uint32_t IconWindow(HWND hWnd, UINT uID) const;
    // Its bus name as a StatusNotifierItem, empty for none.
    QString ItemService(HWND hWnd, UINT uID) const;
    // The tip and the image handle it shows.
    QString Tip(HWND hWnd, UINT uID) const;
    HICON Icon(HWND hWnd, UINT uID) const;

private:
    std::unique_ptr<DesktopTrayHostPrivate> d;
};

}  // namespace win32
