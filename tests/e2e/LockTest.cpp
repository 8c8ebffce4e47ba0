// The lock as another X client sees it: the keyboard held, the pointer kept
// inside the window, shortcuts and drags going nowhere, the password opening
// it, a competing grab only delaying it.
#include "E2eTest.h"

#include <X11/Xlib-xcb.h>
#include <X11/keysym.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <ostream>
#include <sys/wait.h>

namespace e2e {
namespace {

const std::string kPassword = "sesame7";
const std::string kHint = "open it";

// Types lower-case letters, digits and Return through XTest from this very
// process, with no program to start first: the keys are on their way within a
// millisecond.
void TypeAtOnce(Display* dpy, const std::string& text) {
    xcb_connection_t* c = XGetXCBConnection(dpy);
    auto press = [&](KeySym sym) {
        const KeyCode code = XKeysymToKeycode(dpy, sym);
        xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    };
    for (char ch : text) press(XStringToKeysym(std::string(1, ch).c_str()));
    press(XK_Return);
    xcb_flush(c);
    XSync(dpy, False);
}

class LockE2e : public E2eBase, public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { StartServer(GetParam()); }

    Brask::Options WithPassword() {
        Brask::Options o;
        o.server = server_.get();
        o.fileBytes = PasswordFileBytes(kPassword, kHint);
        return o;
    }
};

TEST_P(LockE2e, NormalStartHoldsKeyboardPointerAndPlace) {
    // Our probe window sees keys while nobody holds the keyboard, and under
    // openbox its title bar can be dragged: the checks below can fail.
    client_->CreateProbe(400, 400, 300, 200);  // overlaps the lock window
    client_->FocusProbe();
    client_->Drain(100);
    Key("a");
    ASSERT_TRUE(WaitUntil(
        [&] {
            client_->Drain();
            return client_->probeKeys > 0;
        },
        kActMs))
        << "the probe window never received a key";
    if (wm_) {
        int x, y;
        ASSERT_TRUE(FramedTitleBarPoint(client_->probe(), x, y)) << "openbox did not frame the probe";
        const auto before = client_->OuterRect(client_->probe());
        client_->WarpPointer(x, y);
        Drag();
        ASSERT_TRUE(WaitUntil([&] { return client_->OuterRect(client_->probe()) != before; }, kActMs))
            << "dragging the probe's title bar did not move it";
    }

    Brask brask(WithPassword());
    const Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u);
    // The keyboard is held before the window is on the screen: its size
    // settles a little later.  It draws its own frame: the window manager's
    // adds nothing.
    std::optional<Rect> clientRect, outer;
    EXPECT_TRUE(WaitUntil(
        [&] {
            clientRect = client_->ClientRect(window);
            outer = client_->OuterRect(window);
            return clientRect && outer && clientRect->w == kOuterWidthPx && clientRect->h == OuterPx(1800) &&
                   *outer == *clientRect;
        },
        kActMs))
        << "window " << (clientRect ? ToString(*clientRect) : "none") << ", outer "
        << (outer ? ToString(*outer) : "none");
    ASSERT_TRUE(clientRect && outer);

    EXPECT_TRUE(PointerConfinedTo(*outer, kActMs));
    int px, py;
    WarpAndRead(5, 5, px, py);
    std::printf("[  FIGURE  ] warp to (5,5) ended at (%d,%d), outer rectangle %s\n", px, py, ToString(*outer).c_str());

    // The lock window has the focus and stays above a window raised over it.
    EXPECT_TRUE(WaitUntil([&] { return client_->Focus() == window; }, kActMs))
        << "the focus is on 0x" << std::hex << client_->Focus() << ", not on the lock window 0x" << window;
    client_->Raise(client_->probe());
    EXPECT_TRUE(WaitUntil([&] { return client_->StackedAbove(window, client_->probe()); }, 1000))
        << "a window raised from outside stays above the lock window (lock window " << ToString(*outer) << ", probe "
        << ToString(*client_->OuterRect(client_->probe())) << ")";

    // The window manager's shortcuts and the desktop's Ctrl+Alt+Del reach
    // neither the window manager nor our probe.
    client_->Drain(200);
    client_->ResetProbeCounts();
    for (const char* keys : {"alt+Tab", "alt+F4", "Super_L", "ctrl+alt+Delete", "alt+Tab"}) Key(keys);
    client_->Drain(400);
    EXPECT_EQ(client_->probeKeys, 0);
    if (wm_) {
        EXPECT_EQ(client_->probeFocusIns, 0) << "Alt+Tab gave the probe the focus";
        EXPECT_NE(client_->Focus(), client_->probe());
    }
    EXPECT_TRUE(client_->Viewable(window)) << "the lock window was closed or unmapped";
    EXPECT_TRUE(brask.Running());
    EXPECT_TRUE(client_->KeyboardHeldElsewhere());

    // Even with the focus put on the probe from outside, keys go to Brask.
    client_->FocusProbe();
    client_->Drain(100);
    client_->ResetProbeCounts();
    Key("b");
    Key("alt+Tab");
    client_->Drain(400);
    EXPECT_EQ(client_->probeKeys, 0) << "keys reached another window while locked";
    EXPECT_TRUE(client_->KeyboardHeldElsewhere());

    if (wm_) {
        int x, y;
        ASSERT_TRUE(TitleBarPoint(window, x, y));
        const auto before = client_->OuterRect(window);
        client_->WarpPointer(x, y);
        int qx, qy;
        client_->PointerPosition(qx, qy);
        EXPECT_EQ(qx, x);
        EXPECT_EQ(qy, y) << "the title bar lies outside the pointer's confinement";
        Drag();
        EXPECT_TRUE(StaysTrueFor([&] { return client_->OuterRect(window) == before; }, 700))
            << "the title bar drag moved the window from " << ToString(*before) << " to "
            << ToString(*client_->OuterRect(window));
        EXPECT_TRUE(client_->KeyboardHeldElsewhere());
    }
    EXPECT_TRUE(brask.Running());
}

TEST_P(LockE2e, WrongPasswordKeepsLockedAndTheRightOneStillOpens) {
    Brask brask(WithPassword());
    const Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u);
    const auto outer = client_->OuterRect(window);
    ASSERT_TRUE(outer);

    Type("wrong1");
    Key("Return");
    const auto entered = std::chrono::steady_clock::now();
    EXPECT_TRUE(StaysTrueFor([&] { return client_->KeyboardHeldElsewhere(); }, 2000, 20))
        << "free " << MillisSince(entered) << " ms after a wrong password";
    EXPECT_TRUE(PointerConfinedTo(*outer, 500));
    EXPECT_TRUE(brask.Running());

    // The field keeps the wrong text: select it all and type over it.
    Key("ctrl+a");
    Type(kPassword);
    Key("Return");
    EXPECT_TRUE(KeyboardFree(kActMs)) << "the right password after a wrong one did not free the keyboard";
    EXPECT_TRUE(PointerFree(kActMs));
}

TEST_P(LockE2e, KeysTypedDuringThePauseAreHandledAfterItInOrder) {
    Brask brask(WithPassword());
    const Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u);

    // The right password is typed while the wrong one's pause still blocks
    // the program: the keys wait in the queue and take effect after it, in
    // their order (Ctrl+A first, or the password lands after the wrong one).
    Type("wrong1");
    const auto entered = std::chrono::steady_clock::now();  // the pause cannot start before this
    Key("Return");
    Display* dpy = client_->dpy();
    xcb_connection_t* c = XGetXCBConnection(dpy);
    const KeyCode ctrl = XKeysymToKeycode(dpy, XK_Control_L), a = XKeysymToKeycode(dpy, XK_a);
    xcb_test_fake_input(c, XCB_KEY_PRESS, ctrl, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_PRESS, a, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, a, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, ctrl, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    TypeAtOnce(dpy, kPassword);
    const long typedBy = MillisSince(entered);
    // Typed during the pause, and the pause still holds the desktop.
    ASSERT_LT(typedBy, 1500) << "the keys were not all typed before the pause ended";
    EXPECT_TRUE(client_->KeyboardHeldElsewhere()) << "free while the pause lasts";
    ASSERT_TRUE(WaitUntil([&] { return client_->TryGrabKeyboard() == GrabSuccess; }, kActMs + 2000, 5))
        << "the password typed during the pause did not open the desktop";
    const long freeAfter = MillisSince(entered);
    EXPECT_GE(freeAfter, 1500) << "opened before the pause ended";
    Figure("password typed during the pause, done typing after", typedBy);
    Figure("Return of the wrong password to the desktop free", freeAfter);
    EXPECT_TRUE(brask.Running());
}

// Wrong passwords typed at once, one pause after another for longer than
// the core waits for the window's answer: a pause is not a hang, so the same
// window holds on throughout, and the password opens the desktop.
TEST_P(LockE2e, PausesOneAfterAnotherAreNotTakenForAHang) {
    constexpr int kWrong = 8;  // 8 pauses of 1.5 s: longer than the 10 s the core waits
    Brask brask(WithPassword());
    ASSERT_NE(WaitLocked(brask), 0u);
    for (int i = 0; i < kWrong; ++i) {
        TypeAtOnce(client_->dpy(), "wrong");
        Key("Return");
    }
    EXPECT_TRUE(
        StaysTrueFor([&] { return brask.Stderr().find("has not answered") == std::string::npos; }, kWrong * 1500 + 500))
        << brask.Stderr();
    Key("ctrl+a");
    Type(kPassword);
    Key("Return");
    EXPECT_TRUE(KeyboardFree(kActMs + 20000)) << brask.Stderr();
}

TEST_P(LockE2e, KeysTypedAsSoonAsTheKeyboardIsHeldAreNotLost) {
    // From the moment another client sees the keyboard held, every key
    // belongs to Brask, even before its window is on the screen: the
    // password typed at once, followed by Return, opens the desktop.
    Brask brask(WithPassword());
    ASSERT_TRUE(WaitUntil([&] { return client_->KeyboardHeldElsewhere(); }, kStartMs, 1))
        << "never held; stderr: " << brask.Stderr();
    const long heldAt = MillisSince(brask.started());
    TypeAtOnce(client_->dpy(), kPassword);
    Figure("launch to keyboard held", heldAt);
    Figure("launch to the password and Return typed", MillisSince(brask.started()));
    EXPECT_TRUE(KeyboardFree(kActMs + 2000)) << "a key typed right after the keyboard was held was lost";
    EXPECT_TRUE(brask.Running());
}

TEST_P(LockE2e, CompetingGrabDelaysTheLockUntilReleased) {
    ASSERT_TRUE(client_->HoldKeyboard());
    Brask brask(WithPassword());
    const auto window = WaitForMainWindow(*client_, kStartMs);
    ASSERT_TRUE(window) << brask.Stderr();
    const auto mapped = std::chrono::steady_clock::now();
    // Brask says once that it cannot hold the keyboard yet.
    EXPECT_TRUE(WaitUntil([&] { return !brask.StderrLines().empty(); }, 4000))
        << "no word on stderr " << MillisSince(mapped) << " ms after the window showed without the keyboard";
    Figure("window mapped to the line on stderr", MillisSince(mapped));
    // Hold the keyboard for at least 1.5 s after the window showed.
    Pause(std::max(0L, 1500 - MillisSince(mapped)));
    const auto saidWhileWaiting = brask.StderrLines();
    EXPECT_EQ(saidWhileWaiting.size(), 1u) << "stderr while waiting:\n" << brask.Stderr();
    EXPECT_TRUE(brask.Running());

    client_->ReleaseKeyboard();
    const auto released = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitUntil([&] { return client_->KeyboardHeldElsewhere(); }, kActMs, 5))
        << "Brask did not take the keyboard after it was released";
    Figure("release of the competing grab to keyboard held", MillisSince(released));
    const auto outer = client_->OuterRect(*window);
    ASSERT_TRUE(outer);
    EXPECT_TRUE(PointerConfinedTo(*outer, kActMs));
    // Nothing more while waiting; at most a word that the keyboard is held now.
    Pause(300);
    const auto lines = brask.StderrLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], saidWhileWaiting.empty() ? "" : saidWhileWaiting[0]);
    EXPECT_LE(lines.size(), 2u) << "stderr:\n" << brask.Stderr();
    for (auto& l : lines) std::printf("[  STDERR  ] %s\n", l.c_str());
}

INSTANTIATE_TEST_SUITE_P(Wm, LockE2e, ::testing::Values(false, true),
                         [](const auto& info) { return WmName(info.param); });

// Unlock with the right password, then Exit.
struct UnlockExitCase {
    bool wm;
    const char* unlockKey;  // after the typed password
    const char* exitKey;
};
void PrintTo(const UnlockExitCase& c, std::ostream* os) {
    *os << (c.wm ? "openbox, " : "no window manager, ") << c.unlockKey << ", " << c.exitKey;
}

class UnlockExitE2e : public E2eBase, public ::testing::TestWithParam<UnlockExitCase> {
protected:
    void SetUp() override { StartServer(GetParam().wm); }
};

TEST_P(UnlockExitE2e, RightPasswordFreesTheDesktopAndExitEndsWithStatusZero) {
    const auto& c = GetParam();
    Brask::Options o;
    o.server = server_.get();
    o.fileBytes = PasswordFileBytes(kPassword, kHint);
    Brask brask(o);
    const Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u);

    Type(kPassword);
    Key(c.unlockKey);
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(KeyboardFree(kActMs)) << "the right password did not free the keyboard";
    Figure(std::string("end of xdotool key ") + c.unlockKey + " to keyboard free", MillisSince(pressed));
    EXPECT_TRUE(PointerFree(kActMs)) << "the pointer is still confined after the right password";
    // The release of the key and a moment after: still free, still running.
    EXPECT_TRUE(StaysTrueFor(
        [&] { return client_->TryGrabKeyboard() == GrabSuccess && brask.Running() && client_->Viewable(window); }, 300,
        20))
        << "locked again, ended or hidden after the right password";

    // Unlocked, the window still cannot be closed but by Exit, nor moved.
    client_->SendCloseRequest(window);
    if (wm_) Key("alt+F4");
    EXPECT_TRUE(StaysTrueFor([&] { return client_->Viewable(window) && brask.Running(); }, 300))
        << "a close request closed the window";
    if (wm_) {
        const auto actions = client_->AllowedActions(window);
        for (const char* forbidden : {"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_RESIZE"})
            EXPECT_EQ(std::count(actions.begin(), actions.end(), forbidden), 0) << "openbox allows " << forbidden;
        int x, y;
        ASSERT_TRUE(TitleBarPoint(window, x, y));
        const auto before = client_->OuterRect(window);
        client_->WarpPointer(x, y);
        Drag();
        EXPECT_TRUE(StaysTrueFor([&] { return client_->OuterRect(window) == before; }, 700))
            << "the title bar drag moved the unlocked window from " << ToString(*before) << " to "
            << ToString(*client_->OuterRect(window));
    }

    Key(c.exitKey);
    const int status = brask.Wait(kActMs);
    ASSERT_NE(status, -1) << c.exitKey << " after the right password did not end the program";
    EXPECT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(client_->TryGrabKeyboard(), GrabSuccess);
    EXPECT_TRUE(PointerFree(1000));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnlockExitE2e,
    ::testing::Values(UnlockExitCase{false, "Return", "alt+x"}, UnlockExitCase{false, "alt+u", "Escape"},
                      UnlockExitCase{true, "alt+u", "alt+x"}, UnlockExitCase{true, "Return", "Escape"}),
    [](const auto& info) {
        std::string name = WmName(info.param.wm) + "_" + info.param.unlockKey + "_" + info.param.exitKey;
        for (auto& ch : name)
            if (ch == '+') ch = '_';
        return name;
    });

}  // namespace
}  // namespace e2e
