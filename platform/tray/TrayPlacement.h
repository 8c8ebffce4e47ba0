// Where an icon shows on this desktop: the order of preference, and the
// places in the corner where there is no notification area.  The reasons
// are in docs/architecture.md ("The notification-area icon").
#pragma once

#include <QRect>

namespace win32 {

enum class TrayPlacement { Absent, StatusNotifier, XEmbed, Corner };

// An XEmbed tray that takes icons, else a StatusNotifierItem host, else the
// corner.
TrayPlacement PreferredPlacement(bool xembedTrayTakesIcons, bool notifierHostPresent);

// The index-th icon in the corner (0 the rightmost), at the bottom right of
// the area the desktop leaves free.
QRect CornerSlot(const QRect& area, int index);

}  // namespace win32
