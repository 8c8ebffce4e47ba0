// How the presses on a notification-area icon pair into double-clicks, for
// raw button events and for a D-Bus host's whole clicks alike, by the rule
// in docs/architecture.md ("The notification-area icon").  Plain
// logic: the caller gives the button, the time and the interval.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/win32/SystemCalls.h"

namespace win32 {

enum class TrayButton { Left, Right, Middle };

class ClickPairing {
public:
    // The mouse message of a press at timeMs, in milliseconds of a clock the
    // caller keeps, taken in 32 bits as the X server's time is (so a press
    // just past its wrap pairs with one just before; one that went back
    // pairs with nothing).
    UINT Press(TrayButton button, std::int64_t timeMs, int intervalMs);
    static UINT Release(TrayButton button);
    // A click reported whole, on the button's release: its press and release.
    std::array<UINT, 2> Click(TrayButton button, std::int64_t timeMs, int intervalMs);
    // The next press pairs with nothing before it.
    void Forget() { last_.reset(); }

private:
    std::optional<TrayButton> last_;
    std::int64_t lastTime_ = 0;
    bool lastWasDouble_ = false;
};

}  // namespace win32
