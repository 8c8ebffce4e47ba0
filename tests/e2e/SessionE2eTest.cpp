// The desktop session commanding the real program: `brask --lock` against a
// running Brask and with none running, refused before a first password, and
// a login manager (a stand-in of the test's own on a private system bus)
// asking for the lock, sleeping, and being told.
// Qt first: Xlib's macros clash with Qt's names.
#include "support/LogindStandIn.h"
#include "support/PrivateBus.h"

#include <memory>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "E2eTest.h"

namespace e2e {
namespace {

// Written into the password file by WithPassword and typed by Unlock, so both have to use this one
// constant.
const std::string kPassword = "sesame7";

bool Contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

class SessionE2e : public E2eBase, public ::testing::Test {
protected:
    void SetUp() override { StartServer(false); }

    // Options for a Brask that finds a password file at its start and so comes up locked. Tests
    // with a login manager pass BusEnv() as env; with the default nothing is added to the
    // environment.
    Brask::Options WithPassword(std::vector<std::string> env = {}) {
        Brask::Options o;
        o.server = server_.get();
        o.fileBytes = PasswordFileBytes(kPassword, "hint");
        o.env = std::move(env);
        return o;
    }
    // Types the password and Return; true once the keyboard is free.
    bool Unlock() {
        Type(kPassword);
        Key("Return");
        return KeyboardFree(kActMs);
    }
    // Judges the lock from outside, by the keyboard being held by some client other than the
    // test's own. It does not tell which program holds it.
    bool Locks() {
        return WaitUntil([&] { return client_->KeyboardHeldElsewhere(); }, kActMs, 5);
    }
};

TEST_F(SessionE2e, LockCommandLocksTheRunningBraskAndReturnsZeroOnceUnlocked) {
    Brask brask(WithPassword());
    const Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(Unlock());
    // Hidden behind its icon, as it sits most of the time.
    Key("alt+t");
    ASSERT_TRUE(WaitUntil([&] { return !client_->Viewable(window); }, kActMs)) << "Goto Tray did not hide it";

    for (const std::string& spelling : {server_->display(), "unix" + server_->display() + ".0"}) {
        SCOPED_TRACE("DISPLAY=" + spelling);
        Brask::Options o = LockCommand(brask);
        o.display = spelling;
        Brask lock(o);
        ASSERT_TRUE(Locks()) << "brask --lock did not lock; its stderr: " << lock.Stderr();
        Figure("brask --lock launched to keyboard held", MillisSince(lock.started()));
        EXPECT_TRUE(client_->Viewable(window));
        EXPECT_EQ(lock.Wait(500), -1) << "brask --lock returned while the desktop is locked";
        ASSERT_TRUE(Unlock());
        EXPECT_TRUE(EndsWithZero(lock));
        EXPECT_TRUE(brask.Running());
    }
}

// A runtime folder whose path is longer than a socket address can hold:
// `brask --lock` still reaches the running Brask.
TEST_F(SessionE2e, LockCommandReachesBraskThroughALongRuntimeFolder) {
    TempDir top;
    std::string deep = top.path();
    while (deep.size() < 200) {
        deep += "/a-runtime-folder-nested-deep";
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + deep};
    Brask brask(WithPassword(env));
    ASSERT_NE(WaitLocked(brask), 0u);
    ASSERT_TRUE(Unlock());
    Brask::Options o = LockCommand(brask);
    o.env = env;
    Brask lock(o);
    ASSERT_TRUE(Locks()) << "brask --lock did not lock; its stderr: " << lock.Stderr()
                         << "; Brask's: " << brask.Stderr();
    ASSERT_TRUE(Unlock());
    EXPECT_TRUE(EndsWithZero(lock));
}

TEST_F(SessionE2e, JunkOnTheSocketNeitherLocksNorStopsBrask) {
    Brask brask(WithPassword());
    ASSERT_NE(WaitLocked(brask), 0u);
    ASSERT_TRUE(Unlock());
    // The socket's name comes from the display with its colon cut off: ":99" gives
    // "brask-_99.socket" in the runtime folder. A change to that naming in the program has to be
    // repeated here.
    const std::string path = brask.runtimeDir() + "/brask-_" + server_->display().substr(1) + ".socket";
    auto connectRaw = [&] {
        // Non-blocking, so that a Brask slow to accept or read cannot hang the test itself.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
        return fd;
    };
    // The sockets stay open until the end of the test, so the real request further down has to get
    // through while these connections still exist.
    std::vector<int> fds;
    fds.push_back(connectRaw());  // says nothing
    // Three kinds of junk: a complete line that looks like a command, 1048576 bytes with no line
    // end, and a zero byte before a line end. The last gives its length of 2, since a string built
    // from the bare literal would stop at the zero byte and be empty.
    for (const std::string& junk : {std::string("lock\n"), std::string(1 << 20, 'x'), std::string("\0\n", 2)}) {
        const int fd = connectRaw();
        // MSG_NOSIGNAL keeps a connection already closed by Brask from killing the test with
        // SIGPIPE. With MSG_DONTWAIT the long text may go out only in part, which is enough for
        // junk.
        send(fd, junk.data(), junk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        fds.push_back(fd);
    }
    // A successful grab means nobody holds the keyboard. It is tried repeatedly for 500 ms,
    // because a lock could come a moment after the junk.
    EXPECT_TRUE(StaysTrueFor([&] { return client_->TryGrabKeyboard() == GrabSuccess; }, 500, 20))
        << "junk locked the desktop";
    EXPECT_TRUE(brask.Running());
    // Still taking requests, with the silent one still open.
    Brask lock(LockCommand(brask));
    ASSERT_TRUE(Locks()) << lock.Stderr();
    ASSERT_TRUE(Unlock());
    EXPECT_NE(lock.Wait(kActMs), -1);
    for (int fd : fds) close(fd);
    EXPECT_TRUE(brask.Running());
}

TEST_F(SessionE2e, LockCommandStartsBraskWhenNoneRunsAndLeavesItRunning) {
    Brask::Options o = WithPassword();
    o.args = {"--lock"};
    Brask lock(o);
    const auto window = WaitForMainWindow(*client_, kStartMs);
    ASSERT_TRUE(window) << "no Brask window; stderr: " << lock.Stderr();
    ASSERT_TRUE(WaitUntil([&] { return client_->KeyboardHeldElsewhere(); }, kStartMs, 5));
    EXPECT_EQ(lock.Wait(500), -1) << "brask --lock returned while the desktop is locked";
    ASSERT_TRUE(Unlock());
    ASSERT_TRUE(EndsWithZero(lock));

    // The Brask it started runs on, and a second --lock finds it.
    ASSERT_TRUE(StaysTrueFor([&] { return client_->Viewable(*window); }, 300)) << "the started Brask did not stay";
    Brask again(LockCommand(lock));
    ASSERT_TRUE(Locks());
    ASSERT_TRUE(Unlock());
    EXPECT_NE(again.Wait(kActMs), -1);
    EXPECT_EQ(client_->FindWindows("Brask").size(), 1u) << "a second Brask was started";
    // Ends by Exit, as any Brask.
    Key("alt+x");
    EXPECT_TRUE(WaitUntil([&] { return !client_->Viewable(*window); }, kActMs));
}

TEST_F(SessionE2e, TwoLockCommandsAtOnceStartOneBraskAndBothReturnAfterTheUnlock) {
    Brask::Options o = WithPassword();
    o.args = {"--lock"};
    Brask first(o);
    Brask::Options same = LockCommand(first);
    Brask second(same);
    const auto window = WaitForMainWindow(*client_, kStartMs);
    ASSERT_TRUE(window) << first.Stderr() << second.Stderr();
    ASSERT_TRUE(WaitUntil([&] { return client_->KeyboardHeldElsewhere(); }, kStartMs, 5));
    EXPECT_EQ(first.Wait(300), -1);
    EXPECT_EQ(second.Wait(0), -1);
    ASSERT_TRUE(Unlock());
    for (Brask* lock : {&first, &second}) EXPECT_TRUE(EndsWithZero(*lock));
    EXPECT_EQ(client_->FindWindows("Brask").size(), 1u);
    Key("alt+x");
    EXPECT_TRUE(WaitUntil([&] { return client_->FindWindows("Brask").empty(); }, kActMs));
}

TEST_F(SessionE2e, BeforeAFirstPasswordTheLockCommandSaysSoAndExitsOne) {
    // No password file, no Brask; then a Brask in its first-password mode.
    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "first-password window open" : "no Brask running");
        Brask::Options first;
        first.server = server_.get();
        // Declared ahead of lock in the loop body and therefore destroyed after it, so the pointer
        // put into shareWith stays valid for as long as the command exists. The same holds for
        // own.
        std::unique_ptr<Brask> brask;
        if (running) {
            brask = std::make_unique<Brask>(first);
            ASSERT_TRUE(WaitForMainWindow(*client_, kStartMs));
        }
        Brask::Options o;
        o.server = server_.get();
        o.args = {"--lock"};
        std::unique_ptr<Brask> own;
        if (!running) own = std::make_unique<Brask>(first);  // only for its folders; ends at once below
        // Has to end before the command is launched; otherwise this round would also have a Brask
        // running and would test the same case as the other.
        if (own) own->Stop();
        o.shareWith = running ? brask.get() : own.get();
        Brask lock(o);
        const int status = lock.Wait(kActMs);
        ASSERT_NE(status, -1) << "brask --lock did not return";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
        EXPECT_TRUE(Contains(lock.Stderr(), "no password is set yet")) << lock.Stderr();
        // A refused command must leave the desktop usable, so the keyboard has to be free, and
        // further down no password file may have appeared.
        EXPECT_EQ(client_->TryGrabKeyboard(), GrabSuccess);
        if (!running) {
            EXPECT_TRUE(client_->FindWindows("Brask").empty()) << "a Brask was started";
        }
        EXPECT_FALSE(lock.PasswordFileContent().has_value());
    }
}

// A display that cannot be opened is said as such, whether the name is no
// display name at all or names a display nobody serves; nothing is started.
TEST_F(SessionE2e, LockCommandOnADisplayThatCannotBeOpenedSaysSo) {
    for (const std::string display : {"nonsense", ":4242"}) {
        SCOPED_TRACE(display);
        Brask::Options o = PasswordStart("sesame7");
        o.display = display;
        o.args = {"--lock"};
        Brask lock(o);
        const int status = lock.Wait(kActMs);
        ASSERT_NE(status, -1) << "brask --lock did not return";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
        EXPECT_EQ(lock.StderrLines(), std::vector<std::string>{"brask: cannot open display " + display});
    }
}

// ---- The login manager ----

class LogindE2e : public SessionE2e {
protected:
    void SetUp() override {
        SessionE2e::SetUp();
        QtForDBus();
        bus_ = std::make_unique<testsupport::PrivateBus>();
        ASSERT_TRUE(bus_->ok());
        standIn_ = std::make_unique<testsupport::LogindStandIn>(bus_->address());
        ASSERT_TRUE(standIn_->ok());
    }
    void TearDown() override {
        standIn_.reset();
        bus_.reset();
    }
    std::vector<std::string> BusEnv() {
        return {"DBUS_SYSTEM_BUS_ADDRESS=" + bus_->address(),
                std::string("XDG_SESSION_ID=") + testsupport::LogindStandIn::kSessionId};
    }
    // Waits until the stand-in's record satisfies cond.
    testsupport::LogindStandIn::Record Await(
        const std::function<bool(const testsupport::LogindStandIn::Record&)>& cond) {
        WaitUntil([&] { return cond(standIn_->Snapshot()); }, kActMs);
        return standIn_->Snapshot();
    }
    std::unique_ptr<testsupport::PrivateBus> bus_;
    std::unique_ptr<testsupport::LogindStandIn> standIn_;
};

TEST_F(LogindE2e, LockAndSleepLockTheDesktopWhichNeverSleepsUnlocked) {
    Brask brask(WithPassword(BusEnv()));
    ASSERT_NE(WaitLocked(brask), 0u);
    // Locked at start: told so, and no delay held.
    auto r = Await([](const auto& r) { return !r.lockedHints.empty(); });
    // Compares the whole list, so a second lookup or one for another session would fail as well.
    EXPECT_EQ(r.lookups, std::vector<std::string>{"GetSession c7"});
    EXPECT_EQ(r.lockedHints, std::vector<bool>{true});
    EXPECT_EQ(r.delaysHeld, 0);

    ASSERT_TRUE(Unlock());
    // The delay and the hint are separate messages that may arrive in either order, so the wait is
    // for both.
    r = Await([](const auto& r) { return r.delaysHeld == 1 && r.lockedHints.size() == 2; });
    EXPECT_EQ(r.delaysHeld, 1) << "no sleep delay while unlocked";
    EXPECT_EQ(r.lockedHints, (std::vector<bool>{true, false}));
    ASSERT_FALSE(r.inhibits.empty());
    // rfind with position 0 tests for a beginning. The record joins its fields with bars, and the
    // text between the name and the mode is left open.
    EXPECT_TRUE(r.inhibits[0].rfind("sleep|Brask|", 0) == 0 && Contains(r.inhibits[0], "|delay")) << r.inhibits[0];

    // loginctl lock-session; a Lock for another session is not ours.
    standIn_->EmitLock("/org/freedesktop/login1/session/other");
    EXPECT_TRUE(StaysTrueFor([&] { return client_->TryGrabKeyboard() == GrabSuccess; }, 500, 20))
        << "another session's Lock locked us";
    standIn_->EmitLock();
    ASSERT_TRUE(Locks()) << "logind's Lock did not lock";
    r = Await([](const auto& r) { return r.delaysHeld == 0 && r.lockedHints.size() == 3; });
    EXPECT_EQ(r.delaysHeld, 0) << "the sleep delay was kept while locked";
    EXPECT_EQ(r.lockedHints.back(), true);

    // The machine about to sleep while unlocked: locked first, then let go.
    ASSERT_TRUE(Unlock());
    // The delay must be held again before the sleep is announced; otherwise the later check for 0
    // could pass without Brask having let go of anything.
    ASSERT_EQ(Await([](const auto& r) { return r.delaysHeld == 1; }).delaysHeld, 1);
    standIn_->EmitPrepareForSleep(true);
    ASSERT_TRUE(Locks()) << "PrepareForSleep did not lock";
    EXPECT_EQ(Await([](const auto& r) { return r.delaysHeld == 0; }).delaysHeld, 0);
    standIn_->EmitPrepareForSleep(false);
    EXPECT_TRUE(StaysTrueFor([&] { return client_->KeyboardHeldElsewhere(); }, 500, 20))
        << "waking up unlocked the desktop";
    ASSERT_TRUE(Unlock());
    EXPECT_TRUE(brask.StderrLines().empty()) << brask.Stderr();

    // Exit, holding a sleep delay: the process ends at once, and the delay
    // with it.
    Key("alt+x");
    const auto chosen = std::chrono::steady_clock::now();  // the key is in
    const int status = brask.Wait(kExitMs);
    Figure("Exit with logind's delay held to the process ended", MillisSince(chosen));
    EXPECT_NE(status, -1) << "still running " << kExitMs << " ms after Exit";
    EXPECT_EQ(Await([](const auto& r) { return r.delaysHeld == 0; }).delaysHeld, 0);
}

// Another program holds the keyboard (its menu is open, another locker
// runs) when the lock is asked for and the machine is about to sleep:
// nothing is said to be locked, the sleep delay is kept and `brask --lock`
// keeps waiting, until that program lets go and Brask holds both.
TEST_F(LogindE2e, ALockWhileAnotherClientHoldsTheKeyboardIsToldOnlyOnceItHolds) {
    Brask brask(WithPassword(BusEnv()));
    ASSERT_NE(WaitLocked(brask), 0u);
    ASSERT_TRUE(Unlock());
    auto r = Await([](const auto& r) { return r.delaysHeld == 1 && r.lockedHints.size() == 2; });
    ASSERT_EQ(r.delaysHeld, 1);

    ASSERT_TRUE(client_->HoldKeyboard());
    SleepDelay sleepDelay;
    ASSERT_TRUE(sleepDelay.ok());
    Brask::Options o = LockCommand(brask);
    sleepDelay.HandTo(o);
    Brask lock(o);
    sleepDelay.Handed();
    auto handedBack = [&] { return sleepDelay.HandedBack(); };
    standIn_->EmitPrepareForSleep(true);
    EXPECT_TRUE(StaysTrueFor(
        [&] {
            const auto now = standIn_->Snapshot();
            return now.delaysHeld == 1 && now.lockedHints.size() == 2 && lock.Running() && !handedBack();
        },
        1000))
        << "said locked, or let sleep come, while another client held the keyboard";

    client_->ReleaseKeyboard();
    ASSERT_TRUE(Locks()) << "Brask did not take the keyboard once it was free";
    EXPECT_TRUE(WaitUntil(handedBack, kActMs)) << "xss-lock's sleep delay was kept once locked";
    r = Await([](const auto& r) { return r.delaysHeld == 0 && r.lockedHints.size() == 3; });
    EXPECT_EQ(r.delaysHeld, 0) << "the sleep delay was kept once locked";
    EXPECT_EQ(r.lockedHints.back(), true);
    EXPECT_TRUE(lock.Running());
    standIn_->EmitPrepareForSleep(false);
    ASSERT_TRUE(Unlock());
    EXPECT_TRUE(EndsWithZero(lock));
}

TEST_F(LogindE2e, WithoutSystemBusOrLoginManagerItRunsAndSaysNothing) {
    testsupport::PrivateBus empty;  // a bus with no login manager on it
    ASSERT_TRUE(empty.ok());
    // Two ways to be without a login manager: the first address cannot be connected to at all, the
    // second connects but has nobody there to answer.
    for (const std::string& address : {std::string("unix:path=/nonexistent/bus"), empty.address()}) {
        SCOPED_TRACE(address);
        Brask brask(WithPassword({"DBUS_SYSTEM_BUS_ADDRESS=" + address}));
        ASSERT_NE(WaitLocked(brask), 0u);
        ASSERT_TRUE(Unlock());
        Brask lock(LockCommand(brask));
        ASSERT_TRUE(Locks());
        ASSERT_TRUE(Unlock());
        EXPECT_NE(lock.Wait(kActMs), -1);
        // Checked after a full round of locking and unlocking, so a complaint made at any of those
        // steps is caught, not just one at the start.
        EXPECT_TRUE(brask.StderrLines().empty()) << brask.Stderr();
    }
}

}  // namespace
}  // namespace e2e

// ---- The desktop's own lockers' front ends, run for real ----

namespace e2e {
namespace {

// A front end: the program, how it is started, and what is run on the
// display to make it lock once it is up.
struct FrontEnd {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> trigger;
};
void PrintTo(const FrontEnd& f, std::ostream* os) { *os << f.name; }

class FrontEndE2e : public LogindE2e, public ::testing::WithParamInterface<FrontEnd> {};

TEST_P(FrontEndE2e, LocksTheRunningBraskThroughTheCommand) {
    const FrontEnd& c = GetParam();
    if (::access(c.program.c_str(), X_OK) != 0)
        GTEST_SKIP() << c.program
                     << " is not installed (scripts/packages.txt leaves it out where the release has none)";
    Brask brask(WithPassword(BusEnv()));
    ASSERT_NE(WaitLocked(brask), 0u);
    ASSERT_TRUE(Unlock());
    Brask::Options o = LockCommand(brask);
    o.binary = c.program;
    o.args = c.args;
    o.env = BusEnv();
    Brask peer(o);
    // Up once it has taken its place: a trigger sent before is lost.
    bool locked = false;
    for (int attempt = 0; attempt < 20 && !locked; ++attempt) {
        Pause(250);
        ASSERT_TRUE(peer.Running()) << peer.Stderr();
        server_->Run(c.trigger);
        locked = WaitUntil([&] { return client_->KeyboardHeldElsewhere(); }, 500, 5);
    }
    ASSERT_TRUE(locked) << "it never locked; its stderr: " << peer.Stderr();
    ASSERT_TRUE(Unlock());
    EXPECT_TRUE(peer.Running());
    peer.Stop();
}

// xss-lock on the screen saver starting, xautolock told to lock now.
INSTANTIATE_TEST_SUITE_P(Desktop, FrontEndE2e,
                         ::testing::Values(FrontEnd{"XssLock",
                                                    "/usr/bin/xss-lock",
                                                    {"--", BRASK_BINARY, "--lock"},
                                                    {"xset", "s", "activate"}},
                                           FrontEnd{"Xautolock",
                                                    "/usr/bin/xautolock",
                                                    {"-time", "10", "-locker", std::string(BRASK_BINARY) + " --lock"},
                                                    {"xautolock", "-locknow"}}),
                         [](const ::testing::TestParamInfo<FrontEnd>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
