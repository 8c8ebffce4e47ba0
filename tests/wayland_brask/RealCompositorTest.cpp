// Brask on real compositors (sway, labwc) run headless, watched from outside
// as another client sees it: whether an ordinary window still gets keys,
// what grim copies of each output, sway's own log of the session lock, and
// whether a locker of the test's own can take the session; a login manager
// of the test's own asks for the lock.  Where a check holds for any locker,
// swaylock goes through it too, as the check that the test is fair.  The
// password is typed with wtype (each run a keyboard of its own).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "RealCompositor.h"
#include "TestClient.h"
#include "WaylandSession.h"
#include "support/LogindStandIn.h"
#include "support/PrivateBus.h"
#include "support/ScreenReader.h"
#include "support/Wait.h"
#include "support/WindowReading.h"
#include "support/XServer.h"
#include "wayland/clients/WaylandClients.h"

namespace waylandtest {
namespace {

using testsupport::StaysTrueFor;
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
            return testsupport::LockedWindowRead(tree);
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

// The session's login manager says Lock (loginctl lock-session): Brask
// locks, and its Unlock does not open the lock; only the password does.
class OnRealCompositorWithLogind : public OnRealCompositor {
protected:
    void SetUp() override {
        OnRealCompositor::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(bus_.ok());
        logind_ = std::make_unique<testsupport::LogindStandIn>(bus_.address());
        ASSERT_TRUE(logind_->ok());
        compositor_->UseSystemBus(bus_.address(), testsupport::LogindStandIn::kSessionId);
    }
    // Waits (bounded) until logind has heard `count` LockedHints.
    bool HintsHeard(std::size_t count) {
        return WaitUntil([&] { return logind_->Snapshot().lockedHints.size() >= count; }, kLockMs);
    }

    testsupport::PrivateBus bus_;
    std::unique_ptr<testsupport::LogindStandIn> logind_;
};

TEST_P(OnRealCompositorWithLogind, LogindsLockLocksItsUnlockDoesNotOpenAndThePasswordDoes) {
    int unlocked = UnlockedSoFar();
    const pid_t brask = compositor_->StartBrask();
    ASSERT_TRUE(Locked(LockedSoFar())) << compositor_->BraskStderr(brask);
    // Opened only once logind has heard of the lock: Brask has found its
    // session, and a Lock from it now is heard.
    ASSERT_TRUE(HintsHeard(1)) << compositor_->BraskStderr(brask);
    TypePassword();
    ASSERT_TRUE(Unlocked(unlocked)) << compositor_->BraskStderr(brask);
    ASSERT_TRUE(HintsHeard(2)) << "logind did not hear of the unlock";
    NewWindow();

    const int locked = LockedSoFar();
    unlocked = UnlockedSoFar();
    logind_->EmitLock();
    ASSERT_TRUE(Locked(locked)) << "logind's Lock did not lock; " << compositor_->BraskStderr(brask);
    EXPECT_EQ(ProbeLock(), Probe::Refused) << "another locker took the session";
    ExpectNoKeyReachesTheWindow();
    ASSERT_TRUE(HintsHeard(3));
    EXPECT_TRUE(logind_->Snapshot().lockedHints.back()) << "logind was not told of the lock";

    logind_->EmitUnlock();
    EXPECT_TRUE(StaysTrueFor([&] { return ProbeLock() == Probe::Refused; }, 1500, 100)) << "logind's Unlock opened it";
    EXPECT_EQ(UnlockedSoFar(), unlocked) << compositor_->Log();
    ExpectNoKeyReachesTheWindow();
    TypePassword();
    EXPECT_TRUE(Unlocked(unlocked)) << "the password did not open it; " << compositor_->BraskStderr(brask);
}

INSTANTIATE_TEST_SUITE_P(, OnRealCompositorWithLogind, ::testing::Values("sway", "labwc"),
                         [](const auto& info) { return std::string(info.param); });

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The keyboards the password is typed on while locked.  On sway and labwc
// a virtual keyboard is a device of its own, in no group: each key makes
// its keyboard the seat's, which sends its keymap to every client first.
// A wtype keyboard's keymap holds only the keys it types, the first at
// code 1, so that a key read through another keyboard's keymap is another
// key or none; the keyboard that stays (the fixture's) has the US keymap
// and is there all along, beside the wtype keyboards.
struct Typing {
    enum class On {
        NewKeyboard,        // a wtype run, gone when it ends
        KeyboardThatStays,  // the fixture's
        KeyboardKilled,     // a wtype run killed with its last key held
    } on;
    std::string text;               // typed first
    std::vector<std::string> keys;  // then these keys by name (the last one held when killed)
};
struct KeyboardCase {
    const char* name;
    std::vector<Typing> typing;  // the last one ends with Return
};
using On = Typing::On;
const KeyboardCase kKeyboardCases[] = {
    {"part on a new keyboard, the rest and Return on the one that stays",
     {{On::NewKeyboard, "p", {}}, {On::KeyboardThatStays, "w", {"Return"}}}},
    {"part on the one that stays, the rest and Return on a new keyboard",
     {{On::KeyboardThatStays, "p", {}}, {On::NewKeyboard, "w", {"Return"}}}},
    {"two keyboards taking turns, a key each",
     {{On::NewKeyboard, "p", {}}, {On::KeyboardThatStays, "w", {}}, {On::NewKeyboard, "", {"Return"}}}},
    {"after a keyboard whose key codes are other keys",
     {{On::NewKeyboard, "x", {"BackSpace"}}, {On::NewKeyboard, "pw", {"Return"}}}},
    {"the same keymap on two keyboards, one after the other",
     {{On::NewKeyboard, "pw", {}},
      {On::NewKeyboard, "pw", {}},
      {On::NewKeyboard, "", {"BackSpace", "BackSpace", "Return"}}}},
    {"a keyboard killed with a key held: nothing repeats, and the first Return opens",
     {{On::KeyboardKilled, "p", {"w"}}, {On::NewKeyboard, "", {"Return"}}}},
};

class OnRealCompositorKeyboards : public OnRealCompositor {
protected:
    // Brask opens at the password's Return.  swaylock opens to no password
    // here (its PAM check fails in this root), and it ends on a seat with no
    // keyboard: sway sends every client "no keymap" when a keyboard comes
    // while the seat has none (the last wtype gone), before the new
    // keyboard's own keymap, so for swaylock the keyboard that stays is made
    // the seat's again after each wtype.
    enum class Locker { Brask, Swaylock };

    // The keys typed on one keyboard, as the case says.
    void TypeOn(const Typing& t, Locker locker) {
        TypeOn(t);
        if (locker == Locker::Swaylock) seat_->TakeSeat();
    }
    void TypeOn(const Typing& t) {
        if (t.on == On::KeyboardThatStays) {
            seat_->Type(t.text);
            for (const auto& key : t.keys) seat_->Tap(key);
            return;
        }
        std::vector<std::string> argv{"wtype"};
        if (!t.text.empty()) argv.push_back(t.text);
        if (t.on == On::NewKeyboard) {
            for (const auto& key : t.keys) argv.insert(argv.end(), {"-k", key});
            EXPECT_EQ(compositor_->Run(argv), 0);
            return;
        }
        KillInTheMiddleOfAKey(argv, t.text, t.keys);
    }

    // wtype types the text and the keys, the last one pressed and held,
    // and is killed once the compositor has answered that press: wtype waits
    // for an answer after each press and each release, and its protocol log
    // shows when the last of them came.  Then as long passes as the
    // compositor's key repeat would take to begin and type ten times.
    void KillInTheMiddleOfAKey(std::vector<std::string> argv, const std::string& text,
                               const std::vector<std::string>& keys) {
        for (std::size_t i = 0; i + 1 < keys.size(); ++i) argv.insert(argv.end(), {"-k", keys[i]});
        argv.insert(argv.end(), {"-P", keys.back(), "-s", "60000"});
        const std::size_t sent = 2 * (text.size() + keys.size() - 1) + 1;
        const std::string log = compositor_->runtimeDir() + "/wtype-held.log";
        std::string command = "exec env WAYLAND_DEBUG=client";
        for (const auto& a : argv) command += " '" + a + "'";
        const pid_t wtype = compositor_->Spawn({"sh", "-c", command + " 2>" + log});
        ASSERT_TRUE(WaitUntil([&] { return AnsweredAfterKeys(ReadFile(log), sent); }, kLockMs)) << ReadFile(log);
        ::kill(wtype, SIGKILL);
        ::waitpid(wtype, nullptr, 0);
        testsupport::Pause(600 + 10 * 1000 / 25 + 1000);
    }
    // The protocol log holds `count` key requests, and an answer to a sync
    // came after the last.
    static bool AnsweredAfterKeys(const std::string& log, std::size_t count) {
        std::size_t n = 0, last = 0;
        for (auto at = log.find(".key("); at != std::string::npos; at = log.find(".key(", at + 1)) ++n, last = at;
        return n == count && log.find(".done(", last) != std::string::npos;
    }

    // Types a case, looking after each keyboard's keys at what another
    // client sees: no key at the window, and the session still locked
    // (Brask's opened after the last keyboard's Return).
    void TypeCase(const KeyboardCase& c, Locker locker) {
        const std::size_t keysBefore = Keys();
        const int unlocked = UnlockedSoFar();
        for (std::size_t i = 0; i < c.typing.size(); ++i) {
            SCOPED_TRACE("keyboard " + std::to_string(i + 1));
            TypeOn(c.typing[i], locker);
            EXPECT_EQ(Keys(), keysBefore) << "a key typed while locked reached the window";
            if (locker == Locker::Brask && i + 1 == c.typing.size()) {
                EXPECT_TRUE(Unlocked(unlocked)) << "the password did not open it";
            } else {
                EXPECT_EQ(ProbeLock(), Probe::Refused) << "the session is open";
            }
        }
    }
};

TEST_P(OnRealCompositorKeyboards, ThePasswordOpensWhateverKeyboardsItIsTypedOnAndNoKeyReachesAnotherClient) {
    for (const auto& c : kKeyboardCases) {
        SCOPED_TRACE(c.name);
        const pid_t brask = compositor_->StartBrask();
        ASSERT_TRUE(Locked(LockedSoFar())) << compositor_->BraskStderr(brask);
        ASSERT_TRUE(WaitUntil([&] { return FormShown(); }, kLockMs));
        TypeCase(c, Locker::Brask);
        if (HasFailure()) {
            ADD_FAILURE() << compositor_->BraskStderr(brask);
        }
        compositor_->EndBrask(brask);
        NewWindow();
    }
}

TEST_P(OnRealCompositorKeyboards, SwaylockHoldsWhateverKeyboardsTypeAndNoKeyReachesAnotherClient) {
    for (const auto& c : kKeyboardCases) {
        SCOPED_TRACE(c.name);
        seat_->TakeSeat();
        const pid_t swaylock = compositor_->Spawn({"swaylock", "--color", "336699"});
        ASSERT_TRUE(Locked(LockedSoFar())) << "swaylock did not lock";
        TypeCase(c, Locker::Swaylock);
        EXPECT_EQ(::waitpid(swaylock, nullptr, WNOHANG), 0) << "swaylock ended";
        // Unlocked for the next case by its signal for that.
        const int unlocked = UnlockedSoFar();
        ::kill(swaylock, SIGUSR1);
        ASSERT_TRUE(Unlocked(unlocked)) << "swaylock did not unlock on SIGUSR1";
        ::waitpid(swaylock, nullptr, 0);
        NewWindow();
    }
}

INSTANTIATE_TEST_SUITE_P(, OnRealCompositorKeyboards, ::testing::Values("sway", "labwc"),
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
