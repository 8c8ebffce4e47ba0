// How presses on a tray icon pair into double-clicks: a table of buttons and
// times, as raw presses and as a D-Bus host's whole clicks.
#include <gtest/gtest.h>

#include <vector>

#include "platform/tray/TrayClickPairing.h"

using namespace win32;

namespace {

constexpr int kInterval = 500;
constexpr auto L = TrayButton::Left;
constexpr auto R = TrayButton::Right;
constexpr auto M = TrayButton::Middle;

struct Press {
    TrayButton button;
    std::int64_t timeMs;
    int intervalMs = kInterval;
};

struct Case {
    const char* what;
    std::vector<Press> presses;
    std::vector<UINT> expected;
};

TEST(ClickPairing, PressesPairByButtonAndInterval) {
    const Case cases[] = {
        {"one left press", {{L, 0}}, {WM_LBUTTONDOWN}},
        {"left twice within the interval", {{L, 1000}, {L, 1300}}, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}},
        {"right twice within the interval", {{R, 1000}, {R, 1100}}, {WM_RBUTTONDOWN, WM_RBUTTONDBLCLK}},
        {"exactly the interval apart", {{L, 1000}, {L, 1500}}, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}},
        {"just over the interval", {{L, 1000}, {L, 1501}}, {WM_LBUTTONDOWN, WM_LBUTTONDOWN}},
        {"a third press starts afresh",
         {{R, 0}, {R, 100}, {R, 200}},
         {WM_RBUTTONDOWN, WM_RBUTTONDBLCLK, WM_RBUTTONDOWN}},
        {"a fourth pairs with the third",
         {{L, 0}, {L, 100}, {L, 200}, {L, 300}},
         {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}},
        {"left then right", {{L, 0}, {R, 100}}, {WM_LBUTTONDOWN, WM_RBUTTONDOWN}},
        {"a right press between two lefts",
         {{L, 0}, {R, 100}, {L, 200}},
         {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_LBUTTONDOWN}},
        {"the middle button never pairs", {{M, 0}, {M, 100}}, {WM_MBUTTONDOWN, WM_MBUTTONDOWN}},
        {"a middle press between two rights",
         {{R, 0}, {M, 100}, {R, 200}},
         {WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN}},
        {"a time that went back", {{L, 5000}, {L, 4900}}, {WM_LBUTTONDOWN, WM_LBUTTONDOWN}},
        {"the interval at the second press counts", {{L, 0, 200}, {L, 400, 500}}, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}},
        {"a shorter interval at the second press", {{L, 0, 500}, {L, 400, 200}}, {WM_LBUTTONDOWN, WM_LBUTTONDOWN}},
        // The server's clock counts milliseconds in 32 bits and starts again
        // at 0 every 49.7 days: 4294967200 and then 104 are 200 ms apart.
        {"server times across the wrap of 32 bits", {{R, 4294967200}, {R, 104}}, {WM_RBUTTONDOWN, WM_RBUTTONDBLCLK}},
        {"a time just before the wrap after one just past it",
         {{R, 104}, {R, 4294967200}},
         {WM_RBUTTONDOWN, WM_RBUTTONDOWN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClickPairing pairing;
        std::vector<UINT> got;
        for (const Press& p : c.presses) got.push_back(pairing.Press(p.button, p.timeMs, p.intervalMs));
        EXPECT_EQ(got, c.expected);
    }
}

// A D-Bus host reports whole clicks (Activate, ContextMenu,
// SecondaryActivate); they pair as presses do.
TEST(ClickPairing, WholeClicksPairAsPressesDo) {
    ClickPairing pairing;
    std::vector<UINT> got;
    for (const Press& p : std::vector<Press>{{L, 0}, {L, 200}, {L, 300}, {M, 400}, {R, 450}, {R, 500}, {R, 2000}})
        for (UINT m : pairing.Click(p.button, p.timeMs, kInterval)) got.push_back(m);
    EXPECT_EQ(got, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_LBUTTONDOWN,
                                      WM_LBUTTONUP, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP,
                                      WM_RBUTTONDBLCLK, WM_RBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP}));
}

// An icon that moves to another place starts with a fresh pairing: its
// clicks there pair with nothing before.
TEST(ClickPairing, AForgottenPressPairsWithNothing) {
    ClickPairing pairing;
    EXPECT_EQ(pairing.Press(R, 0, kInterval), WM_RBUTTONDOWN);
    pairing.Forget();
    EXPECT_EQ(pairing.Press(R, 100, kInterval), WM_RBUTTONDOWN);
    EXPECT_EQ(pairing.Press(R, 200, kInterval), WM_RBUTTONDBLCLK);
}

}  // namespace
