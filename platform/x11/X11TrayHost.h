// The X11 tray host, with its delivery made explicit so that it can be
// driven on its own.
//
// Where an icon shows, in this order of preference:
//  * XEmbed: a freedesktop system tray (the owner of _NET_SYSTEM_TRAY_S<n>,
//    found whether or not it announces itself).  Each icon is a small Qt
//    widget of ours that the tray embeds; its own mouse events give the raw
//    messages (512 move, 513/514 left, 515 left double-click, 516/517 right,
//    518 right double-click, 519/520 middle), double-clicks by the
//    desktop's interval, and its tool tip is the tip.  First because a D-Bus
//    host passes on only the clicks it chooses to: xfce4-panel, which hosts
//    both kinds, never passes on a right click.
//  * StatusNotifierItem: a watcher on the session bus with a host
//    registered (KDE Plasma, lxqt-panel and other D-Bus panels).  Each icon
//    is an item org.kde.StatusNotifierItem-<pid>-<n> on a connection of its
//    own, without a menu of its own (a host shows an item's menu instead of
//    calling ContextMenu).  The host's calls become mouse messages: Activate
//    a left press and release, ContextMenu a right press and release (a
//    second one within the double-click interval a double-click and
//    release), SecondaryActivate a middle press and release.
//  * Otherwise the same widget in a corner of the screen, on top of the
//    other windows (said once on stderr).
// A tray or host that appears later, or restarts, gets the icons.
#pragma once

#include <QIcon>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/x11/TrayHost.h"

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

enum class TrayPlacement { Absent, StatusNotifier, XEmbed, Corner };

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
