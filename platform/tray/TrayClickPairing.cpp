#include "platform/tray/TrayClickPairing.h"

namespace win32 {

UINT ClickPairing::Press(TrayButton button, std::int64_t timeMs, int intervalMs) {
    // The time since the press before, on a clock of 32 bits that starts
    // again at 0 (the server's): a time that went back is far ahead.
    const std::uint32_t since = static_cast<std::uint32_t>(timeMs - lastTime_);
    const bool pairs = button != TrayButton::Middle && last_ == button && !lastWasDouble_ && intervalMs >= 0 &&
                       since <= static_cast<std::uint32_t>(intervalMs);
    last_ = button;
    lastTime_ = timeMs;
    lastWasDouble_ = pairs;
    switch (button) {
    case TrayButton::Left: return pairs ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
    case TrayButton::Right: return pairs ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
    case TrayButton::Middle: return WM_MBUTTONDOWN;
    }
    return 0;
}

UINT ClickPairing::Release(TrayButton button) {
    switch (button) {
    case TrayButton::Left: return WM_LBUTTONUP;
    case TrayButton::Right: return WM_RBUTTONUP;
    case TrayButton::Middle: return WM_MBUTTONUP;
    }
    return 0;
}

std::array<UINT, 2> ClickPairing::Click(TrayButton button, std::int64_t timeMs, int intervalMs) {
    return {Press(button, timeMs, intervalMs), Release(button)};
}

}  // namespace win32
