// The freedesktop system tray (XEmbed) as seen over Qt's own X connection:
// who owns the _NET_SYSTEM_TRAY_S<n> selection, asking it to dock a window,
// and what became of a docked window.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <xcb/xcb.h>

#include "platform/tray/TrayHost.h"
#include "platform/x11/Xcb.h"

namespace x11 {

class XEmbedDock : public win32::TrayDock, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Needs the QApplication whose connection screen.c is.
    explicit XEmbedDock(const Screen& screen);
    ~XEmbedDock() override;

    // The tray's window; 0 while there is no tray.
    xcb_window_t Tray() const override { return owner_; }
    // Whether the tray asks for icons with an alpha channel.
    bool TrayWantsAlpha() const override { return alpha_; }

    // Asks the tray to embed the window at side x side; false when there is
    // no tray or it has just gone.
    bool Dock(xcb_window_t window, int side) override;
    // Tells the embedder the size again (see the definition for why).
    void AskForSize(xcb_window_t window, int side) override;
    // Whether any of the window lies on the screen.
    bool OnScreen(xcb_window_t window) const override;
    // Whether the window is held by something other than the root now.
    bool Embedded(xcb_window_t window) const override;
    // Whether the tray took the window into a window of its own that sits
    // out of sight on the root (override-redirect), not into a panel: a
    // tray that shows a picture of it elsewhere, as an item of its own, and
    // passes clicks on as sent events (lxqt-panel's).
    bool HiddenByProxy(xcb_window_t window) const override;
    // Reads the selection's owner again; TrayChanged when it changed.
    void Refresh() override;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override;

private:
    void WatchSelectionOwner();
    void WriteSizeHints(xcb_window_t window, int side);
    void WriteXEmbedInfo(xcb_window_t window, bool mapped);
    bool VisualHasAlpha(xcb_window_t owner) const;
    void RefreshLater();

    Screen screen_;
    xcb_connection_t* c_;
    xcb_window_t owner_ = XCB_WINDOW_NONE;
    xcb_atom_t selection_ = 0, manager_ = 0, opcode_ = 0, visual_ = 0, xembedInfo_ = 0;
    std::uint8_t xfixesEvent_ = 0;  // the first XFixes event code; 0 without XFixes
    bool alpha_ = false;
};

}  // namespace x11
