/*
 * Turns tray button presses and releases into Win32 mouse messages, remembering the last press to
 * tell double clicks.
 */
#include "platform/x11/TrayClickPairing.h"

namespace win32 {

UINT ClickPairing::Press(TrayButton button, std::int64_t timeMs, int intervalMs) {
    // With interval 500, left presses at 0, 300 and 600 give down, double, down: a double never
    // opens another pair.
    const bool pairs = button != TrayButton::Middle && last_ == button && !lastWasDouble_ && timeMs >= lastTime_ &&
                       timeMs - lastTime_ <= intervalMs;
    // Middle is stored too, so a middle press between two left ones keeps them from pairing.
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
    // Only Press changes the pairing state.
    return {Press(button, timeMs, intervalMs), Release(button)};
}

}  // namespace win32
