// The simulated machine the window's tests run on and the X11 system the
// program runs on answer the system calls alike, where the module relies on
// their answers: the same cases, run against both (the X11 one on the private
// X server, with the core of the tests' own and a window of ours).
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <memory>

#include "X11LockSupport.h"
#include "platform/x11/X11System.h"
#include "simulated/SimulatedSystem.h"
#include "support/CoreHost.h"

namespace x11lock {
namespace {

using win32::BOOL;
using win32::RECT;

constexpr RECT kScreen{0, 0, 1280, 1024};  // the private X server's, and the simulated machine's

class Machine {
public:
    virtual ~Machine() = default;
    virtual win32::SystemCalls& Calls() = 0;
};

class SimulatedMachine : public Machine {
public:
    win32::SystemCalls& Calls() override { return sys_; }

private:
    win32::SimulatedSystem sys_{kScreen};
};

class X11Machine : public Machine {
public:
    X11Machine() {
        window_ = std::make_unique<QWidget>();
        window_->setFixedSize(320, 140);
        window_->move(300, 200);
        window_->show();
        (void)QTest::qWaitForWindowExposed(window_.get());
        sys_ = std::make_unique<win32::X11System>(core_.TakeSocket());
        sys_->SetLockWindow(static_cast<win32::HWND>(window_->winId()));
    }
    ~X11Machine() override {
        sys_->SystemParametersInfoA(win32::SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0);
        sys_->ClipCursor(nullptr);
        sys_.reset();
    }
    win32::SystemCalls& Calls() override { return *sys_; }

private:
    testsupport::CoreHost core_;
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<win32::X11System> sys_;
};

struct Kind {
    const char* name;
    std::unique_ptr<Machine> (*make)();
};
void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

class SystemCallsContract : public testing::TestWithParam<Kind> {
protected:
    void SetUp() override { machine_ = GetParam().make(); }
    void TearDown() override { machine_.reset(); }
    win32::SystemCalls& Sys() { return machine_->Calls(); }
    std::unique_ptr<Machine> machine_;
};

// The screen-saver flag answers the state before the call, holds the
// desktop (at once or a moment later) and lets it go again; the change is
// told; another action is refused and changes nothing.
TEST_P(SystemCallsContract, TheScreenSaverFlagAnswersThePreviousStateAndHoldsTheDesktop) {
    int told = 0;
    Sys().WatchDesktopHeld([&] { ++told; });
    BOOL previous = 77;
    EXPECT_EQ(Sys().SystemParametersInfoA(win32::SPI_SETSCREENSAVERRUNNING, 0xFFFFFFFFu, &previous, 0), win32::TRUE);
    EXPECT_EQ(previous, win32::FALSE);
    EXPECT_TRUE(WaitUntil([&] { return Sys().DesktopHeld(); })) << "the set flag does not hold the desktop";
    EXPECT_GE(told, 1) << "the hold was not told";
    previous = 77;
    EXPECT_EQ(Sys().SystemParametersInfoA(win32::SPI_SETSCREENSAVERRUNNING, 0xFFFFFFFFu, &previous, 0), win32::TRUE);
    EXPECT_EQ(previous, win32::TRUE);
    const int toldWhileHeld = told;
    EXPECT_EQ(Sys().SystemParametersInfoA(win32::SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0), win32::TRUE);
    EXPECT_TRUE(WaitUntil([&] { return !Sys().DesktopHeld(); })) << "the cleared flag still holds the desktop";
    EXPECT_GT(told, toldWhileHeld) << "the release was not told";
    EXPECT_EQ(Sys().SystemParametersInfoA(16, 1, nullptr, 2), win32::FALSE);
    EXPECT_FALSE(Sys().DesktopHeld());
}

// The desktop's rectangle is the screen; an unknown handle, or no rectangle
// to fill, fails and writes nothing.
TEST_P(SystemCallsContract, TheDesktopIsTheScreenAndAnUnknownWindowHasNoRectangle) {
    RECT r{};
    ASSERT_EQ(Sys().GetWindowRect(Sys().GetDesktopWindow(), &r), win32::TRUE);
    EXPECT_EQ(r.left, kScreen.left);
    EXPECT_EQ(r.top, kScreen.top);
    EXPECT_EQ(r.right, kScreen.right);
    EXPECT_EQ(r.bottom, kScreen.bottom);
    RECT untouched{1, 2, 3, 4};
    EXPECT_EQ(Sys().GetWindowRect(0x7ffffff0, &untouched), win32::FALSE);
    EXPECT_EQ(untouched.left, 1);
    EXPECT_EQ(untouched.bottom, 4);
    EXPECT_EQ(Sys().GetWindowRect(Sys().GetDesktopWindow(), nullptr), win32::FALSE);
}

// Releasing the pointer (no rectangle, or the whole screen) is always
// accepted.
TEST_P(SystemCallsContract, ThePointerIsReleasedByNoRectangleOrTheWholeScreen) {
    EXPECT_EQ(Sys().ClipCursor(nullptr), win32::TRUE);
    EXPECT_EQ(Sys().ClipCursor(&kScreen), win32::TRUE);
}

// Nothing to open is not found (2), never a success.
TEST_P(SystemCallsContract, NothingToOpenIsNotFound) {
    EXPECT_EQ(Sys().ShellExecuteA(0, nullptr, nullptr, nullptr, nullptr, 1), 2);
    EXPECT_EQ(Sys().ShellExecuteA(0, "open", "", nullptr, nullptr, 1), 2);
}

INSTANTIATE_TEST_SUITE_P(Machines, SystemCallsContract,
                         testing::Values(Kind{"simulated",
                                              [] { return std::unique_ptr<Machine>(new SimulatedMachine); }},
                                         Kind{"x11", [] { return std::unique_ptr<Machine>(new X11Machine); }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace x11lock
