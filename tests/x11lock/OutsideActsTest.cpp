// What another client can try against a locked desktop, tried from outside:
// each act is done by an outside client (or the window manager), and the
// lock is judged as another client would see it.
#include <gtest/gtest.h>

#include <cstdlib>

#include <vector>
#include <xcb/randr.h>

#include "LockFixture.h"
#include "platform/x11/Xcb.h"

namespace x11lock {
namespace {

// The pointer, warped to each far corner, ends inside r.
bool PointerKeptInside(OutsideClient& outside, const RECT& r) {
    for (auto [x, y] : {std::pair{0, 0}, std::pair{1279, 1023}, std::pair{0, 1023}, std::pair{1279, 0}}) {
        outside.WarpPointer(x, y);
        int px, py;
        outside.PointerPosition(px, py);
        if (!Inside(r, px, py)) return false;
    }
    return true;
}

class OutsideActs : public LockTest {
protected:
    // Locked as the program locks: the flag, then the window's rectangle.
    void Lock() {
        ShowWindow();
        if (GetParam()) ASSERT_TRUE(WaitUntil([&] { return !(FrameRect() == ClientRect()); }));
        SetFlag(true);
        ASSERT_TRUE(sys->KeyboardHeld());
        locked = LockRect();
        Confine(locked);
    }

    // The lock still holds: no other client gets the keyboard or the
    // pointer out, the window is viewable and on top, and typing reaches
    // the field.
    void ExpectHeld(const char* typed) {
        EXPECT_FALSE(outside.GrabKeyboard()) << "another client took the keyboard";
        EXPECT_TRUE(WaitUntil([&] { return outside.Viewable(Handle()); })) << "the lock window is not viewable";
        EXPECT_TRUE(WaitUntil([&] { return PointerKeptInside(outside, LockRect()); }))
            << "the pointer left the lock window " << Show(LockRect());
        field->clear();
        field->setFocus();
        ASSERT_TRUE(Xdotool(std::string("type --delay 20 ") + typed));
        EXPECT_TRUE(WaitUntil([&] { return field->text() == typed; })) << field->text().toStdString();
    }

    // The input-only window of ours that the pointer is confined to.
    xcb_window_t ConfinementWindow() {
        xcb_connection_t* c = outside.connection();
        xcb_window_t found = 0;
        for (xcb_window_t w : outside.ChildrenOf(outside.Root())) {
            auto a = x11::Ask(xcb_get_window_attributes_reply, c, xcb_get_window_attributes(c, w));
            auto g = x11::Ask(xcb_get_geometry_reply, c, xcb_get_geometry(c, w));
            if (a && g && a->_class == XCB_WINDOW_CLASS_INPUT_ONLY && a->override_redirect &&
                a->map_state == XCB_MAP_STATE_VIEWABLE && g->x == locked.left && g->y == locked.top &&
                g->width == locked.right - locked.left)
                found = w;
        }
        return found;
    }

    RECT locked{};
};

// Unmapping the lock window (or its frame) and grabbing the keyboard in one
// batch: no reaction of ours can come between, so the grab must not depend
// on the window being viewable.
TEST_P(OutsideActs, UnmapAndGrabInOneBatchFindTheKeyboardHeld) {
    Lock();
    xcb_connection_t* c = outside.connection();
    std::vector<xcb_window_t> targets{Handle()};
    if (GetParam()) targets.push_back(outside.TopLevel(Handle()));
    for (xcb_window_t target : targets) {
        SCOPED_TRACE(target == Handle() ? "the lock window" : "the window manager's frame");
        xcb_unmap_window(c, target);
        auto reply = x11::Ask(
            xcb_grab_keyboard_reply, c,
            xcb_grab_keyboard(c, 0, outside.Root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, XCB_GRAB_STATUS_ALREADY_GRABBED);
        if (reply->status == XCB_GRAB_STATUS_SUCCESS) outside.UngrabKeyboard();
        ExpectHeld("batch");
    }
}

TEST_P(OutsideActs, IconifiedByTheWindowManagerComesBackAtOnce) {
    if (!GetParam()) GTEST_SKIP() << "iconifying takes a window manager";
    Lock();
    ASSERT_TRUE(Xdotool("windowminimize " + std::to_string(Handle())));
    ExpectHeld("iconic");
}

TEST_P(OutsideActs, DestroyedLockWindowIsMadeAnewAndStillTakesThePassword) {
    Lock();
    const xcb_window_t old = Handle();
    outside.Destroy(old);
    ASSERT_TRUE(WaitUntil([&] { return Handle() != old && outside.Viewable(Handle()); }))
        << "no new lock window came";
    EXPECT_TRUE(sys->KeyboardHeld());
    ExpectHeld("anew");
}

TEST_P(OutsideActs, ReparentedOutOfSightComesBack) {
    Lock();
    xcb_connection_t* c = outside.connection();
    xcb_window_t trap = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, trap, outside.Root(), 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);   // never mapped
    outside.Reparent(Handle(), trap, 0, 0);
    ExpectHeld("trap");
}

// Unmapped, moved, raised or destroyed, the confinement window is put back
// and the pointer confined again, with no key pressed and no motion of ours.
TEST_P(OutsideActs, TheConfinementWindowTakenAwayIsPutBack) {
    Lock();
    enum Act { Unmap, Move, Raise, Destroy };
    for (Act act : {Unmap, Move, Raise, Destroy}) {
        SCOPED_TRACE(act);
        const xcb_window_t w = ConfinementWindow();
        ASSERT_NE(w, 0u) << "no confinement window found";
        switch (act) {
        case Unmap: outside.Unmap(w); break;
        case Move: outside.MoveResize(w, 0, 0, 1280, 1024); break;
        case Raise: outside.Raise(w); break;
        case Destroy: outside.Destroy(w); break;
        }
        EXPECT_TRUE(WaitUntil([&] { return PointerKeptInside(outside, locked); })) << "the pointer got out";
        EXPECT_FALSE(outside.GrabPointer()) << "another client took the pointer";
        EXPECT_TRUE(WaitUntil([&] { return !outside.StackedAbove(ConfinementWindow(), Handle()); }))
            << "the confinement window lies over the lock window";
        // Clicks still reach the window, so nothing input-only lies over it.
        const QPoint p = ButtonCentre();
        const int before = clicks;
        ASSERT_TRUE(Xdotool("mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1"));
        EXPECT_TRUE(WaitUntil([&] { return clicks == before + 1; })) << "the click did not reach the button";
    }
}

// A failing GrabPointer with no confinement resets ours before the server
// refuses it; the pointer is confined again as soon as it moves out.
TEST_P(OutsideActs, AFailingPointerGrabOfAnotherClientDoesNotFreeThePointer) {
    Lock();
    outside.FailingGrabPointerWithoutConfinement();
    EXPECT_TRUE(WaitUntil([&] { return PointerKeptInside(outside, locked); })) << "the pointer got out";
    EXPECT_FALSE(outside.GrabPointer());
}

TEST_P(OutsideActs, WindowsCoveringTheLockAreStackedBelowIt) {
    Lock();
    const xcb_window_t plain = outside.CreateWindow(locked.left, locked.top, 400, 300);
    const xcb_window_t overrideRedirect = outside.CreateOverrideRedirect(locked.left, locked.top, 400, 300);
    for (xcb_window_t other : {plain, overrideRedirect}) {
        ASSERT_TRUE(WaitUntil([&] { return outside.Viewable(other); }));
        outside.Raise(other);
        EXPECT_TRUE(WaitUntil([&] { return outside.StackedAbove(Handle(), other); })) << "covered for good";
    }
    if (GetParam()) {
        const xcb_window_t fullscreen = outside.CreateFullscreenAbove();
        ASSERT_TRUE(WaitUntil([&] { return outside.Viewable(fullscreen); }));
        EXPECT_TRUE(WaitUntil([&] { return outside.StackedAbove(Handle(), fullscreen); }))
            << "a fullscreen window above covered the lock";
    }
    ExpectHeld("over");
}

TEST_P(OutsideActs, MovedOrResizedByAnotherClientIsPutBack) {
    Lock();
    const RECT client = ClientRect();
    outside.MoveResize(Handle(), 10, 10, 600, 500);
    EXPECT_TRUE(WaitUntil([&] { return ClientRect() == client; }))
        << "left at " << Show(ClientRect()) << ", locked at " << Show(client);
    if (GetParam()) {
        ASSERT_TRUE(Xdotool("windowmove " + std::to_string(Handle()) + " 5 600"));
        EXPECT_TRUE(WaitUntil([&] { return ClientRect() == client; })) << "left at " << Show(ClientRect());
    }
    // The rectangle is the one the program last heard of from the server.
    EXPECT_TRUE(WaitUntil([&] { return LockRect() == locked; })) << Show(LockRect()) << " " << Show(locked);
    ExpectHeld("back");
}

// A window placed partly off the screen is brought onto it when it locks,
// and the confinement is its new rectangle.
TEST_P(OutsideActs, ALockWindowPartlyOffTheScreenIsCentredWhenItLocks) {
    window->move(1100, 950);
    Lock();
    const RECT r = LockRect();
    EXPECT_GE(r.left, 0);
    EXPECT_GE(r.top, 0);
    EXPECT_LE(r.right, 1280);
    EXPECT_LE(r.bottom, 1024);
    EXPECT_TRUE(WaitUntil([&] { return PointerKeptInside(outside, LockRect()); }));
    ExpectHeld("seen");
}

// A screen change (here as the server's RandR notice, which Xvfb cannot
// give for real) centres the window again on what can be seen, and the
// confinement follows it.
TEST_P(OutsideActs, AScreenChangeCentresTheWindowAndTheConfinementFollows) {
    Lock();
    xcb_connection_t* c = outside.connection();
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    ASSERT_TRUE(randr && randr->present);
    xcb_randr_screen_change_notify_event_t notice{};
    notice.response_type = randr->first_event + XCB_RANDR_SCREEN_CHANGE_NOTIFY;
    notice.root = outside.Root();
    notice.width = 1280;
    notice.height = 1024;
    xcb_send_event(c, 0, Handle(), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notice));
    xcb_flush(c);
    auto centred = [&] {
        const RECT r = GetParam() ? FrameRect() : ClientRect();
        return std::abs((r.left + r.right) / 2 - 640) <= 1 && std::abs((r.top + r.bottom) / 2 - 512) <= 1;
    };
    EXPECT_TRUE(WaitUntil(centred)) << "not centred: " << Show(GetParam() ? FrameRect() : ClientRect());
    EXPECT_TRUE(WaitUntil([&] { return LockRect() == (GetParam() ? FrameRect() : ClientRect()); }));
    EXPECT_TRUE(WaitUntil([&] { return PointerKeptInside(outside, LockRect()) && !PointerKeptInside(outside, locked); }))
        << "the confinement did not follow the window to " << Show(LockRect());
    ExpectHeld("moved");
}

INSTANTIATE_TEST_SUITE_P(NoWm, OutsideActs, testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Openbox, OutsideActs, testing::Values(true));

}  // namespace
}  // namespace x11lock
