// What the desktop does to the window, and what holds, with no window
// manager, under openbox and under xfwm4, unlocked and locked: a pager or
// another client moving it (it goes back to its place, which a screen change
// while locked moves for good), "show the desktop" (it stays shown), a
// second start from a menu (it brings the window forward while the desktop
// is free, and changes nothing while it is locked).
#include "E2eTest.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <xcb/randr.h>

namespace e2e {
namespace {

const std::string kPassword = "sesame7";

using testsupport::WindowManager;

std::string CaseName(const ::testing::TestParamInfo<WmCase>& info) { return CaseName(info.param); }

class DesktopActsE2e : public E2eBase, public ::testing::TestWithParam<WmCase> {
protected:
    void SetUp() override { StartServer(GetParam().wm); }

    // A message to the window manager about w, as pagers and panels send it.
    void SendToRoot(Window w, const char* type, std::vector<long> data) {
        Display* dpy = client_->dpy();
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(dpy, type, False);
        e.xclient.format = 32;
        for (size_t i = 0; i < data.size() && i < 5; ++i) e.xclient.data.l[i] = data[i];
        XSendEvent(dpy, client_->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XSync(dpy, False);
    }

    // Moves w to (x, y): through the window manager when there is one (a
    // pager's _NET_MOVERESIZE_WINDOW), else directly.  Returns once the
    // server has moved what holds w there (a ConfigureNotify of its top
    // level says so), however soon the program moves it back; false when
    // that never came.
    bool MoveFromOutside(Window w, int x, int y) {
        Display* dpy = client_->dpy();
        const Window top = client_->TopLevel(w);
        XSelectInput(dpy, top, StructureNotifyMask);
        XSync(dpy, False);
        if (GetParam().wm) {
            const long xyAndPager = (1 << 8) | (1 << 9) | (2 << 12);
            SendToRoot(w, "_NET_MOVERESIZE_WINDOW", {xyAndPager, x, y, 0, 0});
        } else {
            XMoveWindow(dpy, top, x, y);
            XSync(dpy, False);
        }
        bool moved = false;
        WaitUntil(
            [&] {
                for (XEvent e; XCheckTypedWindowEvent(dpy, top, ConfigureNotify, &e);)
                    moved = moved || (e.xconfigure.x == x && e.xconfigure.y == y);
                return moved;
            },
            kActMs);
        XSelectInput(dpy, top, NoEventMask);
        XSync(dpy, False);
        return moved;
    }

    // The window's rectangle once it has stayed the same for a moment.
    std::optional<Rect> SettledRect(Window w) {
        std::optional<Rect> r;
        WaitUntil(
            [&] {
                r = client_->ClientRect(w);
                return r && StaysTrueFor([&] { return client_->ClientRect(w) == r; }, 300);
            },
            kActMs);
        return r;
    }

    // Back at home a little after the act, and there to stay.
    ::testing::AssertionResult StaysAt(Window w, const Rect& home) {
        std::optional<Rect> now;
        const bool back = WaitUntil([&] { return (now = client_->ClientRect(w)) == home; }, kActMs) &&
                          StaysTrueFor([&] { return (now = client_->ClientRect(w)) == home; }, 700);
        if (back) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the window is at " << (now ? ToString(*now) : "nowhere") << ", not at its place " << ToString(home);
    }

    bool Unlock() {
        Type(kPassword);
        Key("Return");
        return KeyboardFree(kActMs);
    }

    bool LockFromTheWindow(Window w) {
        EXPECT_TRUE(WaitUntil([&] { return client_->Focus() == w; }, kActMs)) << "the window lost the focus";
        Key("alt+l");
        return WaitUntil([&] { return client_->KeyboardHeldElsewhere(); }, kActMs);
    }
};

TEST_P(DesktopActsE2e, AWindowMovedFromOutsideGoesBackToItsPlaceUnlockedAndLocked) {
    Brask brask(PasswordStart(kPassword));
    const Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u);
    const auto home = SettledRect(window);
    ASSERT_TRUE(home);
    // Where the program put it: the middle of the screen.
    EXPECT_EQ(home->x, (1280 - home->w) / 2) << ToString(*home);
    ASSERT_TRUE(Unlock()) << "the password did not open the desktop";

    ASSERT_TRUE(MoveFromOutside(window, 50, 50)) << "the window was never moved";
    EXPECT_TRUE(StaysAt(window, *home)) << "moved while unlocked";
    // The lock takes the window where it belongs, and keeps it there.
    ASSERT_TRUE(LockFromTheWindow(window));
    EXPECT_TRUE(StaysAt(window, *home)) << "locked after the move";
    ASSERT_TRUE(MoveFromOutside(window, 60, 40)) << "the window was never moved";
    EXPECT_TRUE(StaysAt(window, *home)) << "moved while locked";
    EXPECT_TRUE(PointerConfinedToWindow(window, kActMs));
    ASSERT_TRUE(Unlock());
    ASSERT_TRUE(MoveFromOutside(window, 70, 30)) << "the window was never moved";
    EXPECT_TRUE(StaysAt(window, *home)) << "moved after the unlock";
    EXPECT_TRUE(brask.Running());
}

// A screen change while locked centres the window anew (here as the
// server's RandR notice, which Xvfb cannot give for real): that is its place
// from then on, where it settles without being pulled back and goes back to
// after a move, unlocked too.
TEST_P(DesktopActsE2e, AScreenChangeWhileLockedGivesTheWindowItsPlaceForGood) {
    Brask brask(PasswordStart(kPassword));
    const Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u);
    xcb_connection_t* c = XGetXCBConnection(client_->dpy());
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    ASSERT_TRUE(randr && randr->present);
    xcb_randr_screen_change_notify_event_t notice{};
    notice.response_type = randr->first_event + XCB_RANDR_SCREEN_CHANGE_NOTIFY;
    notice.root = client_->root();
    notice.width = 1280;
    notice.height = 1024;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notice));
    xcb_flush(c);
    // Centred as it is now, 1800 twips high: lower than at the start, which
    // centred the window's design height.
    std::optional<Rect> now;
    const auto centred = [&] {
        now = client_->ClientRect(window);
        return now && now->h == OuterPx(1800) && std::abs(now->x + now->w / 2 - 640) <= 1 &&
               std::abs(now->y + now->h / 2 - 512) <= 1;
    };
    ASSERT_TRUE(WaitUntil(centred, kActMs)) << "not centred: " << (now ? ToString(*now) : "nowhere");
    const Rect place = *now;
    EXPECT_TRUE(StaysAt(window, place)) << "pulled away from its new place";
    ASSERT_TRUE(MoveFromOutside(window, 60, 40)) << "the window was never moved";
    EXPECT_TRUE(StaysAt(window, place)) << "moved while locked";
    ASSERT_TRUE(Unlock()) << "the password did not open the desktop";
    ASSERT_TRUE(MoveFromOutside(window, 70, 30)) << "the window was never moved";
    EXPECT_TRUE(StaysAt(window, place)) << "moved after the unlock";
}

// "Show the desktop", as a panel's button asks for it: the window, which
// cannot be minimised, stays shown; Goto Tray still hides it.  Only a window
// manager shows the desktop.
class ShowDesktopE2e : public DesktopActsE2e {};

TEST_P(ShowDesktopE2e, ShowingTheDesktopLeavesTheWindowShownUnlockedAndLocked) {
    Brask brask(PasswordStart(kPassword));
    const Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u);
    const auto shown = [&] { return client_->Viewable(window); };
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        if (!locked) {
            ASSERT_TRUE(Unlock()) << "the password did not open the desktop";
        }
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            // A window of another program, which the desktop's showing hides.
            const Window other = client_->CreateProbe(0, 0, 60, 40);
            SendToRoot(client_->root(), "_NET_SHOWING_DESKTOP", {1});
            ASSERT_TRUE(WaitUntil([&] { return !client_->Viewable(other); }, kActMs))
                << "the window manager did not show the desktop";
            EXPECT_TRUE(WaitUntil(shown, kActMs) && StaysTrueFor(shown, 1000))
                << "the window is out of sight after \"show the desktop\"";
        }
        EXPECT_EQ(client_->KeyboardHeldElsewhere(), locked);
    }
    // The program's own hiding is not undone.
    SendToRoot(window, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
    ASSERT_TRUE(WaitUntil([&] { return client_->Focus() == window; }, kActMs)) << "the window did not take the focus";
    Key("alt+t");
    ASSERT_TRUE(WaitUntil([&] { return !shown(); }, kActMs)) << "Goto Tray left the window shown";
    for (const long showing : {1, 0}) {
        SendToRoot(client_->root(), "_NET_SHOWING_DESKTOP", {showing});
        EXPECT_TRUE(StaysTrueFor([&] { return !shown(); }, 700))
            << "the window hidden in the tray came back with _NET_SHOWING_DESKTOP " << showing;
    }
    EXPECT_TRUE(brask.Running());
}

// A second start, as from a menu: while the desktop is free it brings the
// running window forward (out of the tray, from under other windows), and
// it changes nothing while the desktop is locked; it ends at once either
// way, saying why on stderr.
TEST_P(DesktopActsE2e, ASecondStartBringsTheWindowForwardUnlockedAndLeavesTheLockAlone) {
    Brask brask(PasswordStart(kPassword));
    const Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u);
    const auto home = SettledRect(window);
    ASSERT_TRUE(home);
    const auto startAgain = [&](const char* what) {
        SCOPED_TRACE(what);
        Brask second(AnotherStart(brask));
        const int status = second.Wait(kStartMs);
        ASSERT_NE(status, -1) << "the second start did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(second.Stderr().find("already running"), std::string::npos) << second.Stderr();
    };

    startAgain("locked");
    EXPECT_TRUE(StaysTrueFor([&] { return client_->KeyboardHeldElsewhere() && client_->Viewable(window); }, 700))
        << "the lock did not hold through a second start";
    ASSERT_TRUE(Unlock()) << "the password did not open the desktop after a second start";

    // In the tray.
    ASSERT_TRUE(WaitUntil([&] { return client_->Focus() == window; }, kActMs));
    Key("alt+t");
    ASSERT_TRUE(WaitUntil([&] { return !client_->Viewable(window); }, kActMs)) << "Goto Tray left the window shown";
    startAgain("from the tray");
    EXPECT_TRUE(WaitUntil([&] { return client_->Viewable(window) && client_->Focus() == window; }, kActMs))
        << "the window did not come out of the tray";
    EXPECT_TRUE(StaysAt(window, *home));

    // Under another window that has the focus.
    const Window other = client_->CreateProbe(home->x - 20, home->y - 20, home->w + 40, home->h + 40);
    ASSERT_TRUE(WaitUntil([&] { return client_->Viewable(other); }, kActMs));
    client_->FocusProbe();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return client_->Focus() == other &&
                   client_->StackedAbove(client_->TopLevel(other), client_->TopLevel(window));
        },
        kActMs))
        << "the other window did not come over ours";
    startAgain("under another window");
    EXPECT_TRUE(WaitUntil(
        [&] {
            return client_->Focus() == window &&
                   client_->StackedAbove(client_->TopLevel(window), client_->TopLevel(other));
        },
        kActMs))
        << "the window was not raised and focused";
    EXPECT_FALSE(client_->KeyboardHeldElsewhere()) << "a second start locked the desktop";
    EXPECT_TRUE(brask.Running());
}

INSTANTIATE_TEST_SUITE_P(Wm, DesktopActsE2e,
                         ::testing::Values(WmCase{std::nullopt}, WmCase{WindowManager::Openbox},
                                           WmCase{WindowManager::Xfwm4}),
                         [](const auto& info) { return CaseName(info); });
INSTANTIATE_TEST_SUITE_P(Wm, ShowDesktopE2e,
                         ::testing::Values(WmCase{WindowManager::Openbox}, WmCase{WindowManager::Xfwm4}),
                         [](const auto& info) { return CaseName(info); });

}  // namespace
}  // namespace e2e
