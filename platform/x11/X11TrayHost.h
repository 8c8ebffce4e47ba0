// The X11 tray host, with its delivery made explicit so that it can be
// driven on its own.  Where an icon shows and why: docs/architecture.md,
// "The notification-area icon on X11".
#pragma once

#include <QIcon>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/x11/TrayHost.h"
#include "platform/x11/TrayPlacement.h"

namespace win32 {

struct TrayDelivery {
    // Posts the callback message of an icon to its owner window through the
    // queue: (hWnd, uCallbackMessage, uID, mouse message).
    std::function<void(HWND, UINT, UINT, std::int32_t)> post;
    // The image behind an icon handle; the null icon for 0 or unknown.
    std::function<QIcon(HICON)> image;
    // The ANSI tip bytes as UTF-8.
    std::function<std::string(const std::string&)> fromAnsi;
};

struct X11TrayHostPrivate;

class X11TrayHost : public TrayHost {
public:
    // Needs a QApplication on the xcb platform.
    explicit X11TrayHost(TrayDelivery delivery);
    ~X11TrayHost() override;

    BOOL Notify(DWORD message, const NOTIFYICONDATAA& data) override;

    // Where the icon (hWnd, uID) shows at the moment.
    TrayPlacement Placement(HWND hWnd, UINT uID) const;
    // The X window of its widget (XEmbed or corner), 0 for none.
    std::uint32_t IconWindow(HWND hWnd, UINT uID) const;
    // Its bus name as a StatusNotifierItem, empty for none.
    QString ItemService(HWND hWnd, UINT uID) const;
    // The tip and the image handle it shows.
    QString Tip(HWND hWnd, UINT uID) const;
    HICON Icon(HWND hWnd, UINT uID) const;

private:
    std::unique_ptr<X11TrayHostPrivate> d;
};

}  // namespace win32
