// Brask on real compositors (sway, labwc) run headless, watched from outside
// as another client sees it: whether an ordinary window still gets keys,
// what grim copies of each output, sway's own log of the session lock, and
// whether a locker of the test's own can take the session.  Where a check
// holds for any locker, swaylock goes through it too, as the check that the
// test is fair.  The password is typed with wtype (each run a keyboard of
// its own).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "RealCompositor.h"
#include "TestClient.h"
#include "WaylandSession.h"
#include "support/PrivateBus.h"
#include "support/ScreenReader.h"
#include "support/Wait.h"
#include "support/XServer.h"
#include "wayland/clients/WaylandClients.h"

namespace waylandtest {
namespace {

using testsupport::WaitUntil;
namespace wl = testsupport::wl;

constexpr int kLockMs = 20000;
constexpr std::uint32_t kWindowColour = 0x33aa55;
constexpr std::uint32_t kSwaylockColour = 0x336699;
constexpr std::uint32_t kTitleBarColour = 0x308cc6;
constexpr std::uint32_t kPlainLockColour = 0x008080;  // Brask's lock where no copy of the desktop was had

class OnRealCompositor : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        compositor_ = std::make_unique<RealCompositor>(GetParam(), 2);
        if (!compositor_->cannotRun().empty()) GTEST_SKIP() << compositor_->cannotRun();
        // A keyboard that stays: with no device the seat has one only while a
        // virtual keyboard is there, and the window's would end with each wtype.
        seat_ = std::make_unique<TestClient>(compositor_->socket());
        ASSERT_TRUE(seat_->ok());
        seat_->TakeSeat();
        app_ = std::make_unique<wl::Connection>(compositor_->socket());
        ASSERT_TRUE(app_->ok());
        NewWindow();
        Type("ab");
        ASSERT_TRUE(WaitUntil([&] { return Keys() == 2; })) << "typing does not reach the window unlocked";
    }

    bool sway() const { return std::string(GetParam()) == "sway"; }

    // A new window of the ordinary client, which the compositor gives the keyboard.
    void NewWindow() {
        window_.reset();
        window_ = std::make_unique<wl::Window>(*app_, "brask-test", 400, 300, kWindowColour);
        ASSERT_TRUE(WaitUntil([&] {
            app_->Dispatch();
            return window_->mapped() && window_->hasKeyboard();
        })) << "the window has no keyboard";
    }

    // Each wtype is a keyboard of its own; once it is gone the one that
    // stays is made the seat's again, so that every client has a keymap
    // (swaylock ends on a seat with none).
    void Wtype(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"wtype"};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_EQ(compositor_->Run(argv), 0);
        seat_->TakeSeat();
    }
    void Type(const std::string& text) { Wtype({text}); }
    void Enter() { Wtype({"-k", "Return"}); }
    // The keys the window got, once the compositor has answered all it was sent.
    std::size_t Keys() {
        app_->Roundtrip();
        return app_->keysPressed.size();
    }

    // Locked, as the compositor says: sway's log; labwc takes the keyboard
    // from the window.
    bool Locked(int lockedBefore) {
        if (sway()) return WaitUntil([&] { return compositor_->CountInLog("session locked") > lockedBefore; }, kLockMs);
        return WaitUntil(
            [&] {
                app_->Dispatch();
                return !window_->hasKeyboard();
            },
            kLockMs);
    }
    int LockedSoFar() const { return compositor_->CountInLog("session locked"); }

    // Whether a locker of the test's own is refused (someone holds the lock)
    // or takes it (then lets it go at once).
    enum class Probe { Refused, Took, NoAnswer };
    Probe ProbeLock() {
        wl::Connection c(compositor_->socket());
        wl::SessionLock lock(c);
        lock.CoverAll();
        if (!WaitUntil([&] {
                c.Dispatch();
                return lock.locked() || lock.finished();
            }))
            return Probe::NoAnswer;
        if (lock.finished()) return Probe::Refused;
        // Let go only once the compositor has handled the surfaces' first
        // buffers.  labwc 0.8.3 hands the keyboard to a lock surface from a
        // callback queued when it maps, which an unlock in the same batch
        // does not cancel: it runs on the lock's freed output and leaves
        // labwc's focused lock surface set to ours, and no lock surface of
        // any locker gets the keyboard after that.
        WaitUntil([&] {
            c.Dispatch();
            return std::all_of(lock.surfaces().begin(), lock.surfaces().end(),
                               [](const auto& s) { return s->configured; });
        });
        c.Roundtrip();
        lock.UnlockAndDestroy();
        c.Roundtrip();
        return Probe::Took;
    }
    // Open: nobody holds the lock any more (sway also logs it).
    bool Unlocked(int unlockedBefore) {
        if (sway() && !WaitUntil([&] { return compositor_->CountInLog("session unlocked") > unlockedBefore; }, kLockMs))
            return false;
        return WaitUntil([&] { return ProbeLock() == Probe::Took; }, kLockMs, 300);
    }
    int UnlockedSoFar() const { return compositor_->CountInLog("session unlocked"); }

    // No key typed now reaches the window.
    void ExpectNoKeyReachesTheWindow() {
        const std::size_t before = Keys();
        Type("xyz");
        EXPECT_EQ(Keys(), before) << "a key typed while locked reached the window";
    }

    // What grim copies of both outputs.
    using Pictures = std::vector<RealCompositor::Picture>;
    Pictures Outputs() { return {compositor_->Screenshot("HEADLESS-1"), compositor_->Screenshot("HEADLESS-2")}; }
    // Brask's window on one of the outputs: its title bar, in Qt's highlight colour.
    bool FormShown() { return compositor_->Screenshot("").Counting(kTitleBarColour) > 250 * 15; }
    // Both outputs show swaylock's colour (the pointer's image aside).
    void ExpectSwaylockShown() {
        for (const auto& shown : Outputs()) {
            ASSERT_FALSE(shown.empty()) << "grim copied nothing";
            EXPECT_GT(shown.Counting(kSwaylockColour), shown.width * shown.height * 99 / 100);
        }
    }

    // The password typed over whatever the field holds (Ctrl+A selects it).
    void TypePassword() {
        Wtype({"-M", "ctrl", "a", "-m", "ctrl"});
        Type("pw");
        Enter();
    }

    std::unique_ptr<RealCompositor> compositor_;
    std::unique_ptr<TestClient> seat_;
    std::unique_ptr<wl::Connection> app_;
    std::unique_ptr<wl::Window> window_;
};

TEST_P(OnRealCompositor, BraskLocksAtStartNoKeyReachesAnotherClientAndThePasswordOpens) {
    ASSERT_FALSE(FormShown()) << "the desktop already shows what Brask's window would";
    const int locked = LockedSoFar(), unlocked = UnlockedSoFar();
    const pid_t brask = compositor_->StartBrask();
    ASSERT_TRUE(Locked(locked)) << compositor_->BraskStderr(brask);
    EXPECT_EQ(ProbeLock(), Probe::Refused) << "another locker took the session";
    EXPECT_TRUE(WaitUntil([&] { return FormShown(); }, kLockMs)) << "Brask's window is on no output";
    ExpectNoKeyReachesTheWindow();
    TypePassword();
    ASSERT_TRUE(Unlocked(unlocked)) << "the password did not open it; " << compositor_->BraskStderr(brask);
}

// The password typed from the moment the compositor grants the lock, before
// Brask's window is drawn, on keyboards that take the seat in turn (each
// wtype one of its own, the test's keyboard between them): every key
// counts.  Both compositors grant the lock before any lock surface is there,
// and keys typed until one shows reach no one.
TEST_P(OnRealCompositor, APasswordTypedAsSoonAsTheLockIsGrantedOpensIt) {
    const int locked = LockedSoFar(), unlocked = UnlockedSoFar();
    const pid_t brask = compositor_->StartBrask();
    ASSERT_TRUE(Locked(locked)) << compositor_->BraskStderr(brask);
    Type("pw");
    Enter();
    ASSERT_TRUE(Unlocked(unlocked)) << "the password did not open it; " << compositor_->BraskStderr(brask);
}

// A start whose program cannot be loaded lets its early lock go at once,
// right after the lock surfaces' first buffers.  Then the window that had
// the keyboard has it again, and the next lock gets it: keys typed reach
// Brask and the password opens.
TEST_P(OnRealCompositor, AnEarlyLockLetGoAtOnceLeavesTheKeyboardToTheWindowAndTheNextLock) {
    const std::filesystem::path alone = std::filesystem::path(compositor_->runtimeDir()) / "without-program";
    std::filesystem::create_directories(alone);
    std::filesystem::copy_file(BRASK_BINARY, alone / "brask");
    std::filesystem::copy_file(std::filesystem::path(BRASK_BINARY).parent_path() / "libbrask-wayland-hold.so",
                               alone / "libbrask-wayland-hold.so");
    int locked = LockedSoFar(), unlocked = UnlockedSoFar();
    const pid_t first = compositor_->StartProgram((alone / "brask").string());
    const int status = compositor_->WaitBrask(first, kLockMs);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    ASSERT_NE(compositor_->BraskStderr(first).find("libbrask.so"), std::string::npos)
        << compositor_->BraskStderr(first);
    if (sway()) {
        EXPECT_GT(LockedSoFar(), locked);
        EXPECT_GT(UnlockedSoFar(), unlocked);
    }
    EXPECT_TRUE(WaitUntil([&] {
        app_->Dispatch();
        return window_->hasKeyboard();
    })) << "the window did not get the keyboard back";
    const std::size_t before = Keys();
    Type("cd");
    EXPECT_TRUE(WaitUntil([&] { return Keys() == before + 2; })) << "typing does not reach the window";

    locked = LockedSoFar();
    unlocked = UnlockedSoFar();
    const pid_t brask = compositor_->StartBrask();
    ASSERT_TRUE(Locked(locked)) << compositor_->BraskStderr(brask);
    TypePassword();
    EXPECT_TRUE(Unlocked(unlocked)) << "the password did not open it; " << compositor_->BraskStderr(brask);
}

TEST_P(OnRealCompositor, SwaylockLocksAndNoKeyReachesAnotherClient) {
    const int locked = LockedSoFar();
    const pid_t swaylock = compositor_->Spawn({"swaylock", "--color", "336699"});
    ASSERT_TRUE(Locked(locked)) << "swaylock did not lock";
    EXPECT_EQ(ProbeLock(), Probe::Refused) << "another locker took the session";
    ExpectSwaylockShown();
    ExpectNoKeyReachesTheWindow();
    EXPECT_EQ(::waitpid(swaylock, nullptr, WNOHANG), 0) << "swaylock ended";
    testsupport::StopChild(swaylock);
}

TEST_P(OnRealCompositor, ABraskKilledWhileLockedIsReplacedAndThePasswordOpensTheReplacement) {
    const int unlocked = UnlockedSoFar();
    const pid_t brask = compositor_->StartBrask();
    ASSERT_TRUE(Locked(LockedSoFar())) << compositor_->BraskStderr(brask);
    // The program alone: its watcher lives on and starts another.
    ::kill(brask, SIGKILL);
    ::waitpid(brask, nullptr, 0);
    EXPECT_TRUE(WaitUntil([&] { return !FormShown(); }, kLockMs)) << "the window stayed after the end";
    ExpectNoKeyReachesTheWindow();
    ASSERT_TRUE(WaitUntil(
        [&] { return compositor_->BraskStderr(brask).find("takes the lock over") != std::string::npos; }, kLockMs))
        << compositor_->BraskStderr(brask);
    // The replacement shows the window again, on the lock it took over (as
    // sway's log says), which no other locker can take.
    EXPECT_TRUE(WaitUntil([&] { return FormShown(); }, kLockMs)) << "no window on the lock";
    if (sway()) {
        EXPECT_TRUE(WaitUntil([&] { return compositor_->CountInLog("Replacing abandoned lock") >= 1; }, kLockMs))
            << compositor_->Log();
    }
    EXPECT_EQ(ProbeLock(), Probe::Refused) << "the replacement holds no lock";
    ExpectNoKeyReachesTheWindow();
    TypePassword();
    EXPECT_TRUE(Unlocked(unlocked)) << compositor_->BraskStderr(brask);
}

// A screen reader on the session's bus reads the locked window as on the
// test compositor (tests/wayland_brask/ScreenReaderOnWaylandTest.cpp): the
// window by its caption, the password field focused.
TEST_P(OnRealCompositor, AScreenReaderReadsTheLockedWindow) {
    using testsupport::ScreenReader;
    testsupport::PrivateBus bus(testsupport::PrivateBus::Kind::Desktop);
    ASSERT_TRUE(bus.ok()) << "no session bus";
    ASSERT_TRUE(ScreenReader::SwitchOn(bus.address())) << "the accessibility bus does not start (at-spi2-core)";
    ScreenReader reader(bus.address());
    ASSERT_TRUE(reader.ok() && WaitUntil([&] { return reader.RegistryAnswers(); }, kLockMs))
        << "no registry on the accessibility bus";
    compositor_->SetSessionBus(bus.address());
    const int locked = LockedSoFar(), unlocked = UnlockedSoFar();
    const pid_t brask = compositor_->StartBrask();
    ASSERT_TRUE(Locked(locked)) << compositor_->BraskStderr(brask);
    std::vector<ScreenReader::Node> tree;
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::vector<long> pids;
            for (pid_t p : WaylandSession::GroupMembers(brask)) pids.push_back(p);
            tree = reader.Tree(pids);
            const auto* field = ScreenReader::Find(tree, "password text", "Password");
            return ScreenReader::Find(tree, "frame", "Brask") && field && field->has("focused");
        },
        kLockMs))
        << compositor_->BraskStderr(brask) << "read of Brask:\n"
        << ScreenReader::Show(tree);
    TypePassword();
    ASSERT_TRUE(Unlocked(unlocked)) << "the password did not open it; " << compositor_->BraskStderr(brask);
}

INSTANTIATE_TEST_SUITE_P(, OnRealCompositor, ::testing::Values("sway", "labwc"),
                         [](const auto& info) { return std::string(info.param); });

// A Brask that unlocked locks again on brask --lock, which waits for the
// unlock.
using OnRealCompositorAgain = OnRealCompositor;
TEST_P(OnRealCompositorAgain, BraskThatUnlockedLocksAgainOnLockAndThePasswordOpens) {
    int locked = LockedSoFar(), unlocked = UnlockedSoFar();
    const pid_t brask = compositor_->StartBrask();
    ASSERT_TRUE(Locked(locked)) << compositor_->BraskStderr(brask);
    ASSERT_TRUE(WaitUntil([&] { return FormShown(); }, kLockMs));
    TypePassword();
    ASSERT_TRUE(Unlocked(unlocked)) << compositor_->BraskStderr(brask);

    NewWindow();
    locked = LockedSoFar();
    unlocked = UnlockedSoFar();
    const pid_t ask = compositor_->StartBrask({"--lock"});
    ASSERT_TRUE(Locked(locked)) << compositor_->BraskStderr(brask);
    EXPECT_EQ(ProbeLock(), Probe::Refused) << "another locker took the session";
    ExpectNoKeyReachesTheWindow();
    EXPECT_EQ(compositor_->WaitBrask(ask, 0), -1) << "brask --lock returned while locked";
    TypePassword();
    EXPECT_TRUE(Unlocked(unlocked)) << compositor_->BraskStderr(brask);
    const int status = compositor_->WaitBrask(ask, kLockMs);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "brask --lock: " << status;
}

INSTANTIATE_TEST_SUITE_P(, OnRealCompositorAgain, ::testing::Values("sway", "labwc"),
                         [](const auto& info) { return std::string(info.param); });

// Outputs that come and go while locked, on sway (swaymsg create_output,
// output ... unplug); labwc offers no way to add one to a headless session.
using OnSway = OnRealCompositor;

// How much of an output shows one colour, in hundredths.
int ShareOf(const RealCompositor::Picture& p, std::uint32_t rgb) {
    return p.empty() ? 0 : static_cast<int>(100LL * p.Counting(rgb) / (static_cast<long long>(p.width) * p.height));
}

TEST_P(OnSway, BraskCoversAnOutputAddedWhileLockedAndHoldsWhenOneGoes) {
    const int unlocked = UnlockedSoFar();
    const pid_t brask = compositor_->StartBrask();
    ASSERT_TRUE(Locked(LockedSoFar())) << compositor_->BraskStderr(brask);
    ASSERT_TRUE(WaitUntil([&] { return FormShown(); }, kLockMs));
    ASSERT_EQ(compositor_->SwayMsg({"create_output"}), 0);
    EXPECT_TRUE(
        WaitUntil([&] { return ShareOf(compositor_->Screenshot("HEADLESS-3"), kPlainLockColour) >= 99; }, kLockMs))
        << "the new output shows no lock surface of Brask's";
    for (const char* output : {"HEADLESS-2", "HEADLESS-1"}) {
        SCOPED_TRACE(output);
        ASSERT_EQ(compositor_->SwayMsg({"output", output, "unplug"}), 0);
        EXPECT_TRUE(WaitUntil([&] { return compositor_->Screenshot(output).empty(); })) << "still there";
        EXPECT_EQ(ProbeLock(), Probe::Refused) << "another locker took the session";
        EXPECT_TRUE(WaitUntil([&] { return FormShown(); }, kLockMs)) << "the window is on no output";
        ExpectNoKeyReachesTheWindow();
    }
    EXPECT_EQ(compositor_->CountInLog("session lock abandoned"), 0) << compositor_->BraskStderr(brask);
    TypePassword();
    EXPECT_TRUE(Unlocked(unlocked)) << compositor_->BraskStderr(brask);
}

TEST_P(OnSway, SwaylockCoversAnOutputAddedWhileLocked) {
    const pid_t swaylock = compositor_->Spawn({"swaylock", "--color", "336699"});
    ASSERT_TRUE(Locked(LockedSoFar())) << "swaylock did not lock";
    ASSERT_EQ(compositor_->SwayMsg({"create_output"}), 0);
    EXPECT_TRUE(
        WaitUntil([&] { return ShareOf(compositor_->Screenshot("HEADLESS-3"), kSwaylockColour) >= 99; }, kLockMs));
    ASSERT_EQ(compositor_->SwayMsg({"output", "HEADLESS-1", "unplug"}), 0);
    EXPECT_EQ(ProbeLock(), Probe::Refused) << "another locker took the session";
    ExpectNoKeyReachesTheWindow();
    EXPECT_EQ(::waitpid(swaylock, nullptr, WNOHANG), 0) << "swaylock ended";
    testsupport::StopChild(swaylock);
}

INSTANTIATE_TEST_SUITE_P(, OnSway, ::testing::Values("sway"), [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace waylandtest
