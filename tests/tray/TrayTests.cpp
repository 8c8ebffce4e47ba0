// The X11 tray host against real panels under Xvfb (trayer, tint2,
// xfce4-panel, lxqt-panel, lxpanel, wmdocker), a tray of our own that never announces
// itself, and a desktop without any.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <xcb/xcb.h>

#include "platform/x11/X11TrayHost.h"
#include "support/DesktopPanel.h"
#include "support/IconRecord.h"
#include "support/Wait.h"
#include "support/XServer.h"
#include "tray/TrayTestEnv.h"

using namespace win32;
using traytest::gX;
using traytest::X;

using testsupport::StaysTrueFor;
using testsupport::WaitUntil;

namespace {

// Runs X11TrayHost against trays on a private X server and checks the outcome from outside the
// host. A test starts a Panel or a SilentTray, hands the host callbacks from an Owner, sends it
// records through Notify, then waits until the window tree, the pixels on the screen or the D-Bus
// placement show the icon. Input goes the other way: xdotool moves and clicks the real pointer,
// and the host's messages collect in the Owner's list. Nearly every step is asynchronous, so
// checks poll with a time limit. The tests share one server and one tray selection, so a panel has
// to be gone before a test that expects none.
constexpr HWND kOwner = 0x5001;
constexpr UINT kId = 100;
constexpr HICON kIconHandle = 7;
constexpr int kWaitMs = 10000;

// ---- X helpers on Qt's connection ---------------------------------------------
xcb_window_t TrayOwner() { return X().SelectionOwner("_NET_SYSTEM_TRAY_S0"); }

// The WM_CLASS and names of w's ancestors, joined ("" for none).
std::string HolderClass(xcb_window_t w) {
    std::string all;
    // The walk starts at the parent, so w's own class is left out: an icon that carried the
    // panel's name itself would prove nothing about who holds it. It ends at the root or at a zero
    // parent.
    for (xcb_window_t a = X().ParentOf(w); a && a != X().Root(); a = X().ParentOf(a))
        for (xcb_atom_t p : {static_cast<xcb_atom_t>(XCB_ATOM_WM_CLASS), static_cast<xcb_atom_t>(XCB_ATOM_WM_NAME)})
            if (std::string s = X().StringProperty(a, p); !s.empty()) all += (all.empty() ? "" : "|") + s;
    return all;
}

// A region of the screen as an outside client sees it.
QImage Grab(const QRect& r) {
    // The directory and the picture in it go when this returns; QImage has read the file into
    // memory by then. If the grab left no file the image is null with size 0, so callers find no
    // pixels and can poll again.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("grab.png"));
    std::string geometry = std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) +
                           "+" + std::to_string(r.y());
    // ImageMagick's geometry is width x height + x + y: a region 100 wide and 30 high at (1000,
    // 990) becomes "100x30+1000+990".
    gX->Run({"import", "-window", "root", "-crop", geometry, path.toStdString()});
    return QImage(path);
}

// The smallest rectangle holding every pixel of colour in the region r of
// the screen; empty for none.
QRect FindColour(const QRect& r, QRgb colour) {
    QImage image = Grab(r);
    QRect found;
    // Grabbed pixels count from the region's corner, so r's position is added to get screen
    // coordinates. With r at (0, 976), matches at (10, 4) and (14, 7) give a rectangle from (10,
    // 980) to (14, 983), 5 wide and 4 high.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff)) found |= QRect(r.x() + x, r.y() + y, 1, 1);
    return found;
}

// The match is exact in red, green and blue; the mask drops the alpha byte, which qRgb sets to
// 0xff. A null image counts 0.
int CountColour(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff)) ++n;
    return n;
}

void Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    gX->Run(args);
}

void PointAt(const QRect& r) { Xdo({"mousemove", std::to_string(r.center().x()), std::to_string(r.center().y())}); }

// ---- Panels --------------------------------------------------------------------
class Panel {
public:
    // Xfce hosts both kinds of icon, Lxqt StatusNotifierItems only, the
    // others XEmbed icons only.
    enum Kind { Trayer, Tint2, Xfce, Lxqt, Lxpanel, Wmdocker };
    explicit Panel(Kind kind) {
        using testsupport::DesktopPanel;
        if (kind != Trayer && kind != Tint2) {
            desktop_ = std::make_unique<DesktopPanel>(*gX,
                                                      kind == Xfce      ? DesktopPanel::Xfce
                                                      : kind == Lxqt    ? DesktopPanel::Lxqt
                                                      : kind == Lxpanel ? DesktopPanel::Lxpanel
                                                                        : DesktopPanel::Wmdocker,
                                                      qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").toStdString());
        } else if (kind == Trayer) {
            pid_ = gX->Spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height",
                              "24", "--transparent", "false"});
        } else {
            QString rc = dir_.filePath(QStringLiteral("tint2rc"));
            QFile f(rc);
            f.open(QIODevice::WriteOnly);
            f.write(
                "panel_items = S\n"
                "panel_position = bottom right horizontal\n"
                "panel_size = 200 30\n"
                "panel_layer = top\n"
                "systray_padding = 2 2 2\n"
                "systray_icon_size = 22\n");
            f.close();
            pid_ = gX->Spawn({"tint2", "-c", rc.toStdString()});
        }
    }
    ~Panel() { Stop(); }
    void Stop() {
        if (desktop_) desktop_->Stop();
        if (pid_ > 0) testsupport::StopChild(pid_);
        pid_ = -1;
    }
    bool WaitReady() {
        if (desktop_) return WaitUntil([&] { return desktop_->Ready(); }, 2 * kWaitMs);
        return WaitUntil([] { return TrayOwner() != 0; }, kWaitMs);
    }
    std::string Log() const { return desktop_ ? desktop_->Log() : std::string(); }

private:
    // Members are destroyed after the destructor's body has run Stop, so tint2's configuration
    // stays in place for as long as the panel runs.
    QTemporaryDir dir_;
    pid_t pid_ = -1;
    std::unique_ptr<testsupport::DesktopPanel> desktop_;
};

// ---- The owner's side ---------------------------------------------------------------
struct Posted {
    HWND hWnd;
    UINT message;
    UINT wParam;
    std::int32_t lParam;
};

struct Owner {
    std::vector<Posted> posted;

    // The post callback keeps a pointer to this Owner, so the Owner must outlive the host and must
    // not be moved. Tests declare it before the host, which is therefore destroyed first.
    TrayDelivery Delivery() {
        TrayDelivery d;
        d.post = [this](HWND h, UINT m, UINT w, std::int32_t l) { posted.push_back({h, m, w, l}); };
        // Only kIconHandle has a picture, offered in two sizes to choose from; any other handle
        // yields a null icon. Blue pixels on the screen thus show that the right handle went
        // through.
        d.image = [](HICON h) {
            QIcon icon;
            if (h == kIconHandle) {
                icon.addFile(QStringLiteral(":/brask/brask16.xpm"));
                icon.addFile(QStringLiteral(":/brask/brask32.xpm"));
            }
            return icon;
        };
        // Passes the bytes on unchanged, which is enough because the tips in these tests are plain
        // ASCII.
        d.fromAnsi = [](const std::string& s) { return s; };
        return d;
    }
    // The mouse messages received, moves left out unless asked for.
    std::vector<UINT> Mouse(bool withMoves = false) const {
        // The event is in lParam, so that is what gets listed. Moves are dropped by default
        // because their number depends on how the pointer travels, which would make exact
        // comparisons fail at random.
        std::vector<UINT> out;
        for (auto& p : posted)
            if (withMoves || p.lParam != static_cast<std::int32_t>(WM_MOUSEMOVE))
                out.push_back(static_cast<UINT>(p.lParam));
        return out;
    }
    // Returns as soon as enough messages are there and doesn't notice extra ones, so callers
    // compare the whole list afterwards.
    bool WaitFor(size_t clicks) {
        return WaitUntil([&] { return Mouse().size() >= clicks; }, kWaitMs);
    }
};

// The flags say which fields count. Record("About Brask", 0, NIF_TIP) changes the tip alone, and
// its icon of 0 is ignored.
NOTIFYICONDATAA Record(const char* tip, HICON icon = kIconHandle, UINT flags = NIF_MESSAGE | NIF_ICON | NIF_TIP,
                       UINT id = kId) {
    return testsupport::IconRecord(kOwner, id, flags, icon, tip);
}

// Waits until the icon sits in the panel, on the screen, at a size to see
// and at rest (a panel that grows for it moves it once more).
bool WaitEmbedded(const X11TrayHost& host, const char* panelClass) {
    QRect last;
    return WaitUntil(
        [&] {
            xcb_window_t w = host.IconWindow(kOwner, kId);
            QRect r = w ? X().ScreenRect(w) : QRect();
            // Placement is the host's own word; the ancestor's class and the server's view of the
            // window confirm it. The bounds are the size of the screen that main creates, and both
            // have to change together.
            bool docked = host.Placement(kOwner, kId) == TrayPlacement::XEmbed && w &&
                          HolderClass(w).find(panelClass) != std::string::npos && X().Viewable(w) && r.width() >= 16 &&
                          r.height() >= 16 && QRect(0, 0, 1280, 1024).contains(r);
            // Two samples in a row must agree. The first docked sample meets an empty rectangle
            // and can't match; if the panel then shifts the icon from x 1250 to 1228, the second
            // differs as well and a third at 1228 is needed. A sample that isn't docked empties
            // last, so the count starts over.
            bool still = docked && r == last;
            last = docked ? r : QRect();
            // Keeps the samples apart in time and runs the event loop meanwhile, so a move that is
            // under way can show.
            if (docked && !still) QTest::qWait(150);
            return still;
        },
        kWaitMs);
}

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, which would otherwise use the
        // null server.
        ASSERT_NE(gX, nullptr);
        // Nothing left over from a test before: the pointer away from the
        // panels, no tool tip.
        Xdo({"mousemove", "0", "0"});
        QToolTip::hideText();
        QTest::qWait(50);
    }
};

// ---- XEmbed panels -------------------------------------------------------------------
struct PanelCase {
    // wmClass is searched for as a part of the ancestors' joined names, and the test's printed
    // parameter comes from it too.
    Panel::Kind kind;
    const char* wmClass;
};
void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.wmClass; }
std::string PanelName(const ::testing::TestParamInfo<PanelCase>& info) {
    std::string name = info.param.wmClass;
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return name;
}

class XEmbedPanelTest : public TrayTest, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(XEmbedPanelTest, DocksShowsImageAndTipKeepsRefusalsAndLeavesOnDelete) {
    Panel panel(GetParam().kind);
    ASSERT_TRUE(panel.WaitReady()) << panel.Log();
    Owner owner;
    X11TrayHost host(owner.Delivery());

    NOTIFYICONDATAA add = Record("System Locked");
    ASSERT_EQ(host.Notify(NIM_ADD, add), TRUE);
    ASSERT_TRUE(WaitEmbedded(host, GetParam().wmClass)) << HolderClass(host.IconWindow(kOwner, kId));
    xcb_window_t window = host.IconWindow(kOwner, kId);
    // Noted while the icon is docked, because after the delete the host has no window to start
    // from and the check below needs the panel's side.
    xcb_window_t holder = X().ParentOf(window);

    // Our image is on the screen where the panel shows the icon: the blue
    // screen of the computer, which no panel background has.
    QRect r = X().ScreenRect(window);
    ASSERT_TRUE(WaitUntil([&] { return CountColour(Grab(r), qRgb(0, 0, 255)) >= 20; }, kWaitMs))
        << "no icon image at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();

    // A second add, a modify and a delete of an absent icon are refused and
    // change nothing.
    EXPECT_EQ(host.Notify(NIM_ADD, Record("Other", 0)), FALSE);
    EXPECT_EQ(host.Notify(NIM_MODIFY, Record("Absent", kIconHandle, NIF_TIP, kId + 1)), FALSE);
    EXPECT_EQ(host.Notify(NIM_DELETE, Record("", 0, 0, kId + 1)), FALSE);
    EXPECT_EQ(host.Tip(kOwner, kId), QStringLiteral("System Locked"));
    EXPECT_EQ(host.Icon(kOwner, kId), kIconHandle);
    // The same window as before shows that the refused second add didn't quietly replace the icon.
    EXPECT_EQ(host.IconWindow(kOwner, kId), window);

    // A tip change shows on hover.
    ASSERT_EQ(host.Notify(NIM_MODIFY, Record("About Brask", 0, NIF_TIP)), TRUE);
    EXPECT_EQ(host.Icon(kOwner, kId), kIconHandle);  // the icon was not flagged
    PointAt(r);
    EXPECT_TRUE(WaitUntil([] { return QToolTip::isVisible() && QToolTip::text() == "About Brask"; }, kWaitMs))
        << QToolTip::text().toStdString();
    ASSERT_FALSE(owner.posted.empty());
    EXPECT_EQ(owner.posted.front().hWnd, kOwner);
    // The message is the one registered for callbacks and stays the same for every event; what
    // happened is in lParam. Both are WM_MOUSEMOVE here, but in the click tests only lParam
    // changes.
    EXPECT_EQ(owner.posted.front().message, WM_MOUSEMOVE);
    EXPECT_EQ(owner.posted.front().wParam, kId);
    EXPECT_EQ(owner.posted.front().lParam, static_cast<std::int32_t>(WM_MOUSEMOVE));

    // Delete takes the icon out of the panel.
    ASSERT_EQ(host.Notify(NIM_DELETE, Record("", 0, 0)), TRUE);
    EXPECT_EQ(host.Placement(kOwner, kId), TrayPlacement::Absent);
    EXPECT_TRUE(WaitUntil(
        [&] {
            // Asks the former holder for its children, so it doesn't matter whether the icon's
            // window was destroyed or only moved elsewhere.
            auto children = X().ChildrenOf(holder);
            return std::find(children.begin(), children.end(), window) == children.end();
        },
        kWaitMs));
    EXPECT_EQ(host.Notify(NIM_DELETE, Record("", 0, 0)), FALSE);
}

// xfce4-panel hosts StatusNotifierItems too: the icon still docks, where
// every mouse event reaches it.
INSTANTIATE_TEST_SUITE_P(Panels, XEmbedPanelTest,
                         ::testing::Values(PanelCase{Panel::Trayer, "trayer"}, PanelCase{Panel::Tint2, "tint2"},
                                           PanelCase{Panel::Xfce, "xfce4-panel"}, PanelCase{Panel::Lxpanel, "lxpanel"},
                                           PanelCase{Panel::Wmdocker, "Docker"}),
                         PanelName);

// The clicks people make on an icon, and the mouse messages each gives the
// owner.  A panel that draws the item itself (lxqt-panel) reports only
// clicks, not a button held or two buttons in a row.
struct ClickCase {
    enum Where { OnADockedIcon = 1, OnAStatusNotifierPanel = 2, Both = 3 };
    const char* what;
    std::vector<std::string> xdotool;
    std::vector<UINT> expected;
    Where where = Both;
};

const std::vector<ClickCase>& ClickCases() {
    static const std::string gap = "80";  // well inside the double-click interval
    static const std::vector<ClickCase> cases{
        {"left click", {"click", "1"}, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {"right click", {"click", "3"}, {WM_RBUTTONDOWN, WM_RBUTTONUP}},
        {"middle click", {"click", "2"}, {WM_MBUTTONDOWN, WM_MBUTTONUP}},
        {"right double-click",
         {"click", "--repeat", "2", "--delay", gap, "3"},
         {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, WM_RBUTTONUP}},
        {"left double-click",
         {"click", "--repeat", "2", "--delay", gap, "1"},
         {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {"three right clicks",
         {"click", "--repeat", "3", "--delay", gap, "3"},
         {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, WM_RBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP},
         ClickCase::OnADockedIcon},
        {"left press held", {"mousedown", "1"}, {WM_LBUTTONDOWN}, ClickCase::OnADockedIcon},
        {"then released", {"mouseup", "1"}, {WM_LBUTTONUP}, ClickCase::OnADockedIcon},
        {"left then right",
         {"click", "--delay", gap, "1", "click", "3"},
         {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP},
         ClickCase::OnADockedIcon},
    };
    return cases;
}

// Makes each click of the table that applies there, apart from the one
// before, and expects its messages.
void RunClickCases(Owner& owner, ClickCase::Where where) {
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    for (const ClickCase& c : ClickCases()) {
        if (!(c.where & where)) continue;
        SCOPED_TRACE(c.what);
        QTest::qWait(interval + 150);  // so that no case pairs with the one before
        owner.posted.clear();
        Xdo(c.xdotool);
        EXPECT_TRUE(owner.WaitFor(c.expected.size()));
        QTest::qWait(50);
        EXPECT_EQ(owner.Mouse(), c.expected);
    }
}

class DockedClicksTest : public TrayTest, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(DockedClicksTest, ClicksOnTheDockedIconGiveTheRawMouseMessages) {
    Panel panel(GetParam().kind);
    ASSERT_TRUE(panel.WaitReady()) << panel.Log();
    Owner owner;
    X11TrayHost host(owner.Delivery());
    ASSERT_EQ(host.Notify(NIM_ADD, Record("Password Accepted")), TRUE);
    ASSERT_TRUE(WaitEmbedded(host, GetParam().wmClass));
    QRect r = X().ScreenRect(host.IconWindow(kOwner, kId));
    PointAt(r);
    ASSERT_TRUE(WaitUntil([&] { return !owner.Mouse(true).empty(); }, kWaitMs));
    EXPECT_EQ(owner.Mouse(true).front(), WM_MOUSEMOVE);

    RunClickCases(owner, ClickCase::OnADockedIcon);
    for (auto& p : owner.posted) {
        EXPECT_EQ(p.hWnd, kOwner);
        EXPECT_EQ(p.message, WM_MOUSEMOVE);
        EXPECT_EQ(p.wParam, kId);
    }
}

INSTANTIATE_TEST_SUITE_P(Panels, DockedClicksTest,
                         ::testing::Values(PanelCase{Panel::Trayer, "trayer"}, PanelCase{Panel::Xfce, "xfce4-panel"},
                                           PanelCase{Panel::Lxpanel, "lxpanel"}),
                         PanelName);

// ---- A D-Bus panel ---------------------------------------------------------------------
// lxqt-panel shows items only.  It calls Activate, SecondaryActivate and
// ContextMenu on the release of the button, and only for an item without a
// menu of its own: every right click must reach the owner.
TEST_F(TrayTest, OnAStatusNotifierPanelTheHostsCallsGiveTheMouseMessages) {
    Panel panel(Panel::Lxqt);
    ASSERT_TRUE(panel.WaitReady()) << panel.Log();
    Owner owner;
    X11TrayHost host(owner.Delivery());
    ASSERT_EQ(host.Notify(NIM_ADD, Record("System Locked")), TRUE);
    ASSERT_TRUE(WaitUntil([&] { return host.Placement(kOwner, kId) == TrayPlacement::StatusNotifier; }, kWaitMs));

    // The panel draws our image at the bottom of the screen.
    const QRect strip(0, 1024 - 48, 1280, 48);
    QRect icon;
    ASSERT_TRUE(WaitUntil([&] { return (icon = FindColour(strip, qRgb(0, 0, 255))).width() >= 4; }, kWaitMs))
        << "lxqt-panel shows no icon of ours";
    PointAt(icon);

    RunClickCases(owner, ClickCase::OnAStatusNotifierPanel);
    EXPECT_EQ(host.Placement(kOwner, kId), TrayPlacement::StatusNotifier);
}

// ---- No notification area, then panels coming and going ----------------------------
TEST_F(TrayTest, WithoutAPanelTheCornerIconWorksAndMovesIntoAPanelThatComesAndReturns) {
    ASSERT_EQ(TrayOwner(), 0u);
    Owner owner;
    X11TrayHost host(owner.Delivery());
    testing::internal::CaptureStderr();
    ASSERT_EQ(host.Notify(NIM_ADD, Record("Locked")), TRUE);
    ASSERT_EQ(host.Notify(NIM_ADD, Record("Second", kIconHandle, NIF_MESSAGE | NIF_ICON | NIF_TIP, kId + 1)), TRUE);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return host.Placement(kOwner, kId) == TrayPlacement::Corner &&
                   host.Placement(kOwner, kId + 1) == TrayPlacement::Corner;
        },
        kWaitMs));
    // Said once for both, and not again while they stay.
    EXPECT_TRUE(StaysTrueFor([&] { return host.Placement(kOwner, kId) == TrayPlacement::Corner; }, 300));
    std::string said = testing::internal::GetCapturedStderr();
    size_t first = said.find("No notification area");
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find("No notification area", first + 1), std::string::npos) << said;
    ASSERT_EQ(host.Notify(NIM_DELETE, Record("", 0, 0, kId + 1)), TRUE);

    // In the bottom-right corner, on top, with our image; it takes clicks.
    xcb_window_t corner = host.IconWindow(kOwner, kId);
    ASSERT_TRUE(WaitUntil([&] { return X().Viewable(corner); }, kWaitMs));
    QRect r = X().ScreenRect(corner);
    EXPECT_GE(r.left(), 1280 - 64);
    EXPECT_GE(r.top(), 1024 - 64);
    EXPECT_LE(r.right(), 1279);
    EXPECT_LE(r.bottom(), 1023);
    EXPECT_TRUE(WaitUntil([&] { return CountColour(Grab(r), qRgb(0, 0, 255)) >= 20; }, kWaitMs));
    PointAt(r);
    Xdo({"click", "1"});
    ASSERT_TRUE(owner.WaitFor(2));
    EXPECT_EQ(owner.Mouse(), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));

    // A panel started later takes the icon; the corner window goes.
    {
        Panel panel(Panel::Trayer);
        ASSERT_TRUE(panel.WaitReady());
        ASSERT_TRUE(WaitEmbedded(host, "trayer"));
        EXPECT_FALSE(X().Viewable(corner));
        // The panel goes: the icon comes back to the corner, without a word.
        testing::internal::CaptureStderr();
        panel.Stop();
        EXPECT_TRUE(WaitUntil([&] { return host.Placement(kOwner, kId) == TrayPlacement::Corner; }, kWaitMs));
        EXPECT_TRUE(WaitUntil([&] { return X().Viewable(host.IconWindow(kOwner, kId)); }, kWaitMs));
        EXPECT_EQ(testing::internal::GetCapturedStderr().find("No notification area"), std::string::npos);
    }
    // A panel started again gets the icon again.
    Panel again(Panel::Tint2);
    ASSERT_TRUE(again.WaitReady());
    ASSERT_TRUE(WaitEmbedded(host, "tint2"));
    owner.posted.clear();
    PointAt(X().ScreenRect(host.IconWindow(kOwner, kId)));
    Xdo({"click", "3"});
    ASSERT_TRUE(owner.WaitFor(2));
    EXPECT_EQ(owner.Mouse(), (std::vector<UINT>{WM_RBUTTONDOWN, WM_RBUTTONUP}));
}

// A tray of our own that takes the selection and embeds what asks to dock,
// and never sends the MANAGER message.  A sizing tray, as xfce4-panel can,
// keeps an icon off the screen until the icon tells its size after it was
// taken in.
class SilentTray {
public:
    explicit SilentTray(bool sizing = false) : c_(xcb_connect(gX->display().c_str(), nullptr)), sizing_(sizing) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const uint32_t values[] = {screen->white_pixel};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 1000, 990, 100, 30, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        const uint32_t bypass = 1;
        // Set before the window is mapped, so the window manager leaves it alone and it stays at
        // (1000, 990).
        xcb_change_window_attributes(c_, window_, XCB_CW_OVERRIDE_REDIRECT, &bypass);
        xcb_map_window(c_, window_);
        opcode_ = Intern("_NET_SYSTEM_TRAY_OPCODE");
        xcb_set_selection_owner(c_, window_, Intern("_NET_SYSTEM_TRAY_S0"), XCB_CURRENT_TIME);
        // xcb queues requests; without the flush the server might not learn of the new selection
        // owner.
        xcb_flush(c_);
    }
    // When the connection closes, the server destroys the tray window and the selection loses its
    // owner. The host gets no other sign that this tray has gone.
    ~SilentTray() { xcb_disconnect(c_); }
    xcb_window_t window() const { return window_; }

    // Embeds the windows that asked to dock so far.
    void Serve() {
        // Handles what has arrived and returns without blocking. Tests call it from inside their
        // wait conditions, so that tray and host take turns on one thread.
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
            auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
            auto* pn = reinterpret_cast<xcb_property_notify_event_t*>(ev);
            // The mask removes the bit that marks events sent by another client, which a dock
            // request always is. In the system tray protocol data32[1] is the opcode, 0 for a dock
            // request, and data32[2] the window to embed.
            if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE && cm->type == opcode_ && cm->data.data32[1] == 0) {
                const xcb_window_t icon = cm->data.data32[2];
                const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                // Selected before the window is taken in, so that size hints written in answer to
                // the embedding can't be missed. Without sizing nothing is selected, and the
                // branch for property changes isn't reached.
                if (sizing_) xcb_change_window_attributes(c_, icon, XCB_CW_EVENT_MASK, &mask);
                xcb_reparent_window(c_, icon, window_, sizing_ ? -9999 : 2, sizing_ ? -9999 : 2);
                xcb_map_window(c_, icon);
                xcb_flush(c_);
            } else if ((ev->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && pn->atom == XCB_ATOM_WM_NORMAL_HINTS) {
                const uint32_t place[] = {2, 2};
                xcb_configure_window(c_, pn->window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
                xcb_flush(c_);
            }
            // xcb hands each event over in malloc'd memory that the caller has to free.
            free(ev);
        }
    }

private:
    xcb_atom_t Intern(const char* name) { return testsupport::XView(c_, 0).Atom(name); }
    xcb_connection_t* c_;
    bool sizing_;
    xcb_window_t window_ = 0;
    xcb_atom_t opcode_ = 0;
};

TEST_F(TrayTest, ATrayThatNeverAnnouncesItselfStillGetsTheIcon) {
    ASSERT_EQ(TrayOwner(), 0u);
    Owner owner;
    X11TrayHost host(owner.Delivery());
    ASSERT_EQ(host.Notify(NIM_ADD, Record("Locked")), TRUE);
    ASSERT_EQ(host.Placement(kOwner, kId), TrayPlacement::Corner);

    {
        SilentTray tray;
        EXPECT_TRUE(WaitUntil(
            [&] {
                // Served on each poll, because the dock request comes only after the host has
                // found the tray by itself.
                tray.Serve();
                return host.Placement(kOwner, kId) == TrayPlacement::XEmbed &&
                       X().ParentOf(host.IconWindow(kOwner, kId)) == tray.window();
            },
            kWaitMs))
            << "the icon stayed in the corner";
    }
    // The tray's connection closes: back to the corner.
    EXPECT_TRUE(WaitUntil([&] { return host.Placement(kOwner, kId) == TrayPlacement::Corner; }, kWaitMs));

    // wmdocker, started after the icon, announces itself no more.
    Panel docker(Panel::Wmdocker);
    ASSERT_TRUE(docker.WaitReady()) << docker.Log();
    EXPECT_TRUE(WaitEmbedded(host, "Docker")) << HolderClass(host.IconWindow(kOwner, kId));
}

TEST_F(TrayTest, ATrayThatKeepsTheIconOffTheScreenIsToldItsSizeAgain) {
    ASSERT_EQ(TrayOwner(), 0u);
    SilentTray tray(true);
    Owner owner;
    X11TrayHost host(owner.Delivery());
    ASSERT_EQ(host.Notify(NIM_ADD, Record("Locked")), TRUE);
    QRect r;
    EXPECT_TRUE(WaitUntil(
        [&] {
            tray.Serve();
            xcb_window_t w = host.IconWindow(kOwner, kId);
            r = w ? X().ScreenRect(w) : QRect();
            // The tray parks the icon at -9999 inside a window at (1000, 990), so it first sits at
            // (-8999, -9009), outside the screen. Only a change of its size hints after that moves
            // it to (2, 2) in the tray, which is (1002, 992) on the screen.
            return X().ParentOf(w) == tray.window() && QRect(0, 0, 1280, 1024).contains(r);
        },
        kWaitMs))
        << "the icon stayed at " << r.x() << "," << r.y();
    EXPECT_EQ(host.Placement(kOwner, kId), TrayPlacement::XEmbed);
}

}  // namespace
