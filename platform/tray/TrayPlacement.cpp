#include "platform/tray/TrayPlacement.h"

namespace win32 {
namespace {

constexpr int kCornerSize = 24;
constexpr int kCornerGap = 2;

}  // namespace

TrayPlacement PreferredPlacement(bool xembedTrayTakesIcons, bool notifierHostPresent) {
    if (xembedTrayTakesIcons) return TrayPlacement::XEmbed;
    if (notifierHostPresent) return TrayPlacement::StatusNotifier;
    return TrayPlacement::Corner;
}

QRect CornerSlot(const QRect& area, int index) {
    return QRect(area.right() + 1 - (kCornerSize + kCornerGap) * (index + 1),
                 area.bottom() + 1 - kCornerSize - kCornerGap, kCornerSize, kCornerSize);
}

}  // namespace win32
