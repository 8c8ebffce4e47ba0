// The real program, locked, against what other clients can do to it: after
// each act the desktop is still held, and the password still opens it.
#include "E2eTest.h"
#include <xcb/xfixes.h>
#include <xcb/shape.h>

#include <X11/Xlib-xcb.h>

#include <algorithm>
#include <X11/keysym.h>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xinput.h>

#include <cstdlib>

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
        EXPECT_TRUE(PointerConfinedToWindow(window, kActMs));
    }

    // No other client can grab any of the devices, by XInput 2 or the older
    // XInput: at once, or within withinMs for devices that just came.
    void ExpectNoDeviceCanBeGrabbed(const std::vector<Client::InputDevice>& devices, int withinMs = 0) {
        for (const auto& d : devices) {
            SCOPED_TRACE(d.name);
            EXPECT_TRUE(WaitUntil(
                [&] {
                    return client_->TryGrabDevice(d.id, Client::DeviceGrab::XInput2) ==
                               XCB_GRAB_STATUS_ALREADY_GRABBED &&
                           client_->TryGrabDevice(d.id, Client::DeviceGrab::XInput1) == XCB_GRAB_STATUS_ALREADY_GRABBED;
                },
                withinMs))
                << "another client could grab it";
        }
    }
    // The password opens the desktop, which lets every device go.
    void ExpectThePasswordFreesEveryDevice(Brask& brask, const std::vector<Client::InputDevice>& devices) {
        Type(kPassword);
        Key("Return");
        EXPECT_TRUE(KeyboardFree(kActMs)) << brask.Stderr();
        for (const auto& d : devices) {
            SCOPED_TRACE(d.name);
            EXPECT_EQ(client_->TryGrabDevice(d.id, Client::DeviceGrab::XInput2), XCB_GRAB_STATUS_SUCCESS)
                << "a device stayed grabbed after the unlock";
        }
    }
};

TEST_P(OutsideActsE2e, AfterEachActTheDesktopIsHeldAndThePasswordOpensIt) {
    Brask::Options o = PasswordStart(kPassword);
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
        // The program's top-level windows destroyed from now on, as the
        // root tells them (the window manager's are its own affair).
        const auto ofTheProgram = [&, mask = xcb_get_setup(c)->resource_id_mask](Window w) {
            return (w & ~mask) == (old & ~mask);
        };
        XSelectInput(client_->dpy(), client_->root(), SubstructureNotifyMask);
        xcb_destroy_window(c, old);
        xcb_flush(c);
        ASSERT_TRUE(WaitUntil([&] { return LockWindow() != 0 && LockWindow() != old; }, kActMs))
            << "no new lock window came";
        ExpectStillHeld(window);
        // One window takes the old one's place: none made since is thrown away.
        XSync(client_->dpy(), False);
        std::vector<Window> destroyed;
        for (XEvent e; XCheckTypedWindowEvent(client_->dpy(), client_->root(), DestroyNotify, &e);)
            if (e.xdestroywindow.window != old && ofTheProgram(e.xdestroywindow.window))
                destroyed.push_back(e.xdestroywindow.window);
        XSelectInput(client_->dpy(), client_->root(), NoEventMask);
        EXPECT_EQ(destroyed, std::vector<Window>{}) << "windows made after the lock window was destroyed went again";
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

// Keys another client sends to the lock window (XSendEvent) are nobody's
// typing: the right password sent that way does not unlock, nor do sent
// wrong ones cost the owner a pause; typed for real, the password opens it.
TEST_P(OutsideActsE2e, KeysThatAnotherClientSendsAreNotTyping) {
    Brask::Options o = PasswordStart(kPassword);
    Brask brask(o);
    const Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u);
    Display* dpy = client_->dpy();
    auto send = [&](const std::string& keys) {
        for (char ch : keys) {
            const KeySym sym = ch == '\n' ? XK_Return : XStringToKeysym(std::string(1, ch).c_str());
            for (int type : {KeyPress, KeyRelease}) {
                XEvent e{};
                e.xkey.type = type;
                e.xkey.display = dpy;
                e.xkey.window = window;
                e.xkey.root = client_->root();
                e.xkey.keycode = XKeysymToKeycode(dpy, sym);
                e.xkey.same_screen = True;
                for (Window to : {window, static_cast<Window>(PointerWindow), static_cast<Window>(InputFocus)})
                    XSendEvent(dpy, to, True, KeyPressMask | KeyReleaseMask, &e);
            }
        }
        XSync(dpy, False);
    };
    send(kPassword + "\n");
    EXPECT_TRUE(StaysTrueFor([&] { return client_->KeyboardHeldElsewhere(); }, 1000))
        << "a password sent by another client unlocked the desktop";
    send("wrong\nwrong\nwrong\n");
    Pause(100);
    const auto typed = std::chrono::steady_clock::now();
    Type(kPassword);
    Key("Return");
    EXPECT_TRUE(KeyboardFree(kActMs)) << "the typed password did not open the desktop";
    Figure("typing the password after sent wrong ones to the desktop free", MillisSince(typed));
}

// A new XInput2 master with the real keyboard and mouse moved to it, or the
// keyboard floated: the core attaches them back to the pair it holds, so
// their keys and clicks reach no other window, and says so.
TEST_P(OutsideActsE2e, DevicesMovedToANewMasterAreAttachedBack) {
    Brask::Options o = PasswordStart(kPassword);
    Brask brask(o);
    ASSERT_NE(WaitLocked(brask), 0u);
    const std::string xinput = "env DISPLAY=" + server_->display() + " xinput ";
    auto run = [&](const std::string& args) {
        std::string out;
        if (FILE* p = ::popen((xinput + args + " 2>&1").c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
            ::pclose(p);
        }
        return out;
    };
    auto underCore = [&](const char* device, const char* master) {
        return run(std::string("list '") + device + "'").find(master) != std::string::npos;
    };
    ASSERT_TRUE(underCore("Xvfb keyboard", "slave  keyboard (3)")) << run("list");
    run("create-master evil");
    run("reattach 'Xvfb keyboard' 'evil keyboard'");
    run("reattach 'Xvfb mouse' 'evil pointer'");
    EXPECT_TRUE(WaitUntil(
        [&] {
            return underCore("Xvfb keyboard", "slave  keyboard (3)") && underCore("Xvfb mouse", "slave  pointer  (2)");
        },
        kActMs))
        << run("list");
    run("float 'Xvfb keyboard'");
    EXPECT_TRUE(WaitUntil([&] { return underCore("Xvfb keyboard", "slave  keyboard (3)"); }, kActMs)) << run("list");
    EXPECT_TRUE(WaitUntil([&] { return brask.Stderr().find("attached back") != std::string::npos; }, kActMs))
        << brask.Stderr();
    EXPECT_TRUE(client_->KeyboardHeldElsewhere());
    Type(kPassword);
    Key("Return");
    EXPECT_TRUE(KeyboardFree(kActMs));
}

// Devices that come while the desktop is held (a new master pair, with its
// own XTest keyboard and pointer, as a plugged-in device brings new slaves)
// are held at once: no other client can grab any of them, by XInput 2 or the
// older XInput, and the password still opens the desktop, which lets them go.
TEST_P(OutsideActsE2e, DevicesThatComeWhileLockedAreHeldToo) {
    Brask brask(PasswordStart(kPassword));
    ASSERT_NE(WaitLocked(brask), 0u);
    const size_t before = client_->SlaveDevices().size();
    const std::string command = "env DISPLAY=" + server_->display() + " xinput create-master plugged";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(WaitUntil([&] { return client_->SlaveDevices().size() > before; }, kActMs)) << "no device came";
    const auto devices = client_->SlaveDevices();
    ExpectNoDeviceCanBeGrabbed(devices, kActMs);
    ExpectThePasswordFreesEveryDevice(brask, devices);
}

// The grab-breaking keys of a keymap that has them (XF86Ungrab) end the
// core's grabs without asking it; the server tells, and the core takes both
// again at once: the keyboard and the pointer are held again, the window
// still locked, and the password opens it.
TEST_P(OutsideActsE2e, GrabsBrokenByTheKeymapAreTakenAgain) {
    Brask brask(PasswordStart(kPassword));
    ASSERT_NE(WaitLocked(brask), 0u);
    const std::string command = "env DISPLAY=" + server_->display() + " setxkbmap -option grab:break_actions";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("break " + std::to_string(i));
        Key("ctrl+alt+KP_Divide");  // XF86Ungrab
        EXPECT_TRUE(StaysTrueFor([&] { return client_->KeyboardHeldElsewhere(); }, 500))
            << "the keyboard was not taken again";
        EXPECT_EQ(client_->TryGrabPointer(), AlreadyGrabbed) << "the pointer was not taken again";
    }
    Type(kPassword);
    Key("Return");
    EXPECT_TRUE(KeyboardFree(kActMs)) << brask.Stderr();
}

// Another client may grab any one input device for itself (the server
// then floats it, and its keys go to that client alone, around the grabs of
// the core pair): while locked, no slave can be grabbed, by XInput 2 or the
// older XInput, and the password still opens the desktop.
TEST_P(OutsideActsE2e, NoInputDeviceCanBeGrabbedByAnotherClient) {
    Brask::Options o = PasswordStart(kPassword);
    Brask brask(o);
    ASSERT_NE(WaitLocked(brask), 0u);
    const auto devices = client_->SlaveDevices();
    ASSERT_GE(devices.size(), 4u) << "the server's keyboards and pointers, its XTest pair included";
    ExpectNoDeviceCanBeGrabbed(devices);
    ExpectThePasswordFreesEveryDevice(brask, devices);
}

// A device another client holds when the lock is asked for keeps the lock
// unsaid: xss-lock's sleep delay is kept, and stderr names the device, until
// that client lets go; then Brask holds that device too.
TEST_P(OutsideActsE2e, ADeviceAnotherClientHoldsKeepsTheLockUnsaidUntilItLetsGo) {
    Brask::Options o = PasswordStart(kPassword);
    Brask brask(o);
    ASSERT_NE(WaitLocked(brask), 0u);
    Type(kPassword);
    Key("Return");
    ASSERT_TRUE(KeyboardFree(kActMs)) << brask.Stderr();
    const auto devices = client_->SlaveDevices();
    const auto keyboard =
        std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.name == "Xvfb keyboard"; });
    ASSERT_NE(keyboard, devices.end());
    ASSERT_EQ(client_->HoldDevice(keyboard->id), XCB_GRAB_STATUS_SUCCESS);

    SleepDelay sleepDelay;
    ASSERT_TRUE(sleepDelay.ok());
    Brask::Options asked = LockCommand(brask);
    sleepDelay.HandTo(asked);
    Brask lock(asked);
    sleepDelay.Handed();
    auto handedBack = [&] { return sleepDelay.HandedBack(); };
    EXPECT_TRUE(WaitUntil([&] { return brask.Stderr().find("Xvfb keyboard") != std::string::npos; }, kActMs))
        << brask.Stderr();
    EXPECT_TRUE(StaysTrueFor([&] { return !handedBack() && lock.Running(); }, 1000))
        << "said locked while another client held the keyboard device";

    client_->ReleaseDevice(keyboard->id);
    EXPECT_TRUE(WaitUntil(handedBack, kActMs)) << "not said locked once the device was free";
    EXPECT_EQ(client_->TryGrabDevice(keyboard->id, Client::DeviceGrab::XInput2), XCB_GRAB_STATUS_ALREADY_GRABBED);
    Type(kPassword);
    Key("Return");
    EXPECT_TRUE(KeyboardFree(kActMs)) << brask.Stderr();
    EXPECT_TRUE(EndsWithZero(lock));
}

// During the pause after a wrong password no input is handled, but what
// another client does to the window is undone all the same: a window mapped
// over the lock goes below it and an unmapped lock window comes back, well
// before the pause ends.
TEST_P(OutsideActsE2e, ThePauseAfterAWrongPasswordKeepsTheGuard) {
    Brask::Options o = PasswordStart(kPassword);
    Brask brask(o);
    Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u);
    const auto outer = client_->OuterRect(window);
    ASSERT_TRUE(outer);
    xcb_connection_t* c = XGetXCBConnection(client_->dpy());
    Pause(300);
    Type("wrong");
    Key("Return");
    const auto paused = std::chrono::steady_clock::now();
    Pause(200);  // well inside the pause
    const xcb_window_t cover = xcb_generate_id(c);
    const uint32_t values[] = {1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, client_->root(), outer->x, outer->y, outer->w, outer->h, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, cover);
    xcb_flush(c);
    EXPECT_TRUE(WaitUntil([&] { return client_->StackedAbove(client_->TopLevel(window), cover); }, 1000, 5))
        << "a window mapped over the lock stayed over it during the pause";
    Figure("mapped over the lock to below it, in the pause", MillisSince(paused));
    xcb_unmap_window(c, client_->TopLevel(window));
    xcb_flush(c);
    EXPECT_TRUE(WaitUntil([&] { return client_->Viewable(window); }, 1000, 5))
        << "the unmapped lock window stayed unmapped during the pause";
    Figure("unmapped to back, in the pause", MillisSince(paused));
    EXPECT_LT(MillisSince(paused), 1500) << "the guard waited for the pause to end";
    EXPECT_TRUE(client_->KeyboardHeldElsewhere());
    Pause(1500);
    // The window lost and got back the focus: the wrong text is no longer
    // selected.
    Key("ctrl+a");
    Type(kPassword);
    Key("Return");
    EXPECT_TRUE(KeyboardFree(kActMs)) << brask.Stderr();
}

// Another client owning the display's instance selection, before the start
// or taken from a running Brask, stops neither: the start locks, a second
// start still finds the first, and `brask --lock` still reaches it.
TEST_P(OutsideActsE2e, AnImpostorOwningTheInstanceSelectionStopsNothing) {
    Display* dpy = client_->dpy();
    const Atom selection = XInternAtom(dpy, "_BRASK_INSTANCE", False);
    const Window impostor = XCreateSimpleWindow(dpy, client_->root(), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(dpy, selection, impostor, CurrentTime);
    XSync(dpy, False);
    Brask::Options o = PasswordStart(kPassword);
    Brask brask(o);
    ASSERT_NE(WaitLocked(brask), 0u) << brask.Stderr();
    EXPECT_NE(brask.Stderr().find("taken over"), std::string::npos) << brask.Stderr();
    Type(kPassword);
    Key("Return");
    ASSERT_TRUE(KeyboardFree(kActMs));

    XSetSelectionOwner(dpy, selection, impostor, CurrentTime);
    XSync(dpy, False);
    Brask::Options again = o;
    again.shareWith = &brask;
    Brask second(again);
    EXPECT_GE(second.Wait(kActMs), 0) << "a second start ran beside the first";
    EXPECT_NE(second.Stderr().find("already running"), std::string::npos) << second.Stderr();
    Brask lock(LockCommand(brask));
    EXPECT_TRUE(WaitUntil([&] { return client_->KeyboardHeldElsewhere(); }, kActMs)) << lock.Stderr();
    Type(kPassword);
    Key("Return");
    EXPECT_TRUE(KeyboardFree(kActMs));
    EXPECT_TRUE(EndsWithZero(lock));
}

// What another client does to the window's states, shape, stacking and
// cursor does not stay: after each act the window is viewable, where it was locked, in
// no foreign state, with the pointer over it landing on it (nothing over it
// takes the clicks), and the password still opens the desktop.
TEST_P(OutsideActsE2e, StatesShapesCursorsAndInputOnlyWindowsOfAnotherClientDoNotStay) {
    Brask::Options o = PasswordStart(kPassword);
    Brask brask(o);
    Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u);
    xcb_connection_t* c = XGetXCBConnection(client_->dpy());
    std::optional<Rect> outer;
    // Settled: the frame has come and the confinement follows it.
    ASSERT_TRUE(WaitUntil(
        [&] {
            outer = client_->OuterRect(window);
            return outer && PointerConfinedTo(*outer, 0) &&
                   StaysTrueFor([&] { return client_->OuterRect(window) == outer; }, 200);
        },
        kActMs));
    const std::optional<Rect> inside = client_->ClientRect(window);
    ASSERT_TRUE(inside);
    const int px = inside->x + inside->w / 2, py = inside->y + inside->h / 2;
    // The window the pointer is over, as the server takes it for clicks.
    const auto under = [&] {
        client_->WarpPointer(px, py);
        auto p = x11::Ask(xcb_query_pointer_reply, c, xcb_query_pointer(c, client_->root()));
        return p ? p->child : XCB_NONE;
    };
    const auto whole = [&](const char* state) {
        const auto now = client_->OuterRect(window);
        return client_->Viewable(window) && now && *now == *outer && (!state || !client_->HasWmState(window, state)) &&
               under() == client_->TopLevel(window);
    };

    for (const char* state :
         {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SHADED", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN"}) {
        SCOPED_TRACE(state);
        const xcb_atom_t atom = client_->Atom(state);
        x11::SendToRoot(c, client_->root(), window, client_->Atom("_NET_WM_STATE"), 1 /* add */, atom, 0);
        xcb_change_property(c, XCB_PROP_MODE_APPEND, window, client_->Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1,
                            &atom);
        x11::Sync(c);
        EXPECT_TRUE(WaitUntil([&] { return whole(state); }, kActMs))
            << "at " << (client_->OuterRect(window) ? ToString(*client_->OuterRect(window)) : "nowhere")
            << ", locked at " << ToString(*outer);
        EXPECT_TRUE(StaysTrueFor([&] { return whole(state); }, 300));
    }
    for (const xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT}) {
        SCOPED_TRACE(kind == XCB_SHAPE_SK_BOUNDING ? "an empty shape" : "an empty input shape");
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, 0, nullptr);
        x11::Sync(c);
        EXPECT_TRUE(WaitUntil(
            [&] {
                auto e = x11::Ask(xcb_shape_query_extents_reply, c, xcb_shape_query_extents(c, window));
                return e && !e->bounding_shaped && whole(nullptr);
            },
            kActMs));
    }
    {
        SCOPED_TRACE("an input-only window over the lock");
        const xcb_window_t glass = xcb_generate_id(c);
        const std::uint32_t overrideRedirect[] = {1};
        xcb_create_window(c, 0, glass, client_->root(), outer->x, outer->y, outer->w, outer->h, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                          overrideRedirect);
        xcb_map_window(c, glass);
        x11::Sync(c);
        EXPECT_TRUE(WaitUntil([&] { return whole(nullptr); }, kActMs)) << "the pointer is over another window";
        xcb_destroy_window(c, glass);
        x11::Sync(c);
    }
    {
        SCOPED_TRACE("a blank cursor on the lock window");
        x11::Ask(xcb_xfixes_query_version_reply, c, xcb_xfixes_query_version(c, 5, 0));
        const auto shown = [&] {
            std::vector<std::uint32_t> pixels;
            auto image = x11::Ask(xcb_xfixes_get_cursor_image_reply, c, xcb_xfixes_get_cursor_image(c));
            if (!image) return pixels;
            const std::uint32_t* p = xcb_xfixes_get_cursor_image_cursor_image(image.get());
            pixels.assign(p, p + xcb_xfixes_get_cursor_image_cursor_image_length(image.get()));
            return pixels;
        };
        client_->WarpPointer(px, py);
        std::vector<std::uint32_t> before;
        ASSERT_TRUE(WaitUntil(
            [&] {
                before = shown();
                return !before.empty() && StaysTrueFor([&] { return shown() == before; }, 100);
            },
            kActMs));
        const xcb_pixmap_t empty = xcb_generate_id(c);
        xcb_create_pixmap(c, 1, empty, client_->root(), 1, 1);
        const xcb_cursor_t blank = xcb_generate_id(c);
        xcb_create_cursor(c, blank, empty, empty, 0, 0, 0, 0, 0, 0, 0, 0);
        const std::uint32_t cursor[] = {blank};
        xcb_change_window_attributes(c, window, XCB_CW_CURSOR, cursor);
        x11::Sync(c);
        EXPECT_TRUE(WaitUntil([&] { return shown() == before; }, kActMs)) << "the cursor shown is not the lock's";
        xcb_free_cursor(c, blank);
        xcb_free_pixmap(c, empty);
    }
    ExpectStillHeld(window);

    Type(kPassword);
    Key("Return");
    EXPECT_TRUE(KeyboardFree(kActMs)) << "the password did not open the desktop";
    EXPECT_TRUE(brask.Running());
}

// The window manager killed with SIGKILL: its frame vanishes and the lock
// window lands on the root; the pointer's confinement follows the window to
// its new place, and the desktop stays held.
class WindowManagerKilledE2e : public E2eBase, public ::testing::Test {
protected:
    void SetUp() override { StartServer(true); }
};

TEST_F(WindowManagerKilledE2e, TheConfinementFollowsTheWindowOntoTheRoot) {
    Brask::Options o = PasswordStart(kPassword);
    Brask brask(o);
    const Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(WaitUntil([&] { return client_->TopLevel(window) != window; }, kActMs)) << "openbox did not frame it";
    ASSERT_GT(server_->windowManagerPid(), 0);
    ::kill(server_->windowManagerPid(), SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return client_->TopLevel(window) == window; }, kActMs))
        << "the window was not put on the root";
    EXPECT_TRUE(PointerConfinedToWindow(window, kActMs));
    EXPECT_TRUE(client_->KeyboardHeldElsewhere());
    Type(kPassword);
    Key("Return");
    EXPECT_TRUE(KeyboardFree(kActMs));
}

INSTANTIATE_TEST_SUITE_P(Desktops, OutsideActsE2e, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Openbox" : "NoWm"); });

}  // namespace
}  // namespace e2e
