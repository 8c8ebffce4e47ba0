// The simulated Windows machine: its call log, its state and the shell's
// answers for notification-area icons.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QPoint>
#include <QWidget>

#include "platform/forms/Forms.h"
#include "simulated/SimulatedSystem.h"
#include "support/IconRecord.h"

namespace win32 {
namespace {

using Lines = std::vector<std::string>;

using testsupport::IconRecord;

// Drives the simulated Win32 calls directly and checks their return values, the state the machine
// keeps and the text lines it logs. Each test has its own SimulatedSystem, so log and state start
// fresh, and where the whole log is compared an added call changes the expected lines. The tray
// tests share a fixture holding the machine; a second one adds a form whose picture box receives
// the posted mouse messages. The last test swaps the process-wide system and has to put the former
// one back.
TEST(SimulatedSystem, ScreenSaverFlagReportsThePreviousStateAndLogsSignedParameter) {
    SimulatedSystem sys;
    // 77 is neither TRUE nor FALSE, so the checks below can only pass if the call writes the
    // previous state.
    BOOL previous = 77;
    EXPECT_EQ(sys.SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0xFFFFFFFFu, &previous, 0), TRUE);
    EXPECT_EQ(previous, FALSE);
    EXPECT_TRUE(sys.ScreenSaverRunning());
    EXPECT_EQ(sys.SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0xFFFFFFFFu, &previous, 0), TRUE);
    EXPECT_EQ(previous, TRUE);
    // A null pointer for the previous state is accepted: the flag is cleared and nothing is
    // written back.
    EXPECT_EQ(sys.SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0), TRUE);
    EXPECT_FALSE(sys.ScreenSaverRunning());
    // Another action changes nothing.
    EXPECT_EQ(sys.SystemParametersInfoA(16, 1, nullptr, 2), FALSE);
    EXPECT_FALSE(sys.ScreenSaverRunning());
    // The refused action is logged too. Pointers appear as "prev" or "null", not as addresses, so
    // the lines are the same in every run.
    EXPECT_EQ(sys.Log(), (Lines{"SystemParametersInfoA(97, -1, prev, 0)", "SystemParametersInfoA(97, -1, prev, 0)",
                                "SystemParametersInfoA(97, 0, null, 0)", "SystemParametersInfoA(16, 1, null, 2)"}));
}

TEST(SimulatedSystem, CursorClipStartsAtTheWholeScreenAndIsCutToIt) {
    SimulatedSystem sys(RECT{0, 0, 800, 600});
    EXPECT_EQ(sys.CursorClip(), (RECT{0, 0, 800, 600}));
    EXPECT_FALSE(sys.CursorConfined());

    RECT window{10, 20, 310, 140};
    sys.ClipCursor(&window);
    EXPECT_TRUE(sys.CursorConfined());
    EXPECT_EQ(sys.CursorClip(), window);

    RECT partlyOff{-50, 500, 100, 700};
    // Left -50 is cut to 0 and bottom 700 to 600, which gives {0, 500, 100, 600}. The log keeps
    // the rectangle as it was passed.
    sys.ClipCursor(&partlyOff);
    EXPECT_EQ(sys.CursorClip(), (RECT{0, 500, 100, 600}));

    RECT desktop;
    ASSERT_EQ(sys.GetWindowRect(sys.GetDesktopWindow(), &desktop), TRUE);
    // Clipping to the desktop's own rectangle counts as a release: it equals the whole screen, so
    // nothing is confined although the pointer is not null.
    sys.ClipCursor(&desktop);
    EXPECT_FALSE(sys.CursorConfined());

    // Confines the cursor again first, so that the null call has something to release.
    sys.ClipCursor(&window);
    sys.ClipCursor(nullptr);
    EXPECT_FALSE(sys.CursorConfined());

    EXPECT_EQ(sys.Log(), (Lines{"ClipCursor({10, 20, 310, 140})", "ClipCursor({-50, 500, 100, 700})",
                                "GetDesktopWindow() -> desktop", "GetWindowRect(desktop) -> {0, 0, 800, 600}",
                                "ClipCursor({0, 0, 800, 600})", "ClipCursor({10, 20, 310, 140})", "ClipCursor(null)"}));
}

TEST(SimulatedSystem, GetWindowRectOfAnUnknownHandleOrWithoutRectFails) {
    SimulatedSystem sys;
    // Four different values make any write by the failing call visible.
    RECT r{1, 2, 3, 4};
    EXPECT_EQ(sys.GetWindowRect(4242, &r), FALSE);
    EXPECT_EQ(r, (RECT{1, 2, 3, 4}));
    EXPECT_EQ(sys.GetWindowRect(sys.GetDesktopWindow(), nullptr), FALSE);
    EXPECT_EQ(sys.Log(), (Lines{"GetWindowRect(4242) -> failed", "GetDesktopWindow() -> desktop",
                                "GetWindowRect(desktop) -> failed"}));
}

TEST(SimulatedSystem, SleepIsRecordedNotSlept) {
    SimulatedSystem sys;
    sys.Sleep(1500);
    // Mark puts a bare text line into the log, here to show its place between the two sleeps. It
    // adds nothing to the total of 1500 + 1000 = 2500.
    sys.Mark("between");
    sys.Sleep(1000);
    EXPECT_EQ(sys.TotalSleep(), 2500u);
    EXPECT_EQ(sys.Log(), (Lines{"Sleep(1500)", "between", "Sleep(1000)"}));
    sys.ClearLog();
    EXPECT_TRUE(sys.Log().empty());
}

TEST(SimulatedSystem, ShellExecuteLogsItsArgumentsAndRecordsOnlyOpenedTargets) {
    SimulatedSystem sys;
    // 42 is the answer until a test sets another. ShellExecute reports success by a value above
    // 32.
    EXPECT_EQ(sys.ShellExecuteA(0, nullptr, "http://www.example.com/", nullptr, nullptr, SW_SHOWNORMAL), 42);
    // 31 lies in the failure range, so the next call is logged but its target does not join
    // OpenedTargets.
    sys.SetShellExecuteResult(31);
    EXPECT_EQ(sys.ShellExecuteA(5, "open", "mailto:a@example.com", "-x", "C:\\", 0), 31);
    EXPECT_EQ(sys.OpenedTargets(), (Lines{"http://www.example.com/"}));
    EXPECT_EQ(sys.Log(), (Lines{"ShellExecuteA(0, null, \"http://www.example.com/\", null, null, 1) -> 42",
                                "ShellExecuteA(5, \"open\", \"mailto:a@example.com\", \"-x\", \"C:\\\", 0) -> 31"}));
}

class SimulatedTray : public testing::Test {
protected:
    SimulatedSystem sys;
    // Takes the value of the map's first entry, whatever its owner and identifier, and reports a
    // failure unless it is the sole one. Call it only while one icon is present.
    const SimulatedSystem::Icon& Only() {
        EXPECT_EQ(sys.Icons().size(), 1u);
        return sys.Icons().begin()->second;
    }
};

TEST_F(SimulatedTray, AddOfAPresentIconIsRefusedAndTheIconKeepsImageAndTip) {
    auto first = IconRecord(7, 100, NIF_MESSAGE | NIF_ICON | NIF_TIP, 3, "System Locked");
    EXPECT_EQ(sys.Shell_NotifyIconA(NIM_ADD, &first), TRUE);
    auto second = IconRecord(7, 100, NIF_MESSAGE | NIF_ICON | NIF_TIP, 0, "Password Accepted");
    EXPECT_EQ(sys.Shell_NotifyIconA(NIM_ADD, &second), FALSE);
    EXPECT_EQ(Only().hIcon, 3u);
    EXPECT_EQ(Only().tip, "System Locked");
    EXPECT_EQ(Only().uCallbackMessage, WM_MOUSEMOVE);
    // Another identifier or owner is another icon.
    auto other = IconRecord(7, 101, NIF_ICON, 4, "");
    EXPECT_EQ(sys.Shell_NotifyIconA(NIM_ADD, &other), TRUE);
    EXPECT_EQ(sys.Icons().size(), 2u);
    // Flags 7 is NIF_MESSAGE 1 + NIF_ICON 2 + NIF_TIP 4, and message 512 is WM_MOUSEMOVE. A
    // refused add is logged with the values it carried, not those of the icon that stays.
    EXPECT_EQ(sys.Log()[0], "Shell_NotifyIconA(NIM_ADD, id 100, flags 7, msg 512, icon 3, tip \"System Locked\") -> 1");
    EXPECT_EQ(sys.Log()[1],
              "Shell_NotifyIconA(NIM_ADD, id 100, flags 7, msg 512, icon 0, tip \"Password Accepted\") -> 0");
}

TEST_F(SimulatedTray, ModifyChangesOnlyTheFlaggedFieldsAndIsRefusedForAnAbsentIcon) {
    auto absent = IconRecord(7, 100, NIF_TIP, 0, "About Brask");
    EXPECT_EQ(sys.Shell_NotifyIconA(NIM_MODIFY, &absent), FALSE);
    EXPECT_TRUE(sys.Icons().empty());

    auto add = IconRecord(7, 100, NIF_MESSAGE | NIF_ICON | NIF_TIP, 3, "System Locked");
    sys.Shell_NotifyIconA(NIM_ADD, &add);
    auto tip = IconRecord(7, 100, NIF_TIP, 9, "About Brask");
    // The record now holds image 9 and message 999, but only NIF_TIP is flagged, so both must be
    // ignored.
    tip.uCallbackMessage = 999;
    EXPECT_EQ(sys.Shell_NotifyIconA(NIM_MODIFY, &tip), TRUE);
    EXPECT_EQ(Only().tip, "About Brask");
    EXPECT_EQ(Only().hIcon, 3u);
    EXPECT_EQ(Only().uCallbackMessage, WM_MOUSEMOVE);
}

TEST_F(SimulatedTray, DeleteOfAnAbsentIconIsRefusedWithNoOtherEffect) {
    auto add = IconRecord(7, 100, NIF_MESSAGE | NIF_ICON | NIF_TIP, 3, "System Locked");
    sys.Shell_NotifyIconA(NIM_ADD, &add);
    // Same owner, other identifier: an icon is found by the pair, so this one matches nothing.
    auto wrongId = IconRecord(7, 101, 0, 0, "");
    EXPECT_EQ(sys.Shell_NotifyIconA(NIM_DELETE, &wrongId), FALSE);
    EXPECT_EQ(Only().tip, "System Locked");
    EXPECT_EQ(sys.Shell_NotifyIconA(NIM_DELETE, &add), TRUE);
    EXPECT_TRUE(sys.Icons().empty());
    EXPECT_EQ(sys.Shell_NotifyIconA(NIM_DELETE, &add), FALSE);
    EXPECT_EQ(sys.Shell_NotifyIconA(NIM_ADD, nullptr), FALSE);
    EXPECT_EQ(sys.Log().back(), "Shell_NotifyIconA(NIM_ADD, null) -> 0");
    // Entry 0 is the add, 1 the refused delete of icon 101, and 2 the delete that succeeded.
    EXPECT_EQ(sys.Log()[2],
              "Shell_NotifyIconA(NIM_DELETE, id 100, flags 7, msg 512, icon 3, tip \"System Locked\") -> 1");
}

TEST_F(SimulatedTray, TipIsReadUpToItsNulOrTheWholeField) {
    NOTIFYICONDATAA data = IconRecord(7, 100, NIF_TIP, 0, "");
    // Blanks behind the text ensure that the tip ends at the NUL in "Abc\0def" and not at padding
    // that happens to be zero.
    std::memset(data.szTip, ' ', sizeof data.szTip);
    std::memcpy(data.szTip, "Abc\0def", 7);
    sys.Shell_NotifyIconA(NIM_ADD, &data);
    EXPECT_EQ(Only().tip, "Abc");
    std::memset(data.szTip, 'x', sizeof data.szTip);  // no NUL at all
    // A new identifier is needed, because a second add of icon 100 would be refused and its tip
    // ignored.
    data.uID = 5;
    sys.Shell_NotifyIconA(NIM_ADD, &data);
    EXPECT_EQ(sys.Icons().at({7, 5}).tip, std::string(64, 'x'));
    // The ANSI bytes pass unchanged.
    auto ansi = IconRecord(7, 6, NIF_TIP, 0, "caf\xe9");
    sys.Shell_NotifyIconA(NIM_ADD, &ansi);
    EXPECT_EQ(sys.Icons().at({7, 6}).tip, "caf\xe9");
}

TEST_F(SimulatedTray, MouseOnAnAbsentIconPostsNothing) { EXPECT_FALSE(sys.MouseOnIcon(7, 100, WM_LBUTTONDOWN)); }

// The icon's owner is a never-shown picture box of a form, as on the real
// machine.
class SimulatedTrayOwner : public SimulatedTray {
protected:
    void SetUp() override {
        form = std::make_unique<forms::Form>("frmOwner", 4005, 1395);
        pic = form->AddPictureBox("picOwner", nullptr, 0, 0, 375, 375, 0);
        // The callback message is a mouse move, so the mouse message travels in the place of the x
        // coordinate and arrives in twips. Dividing by the twips per pixel recovers it:
        // WM_LBUTTONDOWN, 513, arrives as 513 * 15 = 7695 and is stored as 513.
        pic->MouseMove = [this](int, int, int x, int) { moves.push_back(x / forms::TwipsPerPixel); };
    }
    std::unique_ptr<forms::Form> form;
    // Points to the box that the form created; it is not deleted here.
    forms::PictureBox* pic = nullptr;
    std::vector<int> moves;
};

TEST_F(SimulatedTrayOwner, MouseOnTheIconPostsTheCallbackWithTheMouseMessageThroughTheQueue) {
    auto add = IconRecord(pic->hWnd(), 100, NIF_MESSAGE | NIF_ICON | NIF_TIP, 3, "tip");
    ASSERT_EQ(sys.Shell_NotifyIconA(NIM_ADD, &add), TRUE);
    // Drops the line of the add, so the empty log at the end speaks for the mouse alone.
    sys.ClearLog();
    EXPECT_TRUE(sys.MouseOnIcon(pic->hWnd(), 100, WM_LBUTTONDOWN));
    EXPECT_TRUE(sys.MouseOnIcon(pic->hWnd(), 100, WM_RBUTTONDBLCLK));
    EXPECT_FALSE(sys.MouseOnIcon(pic->hWnd(), 101, WM_LBUTTONDOWN)) << "no icon 101";
    EXPECT_TRUE(moves.empty()) << "posted, not sent";
    QCoreApplication::processEvents();
    EXPECT_EQ(moves, (std::vector<int>{WM_LBUTTONDOWN, WM_RBUTTONDBLCLK}));
    EXPECT_TRUE(sys.Log().empty()) << "the mouse is not a call of the program";
}

TEST_F(SimulatedTrayOwner, AnIconWithoutCallbackMessageSendsNothingTheOwnerKnows) {
    auto add = IconRecord(pic->hWnd(), 100, NIF_ICON | NIF_TIP, 3, "tip");  // no NIF_MESSAGE
    ASSERT_EQ(sys.Shell_NotifyIconA(NIM_ADD, &add), TRUE);
    // The result is not checked; what matters is that no mouse move reaches the owner.
    sys.MouseOnIcon(pic->hWnd(), 100, WM_LBUTTONDOWN);
    QCoreApplication::processEvents();
    EXPECT_TRUE(moves.empty());
}

// The outer rectangle: the form's window, its own frame included (3 pixels
// each side), at the form's outer height.
TEST_F(SimulatedTrayOwner, GetWindowRectOfAFormIsItsModelledOuterRectangle) {
    form->Show();
    form->SetHeight(1800);
    const QPoint corner = form->widget()->mapToGlobal(QPoint(0, 0));
    RECT rect;
    ASSERT_EQ(sys.GetWindowRect(form->hWnd(), &rect), TRUE);
    // Width is 4005 / 15 + 6 = 273 pixels and height 1800 / 15 = 120. The corner is read from the
    // widget, since the desktop decides where the form lands.
    EXPECT_EQ(rect, (RECT{corner.x(), corner.y(), corner.x() + 4005 / 15 + 6, corner.y() + 1800 / 15}));
}

TEST(SystemInstance, ACallWithNoSystemInstalledAbortsAndOneInstalledAnswers) {
    // The threadsafe style runs the test afresh in a new process for the death check, instead of
    // relying on a bare fork of one that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SystemCalls* before = SetSystem(nullptr);
    EXPECT_DEATH(System().GetDesktopWindow(), "no system installed");
    SimulatedSystem mine;
    // SetSystem returns the system it replaces; null here confirms that the slot was empty.
    EXPECT_EQ(SetSystem(&mine), nullptr);
    EXPECT_EQ(&System(), &mine);
    System().Sleep(10);
    EXPECT_EQ(mine.TotalSleep(), 10u);
    // The former system must return before "mine" is destroyed, or the global pointer would
    // outlive its object.
    EXPECT_EQ(SetSystem(before), &mine);
}

}  // namespace
}  // namespace win32
