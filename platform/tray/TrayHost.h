// The notification-area side of Shell_NotifyIconA on a real desktop, and
// the desktop's own notification area beside the D-Bus one (an X11 system
// tray), which a host may be given.
#pragma once

#include <QIcon>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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

// How an icon's owner hears of it and what its fields mean.
struct TrayDelivery {
    // Posts the callback message of an icon to its owner window through the
    // queue: (hWnd, uCallbackMessage, uID, mouse message).
    std::function<void(HWND, UINT, UINT, std::int32_t)> post;
    // The image behind an icon handle; the null icon for 0 or unknown.
    std::function<QIcon(HICON)> image;
    // The ANSI tip bytes as UTF-8.
    std::function<std::string(const std::string&)> fromAnsi;
};

// The form layer's delivery: the message queue, its pictures, the code page.
TrayDelivery FormsDelivery();

// A notification area that takes the icon's own small window into a panel
// (windows by their native ids).
class TrayDock : public QObject {
    Q_OBJECT
public:
    // The area's own window; 0 while there is none.
    virtual quint32 Tray() const = 0;
    // Whether it asks for icons with an alpha channel.
    virtual bool TrayWantsAlpha() const = 0;
    // Asks it to take the window in at side x side; false when there is no
    // area or it has just gone.
    virtual bool Dock(quint32 window, int side) = 0;
    // Tells the area the size again.
    virtual void AskForSize(quint32 window, int side) = 0;
    // Whether any of the window lies on the screen.
    virtual bool OnScreen(quint32 window) const = 0;
    // Whether the window is held by the area now.
    virtual bool Embedded(quint32 window) const = 0;
    // Whether the area hides the window and shows a picture of it elsewhere,
    // passing clicks on as sent events, which are nobody's input.
    virtual bool HiddenByProxy(quint32 window) const = 0;
    // Looks at who the area is again; TrayChanged when that changed.
    virtual void Refresh() = 0;

signals:
    void TrayChanged();
    // A window of ours was taken in, or handed back (an area that went away).
    void WindowTakenIn(quint32 window);
    void WindowHandedBack(quint32 window);
};

}  // namespace win32
