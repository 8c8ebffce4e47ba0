// The real program, locked, against what other clients can do to it: after
// each act the desktop is still held, and the password still opens it.
#include "E2eTest.h"

#include <X11/Xlib-xcb.h>

#include <algorithm>

namespace e2e {
namespace {

const std::string kPassword = "sesame7";

class OutsideActsE2e : public E2eBase, public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { StartServer(GetParam()); }

    // The lock window now (a new one after it was made anew), or 0.
    Window LockWindow() {
        const auto windows = client_->FindWindows("Brask");
        return windows.empty() ? 0 : windows.front();
    }

    void ExpectStillHeld(Window& window) {
        ASSERT_TRUE(WaitUntil([&] { return (window = LockWindow()) != 0; }, kActMs)) << "no lock window on the screen";
        EXPECT_TRUE(client_->KeyboardHeldElsewhere()) << "another client got the keyboard";
        // The window manager may still be framing the window again.
        std::optional<Rect> outer;
        EXPECT_TRUE(WaitUntil(
            [&] {
                outer = client_->OuterRect(window);
                return outer && PointerConfinedTo(*outer, 0);
            },
            kActMs))
            << (outer ? PointerConfinedTo(*outer, 0).message() : "the window has no rectangle");
    }
};

TEST_P(OutsideActsE2e, AfterEachActTheDesktopIsHeldAndThePasswordOpensIt) {
    Brask::Options o;
    o.server = server_.get();
    o.fileBytes = PasswordFileBytes(kPassword, "hint");
    Brask brask(o);
    Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u);
    xcb_connection_t* c = XGetXCBConnection(client_->dpy());

    {
        SCOPED_TRACE("the lock window's top level unmapped and the keyboard grabbed in one batch");
        xcb_unmap_window(c, client_->TopLevel(window));
        auto reply = x11::Ask(
            xcb_grab_keyboard_reply, c,
            xcb_grab_keyboard(c, 0, client_->root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, XCB_GRAB_STATUS_ALREADY_GRABBED);
        ExpectStillHeld(window);
    }
    {
        SCOPED_TRACE("the lock window destroyed");
        const Window old = window;
        xcb_destroy_window(c, old);
        xcb_flush(c);
        ASSERT_TRUE(WaitUntil([&] { return LockWindow() != 0 && LockWindow() != old; }, kActMs))
            << "no new lock window came";
        ExpectStillHeld(window);
        if (GetParam()) {
            // The new window is as fixed as the old one.
            EXPECT_TRUE(WaitUntil(
                [&] {
                    const auto actions = client_->AllowedActions(window);
                    return !actions.empty() &&
                           std::count(actions.begin(), actions.end(), std::string("_NET_WM_ACTION_MOVE")) == 0;
                },
                kActMs))
                << "the window manager lets the new lock window be moved";
        }
    }
    {
        SCOPED_TRACE("a failing pointer grab with no confinement");
        auto reply = x11::Ask(xcb_grab_pointer_reply, c,
                              xcb_grab_pointer(c, 0, client_->root(), 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                               XCB_NONE, XCB_NONE, XCB_CURRENT_TIME));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, XCB_GRAB_STATUS_ALREADY_GRABBED);
        ExpectStillHeld(window);
    }
    if (GetParam()) {
        SCOPED_TRACE("iconified by the window manager");
        ASSERT_TRUE(Xdotool(*server_, {"windowminimize", std::to_string(window)}));
        ExpectStillHeld(window);
    }

    Type(kPassword);
    Key("Return");
    EXPECT_TRUE(KeyboardFree(kActMs)) << "the password did not open the desktop";
    EXPECT_TRUE(PointerFree(kActMs));
    EXPECT_TRUE(brask.Running());
}

INSTANTIATE_TEST_SUITE_P(Desktops, OutsideActsE2e, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Openbox" : "NoWm"); });

}  // namespace
}  // namespace e2e
