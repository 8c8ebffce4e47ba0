// The notification-area icon and the tray menu of the real program as a user
// meets them: docked in a real panel (trayer), shown by Debian's desktop
// panels (xfce4-panel, lxqt-panel, lxpanel) or, with none, in a corner of the
// screen; XTest presses on it; the menu's entries.
#include "E2eTest.h"
#include "TrayE2eSupport.h"
#include "support/DesktopPanel.h"
#include "support/PrivateBus.h"
#include "support/RecordingProgram.h"

#include <X11/Xatom.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sys/wait.h>

namespace e2e {
namespace {

const std::string kPassword = "sesame7";
constexpr int kScreenW = 1280, kScreenH = 1024;
constexpr unsigned long kBlue = 0x0000ff;  // the monitor's screen in our image
// Longer than the desktop's double-click interval (400 ms by default).
constexpr int kPastDoubleClickMs = 600;
constexpr int kSomeBlue = 10;  // of 18 to 26 at 22 or 24 pixels

class TrayE2e : public E2eBase, public ::testing::Test {
protected:
    void TearDown() override { StopPanel(); }

    Brask::Options WithPassword() {
        Brask::Options o;
        o.server = server_.get();
        o.fileBytes = PasswordFileBytes(kPassword, "hint");
        return o;
    }

    // Starts trayer at the bottom right and waits until it shows and owns
    // the system tray selection.
    Window StartPanel() {
        panel_ = server_->Spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height",
                                 "24", "--transparent", "false"});
        const Atom selection = XInternAtom(client_->dpy(), "_NET_SYSTEM_TRAY_S0", False);
        Window top = 0;
        const bool up = WaitUntil(
            [&] {
                top = FindByClass(*client_, "trayer");
                return top && client_->Viewable(top) && XGetSelectionOwner(client_->dpy(), selection) != None;
            },
            kStartMs, 50);
        return up ? top : 0;
    }
    void StopPanel() {
        if (panel_ > 0) testsupport::StopChild(panel_);
        panel_ = -1;
    }

    // The locked start, the password, then Goto Tray: the window goes.
    Window UnlockAndGoToTray(Brask& brask) {
        const Window window = WaitLocked(brask);
        if (!window) return 0;
        Type(kPassword);
        Key("Return");
        EXPECT_TRUE(KeyboardFree(kActMs)) << "the password did not open the desktop";
        GoToTray(window);
        return window;
    }
    void GoToTray(Window window) {
        EXPECT_TRUE(WaitUntil([&] { return client_->Focus() == window; }, kActMs))
            << "the window does not have the focus for Alt+T";
        Key("alt+t");
        EXPECT_TRUE(WaitUntil([&] { return !client_->Viewable(window); }, kActMs))
            << "Goto Tray left the window mapped";
    }

    // The icon docked in the panel and at rest there (a panel that grows for
    // it moves it once more), or 0.
    Window WaitDocked(Window panel, pid_t pid) {
        Window icon = 0;
        std::optional<Rect> last;
        const bool atRest = WaitUntil(
            [&] {
                icon = DockedIcon(*client_, panel, pid);
                const auto r = icon ? client_->ClientRect(icon) : std::nullopt;
                const bool still = r && last && *r == *last;
                last = r;
                return still;
            },
            kStartMs, 150);
        return atRest ? icon : 0;
    }

    Rect RectOf(Window w) {
        const auto r = client_->ClientRect(w);
        return r ? *r : Rect{};
    }
    void PointAt(const Rect& r) {
        ASSERT_TRUE(Xdotool(*server_, {"mousemove", std::to_string(r.x + r.w / 2), std::to_string(r.y + r.h / 2)}));
    }

    // A left press on the icon, then the release: the menu opens on the
    // press and stays open after the release.
    Window OpenMenu(Window icon, pid_t pid) {
        const Rect r = RectOf(icon);
        PointAt(r);
        Pause(kPastDoubleClickMs);  // a press soon after the one before is a double-click
        EXPECT_TRUE(Xdotool(*server_, {"mousedown", "1"}));
        std::vector<Window> menus;
        const bool opened = WaitUntil([&] { return (menus = PopupMenusOf(*client_, pid)).size() == 1; }, kActMs);
        EXPECT_TRUE(Xdotool(*server_, {"mouseup", "1"}));
        EXPECT_TRUE(opened) << "a left press on the icon at " << ToString(r) << " opened no menu (" << menus.size()
                            << " popups)";
        if (!opened) return 0;
        EXPECT_TRUE(StaysTrueFor([&] { return client_->Viewable(menus[0]); }, 300))
            << "the release of the button closed the menu";
        return menus[0];
    }
    bool MenuGone(pid_t pid) {
        return WaitUntil([&] { return PopupMenusOf(*client_, pid).empty(); }, kActMs);
    }

    pid_t panel_ = -1;
};

TEST_F(TrayE2e, DockedIconGivesTheMenuAndTheWindowLocksAndExitsFromTheMenu) {
    StartServer(true);
    const Window panel = StartPanel();
    ASSERT_NE(panel, 0u) << "trayer did not show";
    Brask brask(WithPassword());
    const pid_t pid = brask.WindowPid();
    const Window window = UnlockAndGoToTray(brask);
    ASSERT_NE(window, 0u);
    ASSERT_FALSE(HasFailure());

    // Docked in trayer, showing our image.
    const Window icon = WaitDocked(panel, pid);
    ASSERT_NE(icon, 0u) << "no window of brask at rest inside trayer's window; brask's windows inside it: "
                        << WindowsOf(*client_, panel, pid).size();
    const Rect r = RectOf(icon);
    int blue = 0;
    EXPECT_TRUE(WaitUntil([&] { return (blue = CountPixels(*client_, r, kBlue)) >= kSomeBlue; }, kActMs))
        << "only " << blue << " pure blue pixels in the icon at " << ToString(r);
    Figure("pure blue pixels in the docked icon " + ToString(r), blue, "px");
    EXPECT_TRUE(brask.StderrLines().empty()) << brask.Stderr();

    // A left press opens the menu, its right edge at the pointer; Escape
    // closes it and nothing else happens.
    Window menu = OpenMenu(icon, pid);
    ASSERT_NE(menu, 0u);
    // It says what it is, as the panels' own menus do.
    EXPECT_EQ(client_->AtomNames(menu, "_NET_WM_WINDOW_TYPE"),
              std::vector<std::string>{"_NET_WM_WINDOW_TYPE_POPUP_MENU"});
    const Rect m = RectOf(menu);
    const int pointerX = r.x + r.w / 2;
    EXPECT_NEAR(m.x + m.w, pointerX, 2) << "menu " << ToString(m) << ", pointer at x " << pointerX;
    Figure("menu " + ToString(m) + ", right edge minus pointer x", m.x + m.w - pointerX, "px");
    Key("Escape");
    EXPECT_TRUE(MenuGone(pid)) << "Escape did not close the menu";
    EXPECT_FALSE(client_->Viewable(window));
    EXPECT_TRUE(KeyboardFree(kActMs)) << "the closed menu keeps the keyboard";

    // A click elsewhere closes it too.
    ASSERT_NE(OpenMenu(icon, pid), 0u);
    ASSERT_TRUE(Xdotool(*server_, {"mousemove", "300", "300", "click", "1"}));
    EXPECT_TRUE(MenuGone(pid)) << "a click elsewhere did not close the menu";
    EXPECT_FALSE(client_->Viewable(window));

    // A right double-click shows the window again.
    PointAt(r);
    Pause(kPastDoubleClickMs);
    ASSERT_TRUE(Xdotool(*server_, {"click", "--repeat", "2", "--delay", "80", "3"}));
    EXPECT_TRUE(WaitUntil([&] { return client_->Viewable(window); }, kActMs))
        << "a right double-click on the icon did not show the window";
    EXPECT_TRUE(PopupMenusOf(*client_, pid).empty()) << "a right click opened the menu";

    // Lock System from the menu, by the keyboard: About, Show Brask, Lock
    // System.  The desktop ends locked although the menu's closing drops
    // the program's grabs.
    GoToTray(window);
    ASSERT_NE(OpenMenu(icon, pid), 0u);
    for (int i = 0; i < 3; ++i) Key("Down");
    Key("Return");
    EXPECT_TRUE(MenuGone(pid));
    EXPECT_TRUE(WaitUntil([&] { return client_->Viewable(window); }, kActMs)) << "Lock System did not show the window";
    EXPECT_TRUE(WaitUntil([&] { return client_->KeyboardHeldElsewhere(); }, kActMs))
        << "after Lock System from the menu the keyboard is free";
    EXPECT_TRUE(StaysTrueFor([&] { return client_->KeyboardHeldElsewhere(); }, 700, 20))
        << "the keyboard was given up after Lock System";
    const auto outer = client_->OuterRect(window);
    ASSERT_TRUE(outer);
    EXPECT_TRUE(PointerConfinedTo(*outer, kActMs));

    // Unlocked again, back to the tray, Exit from the menu (its access key).
    Type(kPassword);
    Key("Return");
    ASSERT_TRUE(KeyboardFree(kActMs)) << "the password did not open the desktop after Lock System";
    GoToTray(window);
    ASSERT_NE(OpenMenu(icon, pid), 0u);
    Key("x");
    const int status = brask.Wait(kActMs);
    ASSERT_NE(status, -1) << "Exit from the tray menu did not end the program";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_TRUE(WaitUntil([&] { return WindowsOf(*client_, panel, pid).empty(); }, kActMs))
        << "the icon is still in trayer";
    EXPECT_TRUE(client_->Viewable(panel)) << "trayer went with the program";
    EXPECT_EQ(client_->TryGrabKeyboard(), GrabSuccess);
    EXPECT_TRUE(PointerFree(1000));
}

TEST_F(TrayE2e, PanelStartedAfterGotoTrayGetsTheIconFromTheCorner) {
    StartServer(true);
    Brask brask(WithPassword());
    const pid_t pid = brask.WindowPid();
    ASSERT_NE(UnlockAndGoToTray(brask), 0u);

    Window corner = 0;
    ASSERT_TRUE(WaitUntil([&] { return (corner = CornerIcon(*client_, pid, kScreenW, kScreenH)) != 0; }, kActMs))
        << "no corner icon without a panel";
    std::printf("[  FIGURE  ] corner icon %s\n", ToString(RectOf(corner)).c_str());
    const auto lines = brask.StderrLines();
    ASSERT_EQ(lines.size(), 1u) << brask.Stderr();
    EXPECT_EQ(lines[0].rfind("No notification area", 0), 0u) << lines[0];

    const auto started = std::chrono::steady_clock::now();
    const Window panel = StartPanel();
    ASSERT_NE(panel, 0u) << "trayer did not show";
    const Window icon = WaitDocked(panel, pid);
    EXPECT_NE(icon, 0u) << "the icon did not move into the panel started later";
    Figure("trayer started to the icon at rest in it", MillisSince(started));
    EXPECT_TRUE(WaitUntil([&] { return CornerIcon(*client_, pid, kScreenW, kScreenH) == 0; }, kActMs))
        << "the corner icon stays with the panel there";
    if (icon) {
        int blue = 0;
        EXPECT_TRUE(WaitUntil([&] { return (blue = CountPixels(*client_, RectOf(icon), kBlue)) >= kSomeBlue; }, kActMs))
            << "only " << blue << " pure blue pixels in the docked icon";
    }
    EXPECT_EQ(brask.StderrLines().size(), 1u) << brask.Stderr();
    EXPECT_TRUE(brask.Running());
}

TEST_F(TrayE2e, WithoutAnyPanelTheCornerIconTakesTheLeftPress) {
    StartServer(false);
    Brask brask(WithPassword());
    const pid_t pid = brask.WindowPid();
    const Window window = UnlockAndGoToTray(brask);
    ASSERT_NE(window, 0u);

    Window corner = 0;
    ASSERT_TRUE(WaitUntil([&] { return (corner = CornerIcon(*client_, pid, kScreenW, kScreenH)) != 0; }, kActMs))
        << "no 24x24 override-redirect window of brask in the bottom-right corner";
    const Rect r = RectOf(corner);
    int blue = 0;
    EXPECT_TRUE(WaitUntil([&] { return (blue = CountPixels(*client_, r, kBlue)) >= kSomeBlue; }, kActMs))
        << "only " << blue << " pure blue pixels in the corner icon at " << ToString(r);
    Figure("pure blue pixels in the corner icon " + ToString(r), blue, "px");
    EXPECT_EQ(brask.StderrLines().size(), 1u) << brask.Stderr();

    ASSERT_NE(OpenMenu(corner, pid), 0u);
    Key("s");  // Show Brask
    EXPECT_TRUE(MenuGone(pid));
    EXPECT_TRUE(WaitUntil([&] { return client_->Viewable(window); }, kActMs)) << "Show Brask did not show the window";
    EXPECT_TRUE(KeyboardFree(kActMs)) << "Show Brask locked the desktop";
    EXPECT_TRUE(brask.Running());
}

// About takes the window's icon away: from then on the desktop gets none of
// the program's images (_NET_WM_ICON holds neither its 32x32 nor its 16x16
// image), where before About it had both.  With no window manager the
// property is gone; openbox writes an image of its own into it for every
// window that has none, which is not the program's.
struct AboutWmCase {
    bool windowManager;
    const char* name;
};
void PrintTo(const AboutWmCase& c, std::ostream* os) { *os << c.name; }

class AboutIconE2e : public TrayE2e, public ::testing::WithParamInterface<AboutWmCase> {};

TEST_P(AboutIconE2e, AfterAboutTheWindowGivesTheDesktopNoImageOfItsOwn) {
    StartServer(GetParam().windowManager);
    Brask brask(WithPassword());
    const pid_t pid = brask.WindowPid();
    // The sizes of the images in the window's _NET_WM_ICON; empty when there
    // is none.
    const Atom netWmIcon = XInternAtom(client_->dpy(), "_NET_WM_ICON", False);
    const auto imageSizes = [&](Window w) {
        std::vector<unsigned long> sizes;
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(client_->dpy(), w, netWmIcon, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            data && format == 32) {
            const auto* v = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i + 2 <= count && v[i] * v[i + 1] <= count - i - 2; i += 2 + v[i] * v[i + 1])
                sizes.push_back(v[i]);
        }
        if (data) XFree(data);
        return sizes;
    };
    const auto ownImage = [&](Window w) {
        const auto sizes = imageSizes(w);
        return std::count(sizes.begin(), sizes.end(), 32ul) + std::count(sizes.begin(), sizes.end(), 16ul) > 0;
    };
    const Window window = UnlockAndGoToTray(brask);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(ownImage(window)) << "the program's images are not there before About: the test cannot tell";

    Window corner = 0;
    ASSERT_TRUE(WaitUntil([&] { return (corner = CornerIcon(*client_, pid, kScreenW, kScreenH)) != 0; }, kActMs));
    ASSERT_NE(OpenMenu(corner, pid), 0u);
    Key("a");  // About
    EXPECT_TRUE(MenuGone(pid));
    ASSERT_TRUE(WaitUntil([&] { return client_->Viewable(window); }, kActMs)) << "About did not show the window";
    EXPECT_TRUE(WaitUntil([&] { return !ownImage(window); }, kActMs))
        << "the program's icon is still there after About";
    EXPECT_TRUE(StaysTrueFor([&] { return !ownImage(window); }, 300, 20)) << "the program's icon came back after About";
    if (!GetParam().windowManager) {
        EXPECT_TRUE(imageSizes(window).empty()) << "an icon is left with no window manager";
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, AboutIconE2e,
                         ::testing::Values(AboutWmCase{false, "no_window_manager"}, AboutWmCase{true, "openbox"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The About panel's web address, clicked (a label: no key chooses it): the
// desktop's opener runs with the environment the session gave Brask, none of
// Brask's own settings in it (Qt's platform, set here to what a session
// running Wayland and X11 programs gives, among them), and holds nothing of
// Brask's but its standard streams: not a descriptor the session left open
// to Brask either.  What Brask was started with is what a program started in
// its place in the same way records.
class OpenerE2e : public TrayE2e, public ::testing::WithParamInterface<AboutWmCase> {};

TEST_P(OpenerE2e, TheWebAddressOpensWithTheSessionsEnvironmentAndOnlyTheStandardStreams) {
    StartServer(GetParam().windowManager);
    testsupport::RecordingProgram opener("xdg-open"), started("brask");
    ASSERT_TRUE(opener.ok() && started.ok());
    int leftOpen[2];
    ASSERT_EQ(pipe2(leftOpen, O_CLOEXEC), 0);
    Brask::Options options = WithPassword();
    options.env = {"PATH=" + opener.folder() + ":" + std::getenv("PATH"), "QT_QPA_PLATFORM=wayland;xcb"};
    options.inheritFd = leftOpen[1];
    Brask brask(options);
    const pid_t pid = brask.WindowPid();
    Brask::Options inItsPlace = options;
    inItsPlace.shareWith = &brask;
    inItsPlace.fileBytes.reset();
    inItsPlace.binary = started.path();
    Brask reference(inItsPlace);
    const auto startedWith = started.WaitForRun(kActMs);
    ASSERT_TRUE(startedWith) << "the program in Brask's place recorded nothing";
    ASSERT_TRUE(startedWith->Descriptors().count(leftOpen[1])) << "the session's descriptor did not reach Brask";

    const Window window = UnlockAndGoToTray(brask);
    ASSERT_NE(window, 0u);
    Window corner = 0;
    ASSERT_TRUE(WaitUntil([&] { return (corner = CornerIcon(*client_, pid, kScreenW, kScreenH)) != 0; }, kActMs));
    ASSERT_NE(OpenMenu(corner, pid), 0u);
    Key("a");  // About
    ASSERT_TRUE(WaitUntil([&] { return client_->Viewable(window); }, kActMs)) << "About did not show the window";
    // The label: 1650 twips in, 1150 down in the panel, which lies 80 above
    // the client area's top.
    std::optional<Rect> outer;
    ASSERT_TRUE(WaitUntil([&] { return (outer = client_->OuterRect(window)) && outer->h == 2750 / 15; }, kActMs));
    const int x = outer->x + kBorderPx + 1650 / 15 + 15, y = outer->y + kTitleBarPx + (1150 - 80) / 15 + 6;
    ASSERT_TRUE(Xdotool(*server_, {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}));

    auto run = opener.WaitForRun(kActMs);
    ASSERT_TRUE(run) << "the opener did not run; stderr: " << brask.Stderr();
    EXPECT_EQ(run->args.size(), 1u);
    EXPECT_EQ(testsupport::EnvironmentDifference(startedWith->env, run->env), "");
    EXPECT_EQ(run->Descriptors(), (std::set<int>{0, 1, 2})) << ::testing::PrintToString(run->fds);
    EXPECT_EQ(run->fds[0], "/dev/null");
    close(leftOpen[0]);
    close(leftOpen[1]);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, OpenerE2e,
                         ::testing::Values(AboutWmCase{false, "no_window_manager"}, AboutWmCase{true, "openbox"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Debian's desktop panels with a session bus, which the program uses too:
// xfce4-panel hosts XEmbed icons and StatusNotifierItems at once and lxpanel
// XEmbed icons only (the icon docks, a window of ours in the panel);
// lxqt-panel with only its StatusNotifierItem area draws the item itself.  On
// each a right double-click on the icon shows the window, a left click opens
// the menu, and its entries are chosen by their access keys and by the mouse.
struct DesktopCase {
    testsupport::DesktopPanel::Kind kind;
    const char* name;
};
void PrintTo(const DesktopCase& c, std::ostream* os) { *os << c.name; }

class DesktopPanelE2e : public TrayE2e, public ::testing::WithParamInterface<DesktopCase> {};

TEST_P(DesktopPanelE2e, RightDoubleClickOnTheIconShowsTheWindowAndALeftClickOpensTheMenu) {
    StartServer(true);
    testsupport::PrivateBus bus(testsupport::PrivateBus::Kind::Desktop);
    ASSERT_TRUE(bus.ok());
    testsupport::DesktopPanel desktop(*server_, GetParam().kind, bus.address());
    ASSERT_TRUE(WaitUntil([&] { return desktop.Ready(); }, kStartMs, 100)) << desktop.Log();
    // A panel may take its place on the bus before its window shows.
    Window panel = 0;
    ASSERT_TRUE(WaitUntil([&] { return (panel = FindByClass(*client_, desktop.WindowTag())) != 0; }, kStartMs, 50))
        << GetParam().name << " shows no window";

    Brask::Options options = WithPassword();
    options.env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
    Brask brask(options);
    const pid_t pid = brask.WindowPid();
    const Window window = UnlockAndGoToTray(brask);
    ASSERT_NE(window, 0u);
    ASSERT_FALSE(HasFailure());

    // Where the icon shows: docked (xfce4-panel, lxpanel), or drawn by the
    // panel from the item's image (lxqt-panel), where only the image tells
    // where it is.
    Rect r;
    if (GetParam().kind != testsupport::DesktopPanel::Lxqt) {
        const Window icon = WaitDocked(panel, pid);
        ASSERT_NE(icon, 0u) << "the icon did not dock in " << GetParam().name
                            << "; brask's windows inside it: " << WindowsOf(*client_, panel, pid).size();
        r = RectOf(icon);
    } else {
        const Rect area = RectOf(panel);
        std::optional<Rect> found;
        ASSERT_TRUE(WaitUntil([&] { return (found = FindPixels(*client_, area, kBlue)) && found->w >= 4; }, kStartMs))
            << "lxqt-panel " << ToString(area) << " shows no image of ours";
        r = *found;
        EXPECT_TRUE(WindowsOf(*client_, panel, pid).empty()) << "the icon docked in lxqt-panel";
    }
    EXPECT_TRUE(CornerIcon(*client_, pid, kScreenW, kScreenH) == 0) << "an icon in the corner besides the panel";

    PointAt(r);
    Pause(kPastDoubleClickMs);
    ASSERT_TRUE(Xdotool(*server_, {"click", "--repeat", "2", "--delay", "80", "3"}));
    EXPECT_TRUE(WaitUntil([&] { return client_->Viewable(window); }, kActMs))
        << "a right double-click on the icon at " << ToString(r) << " did not show the window";
    EXPECT_TRUE(PopupMenusOf(*client_, pid).empty()) << "a right click opened the menu";
    EXPECT_TRUE(KeyboardFree(kActMs)) << "showing the window locked the desktop";

    GoToTray(window);
    Pause(kPastDoubleClickMs);
    ASSERT_TRUE(Xdotool(*server_, {"click", "1"}));
    EXPECT_TRUE(WaitUntil([&] { return PopupMenusOf(*client_, pid).size() == 1; }, kActMs))
        << "a left click on the icon opened no menu";
    Key("Escape");
    EXPECT_TRUE(MenuGone(pid)) << "Escape did not close the menu";
    EXPECT_FALSE(client_->Viewable(window));
    EXPECT_TRUE(brask.Running());

    // Show Brask by its access key.
    Pause(kPastDoubleClickMs);
    ASSERT_TRUE(Xdotool(*server_, {"click", "1"}));
    ASSERT_TRUE(WaitUntil([&] { return PopupMenusOf(*client_, pid).size() == 1; }, kActMs));
    Key("s");
    EXPECT_TRUE(MenuGone(pid));
    EXPECT_TRUE(WaitUntil([&] { return client_->Viewable(window); }, kActMs)) << "Show Brask did not show the window";
    EXPECT_TRUE(KeyboardFree(kActMs)) << "Show Brask locked the desktop";
    GoToTray(window);

    // Exit, the menu's last entry, by a left click on it, ends the process at
    // once, with its icon in the panel and its connections to the bus.
    Pause(kPastDoubleClickMs);
    ASSERT_TRUE(Xdotool(*server_, {"click", "1"}));
    std::vector<Window> menus;
    ASSERT_TRUE(WaitUntil([&] { return (menus = PopupMenusOf(*client_, pid)).size() == 1; }, kActMs));
    const Rect m = RectOf(menus[0]);
    const int exitY = m.y + m.h - m.h / 16;  // a quarter of a row above the bottom
    ASSERT_TRUE(Xdotool(*server_, {"mousemove", std::to_string(m.x + m.w / 2), std::to_string(exitY), "click", "1"}));
    const auto chosen = std::chrono::steady_clock::now();  // the click is in
    const int status = brask.Wait(kExitMs);
    Figure("Exit chosen to the process ended", MillisSince(chosen));
    EXPECT_NE(status, -1) << "still running " << kExitMs << " ms after Exit";
}

// lxqt-panel as Debian ships it: its XEmbed tray and its StatusNotifierItem
// area.  That tray takes an icon's window into a window of its own, out of
// sight, shows a picture of it as an item it serves itself, and passes
// clicks on as sent events, which are nobody's clicks to the program.  It
// let go of our window at once (it was mapped as the tray reparented it),
// and the icon came over D-Bus only after the dock timeout.  Now the icon
// shows at once, as our own item, whose clicks the panel passes over the bus.
TEST_F(TrayE2e, LxqtPanelAsDebianShipsItShowsTheIconAtOnceAndPassesItsClicks) {
    StartServer(true);
    testsupport::PrivateBus bus(testsupport::PrivateBus::Kind::Desktop);
    ASSERT_TRUE(bus.ok());
    testsupport::DesktopPanel desktop(*server_, testsupport::DesktopPanel::LxqtDebian, bus.address());
    ASSERT_TRUE(WaitUntil([&] { return desktop.Ready(); }, kStartMs, 100)) << desktop.Log();
    const Window panel = FindByClass(*client_, desktop.WindowTag());
    ASSERT_NE(panel, 0u) << "lxqt-panel shows no window";

    Brask::Options options = WithPassword();
    options.env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
    Brask brask(options);
    const pid_t pid = brask.WindowPid();
    const Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u);
    Type(kPassword);
    Key("Return");
    ASSERT_TRUE(KeyboardFree(kActMs)) << "the password did not open the desktop";
    const auto wentToTray = std::chrono::steady_clock::now();
    GoToTray(window);
    ASSERT_FALSE(HasFailure());

    // Without waiting out the 5 s the program gives a tray to take an icon
    // in: well within 2 s of Goto Tray.
    const Rect area = RectOf(panel);
    std::optional<Rect> shown;
    EXPECT_TRUE(WaitUntil([&] { return (shown = FindPixels(*client_, area, kBlue)) && shown->w >= 4; }, 2000))
        << "lxqt-panel " << ToString(area) << " shows no image of ours within 2 s";
    Figure("Goto Tray pressed to the icon in lxqt-panel (Debian's configuration)", MillisSince(wentToTray));
    // Our own item: no window of ours is held by the tray.
    const auto heldByTray = [&] {
        for (Window w : WindowsOf(*client_, client_->root(), pid))
            if (!client_->Longs(w, "_XEMBED_INFO").empty() && client_->ParentOf(w) != client_->root()) return true;
        return false;
    };
    EXPECT_TRUE(WaitUntil([&] { return !heldByTray(); }, kActMs)) << "the tray still holds a window of ours";
    EXPECT_TRUE(CornerIcon(*client_, pid, kScreenW, kScreenH) == 0) << "an icon in the corner besides the panel";
    ASSERT_TRUE(shown);

    // A left click on the panel's button opens the menu.
    PointAt(*shown);
    Pause(kPastDoubleClickMs);
    ASSERT_TRUE(Xdotool(*server_, {"click", "1"}));
    EXPECT_TRUE(WaitUntil([&] { return PopupMenusOf(*client_, pid).size() == 1; }, kActMs))
        << "a left click on the icon in lxqt-panel opened no menu";
    Key("Escape");
    EXPECT_TRUE(MenuGone(pid)) << "Escape did not close the menu";
    EXPECT_TRUE(brask.Running());
}

INSTANTIATE_TEST_SUITE_P(Panels, DesktopPanelE2e,
                         ::testing::Values(DesktopCase{testsupport::DesktopPanel::Xfce, "xfce4panel"},
                                           DesktopCase{testsupport::DesktopPanel::Lxqt, "lxqtpanel"},
                                           DesktopCase{testsupport::DesktopPanel::Lxpanel, "lxpanel"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
