// Real notification areas of Debian's desktops for the tests, on a private X
// server: xfce4-panel (its status tray hosts XEmbed icons and
// StatusNotifierItems at once), lxqt-panel with only its StatusNotifierItem
// area or as Debian ships it (that area and its XEmbed tray), and wmdocker (an XEmbed tray that takes the selection without a
// MANAGER message).  Each runs with a home and settings of its own and in a
// process group of its own, so that its helper processes go with it.
#pragma once

#include <string>
#include <sys/types.h>

#include "support/XServer.h"
#include "support/XView.h"

namespace testsupport {

class DesktopPanel {
public:
    enum Kind { Xfce, Lxqt, LxqtDebian, Lxpanel, Wmdocker };

    // busAddress: the session bus the panel uses (the D-Bus panels need one).
    DesktopPanel(const XServer& x, Kind kind, const std::string& busAddress);
    ~DesktopPanel();
    DesktopPanel(const DesktopPanel&) = delete;
    DesktopPanel& operator=(const DesktopPanel&) = delete;

    // One look, without waiting: the panel hosts icons.  It owns the system
    // tray selection (Xfce, LxqtDebian, Lxpanel, Wmdocker) and has a
    // StatusNotifierWatcher with a host registered on the bus (Xfce, Lxqt,
    // LxqtDebian).
    bool Ready() const;
    // Ends the panel and every process of its group; returns once the tray
    // selection is free again (bounded).
    void Stop();
    // Part of the WM_CLASS or of the name of the panel's window that holds
    // the icons.
    const char* WindowTag() const;
    // What the panel printed.
    std::string Log() const;

private:
    bool HostsXEmbed() const { return kind_ != Lxqt; }
    bool HostsStatusNotifiers() const { return kind_ != Lxpanel && kind_ != Wmdocker; }
    xcb_window_t TrayOwner() const;

    const XServer& x_;
    Kind kind_;
    std::string bus_;
    std::string dir_;  // home, settings, log; removed by Stop
    XView view_;       // on a connection of its own
    pid_t pid_ = -1;   // also the process group
};

}  // namespace testsupport
