// The real system services on a private X server, with and without a window
// manager: the keyboard held, the pointer confined, the window's outer
// rectangle, and the shell opener.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "X11LockSupport.h"
#include "platform/x11/X11System.h"
#include "platform/x11/Xcb.h"
#include "support/MenuPointer.h"

#include "LockFixture.h"
#include "platform/x11/Xcb.h"

namespace x11lock {
namespace {
// Collects what is written to stderr while it lives.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = dup(2);
        file_ = std::tmpfile();
        dup2(fileno(file_), 2);
    }
    ~StderrCapture() { Stop(); }
    void Stop() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::string Text() {
        std::fflush(stderr);
        std::string text;
        std::rewind(file_);
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
        return text;
    }

private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

TEST_P(LockTest, FlagHoldsTheKeyboardForOurFieldAndZeroFreesIt) {
    ShowWindow();
    EXPECT_TRUE(outside.GrabKeyboard()) << "the keyboard is free before";
    win32::BOOL previous = 7;
    SetFlag(true, &previous);
    EXPECT_EQ(previous, win32::FALSE);
    ASSERT_TRUE(WaitUntil([&] { return sys->KeyboardHeld(); }));
    EXPECT_FALSE(outside.GrabKeyboard()) << "an outside client took the keyboard while held";

    ASSERT_TRUE(Xdotool("type --delay 30 abc"));
    EXPECT_TRUE(WaitUntil([&] { return field->text() == "abc"; })) << field->text().toStdString();

    SetFlag(false, &previous);
    EXPECT_EQ(previous, win32::TRUE);
    EXPECT_FALSE(sys->KeyboardHeld());
    EXPECT_TRUE(outside.GrabKeyboard()) << "the keyboard stayed held after the flag was cleared";
}

// Another client taking the lock window off the screen does not free the
// desktop: the keyboard and the pointer stay held, and the window comes back.
TEST_P(LockTest, AnUnmappedLockWindowComesBackAndTheDesktopStaysHeld) {
    ShowWindow();
    SetFlag(true);
    const RECT r = LockRect();
    Confine(r);
    ASSERT_TRUE(sys->KeyboardHeld());
    xcb_unmap_window(outside.connection(), Handle());
    xcb_flush(outside.connection());
    // The server ends a grab the moment its window stops being viewable; the
    // program takes the keyboard back as soon as it hears of the unmap.
    Pause(50);
    EXPECT_TRUE(StaysTrueFor([&] { return !outside.GrabKeyboard(); }, 200))
        << "an outside client took the keyboard after the unmap";
    EXPECT_TRUE(WaitUntil([&] { return outside.Viewable(Handle()); })) << "the window did not come back";
    EXPECT_TRUE(WaitUntil([&] { return sys->KeyboardHeld(); }));
    EXPECT_TRUE(WarpEndsInside(1200, 1000, r)) << "the pointer left the rectangle";
    ASSERT_TRUE(Xdotool("type --delay 30 back"));
    EXPECT_TRUE(WaitUntil([&] { return field->text() == "back"; })) << field->text().toStdString();
}

// Right after show() a window manager has not framed the window yet: both
// the grab and the rectangle must wait for it.
// Keys typed during a pause are not lost: they are handled after it, in order.
TEST_P(LockTest, KeysTypedDuringSleepArriveAfterItInOrder) {
    ShowWindow();
    SetFlag(true);
    ASSERT_TRUE(sys->KeyboardHeld());
    pid_t typist = server->Spawn({"xdotool", "type", "--delay", "40", "pause12"});
    ASSERT_GT(typist, 0);
    sys->Sleep(3000);
    // Every key was typed while the thread slept: the typist is done.
    EXPECT_GE(testsupport::WaitChild(typist, 0), 0) << "xdotool was still typing when the pause ended";
    EXPECT_EQ(field->text(), "") << "keys were handled during the pause";
    EXPECT_TRUE(WaitUntil([&] { return field->text() == "pause12"; })) << field->text().toStdString();
    EXPECT_TRUE(sys->KeyboardHeld());
}

// Right after show() a window manager has not framed the window yet.  The
// keyboard is held at once all the same, and a confinement taken of the
// unframed window follows the frame when it comes, title bar included.
TEST_P(LockTest, RightAfterShowTheConfinementFollowsTheFrameWhenItComes) {
    window = std::make_unique<QWidget>();
    window->setFixedSize(320, 140);
    window->move(300, 200);
    window->show();
    sys->SetLockWindow(Handle());
    SetFlag(true);
    EXPECT_TRUE(sys->KeyboardHeld()) << "the keyboard waited for the window";
    EXPECT_FALSE(outside.GrabKeyboard());
    RECT early{};
    sys->GetWindowRect(Handle(), &early);
    sys->ClipCursor(&early);
    ASSERT_TRUE(WaitUntil([&] { return sys->PointerConfined(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    if (GetParam()) {
        ASSERT_TRUE(WaitUntil([&] { return !(FrameRect() == ClientRect()); }));
    }
    // Each corner of the screen ends at the same corner of the outer
    // rectangle, wherever the window manager has put the frame by then.
    const int corners[][2] = {{0, 0}, {1279, 1023}};
    RECT outer{};
    EXPECT_TRUE(WaitUntil([&] {
        outer = GetParam() ? FrameRect() : ClientRect();
        for (auto& p : corners)
            if (!WarpEndsAt(p[0], p[1], p[0] ? outer.right - 1 : outer.left, p[1] ? outer.bottom - 1 : outer.top))
                return false;
        return true;
    })) << "the confinement is not the outer rectangle "
        << Show(outer) << " (taken early: " << Show(early) << ")";
    EXPECT_TRUE(WaitUntil([&] { return LockRect() == outer; })) << Show(LockRect()) << " " << Show(outer);
}

TEST_P(LockTest, LockedWindowIsRaisedFocusedAndKeptOnTop) {
    ShowWindow();
    xcb_window_t other = outside.CreateWindow(250, 150, 500, 400);
    ASSERT_TRUE(WaitUntil([&] { return outside.Viewable(other); }));
    outside.Raise(other);
    ASSERT_TRUE(WaitUntil([&] { return outside.StackedAbove(other, Handle()); }));
    SetFlag(true);
    ASSERT_TRUE(sys->KeyboardHeld());
    EXPECT_TRUE(WaitUntil([&] { return outside.StackedAbove(Handle(), other); })) << "not raised";
    EXPECT_TRUE(WaitUntil([&] { return outside.Focus() == Handle(); })) << "not focused";
    EXPECT_TRUE(WaitUntil([&] { return window->isActiveWindow(); }));
    // Another program raising its window does not cover the lock: it is
    // raised again and stays on top.
    outside.Raise(other);
    EXPECT_TRUE(WaitUntil([&] { return outside.StackedAbove(Handle(), other); })) << "covered by another window";
    EXPECT_TRUE(StaysTrueFor([&] { return outside.StackedAbove(Handle(), other); }, 300))
        << "covered by another window again";
    if (GetParam()) {
        // The window manager keeps it above while locked, and no longer after.
        EXPECT_TRUE(WaitUntil([&] { return outside.HasWmState(Handle(), "_NET_WM_STATE_ABOVE"); }));
        SetFlag(false);
        EXPECT_TRUE(WaitUntil([&] { return !outside.HasWmState(Handle(), "_NET_WM_STATE_ABOVE"); }));
    }
}

// The program's own size change counts at once, though a window manager
// applies it a little later; the place stays (once the window manager has
// answered Qt's request, which may move the window for a moment).
TEST_P(LockTest, WindowRectRightAfterAResizeHasTheNewSize) {
    ShowWindow();
    // Once the window manager has framed and placed the window (openbox may
    // move the frame a moment after framing it).
    if (GetParam()) {
        ASSERT_TRUE(WaitUntil([&] { return !(FrameRect() == ClientRect()); }));
    }
    RECT before{};
    ASSERT_TRUE(WaitUntil([&] {
        before = LockRect();
        return StaysTrueFor([&] { return LockRect() == before && FrameRect() == before; }, 300);
    })) << Show(LockRect())
        << " frame " << Show(FrameRect());
    for (int height : {300, 90}) {
        SCOPED_TRACE(height);
        window->setFixedSize(320, height);
        const int outerHeight = (before.bottom - before.top) - 140 + height;
        RECT r = LockRect();
        EXPECT_EQ(r.bottom - r.top, outerHeight) << Show(before) << " " << Show(r);
        EXPECT_EQ(r.right - r.left, before.right - before.left);
        EXPECT_TRUE(WaitUntil([&] {
            const RECT now = LockRect();
            return ClientRect().bottom - ClientRect().top == height && now.left == before.left &&
                   now.top == before.top && now.bottom - now.top == outerHeight;
        })) << Show(LockRect())
            << " after " << Show(before);
    }
}

TEST_P(LockTest, WindowRectIsTheOuterRectangleFrameIncluded) {
    ShowWindow();
    if (GetParam()) {
        ASSERT_TRUE(WaitUntil([&] { return !(FrameRect() == ClientRect()); }));
    }
    RECT r = LockRect();
    RECT client = ClientRect();
    if (GetParam()) {
        EXPECT_EQ(r, FrameRect()) << Show(r) << " frame " << Show(FrameRect());
        EXPECT_LT(r.top, client.top);
        EXPECT_LE(r.left, client.left);
        EXPECT_GE(r.right, client.right);
        EXPECT_GE(r.bottom, client.bottom);
    } else {
        EXPECT_EQ(r, client);
        EXPECT_EQ(r, (RECT{300, 200, 620, 340}));
    }
    RECT desktop{};
    EXPECT_EQ(sys->GetWindowRect(sys->GetDesktopWindow(), &desktop), win32::TRUE);
    EXPECT_EQ(desktop, (RECT{0, 0, 1280, 1024}));
    RECT untouched{1, 2, 3, 4};
    EXPECT_EQ(sys->GetWindowRect(0x7fffff0, &untouched), win32::FALSE);
    EXPECT_EQ(untouched, (RECT{1, 2, 3, 4}));
}

TEST_P(LockTest, PointerStaysInsideTheRectangleAndMovesFreelyAfterRelease) {
    ShowWindow();
    SetFlag(true);
    RECT r = LockRect();
    Confine(r);
    const int far[][2] = {{5, 5}, {1270, 1020}, {5, 1020}, {1270, 5}, {(r.left + r.right) / 2, 0}};
    for (auto& p : far)
        EXPECT_TRUE(WarpEndsInside(p[0], p[1], r)) << "warped to " << p[0] << "," << p[1] << " outside " << Show(r);
    const int middle = (r.left + r.right) / 2;
    EXPECT_TRUE(WarpEndsAt(middle, 0, middle, r.top)) << "the top edge is not the rectangle's";
    if (GetParam()) {
        EXPECT_LT(r.top, ClientRect().top) << "the title bar is not inside the confinement";
    }

    // While locked, a rectangle that happens to be the whole screen does not
    // let the pointer go: another client still cannot take it.
    RECT desktop{};
    sys->GetWindowRect(sys->GetDesktopWindow(), &desktop);
    sys->ClipCursor(&desktop);
    EXPECT_TRUE(sys->PointerConfined());
    EXPECT_FALSE(outside.GrabPointer()) << "an outside client took the pointer while locked";
    // Unlocked, it does.
    SetFlag(false);
    sys->ClipCursor(&desktop);
    EXPECT_FALSE(sys->PointerConfined());
    EXPECT_TRUE(outside.GrabPointer()) << "the pointer stayed held after the release";
    EXPECT_TRUE(StaysTrueFor([&] { return WarpEndsAt(5, 5, 5, 5); }, 200)) << "the pointer is not free";
}

// On X11 the confinement is part of the held desktop: a rectangle given
// without the flag takes hold with it, and a null rectangle lets go.
TEST_P(LockTest, AConfinementTakesHoldWithTheFlagAndNullReleasesIt) {
    ShowWindow();
    RECT r{100, 100, 400, 300};
    sys->ClipCursor(&r);
    EXPECT_FALSE(sys->PointerConfined());
    SetFlag(true);
    ASSERT_TRUE(WaitUntil([&] { return sys->PointerConfined(); }));
    EXPECT_TRUE(WarpEndsAt(1200, 1000, 399, 299));
    SetFlag(false);
    sys->ClipCursor(nullptr);
    EXPECT_FALSE(sys->PointerConfined());
    EXPECT_TRUE(StaysTrueFor([&] { return WarpEndsAt(1200, 1000, 1200, 1000); }, 200)) << "the pointer is not free";
}

// A new rectangle replaces the old one, smaller or larger, while confined.
TEST_P(LockTest, ANewRectangleReplacesTheConfinement) {
    ShowWindow();
    SetFlag(true);
    const RECT rects[] = {{100, 100, 700, 700}, {200, 150, 400, 300}, {50, 60, 900, 800}, {200, 150, 400, 300}};
    for (const RECT& r : rects) {
        SCOPED_TRACE(Show(r));
        Confine(r);
        EXPECT_TRUE(WarpEndsAt(1270, 1020, r.right - 1, r.bottom - 1));
        EXPECT_TRUE(WarpEndsAt(5, 5, r.left, r.top));
    }
}

TEST_P(LockTest, ClickOnOurButtonStillArrivesWhileConfined) {
    ShowWindow();
    SetFlag(true);
    Confine(LockRect());
    QPoint centre = ButtonCentre();
    ASSERT_TRUE(Xdotool("mousemove " + std::to_string(centre.x()) + " " + std::to_string(centre.y()) + " click 1"));
    EXPECT_TRUE(WaitUntil([&] { return clicks == 1; })) << "clicks: " << clicks;
}

TEST_P(LockTest, ClosingAPopupMenuLeavesKeyboardAndPointerHeld) {
    ShowWindow();
    SetFlag(true);
    RECT r = LockRect();
    Confine(r);
    // Qt has seen the pointer on the lock window, away from the entry, before
    // a menu opens, so that the click by the mouse below is on a menu the
    // pointer has moved in (support/MenuPointer.h).
    const QPoint away = field->window()->mapToGlobal(QPoint(5, 5));
    ASSERT_TRUE(testsupport::PointerSeenAt(
        away,
        [&] {
            return Xdotool("mousemove " + std::to_string(away.x() + 1) + " " + std::to_string(away.y() + 1) +
                           " mousemove " + std::to_string(away.x()) + " " + std::to_string(away.y()));
        }))
        << "Qt never saw the pointer at " << away.x() << "," << away.y();
    // Closed by Escape, and by choosing an entry whose handler locks again.
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "closed by Escape" : "closed by choosing an entry");
        QMenu menu;
        QAction* entry = menu.addAction("Lock again");
        menu.addAction("Other");
        int chosen = 0;
        QObject::connect(entry, &QAction::triggered, [&] {
            ++chosen;
            SetFlag(true);
        });
        menu.popup(QPoint(r.left + 20, r.top + 30));
        ASSERT_TRUE(
            WaitUntil([&] { return menu.isVisible() && menu.windowHandle() && menu.windowHandle()->isExposed(); }));
        EXPECT_TRUE(
            StaysTrueFor([&] { return outside.StackedAbove(static_cast<xcb_window_t>(menu.winId()), Handle()); }, 300))
            << "the menu went under the lock window";
        {
            // The open menu unmapped and the keyboard grabbed in one batch:
            // the menu holds no grab of ours that this could end.
            xcb_connection_t* c = outside.connection();
            xcb_unmap_window(c, static_cast<xcb_window_t>(menu.winId()));
            auto k = x11::Ask(
                xcb_grab_keyboard_reply, c,
                xcb_grab_keyboard(c, 0, outside.Root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            ASSERT_TRUE(k);
            EXPECT_EQ(k->status, XCB_GRAB_STATUS_ALREADY_GRABBED) << "the menu's unmap freed the keyboard";
            if (k->status == XCB_GRAB_STATUS_SUCCESS) outside.UngrabKeyboard();
            xcb_map_window(c, static_cast<xcb_window_t>(menu.winId()));
            x11::Sync(c);
        }
        if (way == 0) {
            ASSERT_TRUE(Xdotool("key Escape"));
        } else {
            QRect g = menu.actionGeometry(entry);
            QPoint at = menu.mapToGlobal(g.center());
            ASSERT_TRUE(Xdotool("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1"));
        }
        ASSERT_TRUE(WaitUntil([&] { return !menu.isVisible(); }));
        EXPECT_EQ(chosen, way);
        // Taken again at once, and kept.
        const auto held = [&] { return sys->KeyboardHeld() && !outside.GrabKeyboard() && WarpEndsInside(5, 5, r); };
        EXPECT_TRUE(WaitUntil(held) && StaysTrueFor(held, 300))
            << "the keyboard was free after the menu closed, or the pointer left " << Show(r);
    }
    field->clear();
    ASSERT_TRUE(Xdotool("type --delay 30 xy"));
    EXPECT_TRUE(WaitUntil([&] { return field->text() == "xy"; })) << field->text().toStdString();
}

// Qt releases grabs of its own accord (a widget that grabbed the mouse or the
// keyboard and lets go): the lock takes them back.
TEST_P(LockTest, GrabsThatQtReleasesAreTakenBack) {
    ShowWindow();
    SetFlag(true);
    RECT r = LockRect();
    Confine(r);
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "mouse grab released" : "keyboard grab released");
        if (way == 0) {
            button->grabMouse();
            Pause(50);
            button->releaseMouse();
        } else {
            field->grabKeyboard();
            Pause(50);
            field->releaseKeyboard();
        }
        // Qt's release reaches the server; then the lock takes the grab back
        // at once, and keeps it.
        x11::Sync(qApp->nativeInterface<QNativeInterface::QX11Application>()->connection());
        const auto held = [&] { return !outside.GrabKeyboard() && WarpEndsInside(5, 5, r); };
        EXPECT_TRUE(WaitUntil(held) && StaysTrueFor(held, 300))
            << "the keyboard was free, or the pointer left " << Show(r);
    }
}

// Another client holding the keyboard: the desktop is not said to be held
// until that client lets go; then it is at once (the core tries every
// millisecond; what it says on stderr is the program's, tested end to end).
TEST_P(LockTest, CompetingHolderDelaysTheGrabUntilItLetsGo) {
    ShowWindow();
    ASSERT_TRUE(outside.GrabKeyboard(true));
    SetFlag(true);
    EXPECT_TRUE(StaysTrueFor([&] { return !sys->KeyboardHeld() && !sys->DesktopHeld(); }, 300));
    outside.UngrabKeyboard();
    ASSERT_TRUE(WaitUntil([&] { return sys->DesktopHeld(); }, 1000, 1));
    EXPECT_FALSE(outside.GrabKeyboard()) << "the keyboard was not taken once released";
}

TEST_P(LockTest, ClearingTheFlagWhileWaitingStopsTheAttempts) {
    ShowWindow();
    ASSERT_TRUE(outside.GrabKeyboard(true));
    {
        StderrCapture quiet;
        SetFlag(true);
        SetFlag(false);
    }
    outside.UngrabKeyboard();
    // Had the attempts gone on, the keyboard would be taken within a
    // millisecond or two of its release: nothing takes it for 300 ms.
    EXPECT_TRUE(StaysTrueFor([&] { return !sys->KeyboardHeld(); }, 300))
        << "a grab was taken after the flag was cleared";
    EXPECT_TRUE(outside.GrabKeyboard()) << "a grab was taken after the flag was cleared";
}

INSTANTIATE_TEST_SUITE_P(NoWm, LockTest, testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Openbox, LockTest, testing::Values(true));

// The shell opener: xdg-open run directly with the target as one argument.
class X11Shell : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/x11shell-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        oldPath = getenv("PATH") ? getenv("PATH") : "";
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    void FakeOpener() {
        std::ofstream script(dir + "/xdg-open");
        script << "#!/bin/sh\necho $$ > " << dir << "/pid\nprintf '%s\\n' \"$#\" \"$1\" > " << dir << "/args.tmp\nmv "
               << dir << "/args.tmp " << dir << "/args\n";
        script.close();
        chmod((dir + "/xdg-open").c_str(), 0755);
    }
    std::string Read(const std::string& name) {
        std::ifstream in(dir + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir, oldPath;
};

TEST_F(X11Shell, OpensTheTargetAsOneArgumentWithoutAShellAndLeavesNoZombie) {
    FakeOpener();
    setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
    win32::X11System sys(-1);
    const char* target = "http://www.example.com/a b;$(touch no)`x`";
    EXPECT_EQ(sys.ShellExecuteA(0, nullptr, target, nullptr, nullptr, win32::SW_SHOWNORMAL), 42);
    ASSERT_TRUE(WaitUntil([&] { return !Read("args").empty(); }));
    EXPECT_EQ(Read("args"), std::string("1\n") + target + "\n");
    EXPECT_FALSE(std::ifstream("no").good());
    // Once the opener has ended, nothing of it is left for us to reap.
    std::string pid = Read("pid");
    pid.erase(pid.find_last_not_of("\n") + 1);
    auto ended = [&] {
        std::ifstream status("/proc/" + pid + "/status");
        if (!status) return true;
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("State:", 0) == 0) return line.find('Z') != std::string::npos;
        return true;
    };
    ASSERT_TRUE(WaitUntil(ended));
    int st;
    EXPECT_EQ(waitpid(-1, &st, WNOHANG), 0) << "a child of ours was left to reap";
}

TEST_F(X11Shell, NothingToRunOrNoTargetAnswersNotFound) {
    setenv("PATH", dir.c_str(), 1);  // no xdg-open there
    win32::X11System sys(-1);
    EXPECT_EQ(sys.ShellExecuteA(0, nullptr, "http://www.example.com/", nullptr, nullptr, 1), 2);
    // One that is there but cannot run: its interpreter is missing.
    {
        std::ofstream script(dir + "/xdg-open");
        script << "#!" << dir << "/no-such-shell\n";
    }
    chmod((dir + "/xdg-open").c_str(), 0755);
    EXPECT_EQ(sys.ShellExecuteA(0, nullptr, "http://www.example.com/", nullptr, nullptr, 1), 2);
    FakeOpener();
    EXPECT_EQ(sys.ShellExecuteA(0, nullptr, nullptr, nullptr, nullptr, 1), 2);
    EXPECT_EQ(sys.ShellExecuteA(0, "open", "", nullptr, nullptr, 1), 2);
    EXPECT_TRUE(StaysTrueFor([&] { return Read("args").empty(); }, 300)) << "the opener ran without a target";
}

TEST(X11Platform, OnX11AndTheDesktopIsTheRoot) {
    EXPECT_TRUE(win32::OnX11());
    win32::X11System sys(-1);
    OutsideClient outside;
    EXPECT_EQ(sys.GetDesktopWindow(), outside.Root());
}

}  // namespace
}  // namespace x11lock
