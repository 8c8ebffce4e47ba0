// The notification-area icon, its menu, the About panel and the message
// boxes of Brask in a Wayland session, watched from outside: the test
// compositor says which of Brask's surfaces are mapped and which has the
// keyboard; a StatusNotifierWatcher of the test's own on a private session
// bus takes the icon and calls it as a panel's host does; keys come from a
// virtual keyboard and clicks from a virtual pointer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TestClient.h"
#include "WaylandClients.h"
#include "WaylandSession.h"
#include "support/NotifierWatcher.h"
#include "support/PrivateBus.h"
#include "support/RecordingProgram.h"
#include "support/Wait.h"

namespace waylandtest {
namespace {

using testsupport::StaysTrueFor;
using testsupport::WaitUntil;

constexpr int kOutputWidth = 1280, kOutputHeight = 1024;
// The window's frame: 22 pixels of title bar above the client area, 3 at
// the sides.  Heights in twips, 15 to the pixel.
constexpr int kFrameLeft = 3, kFrameTop = 22;
constexpr int kCompactHeight = 1800 / 15, kAboutHeight = 2750 / 15;

// Public: the cases' choosers below act through it.
class TrayOnWayland : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(bus_.ok()) << "no private session bus";
        ASSERT_TRUE(session_.ok()) << "the test compositor did not start";
        watcher_ = std::make_unique<testsupport::NotifierWatcher>(bus_.address());
        if (withHost_) {
            ASSERT_TRUE(watcher_->Start());
        }
        session_.SetSessionBus(bus_.address());
        keyboard_ = std::make_unique<TestClient>(session_.socket());
        ASSERT_TRUE(keyboard_->ok());
        pointerConnection_ = std::make_unique<testsupport::wl::Connection>(session_.socket());
        ASSERT_TRUE(pointerConnection_->ok());
        pointer_ = std::make_unique<testsupport::wl::VirtualPointer>(*pointerConnection_);
    }

    // Brask started (with more of the environment, and a descriptor it
    // inherits) and unlocked by its password: a window of the session with
    // the keyboard.
    void StartUnlocked(const std::vector<std::string>& env = {}, int inheritFd = -1) {
        brask_ = session_.StartBrask({}, env, inheritFd);
        ASSERT_TRUE(session_.WaitForEvent("locked " + Pid(brask_), kStartMs)) << session_.BraskStderr(brask_);
        keyboard_->Type(kPassword);
        keyboard_->Tap("Return");
        ASSERT_TRUE(session_.WaitForEvent("unlocked " + Pid(brask_))) << session_.BraskStderr(brask_);
        ASSERT_TRUE(WindowHasTheKeyboard(1)) << session_.Query("state");
    }

    int Count(const std::string& event) const { return session_.CountEvents(event + " " + Pid(brask_)); }
    // One more such event than `before`.
    bool Another(const std::string& event, int before) const {
        return session_.WaitForAnother(event + " " + Pid(brask_), before);
    }
    // The window is mapped (the count-th time) and has the keyboard.
    bool WindowHasTheKeyboard(int count) const {
        return WaitUntil([&] {
            return Count("mapped role=toplevel") >= count && session_.State("keyboard") == "toplevel" &&
                   session_.State("keyboard-pid") == std::to_string(brask_);
        });
    }
    std::vector<WaylandSession::Surface> Toplevels() const { return session_.Windows("toplevel", brask_); }

    // The icon's item on the bus, once it registered.
    QString Item() {
        EXPECT_TRUE(WaitUntil([&] { return !watcher_->items.isEmpty(); })) << "no item registered with the watcher";
        return watcher_->items.value(0);
    }
    void HostCalls(const char* member) {
        const QDBusMessage reply = watcher_->CallItem(Item(), QString::fromLatin1(member), {0, 0});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    // The window went off the desktop: no window of Brask is mapped.
    bool WindowLeft(int unmappedBefore) {
        return Another("unmapped role=toplevel", unmappedBefore) && Toplevels().empty();
    }

    // A left click on the icon (the host's Activate) with the window hidden:
    // the menu, a popup with the keyboard.  Its rectangle.  Clicks apart as
    // a person's are: one within the double-click interval of the last is a
    // double-click, which opens nothing.
    WaylandSession::Surface OpenMenu() {
        const int popups = Count("mapped role=popup"), focus = Count("focus role=popup");
        const auto since = std::chrono::steady_clock::now() - lastActivate_;
        if (since < kApart)
            testsupport::Pause(
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kApart - since).count()));
        HostCalls("Activate");
        lastActivate_ = std::chrono::steady_clock::now();
        EXPECT_TRUE(Another("mapped role=popup", popups)) << "no menu; " << session_.Query("windows");
        EXPECT_TRUE(Another("focus role=popup", focus)) << "the menu has no keyboard; " << session_.Query("state");
        const auto menus = session_.Windows("popup", brask_);
        EXPECT_EQ(menus.size(), 1u) << session_.Query("windows");
        return menus.empty() ? WaylandSession::Surface{} : menus[0];
    }
    bool MenuClosed(int unmappedBefore) {
        return Another("unmapped role=popup", unmappedBefore) &&
               WaitUntil([&] { return session_.Windows("popup", brask_).empty(); });
    }

    // The pointer glides onto (x, y) in several motions before it clicks, as
    // a hand moves it (Qt 6.8 closes a popup menu on a press before the
    // pointer has moved in it; support/MenuPointer.h).
    void ClickAt(int x, int y) {
        for (int left = 8; left >= 0; --left)
            pointer_->MoveTo(static_cast<std::uint32_t>(x - left), static_cast<std::uint32_t>(y), kOutputWidth,
                             kOutputHeight);
        pointer_->Click();
    }

    testsupport::PrivateBus bus_{testsupport::PrivateBus::Kind::Session};
    WaylandSession session_{kPassword};
    std::unique_ptr<testsupport::NotifierWatcher> watcher_;
    std::unique_ptr<TestClient> keyboard_;
    std::unique_ptr<testsupport::wl::Connection> pointerConnection_;
    std::unique_ptr<testsupport::wl::VirtualPointer> pointer_;
    pid_t brask_ = -1;
    bool withHost_ = true;  // a watcher with a host on the bus
    // Qt's double-click interval is 400 ms.
    static constexpr std::chrono::milliseconds kApart{600};
    std::chrono::steady_clock::time_point lastActivate_;
};

// Goto Tray, by its access key and by a click: the window leaves the
// session and the icon is an item of the watcher, with Brask's image and its
// tip as its title; a right double-click on it (two quick ContextMenu calls,
// as a host passes right clicks on) brings the window back with the
// keyboard.  The tip is the status when the icon was added, until the mouse
// on the icon of the visible window (the double-click's last release) made
// it "About Brask"; the second add changes nothing.
TEST_F(TrayOnWayland, GotoTrayLeavesTheSessionForAnItemAndARightDoubleClickBringsTheWindowBack) {
    StartUnlocked();
    struct Case {
        const char* how;
        bool click;
        const char* title;
    } cases[] = {{"by Alt+T", false, "Password Accepted"}, {"by a click", true, "About Brask"}};
    int shown = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const int unmapped = Count("unmapped role=toplevel");
        if (c.click) {
            const auto windows = Toplevels();
            ASSERT_EQ(windows.size(), 1u) << session_.Query("windows");
            // Goto Tray: 2320,960 twips in the client area, 975x375.
            ClickAt(windows[0].x + kFrameLeft + 2320 / 15 + 30, windows[0].y + kFrameTop + 960 / 15 + 12);
        } else {
            keyboard_->Tap("t", "Alt");
        }
        ASSERT_TRUE(WindowLeft(unmapped)) << "the window stayed; " << session_.Query("windows");
        const QString item = Item();
        EXPECT_EQ(watcher_->items.size(), 1) << "one icon, one item";
        EXPECT_EQ(watcher_->PlainProperty(item, "Title").toString().toStdString(), c.title);
        // Brask's image: at 16x16 a pixel of the blue screen is opaque blue.
        const auto pixmaps = testsupport::ReadPixmaps(watcher_->Property(item, "IconPixmap"));
        const testsupport::NotifierPixmap* small = nullptr;
        for (const auto& p : pixmaps)
            if (p.width == 16 && p.height == 16) small = &p;
        ASSERT_NE(small, nullptr) << pixmaps.size() << " images";
        EXPECT_EQ(small->argb.mid((5 * 16 + 6) * 4, 4), QByteArray::fromHex("ff0000ff"));

        HostCalls("ContextMenu");
        HostCalls("ContextMenu");
        ASSERT_TRUE(WindowHasTheKeyboard(++shown))
            << "the window did not come back with the keyboard; " << session_.Query("state");
        ASSERT_EQ(Toplevels().size(), 1u) << session_.Query("windows");
        EXPECT_EQ(Toplevels()[0].height, kCompactHeight);
    }
    // A right click alone does nothing.
    const int unmapped = Count("unmapped role=toplevel");
    keyboard_->Tap("t", "Alt");
    ASSERT_TRUE(WindowLeft(unmapped));
    HostCalls("ContextMenu");
    EXPECT_TRUE(StaysTrueFor([&] { return Toplevels().empty() && session_.Windows("popup", brask_).empty(); }, 700))
        << session_.Query("windows");
}

// A left click on the icon of the hidden window opens the menu as an xdg
// popup that has the keyboard; its entries work by the arrows and Enter, by
// their access keys and by a click, Escape closes it; About shows the panel
// and Ok puts the window back in the tray; Lock System locks the session;
// Exit by a click ends the program.
TEST_F(TrayOnWayland, TheMenuIsAPopupWithTheKeyboardAndItsEntriesWorkByKeysAndClicks) {
    StartUnlocked();
    int unmapped = Count("unmapped role=toplevel");
    keyboard_->Tap("t", "Alt");
    ASSERT_TRUE(WindowLeft(unmapped));
    int shown = Count("mapped role=toplevel");

    // Escape closes it, choosing nothing: the window stays hidden.
    {
        OpenMenu();
        const int closed = Count("unmapped role=popup");
        keyboard_->Tap("Escape");
        EXPECT_TRUE(MenuClosed(closed)) << "Escape did not close the menu";
        EXPECT_TRUE(StaysTrueFor([&] { return Toplevels().empty(); }, 300)) << session_.Query("windows");
        EXPECT_TRUE(session_.Windows("layer", brask_).empty())
            << "the menu's anchor stayed: " << session_.Query("windows");
    }

    // Options opens its submenu, a popup on the menu, whose greyed entries
    // Enter does not choose; Escape closes one, then the other.
    {
        OpenMenu();
        const int popups = Count("mapped role=popup"), closed = Count("unmapped role=popup");
        for (int i = 0; i < 5; ++i) keyboard_->Tap("Down");
        keyboard_->Tap("Right");
        ASSERT_TRUE(Another("mapped role=popup", popups)) << "no submenu; " << session_.Query("windows");
        EXPECT_EQ(session_.Windows("popup", brask_).size(), 2u) << session_.Query("windows");
        keyboard_->Tap("Return");
        keyboard_->Tap("Escape");
        ASSERT_TRUE(Another("unmapped role=popup", closed)) << "Escape did not close the submenu";
        EXPECT_EQ(session_.Windows("popup", brask_).size(), 1u) << session_.Query("windows");
        keyboard_->Tap("Escape");
        EXPECT_TRUE(MenuClosed(closed + 1));
        EXPECT_TRUE(StaysTrueFor([&] { return Toplevels().empty(); }, 300)) << "a greyed entry was chosen";
        EXPECT_EQ(session_.WaitBrask(brask_, 0), -1) << session_.BraskStderr(brask_);
    }

    // The entries that show the window, each chosen another way, and how
    // the window is sent back: Show Brask the second entry (a separator
    // between), About the first.
    struct Case {
        const char* how;
        void (*choose)(TrayOnWayland&, const WaylandSession::Surface& menu);
        int height;
    } cases[] = {
        {"Down, Down, Enter: Show Brask",
         [](TrayOnWayland& t, const WaylandSession::Surface&) {
             t.keyboard_->Tap("Down");
             t.keyboard_->Tap("Down");
             t.keyboard_->Tap("Return");
         },
         kCompactHeight},
        {"its access key: About", [](TrayOnWayland& t, const WaylandSession::Surface&) { t.keyboard_->Tap("a"); },
         kAboutHeight},
        {"a click on the first entry: About",
         [](TrayOnWayland& t, const WaylandSession::Surface& m) { t.ClickAt(m.x + m.width / 2, m.y + 10); },
         kAboutHeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const WaylandSession::Surface menu = OpenMenu();
        ASSERT_GT(menu.height, 0);
        const int closed = Count("unmapped role=popup");
        c.choose(*this, menu);
        EXPECT_TRUE(MenuClosed(closed));
        ASSERT_TRUE(WindowHasTheKeyboard(++shown)) << session_.Query("state");
        ASSERT_EQ(Toplevels().size(), 1u) << session_.Query("windows");
        EXPECT_EQ(Toplevels()[0].height, c.height) << "outer height";
        // Ok (the About panel's) or Goto Tray: the window goes back.
        unmapped = Count("unmapped role=toplevel");
        keyboard_->Tap(c.height == kAboutHeight ? "o" : "t", "Alt");
        ASSERT_TRUE(WindowLeft(unmapped)) << session_.Query("windows");
    }

    // Lock System by its access key locks the session; the password opens it.
    OpenMenu();
    keyboard_->Tap("l");
    ASSERT_TRUE(session_.WaitForAnother("locked " + Pid(brask_), 1)) << session_.Query("state");
    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    ASSERT_TRUE(session_.WaitForAnother("unlocked " + Pid(brask_), 1));
    ASSERT_TRUE(WindowHasTheKeyboard(++shown));

    // Exit, the last entry, by a click: the program ends.
    unmapped = Count("unmapped role=toplevel");
    keyboard_->Tap("t", "Alt");
    ASSERT_TRUE(WindowLeft(unmapped));
    const WaylandSession::Surface menu = OpenMenu();
    ClickAt(menu.x + menu.width / 2, menu.y + menu.height - 8);
    const int status = session_.WaitBrask(brask_, 10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// With no host of StatusNotifierItems on the bus the icon is a small window
// of the session of its own, which takes the same clicks: a left click opens
// the menu (a popup of that window, with the keyboard), a right double-click
// brings the window back.
// The About panel's web address, clicked (a label: no key chooses it): the
// desktop's opener runs with the environment the session gave Brask, none of
// Brask's own settings in it (Qt's platform, which the session leaves to Qt,
// among them), and holds nothing of Brask's but its standard streams: not a
// descriptor the session left open to Brask either.  What Brask was started
// with is what a program started in its place in the same way records.
TEST_F(TrayOnWayland, TheWebAddressOpensWithTheSessionsEnvironmentAndOnlyTheStandardStreams) {
    testsupport::RecordingProgram opener("xdg-open"), started("brask");
    ASSERT_TRUE(opener.ok() && started.ok());
    int leftOpen[2];
    ASSERT_EQ(::pipe2(leftOpen, O_CLOEXEC), 0);
    const std::vector<std::string> env = {"PATH=" + opener.folder() + ":/usr/bin:/bin"};
    session_.StartProgram({started.path()}, env, leftOpen[1]);
    const auto startedWith = started.WaitForRun(kStartMs);
    ASSERT_TRUE(startedWith) << "the program in Brask's place recorded nothing";
    ASSERT_TRUE(startedWith->Descriptors().count(leftOpen[1])) << "the session's descriptor did not reach Brask";
    ASSERT_FALSE(startedWith->env.count("QT_QPA_PLATFORM")) << "the session chose Qt's platform: the test cannot tell";

    StartUnlocked(env, leftOpen[1]);
    const int unmapped = Count("unmapped role=toplevel"), shown = Count("mapped role=toplevel");
    keyboard_->Tap("t", "Alt");
    ASSERT_TRUE(WindowLeft(unmapped));
    OpenMenu();
    keyboard_->Tap("a");  // About
    ASSERT_TRUE(WindowHasTheKeyboard(shown + 1)) << session_.Query("state");
    ASSERT_EQ(Toplevels().size(), 1u) << session_.Query("windows");
    const WaylandSession::Surface window = Toplevels()[0];
    ASSERT_EQ(window.height, kAboutHeight);
    // The label: 1650 twips in, 1150 down in the panel, which lies 80 above
    // the client area's top.
    ClickAt(window.x + kFrameLeft + 1650 / 15 + 15, window.y + kFrameTop + (1150 - 80) / 15 + 6);

    auto run = opener.WaitForRun(kStartMs);
    ASSERT_TRUE(run) << "the opener did not run; " << session_.BraskStderr(brask_);
    EXPECT_EQ(run->args.size(), 1u);
    EXPECT_EQ(testsupport::EnvironmentDifference(startedWith->env, run->env), "");
    EXPECT_EQ(run->Descriptors(), (std::set<int>{0, 1, 2})) << ::testing::PrintToString(run->fds);
    EXPECT_EQ(run->fds[0], "/dev/null");
    ::close(leftOpen[0]);
    ::close(leftOpen[1]);
}

class TrayOnWaylandWithoutAHost : public TrayOnWayland {
public:
    TrayOnWaylandWithoutAHost() { withHost_ = false; }
};

TEST_F(TrayOnWaylandWithoutAHost, TheIconIsAWindowOfItsOwnThatTakesTheClicks) {
    StartUnlocked();
    const int unmapped = Count("unmapped role=toplevel");
    keyboard_->Tap("t", "Alt");
    ASSERT_TRUE(Another("unmapped role=toplevel", unmapped));
    std::vector<WaylandSession::Surface> icon;
    ASSERT_TRUE(WaitUntil([&] { return (icon = Toplevels()).size() == 1 && icon[0].width < 40; }))
        << "no small window for the icon: " << session_.Query("windows");
    EXPECT_TRUE(watcher_->items.isEmpty());
    const int x = icon[0].x + icon[0].width / 2, y = icon[0].y + icon[0].height / 2;

    const int popups = Count("mapped role=popup"), focus = Count("focus role=popup");
    ClickAt(x, y);
    ASSERT_TRUE(Another("mapped role=popup", popups)) << "a left click opened no menu; " << session_.Query("windows");
    EXPECT_TRUE(Another("focus role=popup", focus)) << session_.Query("state");
    const int closed = Count("unmapped role=popup");
    keyboard_->Tap("Escape");
    ASSERT_TRUE(MenuClosed(closed));

    // The pointer resting on the icon shows its tip, a popup that takes no
    // grab: the keyboard stays where it was.
    const std::string tip = "mapped role=popup pid=" + std::to_string(brask_) + " grab=no";
    const int tips = session_.CountEvents(tip);
    pointer_->MoveTo(static_cast<std::uint32_t>(x + 1), static_cast<std::uint32_t>(y), kOutputWidth, kOutputHeight);
    ASSERT_TRUE(session_.WaitForAnother(tip, tips)) << "no tip; " << session_.Query("windows");
    EXPECT_NE(session_.State("keyboard"), "popup") << "the tip took the keyboard";

    // Presses pair by when they happened, as the compositor says, not by
    // when Brask reads them: two right clicks sent at once but a second
    // apart are no double-click, two 100 ms apart are one.
    const int shown = Count("mapped role=toplevel");
    pointer_->MoveTo(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), kOutputWidth, kOutputHeight);
    const std::uint32_t t = testsupport::wl::VirtualPointer::Now() + 1000;
    pointer_->ClickAt(t, 0x111 /* BTN_RIGHT */);
    pointer_->ClickAt(t + 1000, 0x111);
    EXPECT_TRUE(StaysTrueFor([&] { return Count("mapped role=toplevel") == shown; }, 700))
        << "two right clicks a second apart were a double-click";
    pointer_->ClickAt(t + 3000, 0x111);
    pointer_->ClickAt(t + 3100, 0x111);
    EXPECT_TRUE(WindowHasTheKeyboard(shown + 1)) << "a right double-click did not bring the window back; "
                                                 << session_.Query("windows") << " " << session_.Query("state");
}

// The message boxes of a first start are windows of the session that take
// the keys and close by Escape and by Enter, the window having the keyboard
// again after each: the passwords that differ, the missing hint, the thanks
// once the pair is saved; and the good-bye of an Exit before any password.
TEST(BraskOnWaylandMessageBoxes, TheyTakeTheKeysAndCloseByEnterAndEscape) {
    struct Step {
        const char* box;
        void (*type)(TestClient&);
        const char* close;
    } steps[] = {
        {"passwords that differ",
         [](TestClient& k) {
             k.Type("abc");
             k.Tap("Tab");
             k.Type("xyz");
             k.Tap("o", "Alt");
         },
         "Escape"},
        {"no hint",
         [](TestClient& k) {
             k.Type(kPassword);
             k.Tap("Tab");
             k.Type(kPassword);
             k.Tap("o", "Alt");
         },
         "Return"},
        // The focus is back in the hint field.
        {"thanks",
         [](TestClient& k) {
             k.Type("hint");
             k.Tap("o", "Alt");
         },
         "Return"},
    };
    WaylandSession session("");
    ASSERT_TRUE(session.ok());
    TestClient keyboard(session.socket());
    const pid_t brask = session.StartBrask();
    const std::string focus = "focus role=toplevel " + Pid(brask);
    // The keyboard went to Brask's windows (the focus-th time), and so many are mapped.
    const auto focusWith = [&](int focusCount, std::size_t windows) {
        return WaitUntil([&] {
            return session.CountEvents(focus) >= focusCount && session.State("keyboard-pid") == std::to_string(brask) &&
                   session.Windows("toplevel", brask).size() == windows;
        });
    };
    ASSERT_TRUE(session.WaitForEvent(focus, kStartMs)) << session.BraskStderr(brask);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.box);
        const int before = session.CountEvents(focus);
        s.type(keyboard);
        ASSERT_TRUE(focusWith(before + 1, 2)) << "no box with the keyboard as a second window; "
                                              << session.Query("windows") << " " << session.Query("state");
        // The newest window first: the box, not the form, whose width is
        // fixed (4545 twips, 303 pixels).
        const auto both = session.Windows("toplevel", brask);
        EXPECT_EQ(both[1].width, 303) << session.Query("windows");
        EXPECT_NE(both[0].width, 303) << session.Query("windows");
        keyboard.Tap(s.close);
        ASSERT_TRUE(focusWith(before + 2, 1)) << s.close << " did not close the box, or the window has no keyboard; "
                                              << session.Query("windows") << " " << session.Query("state");
    }
    EXPECT_TRUE(session.PasswordFileThere());

    // The good-bye: Exit before any password was chosen.
    WaylandSession fresh("");
    ASSERT_TRUE(fresh.ok());
    TestClient freshKeyboard(fresh.socket());
    const pid_t leaving = fresh.StartBrask();
    ASSERT_TRUE(fresh.WaitForEvent("focus role=toplevel " + Pid(leaving), kStartMs)) << fresh.BraskStderr(leaving);
    freshKeyboard.Tap("x", "Alt");
    ASSERT_TRUE(WaitUntil([&] { return fresh.Windows("toplevel", leaving).size() == 2; }))
        << "no good-bye; " << fresh.Query("windows");
    EXPECT_EQ(fresh.WaitBrask(leaving, 300), -1) << "ended before the good-bye was closed";
    freshKeyboard.Tap("Return");
    const int status = fresh.WaitBrask(leaving, 10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace waylandtest
