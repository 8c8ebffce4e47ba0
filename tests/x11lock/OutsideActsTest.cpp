// What another client can try against a locked desktop, tried from outside:
// each act is done by an outside client (or the window manager), and the
// lock is judged as another client would see it.
#include <gtest/gtest.h>

#include <cstdlib>

#include <vector>
#include <xcb/randr.h>
#include <xcb/shape.h>

#include "LockFixture.h"
#include "platform/x11/Xcb.h"

namespace x11lock {
namespace {

// The pointer, warped to each far corner by another client, is back inside
// r within a bound each time.
bool PointerKeptInside(OutsideClient& outside, const RECT& r) {
    for (auto [x, y] : {std::pair{0, 0}, std::pair{1279, 1023}, std::pair{0, 1023}, std::pair{1279, 0}}) {
        outside.WarpPointer(x, y);
        const bool back = WaitUntil(
            [&] {
                int px, py;
                outside.PointerPosition(px, py);
                return Inside(r, px, py);
            },
            1000, 1);
        if (!back) return false;
    }
    return true;
}

class OutsideActs : public LockTest {
protected:
    // Locked as the program locks: the flag, then the window's rectangle.
    void Lock() {
        ShowWindow();
        if (GetParam()) {
            ASSERT_TRUE(WaitUntil([&] { return !(FrameRect() == ClientRect()); }));
        }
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
        // A click reaches the window's button: nothing lies over it.
        const QPoint p = ButtonCentre();
        const int before = clicks;
        ASSERT_TRUE(Xdotool("mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1"));
        EXPECT_TRUE(WaitUntil([&] { return clicks == before + 1; })) << "the click did not reach the button";
    }

    // An XTest click on the button lands on it.
    bool ClickLands() {
        const QPoint p = ButtonCentre();
        const int before = clicks;
        if (!Xdotool("mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1")) return false;
        return WaitUntil([&] { return clicks == before + 1; });
    }

    RECT locked{};
};

// Unmapping a window (the lock window, its frame, or any other window on
// the root) and grabbing the keyboard and the pointer in one batch: no
// reaction of ours can come between, so neither grab may depend on a window
// being viewable.
TEST_P(OutsideActs, UnmapAndGrabInOneBatchFindBothHeld) {
    Lock();
    xcb_connection_t* c = outside.connection();
    std::vector<xcb_window_t> targets{Handle()};
    for (xcb_window_t w : outside.ChildrenOf(outside.Root()))
        if (outside.Viewable(w)) targets.push_back(w);
    for (xcb_window_t target : targets) {
        SCOPED_TRACE(target == Handle() ? "the lock window" : "a window on the root");
        xcb_unmap_window(c, target);
        const auto keyboard =
            xcb_grab_keyboard(c, 0, outside.Root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        const auto pointer = xcb_grab_pointer(c, 0, outside.Root(), XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
        auto k = x11::Ask(xcb_grab_keyboard_reply, c, keyboard);
        auto p = x11::Ask(xcb_grab_pointer_reply, c, pointer);
        ASSERT_TRUE(k && p);
        EXPECT_EQ(k->status, XCB_GRAB_STATUS_ALREADY_GRABBED) << "another client took the keyboard";
        EXPECT_EQ(p->status, XCB_GRAB_STATUS_ALREADY_GRABBED) << "another client took the pointer";
        if (k->status == XCB_GRAB_STATUS_SUCCESS) outside.UngrabKeyboard();
        if (p->status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        ExpectHeld("batch");
    }
}

// Iconifying takes a window manager: these run under one only.
class OutsideActsOfTheWindowManager : public OutsideActs {};

TEST_P(OutsideActsOfTheWindowManager, IconifiedByTheWindowManagerComesBackAtOnce) {
    Lock();
    ASSERT_TRUE(Xdotool("windowminimize " + std::to_string(Handle())));
    ExpectHeld("iconic");
}

TEST_P(OutsideActs, DestroyedLockWindowIsMadeAnewAndStillTakesThePassword) {
    Lock();
    const xcb_window_t old = Handle();
    outside.Destroy(old);
    ASSERT_TRUE(WaitUntil([&] { return Handle() != old && outside.Viewable(Handle()); })) << "no new lock window came";
    EXPECT_TRUE(sys->KeyboardHeld());
    ExpectHeld("anew");
}

TEST_P(OutsideActs, ReparentedOutOfSightComesBack) {
    Lock();
    xcb_connection_t* c = outside.connection();
    xcb_window_t trap = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, trap, outside.Root(), 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);  // never mapped
    outside.Reparent(Handle(), trap, 0, 0);
    ExpectHeld("trap");
}

// A failing GrabPointer of another client with no confinement changes
// nothing of ours: the pointer stays inside.
TEST_P(OutsideActs, AFailingPointerGrabOfAnotherClientDoesNotFreeThePointer) {
    Lock();
    outside.FailingGrabPointerWithoutConfinement();
    EXPECT_TRUE(WaitUntil([&] { return PointerKeptInside(outside, locked); })) << "the pointer got out";
    EXPECT_FALSE(outside.GrabPointer());
}

// FocusOut and LeaveNotify of the ungrab mode, sent to the root by another
// client (XSendEvent), in a flood: they tell of no ungrab, and the core asks
// the server for nothing because of them.
TEST_P(OutsideActs, UngrabEventsSentByAnotherClientMakeTheCoreGrabNothing) {
    Lock();
    GrabRequestRecorder recorder;
    ASSERT_TRUE(recorder.ok()) << "the server does not record";
    xcb_connection_t* c = outside.connection();
    xcb_focus_out_event_t focusOut{};
    focusOut.response_type = XCB_FOCUS_OUT;
    focusOut.detail = XCB_NOTIFY_DETAIL_POINTER_ROOT;
    focusOut.event = outside.Root();
    focusOut.mode = XCB_NOTIFY_MODE_UNGRAB;
    xcb_leave_notify_event_t leave{};
    leave.response_type = XCB_LEAVE_NOTIFY;
    leave.detail = XCB_NOTIFY_DETAIL_ANCESTOR;
    leave.root = leave.event = outside.Root();
    leave.mode = XCB_NOTIFY_MODE_UNGRAB;
    const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_LEAVE_WINDOW;
    // In rounds, so that the core reads some while more come.
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 1000; ++i) {
            xcb_send_event(c, 0, outside.Root(), mask, reinterpret_cast<const char*>(&focusOut));
            xcb_send_event(c, 0, outside.Root(), mask, reinterpret_cast<const char*>(&leave));
        }
        x11::Sync(c);
    }
    EXPECT_TRUE(StaysTrueFor([&] { return recorder.Grabs() == 0; }, 500))
        << "the core asked for a grab " << recorder.Grabs() << " times";
    // The recorder does see grab requests: another client's own try.
    EXPECT_FALSE(outside.GrabKeyboard()) << "another client took the keyboard";
    EXPECT_TRUE(WaitUntil([&] { return recorder.Grabs() > 0; }, 2000)) << "the recorder saw no grab at all";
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
    // A window manager may still be placing the window as the lock begins.
    const auto onScreen = [&] {
        const RECT r = LockRect();
        return r.left >= 0 && r.top >= 0 && r.right <= 1280 && r.bottom <= 1024;
    };
    EXPECT_TRUE(WaitUntil(onScreen)) << "partly off the screen: " << Show(LockRect());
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
    EXPECT_TRUE(WaitUntil([&] {
        return PointerKeptInside(outside, LockRect()) && !PointerKeptInside(outside, locked);
    })) << "the confinement did not follow the window to "
        << Show(LockRect());
    ExpectHeld("moved");
}

// States another client asks for (of the window manager, or written into the
// window's property where none runs): below others, rolled up, fullscreen,
// hidden.  Each is undone: the window stays viewable, on top, at its place
// and size, and takes clicks.
TEST_P(OutsideActs, WindowStatesAskedByAnotherClientAreUndone) {
    Lock();
    const RECT client = ClientRect(), frame = FrameRect();
    for (const char* state :
         {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SHADED", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN"}) {
        SCOPED_TRACE(state);
        outside.AddWmState(Handle(), state);
        const auto whole = [&] {
            return !outside.HasWmState(Handle(), state) && outside.Viewable(Handle()) && ClientRect() == client &&
                   FrameRect() == frame;
        };
        EXPECT_TRUE(WaitUntil(whole)) << "in " << Show(ClientRect()) << " framed " << Show(FrameRect())
                                      << (outside.HasWmState(Handle(), state) ? ", state kept" : "");
        EXPECT_TRUE(StaysTrueFor(whole, 300)) << "the state came back";
        // On top still: a window mapped later over it goes below it.
        const xcb_window_t later = outside.CreateWindow(client.left, client.top, 200, 100);
        EXPECT_TRUE(WaitUntil([&] { return outside.Viewable(later) && outside.StackedAbove(Handle(), later); }))
            << "a later window covers the lock";
        outside.Destroy(later);
        EXPECT_TRUE(ClickLands()) << "the click did not reach the button";
    }
    ExpectHeld("states");
}

// An empty shape, of what is drawn or of what takes input, set on the lock
// window by another client is taken off again.
TEST_P(OutsideActs, AShapeSetByAnotherClientIsTakenOff) {
    Lock();
    for (int kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT}) {
        SCOPED_TRACE(kind == XCB_SHAPE_SK_BOUNDING ? "bounding" : "input");
        outside.EmptyShape(Handle(), kind);
        const auto whole = [&] { return outside.WholeShape(Handle(), kind); };
        EXPECT_TRUE(WaitUntil(whole)) << "the shape stays empty";
        EXPECT_TRUE(StaysTrueFor(whole, 200));
        EXPECT_TRUE(ClickLands()) << "the click did not reach the button";
    }
    ExpectHeld("shape");
}

// A blank cursor another client puts on the lock window gives way to the
// one the window showed, while the pointer rests.
TEST_P(OutsideActs, ACursorSetByAnotherClientIsPutBack) {
    Lock();
    const QPoint p = ButtonCentre();
    outside.WarpPointer(p.x(), p.y());
    std::vector<std::uint32_t> before;
    ASSERT_TRUE(WaitUntil([&] {
        before = outside.ShownCursor();
        return before.size() > 2;
    }));
    Pause(100);  // Qt's own cursor for the place has settled
    before = outside.ShownCursor();
    const auto blank = [](const std::vector<std::uint32_t>& shown) {
        for (std::size_t i = 2; i < shown.size(); ++i)
            if (shown[i] >> 24) return false;
        return true;
    };
    ASSERT_FALSE(blank(before));
    outside.SetBlankCursor(Handle());
    EXPECT_TRUE(WaitUntil([&] { return outside.ShownCursor() == before; })) << "the cursor shown is not the lock's";
    EXPECT_TRUE(StaysTrueFor([&] { return outside.ShownCursor() == before; }, 200));
    ExpectHeld("cursor");
}

// Input-only windows, of the window manager's kind or override-redirect,
// mapped over the lock go below it: clicks reach the window.
TEST_P(OutsideActs, InputOnlyWindowsOverTheLockGoBelowIt) {
    Lock();
    const RECT client = ClientRect();
    for (bool overrideRedirect : {true, false}) {
        SCOPED_TRACE(overrideRedirect ? "override-redirect" : "managed");
        const xcb_window_t glass = outside.CreateInputOnly(client.left, client.top, client.right - client.left,
                                                           client.bottom - client.top, overrideRedirect);
        // A window manager may keep a managed input-only window unmapped
        // (openbox maps it): then nothing covers the lock either.
        EXPECT_TRUE(WaitUntil([&] { return !outside.Viewable(glass) || outside.StackedAbove(Handle(), glass); }))
            << "it stays over the lock";
        EXPECT_TRUE(ClickLands()) << "the click did not reach the button";
        outside.Destroy(glass);
    }
    ExpectHeld("glass");
}

INSTANTIATE_TEST_SUITE_P(NoWm, OutsideActs, testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Openbox, OutsideActs, testing::Values(true));
INSTANTIATE_TEST_SUITE_P(Openbox, OutsideActsOfTheWindowManager, testing::Values(true));

}  // namespace
}  // namespace x11lock
