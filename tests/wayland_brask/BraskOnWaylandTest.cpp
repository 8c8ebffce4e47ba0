// Brask in a Wayland session, watched from outside: the test compositor
// says when the session is locked and unlocked and who has the keyboard; a
// client of the test's own is the other program on the desktop; keys come
// from a virtual keyboard, as a person's would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "TestClient.h"
#include "WaylandClients.h"
#include "WaylandSession.h"
#include "support/Wait.h"

namespace waylandtest {
namespace {

class BraskOnWayland : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session_.ok()) << "the test compositor did not start";
        other_ = std::make_unique<testsupport::wl::Connection>(session_.socket());
        ASSERT_TRUE(other_->ok());
        otherWindow_ = std::make_unique<testsupport::wl::Window>(*other_, "other-program", 64, 64, 0x808080);
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            other_->Dispatch();
            return otherWindow_->mapped() && otherWindow_->hasKeyboard();
        })) << "the other program's window never had the keyboard";
        keyboard_ = std::make_unique<TestClient>(session_.socket());
        ASSERT_TRUE(keyboard_->ok());
        // Unlocked, what the virtual keyboard types reaches the other
        // program: the count below can tell.
        keyboard_->Type("a");
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            other_->Dispatch();
            return other_->keysPressed.size() == 1;
        })) << "the virtual keyboard's key never reached the other program";
        keysBefore_ = other_->keysPressed.size();
    }

    // Starts Brask and waits for the compositor's "locked".
    pid_t StartLocked() {
        const pid_t pid = session_.StartBrask();
        EXPECT_TRUE(session_.WaitForEvent("locked " + Pid(pid), kStartMs))
            << "never locked; stderr: " << session_.BraskStderr(pid);
        return pid;
    }

    // Keys typed while locked never reach the other program.
    void ExpectOtherGotNoKeys() {
        other_->Roundtrip();
        EXPECT_EQ(other_->keysPressed.size(), keysBefore_) << "a normal client got keys while the session was locked";
    }

    // The pid of the client whose lock the compositor holds, -1 for none.
    pid_t LockerPid() const {
        const std::string state = session_.Query("state");
        const auto at = state.find("locker-pid=");
        return at == std::string::npos ? -1 : std::atoi(state.c_str() + at + std::strlen("locker-pid="));
    }

    bool Unlocked(pid_t pid, int ms = 10000) { return session_.WaitForEvent("unlocked " + Pid(pid), ms); }

    // What the password file holds now (the tests put it back after each
    // round).
    std::string StoredPasswordFile() const {
        std::ifstream in(session_.PasswordFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A wrong password typed over the lock does not open it, the password
    // does (over what the field holds), and no key reaches the other
    // client.  Whether it opened.
    bool OnlyThePasswordOpens(pid_t locker, pid_t first) {
        keyboard_->Type("nope");
        keyboard_->Tap("Return");
        EXPECT_FALSE(Unlocked(locker, 1000)) << "a wrong password unlocked; " << session_.BraskStderr(first);
        keyboard_->Tap("a", "Ctrl");
        keyboard_->Type(kPassword);
        keyboard_->Tap("Return");
        const bool opened = Unlocked(locker);
        EXPECT_TRUE(opened) << "the password did not open it; " << session_.BraskStderr(first);
        ExpectOtherGotNoKeys();
        return opened;
    }

    // A Brask started with the compositor holding its grant back, stopped
    // in its first stage once its lock surface is drawn, the password file
    // then gone (deleted, or a folder in its place), the lock granted: the
    // program has not read the file.  Its pid, stopped; -1 on a failure.
    pid_t StoppedAsItsLockIsGrantedWithTheFileGone(bool folder) {
        EXPECT_EQ(session_.Query("hold-locked on"), "ok");
        const int surfaces = session_.CountEvents("lock-surface ");
        const pid_t first = session_.StartBrask();
        if (!session_.WaitForAnother("lock-surface ", surfaces, kStartMs)) {
            ADD_FAILURE() << "no lock surface drawn; " << session_.BraskStderr(first);
            return -1;
        }
        session_.EndProgram(first, SIGSTOP);
        std::filesystem::remove_all(session_.PasswordFile());
        if (folder) std::filesystem::create_directory(session_.PasswordFile());
        EXPECT_EQ(session_.Query("hold-locked off"), "ok");
        if (!session_.WaitForEvent("locked " + Pid(first))) {
            ADD_FAILURE() << "the lock was not granted";
            return -1;
        }
        return first;
    }

    // The file put back for the next round, with no Brask running.
    void PutThePasswordFileBack(pid_t first, const std::string& stored) {
        session_.KillBrask(first);
        ASSERT_TRUE(session_.GroupGone(first, 10000));
        std::filesystem::remove_all(session_.PasswordFile());
        std::ofstream(session_.PasswordFile(), std::ios::binary) << stored;
    }

    // The process that watches over the program (of the group Brask was
    // started in, the program's only companion); -1 while there is not
    // exactly one.
    pid_t WatcherOf(pid_t group, pid_t program) const {
        std::vector<pid_t> others = WaylandSession::GroupMembers(group);
        std::erase(others, program);
        return others.size() == 1 ? others.front() : -1;
    }

    // Now on the clock of the compositor's event lines.
    static double Now() {
        timespec t;
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    }

    // Where the lock surface differs from the desktop copied before (the
    // window, if all is well), waited for: it may be drawn again once the
    // window is on it.  False when nothing window-sized ever differed.
    struct Box {
        int left = 0, top = 0, right = -1, bottom = -1;
    };
    bool ChangedOnLock(const TestClient::Picture& before, TestClient::Picture& locked, Box& b) {
        return testsupport::WaitUntil([&] {
            locked = keyboard_->CaptureOutput();
            if (locked.width != before.width || locked.height != before.height) return false;
            b = Box{locked.width, locked.height, -1, -1};
            for (int y = 0; y < locked.height; ++y)
                for (int x = 0; x < locked.width; ++x)
                    if (locked.At(x, y) != before.At(x, y)) {
                        b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
                    }
            return b.right > b.left + 100 && b.bottom > b.top + 50;
        });
    }

    // The pointer's place as the compositor has it.
    std::pair<int, int> Cursor() const {
        const std::string state = session_.Query("state");
        const auto at = state.find("cursor=");
        int x = -1, y = -1;
        if (at != std::string::npos) std::sscanf(state.c_str() + at, "cursor=%d,%d", &x, &y);
        return {x, y};
    }

    WaylandSession session_{kPassword};
    // The other program on the desktop, and the test's own client that
    // types and looks at the screen.
    std::unique_ptr<testsupport::wl::Connection> other_;
    std::unique_ptr<testsupport::wl::Window> otherWindow_;
    std::unique_ptr<TestClient> keyboard_;
    std::size_t keysBefore_ = 0;
};

TEST_F(BraskOnWayland, LocksAtStartKeepsKeysFromOthersAndThePasswordUnlocks) {
    const pid_t brask = StartLocked();
    EXPECT_NE(session_.Query("state").find("session=locked locker-" + Pid(brask)), std::string::npos)
        << session_.Query("state");
    // A wrong password first: it does not unlock.
    keyboard_->Type("nope");
    keyboard_->Tap("Return");
    EXPECT_FALSE(Unlocked(brask, 1000)) << "a wrong password unlocked";
    // The field keeps the wrong text: select it all and type over it.  The
    // pause after a wrong password may still last: keys typed meanwhile are
    // handled once it is over, in their order.
    keyboard_->Tap("a", "Ctrl");
    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    EXPECT_TRUE(Unlocked(brask)) << "the password did not unlock; stderr: " << session_.BraskStderr(brask);
    ExpectOtherGotNoKeys();
    EXPECT_EQ(session_.WaitBrask(brask, 0), -1) << "Brask ended on unlocking";
}

TEST_F(BraskOnWayland, KilledWhileLockedTheSessionStaysLockedAndANewBraskTakesOver) {
    const pid_t first = StartLocked();
    session_.KillBrask(first);
    ASSERT_TRUE(session_.WaitForEvent("abandoned " + Pid(first))) << "the compositor did not see the locker die";
    keyboard_->Type("abc");
    ExpectOtherGotNoKeys();
    EXPECT_NE(session_.Query("state").find("session=abandoned"), std::string::npos) << session_.Query("state");

    const pid_t second = StartLocked();
    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    EXPECT_TRUE(Unlocked(second)) << "stderr: " << session_.BraskStderr(second);
    ExpectOtherGotNoKeys();
}

// The program ending while the session is locked, whatever ends it: the
// session never opens, a new Brask takes the lock over by itself, and the
// password opens the desktop.
TEST_F(BraskOnWayland, EndingWhileLockedANewBraskTakesTheLockOverByItself) {
    const struct {
        int signal;
        const char* name;
    } ends[] = {{SIGKILL, "killed"}, {SIGSEGV, "a segmentation fault"}, {SIGABRT, "an abort"}};
    const pid_t first = StartLocked();
    pid_t locker = first;
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        const int locks = session_.CountEvents("locked ");
        session_.EndProgram(locker, end.signal);
        ASSERT_TRUE(session_.WaitForEvent("abandoned " + Pid(locker))) << "the compositor did not see it end";
        keyboard_->Type("abc");
        ExpectOtherGotNoKeys();
        ASSERT_TRUE(session_.WaitForAnother("locked ", locks, kStartMs)) << session_.BraskStderr(first);
        const pid_t next = LockerPid();
        EXPECT_NE(next, locker);
        locker = next;
    }
    EXPECT_NE(session_.BraskStderr(first).find("takes the lock over"), std::string::npos);
    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    EXPECT_TRUE(Unlocked(locker)) << session_.BraskStderr(first);
    ExpectOtherGotNoKeys();
}

// The password file gone while locked (deleted, or a folder in its place),
// and then the program killed: the new Brask takes the lock over all the
// same, and only the password that locked the session opens it.
TEST_F(BraskOnWayland, ANewBraskAfterThePasswordFileWentIsOpenedOnlyByThePassword) {
    const std::string stored = StoredPasswordFile();
    ASSERT_FALSE(stored.empty());
    const struct {
        bool folder;
        bool watcherStartedAgain;
        const char* name;
    } cases[] = {{false, false, "the file deleted"},
                 {true, false, "a folder in the file's place"},
                 {false, true, "the file deleted, the watcher killed and started again before"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TestClient::Picture before = keyboard_->CaptureOutput();
        const pid_t first = StartLocked();
        // The window on the lock: the program has read the file.
        TestClient::Picture locked;
        Box box;
        ASSERT_TRUE(ChangedOnLock(before, locked, box)) << "the lock surface never showed the window";
        if (c.watcherStartedAgain) {
            pid_t watcher = -1;
            ASSERT_TRUE(testsupport::WaitUntil([&] { return (watcher = WatcherOf(first, first)) > 0; }));
            session_.EndProgram(watcher, SIGKILL);
            ASSERT_TRUE(testsupport::WaitUntil([&] {
                const pid_t now = WatcherOf(first, first);
                return now > 0 && now != watcher;
            })) << "the program started no new watcher";
        }
        std::filesystem::remove_all(session_.PasswordFile());
        if (c.folder) std::filesystem::create_directory(session_.PasswordFile());
        const int locks = session_.CountEvents("locked ");
        session_.EndProgram(first, SIGKILL);
        ASSERT_TRUE(session_.WaitForEvent("abandoned " + Pid(first))) << "the compositor did not see it end";
        ASSERT_TRUE(session_.WaitForAnother("locked ", locks, kStartMs))
            << "no new Brask took the lock over; " << session_.BraskStderr(first);
        const pid_t next = LockerPid();
        EXPECT_NE(next, first);
        ASSERT_TRUE(OnlyThePasswordOpens(next, first));
        EXPECT_EQ(session_.CountEvents("unlocked "), static_cast<int>(&c - cases) + 1)
            << "the session opened before the password";
        PutThePasswordFileBack(first, stored);
    }
}

// The lock the start asked for at once is granted before the program has
// read the password file, and in that very moment the file goes (deleted,
// or a folder in its place), but nothing dies: the program starts with what
// the first stage read, so the session stays locked by the same Brask, a
// wrong password does not open it and that password does.  The compositor
// holds the grant back until the program is stopped with its file unread.
TEST_F(BraskOnWayland, APasswordFileGoneBeforeTheProgramReadItKeepsTheLockOnlyThatPasswordOpens) {
    const std::string stored = StoredPasswordFile();
    ASSERT_FALSE(stored.empty());
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder in the file's place" : "the file deleted");
        const TestClient::Picture before = keyboard_->CaptureOutput();
        const int locks = session_.CountEvents("locked ");
        const int unlocks = session_.CountEvents("unlocked ");
        const pid_t first = StoppedAsItsLockIsGrantedWithTheFileGone(folder);
        ASSERT_GT(first, 0);
        ::kill(first, SIGCONT);
        // The window shows (on the lock, or on a desktop it let go).
        TestClient::Picture shown;
        Box box;
        ASSERT_TRUE(ChangedOnLock(before, shown, box)) << "the window never showed; " << session_.BraskStderr(first);
        ASSERT_TRUE(OnlyThePasswordOpens(first, first));
        EXPECT_EQ(session_.CountEvents("unlocked "), unlocks + 1) << "the session opened before the password";
        EXPECT_EQ(session_.CountEvents("locked "), locks + 1) << "another Brask took the lock over";
        PutThePasswordFileBack(first, stored);
    }
}

// The lock the start asked for at once is granted before the program has
// read the password file, and in that very moment the file goes (deleted,
// or a folder in its place) and the program dies: the watcher knew the
// password from before the lock was asked for, so a new Brask takes the lock
// over and only that password opens it.  The compositor holds the grant
// back until the program is stopped with its file unread.
TEST_F(BraskOnWayland, ADeathBeforeTheProgramReadThePasswordFileLeavesALockOnlyThePasswordOpens) {
    const std::string stored = StoredPasswordFile();
    ASSERT_FALSE(stored.empty());
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder in the file's place" : "the file deleted");
        const int locks = session_.CountEvents("locked ");
        const int unlocks = session_.CountEvents("unlocked ");
        const pid_t first = StoppedAsItsLockIsGrantedWithTheFileGone(folder);
        ASSERT_GT(first, 0);
        session_.EndProgram(first, SIGKILL);
        ASSERT_TRUE(session_.WaitForEvent("abandoned " + Pid(first))) << "the compositor did not see it end";
        ASSERT_TRUE(session_.WaitForAnother("locked ", locks + 1, kStartMs))
            << "no new Brask took the lock over; " << session_.BraskStderr(first);
        const pid_t next = LockerPid();
        EXPECT_NE(next, first);
        ASSERT_TRUE(OnlyThePasswordOpens(next, first));
        EXPECT_EQ(session_.CountEvents("unlocked "), unlocks + 1) << "the session opened before the password";
        PutThePasswordFileBack(first, stored);
    }
}

// The watcher killed, and the program dead the very moment the new watcher
// it started runs, before it could tell it anything more, with the password
// file gone: the new watcher had what opens the lock from its first moment,
// so its new Brask takes the lock over and only the password opens it.  The
// program that dies so is a stand-in for the program library, given what
// the first stage read from the file as the real one is.
TEST_F(BraskOnWayland, AProgramDeadAsItsNewWatcherStartsLeavesALockOnlyThePasswordOpens) {
    char folderName[] = "/tmp/brask-stand-in-XXXXXX";
    ASSERT_NE(::mkdtemp(folderName), nullptr);
    const std::string place = folderName;
    std::filesystem::copy_file(BRASK_BINARY, place + "/brask");
    std::filesystem::copy_file(BRASK_TEST_WINDOW_STAND_IN, place + "/libbrask.so");
    std::filesystem::copy_file(BRASK_WAYLAND_HOLD_LIBRARY, place + "/libbrask-wayland-hold.so");
    const pid_t first = session_.StartProgram({place + "/brask"});
    ASSERT_TRUE(session_.WaitForEvent("locked " + Pid(first), kStartMs)) << session_.BraskStderr(first);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return std::filesystem::exists(place + "/spoken"); }))
        << "the stand-in never ran; " << session_.BraskStderr(first);
    std::filesystem::remove_all(session_.PasswordFile());
    pid_t watcher = -1;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return (watcher = WatcherOf(first, first)) > 0; }))
        << "no watcher beside the program";
    session_.EndProgram(watcher, SIGKILL);
    ASSERT_TRUE(session_.WaitForEvent("abandoned " + Pid(first))) << "the program did not end";
    ASSERT_TRUE(session_.WaitForAnother("locked ", 1, kStartMs))
        << "no new Brask took the lock over; " << session_.BraskStderr(first);
    const pid_t next = LockerPid();
    EXPECT_NE(next, first);
    OnlyThePasswordOpens(next, first);
    EXPECT_EQ(session_.CountEvents("unlocked "), 1) << "the session opened before the password";
    session_.KillBrask(first);
    EXPECT_TRUE(session_.GroupGone(first, 10000));
    std::filesystem::remove_all(place);
}

// The watcher and the program each start the other again when it dies
// alone: the watcher killed, the program starts a new one, which takes the
// lock over when the program is killed in turn; and again with the new
// program and its watcher, round after round.  The session never opens and
// the password opens it at the end.
TEST_F(BraskOnWayland, TheWatcherAndTheProgramEachStartTheOtherAgainAfterItsDeath) {
    const pid_t first = StartLocked();
    pid_t locker = first;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        pid_t watcher = -1;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return (watcher = WatcherOf(first, locker)) > 0; }))
            << "no watcher beside the program";
        session_.EndProgram(watcher, SIGKILL);
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            const pid_t now = WatcherOf(first, locker);
            return now > 0 && now != watcher;
        })) << "the program started no new watcher; "
            << session_.BraskStderr(first);

        const int locks = session_.CountEvents("locked ");
        session_.EndProgram(locker, SIGKILL);
        ASSERT_TRUE(session_.WaitForEvent("abandoned " + Pid(locker))) << "the compositor did not see it end";
        ASSERT_TRUE(session_.WaitForAnother("locked ", locks, kStartMs))
            << "no new Brask took the lock over; " << session_.BraskStderr(first);
        const pid_t next = LockerPid();
        EXPECT_NE(next, locker);
        locker = next;
    }
    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    EXPECT_TRUE(Unlocked(locker)) << session_.BraskStderr(first);
    ExpectOtherGotNoKeys();
}

// A watcher killed while the session is unlocked is replaced too, and the
// new one hears of the next lock: the program killed then is replaced.
TEST_F(BraskOnWayland, AWatcherKilledWhileUnlockedIsReplacedAndHearsOfTheNextLock) {
    const pid_t brask = StartLocked();
    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    ASSERT_TRUE(Unlocked(brask)) << session_.BraskStderr(brask);
    ASSERT_TRUE(session_.WaitForEvent("focus role=toplevel " + Pid(brask))) << session_.BraskStderr(brask);
    pid_t watcher = -1;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return (watcher = WatcherOf(brask, brask)) > 0; }));
    session_.EndProgram(watcher, SIGKILL);
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const pid_t now = WatcherOf(brask, brask);
        return now > 0 && now != watcher;
    })) << "the program started no new watcher; "
        << session_.BraskStderr(brask);

    keyboard_->Tap("l", "Alt");
    ASSERT_TRUE(session_.WaitForAnother("locked " + Pid(brask), 1)) << "Alt+L did not lock";
    session_.EndProgram(brask, SIGKILL);
    ASSERT_TRUE(session_.WaitForAnother("locked ", 2, kStartMs))
        << "no new Brask took the lock over; " << session_.BraskStderr(brask);
    const pid_t next = LockerPid();
    EXPECT_NE(next, brask);
    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    EXPECT_TRUE(Unlocked(next)) << session_.BraskStderr(brask);
}

// A Brask that ends at once, its lock just granted, is replaced with no
// pause: one quick end is no sign of a Brask that keeps ending.  The
// session, blank meanwhile, has the new Brask's lock within moments (well
// under the second the pause was).  Only when that one ends as quickly
// again does a pause come first.
TEST_F(BraskOnWayland, ABraskThatEndsAtOnceIsReplacedWithNoPauseTheNextOneAfterAPause) {
    // The Brask other than those given that has the lock, once it is granted
    // and shown.
    const auto nextLocker = [&](std::vector<pid_t> before) {
        pid_t next = -1;
        testsupport::WaitUntil(
            [&] {
                next = LockerPid();
                return next > 0 && std::find(before.begin(), before.end(), next) == before.end() &&
                       session_.CountEvents("locked " + Pid(next)) > 0;
            },
            kStartMs);
        return next;
    };
    const pid_t first = session_.StartBrask();
    ASSERT_TRUE(session_.WaitForEvent("locking " + Pid(first), kStartMs)) << session_.BraskStderr(first);
    session_.EndProgram(first, SIGKILL);
    const double ended = Now();
    const pid_t second = nextLocker({first});
    ASSERT_GT(session_.CountEvents("locked " + Pid(second)), 0) << "not replaced; " << session_.BraskStderr(first);
    const double gap = session_.EventTime("locked " + Pid(second)) - ended;
    std::printf("from the first end to the new lock: %.1f ms\n", gap * 1000);
    EXPECT_LT(gap, 0.6) << "the session waited " << gap << " s for a Brask to take the password";
    EXPECT_EQ(session_.BraskStderr(first).find("pause"), std::string::npos) << session_.BraskStderr(first);

    // The new one ends as quickly: replaced again, after a pause.
    session_.EndProgram(second, SIGKILL);
    const pid_t third = nextLocker({first, second});
    ASSERT_GT(session_.CountEvents("locked " + Pid(third)), 0) << "not replaced; " << session_.BraskStderr(first);
    EXPECT_NE(session_.BraskStderr(first).find("after a pause"), std::string::npos) << session_.BraskStderr(first);
    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    EXPECT_TRUE(Unlocked(third)) << session_.BraskStderr(first);
}

// A program that no longer answers while the session is locked (stopped,
// hung) is ended after 10 s, and a new Brask takes the lock over.
TEST_F(BraskOnWayland, StoppedWhileLockedItIsEndedAndANewBraskTakesTheLockOver) {
    const pid_t first = StartLocked();
    session_.EndProgram(first, SIGSTOP);
    ASSERT_TRUE(session_.WaitForEvent("abandoned " + Pid(first), 20000)) << session_.BraskStderr(first);
    ASSERT_TRUE(session_.WaitForAnother("locked ", 1, kStartMs)) << session_.BraskStderr(first);
    EXPECT_NE(session_.BraskStderr(first).find("has not answered"), std::string::npos);
    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    EXPECT_TRUE(session_.WaitForEvent("unlocked ", 10000)) << session_.BraskStderr(first);
    ExpectOtherGotNoKeys();
}

// Wrong passwords typed at once, one pause after another for longer than
// the watcher waits for an answer: a pause is not a hang, so the same Brask
// holds the lock throughout, and the password opens it.
TEST_F(BraskOnWayland, PausesOneAfterAnotherAreNotTakenForAHang) {
    constexpr int kWrong = 8;  // 8 pauses of 1.5 s: longer than the 10 s the watcher waits
    const pid_t brask = StartLocked();
    for (int i = 0; i < kWrong; ++i) {
        keyboard_->Type("wrong");
        keyboard_->Tap("Return");
    }
    EXPECT_TRUE(testsupport::StaysTrueFor([&] { return session_.CountEvents("abandoned ") == 0; }, kWrong * 1500 + 500))
        << session_.BraskStderr(brask);
    keyboard_->Tap("a", "Ctrl");
    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    EXPECT_TRUE(Unlocked(brask, 20000)) << session_.BraskStderr(brask);
}

// Ending while the session is unlocked is the end: nothing starts again and
// nothing locks.
TEST_F(BraskOnWayland, EndingWhileUnlockedNothingStartsAgain) {
    const pid_t brask = StartLocked();
    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    ASSERT_TRUE(Unlocked(brask)) << session_.BraskStderr(brask);
    // Its window back on the desktop: the unlock is over, for the watcher
    // too (an end before it has heard locks again, the safe way round).
    ASSERT_TRUE(session_.WaitForEvent("focus role=toplevel " + Pid(brask))) << session_.BraskStderr(brask);
    session_.EndProgram(brask, SIGKILL);
    EXPECT_TRUE(session_.GroupGone(brask, 5000)) << "something of Brask still runs";
    EXPECT_EQ(session_.CountEvents("locked "), 1);
    EXPECT_NE(session_.Query("state").find("session=unlocked"), std::string::npos) << session_.Query("state");
}

// The program proper cannot be loaded after the early lock was taken (its
// library is missing): nothing would ask for the password, so the session
// is unlocked again, Brask says why and ends, and nothing starts again.
TEST_F(BraskOnWayland, AProgramThatCannotBeLoadedLeavesTheSessionUnlocked) {
    const std::filesystem::path built = std::filesystem::path(BRASK_BINARY).parent_path();
    const std::filesystem::path alone = session_.runtimeDir() + "/without-program";
    std::filesystem::create_directories(alone);
    std::filesystem::copy_file(BRASK_BINARY, alone / "brask");
    std::filesystem::copy_file(built / "libbrask-wayland-hold.so", alone / "libbrask-wayland-hold.so");
    const pid_t brask = session_.StartProgram({(alone / "brask").string()});
    ASSERT_TRUE(session_.WaitForEvent("locked " + Pid(brask), kStartMs)) << session_.BraskStderr(brask);
    EXPECT_TRUE(Unlocked(brask)) << session_.BraskStderr(brask);
    const int status = session_.WaitBrask(brask, 5000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(session_.BraskStderr(brask).find("libbrask.so"), std::string::npos) << session_.BraskStderr(brask);
    EXPECT_TRUE(session_.GroupGone(brask, 5000)) << "something of Brask still runs";
    EXPECT_EQ(session_.CountEvents("locked "), 1);
}

// While locked the output shows the desktop as it was when the lock was
// taken (the other program's window included), with Brask's window on it:
// centred across, its title bar drawn.
TEST_F(BraskOnWayland, TheLockShowsTheDesktopAsItWasWithTheWindowOnIt) {
    const TestClient::Picture before = keyboard_->CaptureOutput();
    ASSERT_FALSE(before.pixels.empty()) << "no screen copy of the unlocked desktop";
    StartLocked();
    TestClient::Picture locked;
    Box box;
    ASSERT_TRUE(ChangedOnLock(before, locked, box)) << "the lock surface never showed a window over the desktop";
    const int left = box.left, top = box.top, right = box.right, bottom = box.bottom;
    const int width = right - left + 1, height = bottom - top + 1;
    EXPECT_LT(width, locked.width / 2) << "more than a window changed: " << left << ".." << right;
    EXPECT_LT(height, locked.height / 2) << "more than a window changed: " << top << ".." << bottom;
    // The frame's outer column may be the desktop's own black.
    EXPECT_LE(std::abs(left - (locked.width - 1 - right)), 2) << "not centred across: " << left << ".." << right;
    // The title bar: one colour across the window's top, not the face's.
    const std::uint32_t bar = locked.At(left + 10, top + 10);
    EXPECT_EQ(locked.At(right - 10, top + 10), bar) << std::hex << locked.At(right - 10, top + 10) << " " << bar;
    EXPECT_NE(locked.At(left + 5, bottom - 5), bar) << "no title bar: the top is the face's colour";
}

// The lock taken before the program is loaded shows the desktop exactly as
// it was, pixel for pixel, from the compositor's "locked" on: the copy
// itself is the lock surface's first buffer.
TEST_F(BraskOnWayland, TheEarlyLockShowsTheDesktopExactlyAsItWas) {
    const TestClient::Picture before = keyboard_->CaptureOutput();
    ASSERT_FALSE(before.pixels.empty()) << "no screen copy of the unlocked desktop";
    const pid_t hold = session_.StartProgram({BRASK_TEST_EARLY_HOLD});
    ASSERT_TRUE(session_.WaitForEvent("locked " + Pid(hold), kStartMs)) << session_.BraskStderr(hold);
    const TestClient::Picture locked = keyboard_->CaptureOutput();
    ASSERT_EQ(locked.width, before.width);
    ASSERT_EQ(locked.height, before.height);
    int differing = 0;
    for (int y = 0; y < locked.height; ++y)
        for (int x = 0; x < locked.width; ++x) differing += locked.At(x, y) != before.At(x, y);
    EXPECT_EQ(differing, 0) << "pixels differ from the desktop before the lock";
    EXPECT_EQ(session_.OutputsShow(), std::vector<std::string>{"lock-surface"});
    keyboard_->Type("abc");
    ExpectOtherGotNoKeys();
}

// Unlocked, the window is a window of the session that takes the keys when
// it has the focus; the lock is taken again from it (Alt+L) and on request
// (`brask --lock`, which returns once the password has opened the desktop).
TEST_F(BraskOnWayland, UnlockedItIsAWindowOfTheSessionAndLocksAgainOnRequest) {
    const pid_t brask = StartLocked();
    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    ASSERT_TRUE(Unlocked(brask)) << "stderr: " << session_.BraskStderr(brask);
    ASSERT_TRUE(session_.WaitForEvent("focus role=toplevel " + Pid(brask)))
        << "the unlocked window never had the focus; " << session_.Query("state");

    const std::string locked = "locked " + Pid(brask), unlocked = "unlocked " + Pid(brask);
    keyboard_->Tap("l", "Alt");
    ASSERT_TRUE(session_.WaitForAnother(locked, 1)) << "Alt+L did not lock; " << session_.Query("state");
    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    ASSERT_TRUE(session_.WaitForAnother(unlocked, 1));

    const pid_t request = session_.StartBrask({"--lock"});
    ASSERT_TRUE(session_.WaitForAnother(locked, 2))
        << "brask --lock did not lock; stderr: " << session_.BraskStderr(request);
    EXPECT_EQ(session_.WaitBrask(request, 500), -1) << "brask --lock returned while locked";
    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    EXPECT_TRUE(session_.WaitForAnother(unlocked, 2));
    const int status = session_.WaitBrask(request, 10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ExpectOtherGotNoKeys();
}

// While locked the pointer stays on the window (confined by the compositor)
// and a click reaches the window's buttons.
TEST_F(BraskOnWayland, ThePointerIsKeptOnTheWindowAndClicksReachIt) {
    const TestClient::Picture before = keyboard_->CaptureOutput();
    const pid_t brask = StartLocked();
    TestClient::Picture locked;
    Box window;
    ASSERT_TRUE(ChangedOnLock(before, locked, window));
    testsupport::wl::Connection connection(session_.socket());
    ASSERT_TRUE(connection.ok());
    testsupport::wl::VirtualPointer pointer(connection);
    pointer.MoveTo(static_cast<std::uint32_t>(window.left + 20), static_cast<std::uint32_t>(window.top + 40),
                   static_cast<std::uint32_t>(locked.width), static_cast<std::uint32_t>(locked.height));
    connection.Roundtrip();
    // Far off to the top left, then to the bottom right: it stops at the
    // window's edges.
    // The frame's outer column and row may be the desktop's own black, and
    // so not among the pixels that changed.
    const auto inside = [&](std::pair<int, int> c) {
        return c.first >= window.left && c.first <= window.right + 1 && c.second >= window.top &&
               c.second <= window.bottom + 1;
    };
    ASSERT_TRUE(testsupport::WaitUntil([&] { return inside(Cursor()); })) << session_.Query("state");
    for (const double d : {-4000.0, 4000.0}) {
        pointer.MoveBy(d, d);
        connection.Roundtrip();
        EXPECT_TRUE(inside(Cursor())) << "moved by " << d << " to " << Cursor().first << "," << Cursor().second
                                      << "; the window is " << window.left << "," << window.top << ".." << window.right
                                      << "," << window.bottom;
    }
    // The password, then a click on Unlock (its place in the window: 226,32
    // and 65x25 pixels of the client area, under the 22-pixel title bar).
    keyboard_->Type(kPassword);
    pointer.MoveTo(static_cast<std::uint32_t>(window.left + 3 + 226 + 32),
                   static_cast<std::uint32_t>(window.top + 22 + 32 + 12), static_cast<std::uint32_t>(locked.width),
                   static_cast<std::uint32_t>(locked.height));
    pointer.Click();
    connection.Roundtrip();
    EXPECT_TRUE(Unlocked(brask)) << "the click on Unlock did not unlock; " << session_.Query("state")
                                 << "; stderr: " << session_.BraskStderr(brask);
}

// `brask --lock` while another locker holds the session: the compositor
// refuses Brask's lock, Brask asks again, and has the lock moments after the
// other locker unlocks.  The other locker unlocks right after a refusal, the
// worst moment for a Brask that asks again only now and then: even so the
// session is never open for more than half a second.
TEST_F(BraskOnWayland, ALockWaitingForAnotherLockerIsTakenAsSoonAsThatOneUnlocks) {
    const pid_t brask = StartLocked();
    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    ASSERT_TRUE(Unlocked(brask)) << session_.BraskStderr(brask);
    ASSERT_TRUE(session_.WaitForEvent("focus role=toplevel " + Pid(brask))) << session_.BraskStderr(brask);

    testsupport::wl::Connection other(session_.socket());
    ASSERT_TRUE(other.ok());
    testsupport::wl::SessionLock otherLock(other);
    otherLock.CoverAll();
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        other.Dispatch();
        return otherLock.locked();
    })) << "the other locker did not lock";
    const pid_t request = session_.StartBrask({"--lock"});
    ASSERT_TRUE(session_.WaitForEvent("refused " + Pid(brask), kStartMs)) << session_.BraskStderr(request);
    otherLock.UnlockAndDestroy();
    other.Roundtrip();
    ASSERT_TRUE(session_.WaitForAnother("locked " + Pid(brask), 1, kStartMs)) << session_.BraskStderr(brask);
    const double open =
        session_.EventTime("locking " + Pid(brask), 1) - session_.EventTime("unlocked " + Pid(::getpid()));
    std::printf("open between the other locker's unlock and Brask's lock: %.1f ms\n", open * 1000);
    EXPECT_LT(open, 0.5) << "the session was open for " << open << " s";

    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    EXPECT_TRUE(session_.WaitForAnother("unlocked " + Pid(brask), 1)) << session_.BraskStderr(brask);
    const int status = session_.WaitBrask(request, 10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ExpectOtherGotNoKeys();
}

// `brask --lock` with no Brask running starts one, which locks; the command
// returns 0 once the password has opened the session.
TEST_F(BraskOnWayland, LockRequestWithNoBraskRunningStartsOneThatLocks) {
    const pid_t request = session_.StartBrask({"--lock"});
    ASSERT_TRUE(session_.WaitForEvent("locked ", kStartMs)) << "stderr: " << session_.BraskStderr(request);
    EXPECT_EQ(session_.WaitBrask(request, 300), -1) << "brask --lock returned while locked";
    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    EXPECT_TRUE(session_.WaitForEvent("unlocked "));
    const int status = session_.WaitBrask(request, 10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ExpectOtherGotNoKeys();
}

// One Brask per Wayland display: a second start says so and asks the
// compositor for nothing.
TEST_F(BraskOnWayland, ASecondBraskInTheSessionSaysSoAndAsksForNothing) {
    StartLocked();
    const pid_t second = session_.StartBrask();
    const int status = session_.WaitBrask(second, kStartMs);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_NE(session_.BraskStderr(second).find("already running"), std::string::npos) << session_.BraskStderr(second);
    EXPECT_EQ(session_.CountEvents("locking " + Pid(second)) + session_.CountEvents("refused " + Pid(second)), 0)
        << "the second start asked for the lock";
}

// A second start while the session is free brings the window forward, out
// of the tray too; it still says so and ends.
TEST_F(BraskOnWayland, ASecondBraskWhileUnlockedBringsTheWindowOutOfTheTray) {
    const pid_t brask = StartLocked();
    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    ASSERT_TRUE(Unlocked(brask)) << session_.BraskStderr(brask);
    ASSERT_TRUE(session_.WaitForEvent("focus role=toplevel " + Pid(brask))) << session_.BraskStderr(brask);
    // The window, not the tray's corner icon (a small window of its own).
    const auto windowShown = [&] {
        for (const auto& w : session_.Windows("toplevel", brask))
            if (w.width > 100) return true;
        return false;
    };
    ASSERT_TRUE(windowShown()) << session_.Query("windows");
    keyboard_->Tap("t", "Alt");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !windowShown(); }))
        << "Goto Tray left the window shown; " << session_.Query("windows");
    const pid_t second = session_.StartBrask();
    const int status = session_.WaitBrask(second, kStartMs);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_NE(session_.BraskStderr(second).find("already running"), std::string::npos) << session_.BraskStderr(second);
    EXPECT_TRUE(testsupport::WaitUntil(windowShown))
        << "the window did not come out of the tray; " << session_.Query("windows");
    EXPECT_EQ(session_.Query("state").find("session=locked"), std::string::npos) << session_.Query("state");
}

// Every output shows a lock surface while locked, an output that comes
// while locked too, and the password still opens the session.
TEST(BraskOnWaylandOutputs, EveryOutputShowsALockSurfaceOneThatComesLaterToo) {
    WaylandSession session(kPassword, {"1280x1024", "800x600"});
    ASSERT_TRUE(session.ok());
    const pid_t brask = session.StartBrask();
    ASSERT_TRUE(session.WaitForEvent("locked " + Pid(brask), kStartMs)) << session.BraskStderr(brask);
    const std::vector<std::string> both = {"lock-surface", "lock-surface"};
    EXPECT_TRUE(testsupport::WaitUntil([&] { return session.OutputsShow() == both; })) << session.Query("outputs");
    const std::string added = session.Query("add-output 640 480");
    ASSERT_EQ(added.rfind("ok", 0), 0u) << added;
    const std::vector<std::string> three = {"lock-surface", "lock-surface", "lock-surface"};
    EXPECT_TRUE(testsupport::WaitUntil([&] { return session.OutputsShow() == three; })) << session.Query("outputs");
    TestClient keyboard(session.socket());
    keyboard.Type(kPassword);
    keyboard.Tap("Return");
    EXPECT_TRUE(session.WaitForEvent("unlocked " + Pid(brask))) << session.BraskStderr(brask);
}

// A password file whose line does not unscramble gives no password: the
// lock the start asked for at once is let go before the box says so, and
// the window of the session then asks for a new password; the session is
// never left locked with a password nobody knows.
TEST(BraskOnWaylandUnreadableFile, TheEarlyLockIsLetGoBeforeTheBoxAndANewPasswordIsAsked) {
    WaylandSession session(kPassword);
    ASSERT_TRUE(session.ok());
    std::ofstream(session.PasswordFile(), std::ios::binary) << std::string("p\x02\r\nhint\r\n");
    const pid_t brask = session.StartBrask();
    ASSERT_TRUE(session.WaitForEvent("focus role=toplevel " + Pid(brask), kStartMs)) << session.BraskStderr(brask);
    EXPECT_NE(session.BraskStderr(brask).find("its password line cannot be unscrambled"), std::string::npos)
        << session.BraskStderr(brask);
    // The box has the keyboard on the desktop: no lock surface anywhere.
    EXPECT_EQ(session.OutputsShow(), std::vector<std::string>{"desktop"}) << session.Query("outputs");
    if (session.CountEvents("locked " + Pid(brask)) > 0) {
        EXPECT_GT(session.CountEvents("unlocked " + Pid(brask)), 0) << "the early lock was never let go";
        EXPECT_LT(session.EventTime("unlocked " + Pid(brask)), session.EventTime("focus role=toplevel " + Pid(brask)))
            << "the box came while the session was locked";
    }
    TestClient keyboard(session.socket());
    keyboard.Tap("Return");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return session.CountEvents("focus role=toplevel " + Pid(brask)) >= 2; }))
        << "no window after the box; " << session.Query("state");
    EXPECT_TRUE(
        testsupport::StaysTrueFor([&] { return session.OutputsShow() == std::vector<std::string>{"desktop"}; }, 500))
        << session.Query("outputs");
    EXPECT_EQ(session.CountEvents("locking " + Pid(brask)), session.CountEvents("unlocked " + Pid(brask)));
}

// A password file whose password is blank (none, or spaces only) opens by
// no typed entry: nothing of the compositor's lock is asked for, the box
// says the file holds no password, the window then asks for a new one, and
// a key typed there locks nothing.
TEST(BraskOnWaylandBlankPassword, NothingIsLockedAndANewPasswordIsAsked) {
    // A space scrambled is "'".
    for (const std::string bytes : {"\r\nhint\r\n", "'''\r\nhint\r\n"}) {
        SCOPED_TRACE(bytes[0] == '\r' ? "an empty password line" : "a password line of spaces");
        WaylandSession session(kPassword);
        ASSERT_TRUE(session.ok());
        std::ofstream(session.PasswordFile(), std::ios::binary) << bytes;
        const pid_t brask = session.StartBrask();
        ASSERT_TRUE(session.WaitForEvent("focus role=toplevel " + Pid(brask), kStartMs)) << session.BraskStderr(brask);
        EXPECT_NE(session.BraskStderr(brask).find("its password line is empty or spaces only"), std::string::npos)
            << session.BraskStderr(brask);
        TestClient keyboard(session.socket());
        keyboard.Tap("Return");
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            return session.CountEvents("focus role=toplevel " + Pid(brask)) >= 2;
        })) << "no window after the box; "
            << session.Query("state");
        keyboard.Type("a");
        EXPECT_TRUE(testsupport::StaysTrueFor(
            [&] { return session.OutputsShow() == std::vector<std::string>{"desktop"}; }, 500))
            << session.Query("outputs");
        EXPECT_EQ(session.CountEvents("locking " + Pid(brask)), 0) << "the compositor's lock was asked for";
    }
}

// A first start asks nothing of the compositor's lock while a password is
// chosen (the window of the session takes the keys, a message box comes when
// the two do not match); the next start locks and the password opens it.
TEST(BraskOnWaylandFirstStart, APasswordIsChosenAndTheNextStartLocksWithIt) {
    WaylandSession session("");
    ASSERT_TRUE(session.ok());
    const pid_t brask = session.StartBrask();
    ASSERT_TRUE(session.WaitForEvent("focus role=toplevel " + Pid(brask), kStartMs)) << session.BraskStderr(brask);
    TestClient keyboard(session.socket());
    // Two that differ, then Ok: the box says so, Enter closes it.
    keyboard.Type("abc");
    keyboard.Tap("Tab");
    keyboard.Type("xyz");
    keyboard.Tap("o", "Alt");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return session.CountEvents("focus role=toplevel " + Pid(brask)) >= 2; }))
        << "no message box took the focus";
    keyboard.Tap("Return");
    // The box gone, the window has the keyboard again.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return session.CountEvents("focus role=toplevel " + Pid(brask)) >= 3; }))
        << "the window never had the keyboard back; " << session.Query("state");
    // The fields were emptied; the pair and a hint this time.
    keyboard.Type(kPassword);
    keyboard.Tap("Tab");
    keyboard.Type(kPassword);
    keyboard.Tap("Tab");
    keyboard.Type("hint");
    keyboard.Tap("o", "Alt");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return session.PasswordFileThere(); })) << session.BraskStderr(brask);
    EXPECT_EQ(session.CountEvents("locking"), 0) << "the lock was asked for before a password was chosen";
    // The next start locks, and the password chosen opens the session.
    session.KillBrask(brask);
    const pid_t again = session.StartBrask();
    ASSERT_TRUE(session.WaitForEvent("locked " + Pid(again), kStartMs)) << session.BraskStderr(again);
    keyboard.Type(kPassword);
    keyboard.Tap("Return");
    EXPECT_TRUE(session.WaitForEvent("unlocked " + Pid(again))) << session.BraskStderr(again);
}

// Runs argv in folder (its stdout and stderr to /dev/null, or to outFile),
// bounded by seconds; true on exit status 0.
bool RunIn(const std::string& folder, const std::vector<std::string>& argv, const std::string& runtimeDir,
           const std::string& display, int seconds, const std::string& outFile = "") {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        ::setenv("WAYLAND_DISPLAY", display.c_str(), 1);
        const int out = outFile.empty() ? ::open("/dev/null", O_WRONLY)
                                        : ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(out, 1);
        ::dup2(null, 2);
        ::alarm(static_cast<unsigned>(seconds));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The text a screenshot of the compositor shows, read by OCR, with every
// run of white space one space.
std::string ScreenText(const std::string& folder, const std::string& runtimeDir, const std::string& display) {
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".png") std::filesystem::remove(e.path());
    if (!RunIn(folder, {"weston-screenshooter"}, runtimeDir, display, 10)) return "";
    std::string shot;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".png") shot = e.path();
    if (shot.empty()) return "";
    const std::string text = folder + "/text.txt";
    if (!RunIn(folder, {"tesseract", shot, "-"}, runtimeDir, display, 30, text)) return "";
    std::ifstream in(text);
    std::string word, all;
    while (in >> word) all += (all.empty() ? "" : " ") + word;
    return all;
}

// A compositor without the session lock (weston 10) locks nothing: Brask
// refuses to run there, names the missing protocol on stderr, and says so
// in a window of the session too, where a start from a menu is seen,
// naming what to use instead.
TEST_F(BraskOnWayland, ACompositorWithoutTheSessionLockIsRefusedInAWindowNamingTheProtocol) {
    const std::string socket = session_.runtimeDir() + "/weston-test";
    const std::string shots = session_.runtimeDir() + "/shots";
    std::filesystem::create_directories(shots);
    const pid_t weston = ::fork();
    if (weston == 0) {
        ::setenv("XDG_RUNTIME_DIR", session_.runtimeDir().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // The pixel renderer and the screenshot protocol (--debug), for
        // the test to see what the screen shows.
        ::execlp("weston", "weston", "--backend=headless-backend.so", "--use-pixman", "--debug", "--socket=weston-test",
                 "--idle-time=0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ::access(socket.c_str(), F_OK) == 0; })) << "weston did not start";
    const pid_t brask = session_.StartBrask({}, socket);
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return session_.BraskStderr(brask).find("ext-session-lock-v1") != std::string::npos; }, kStartMs))
        << session_.BraskStderr(brask);
    std::string seen;
    const bool shown = testsupport::WaitUntil(
        [&] {
            seen = ScreenText(shots, session_.runtimeDir(), "weston-test");
            return seen.find("Brask cannot lock this session") != std::string::npos;
        },
        kStartMs, 200);
    EXPECT_TRUE(shown) << "no window says it; the screen reads: " << seen;
    for (const char* words : {"ext-session-lock-v1", "Use Brask in an X11 session", "a compositor that offers the"})
        EXPECT_NE(seen.find(words), std::string::npos) << words << " not in: " << seen;
    // It stays until the box is closed.
    EXPECT_EQ(session_.WaitBrask(brask, 0), -1) << "it ended before the window could be read";
    session_.KillBrask(brask);
    ::kill(weston, SIGTERM);
    ::waitpid(weston, nullptr, 0);
}

// The keys of the window work on the lock surface as they do on X11.  Each
// sequence unlocks only if every key in it did its part.
TEST_F(BraskOnWayland, AccessKeysEnterAndTabWorkWhileLocked) {
    struct Case {
        const char* name;
        void (*type)(TestClient&);
    };
    const Case cases[] = {
        // Alt+U clicks Unlock.
        {"Alt+U",
         [](TestClient& k) {
             k.Type(kPassword);
             k.Tap("u", "Alt");
         }},
        // Tab leaves the field for the Unlock button: the x typed next lands
        // on the button, not in the field, and Enter clicks the button.
        {"Tab, Enter",
         [](TestClient& k) {
             k.Type(kPassword);
             k.Tap("Tab");
             k.Type("x");
             k.Tap("Return");
         }},
        // Alt+H (Help, while locked) puts the focus back in the field with
        // its text selected: the password typed then replaces the wrong one.
        {"Alt+H",
         [](TestClient& k) {
             k.Type("xx");
             k.Tap("Tab");
             k.Tap("h", "Alt");
             k.Type(kPassword);
             k.Tap("Return");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t brask = StartLocked();
        c.type(*keyboard_);
        EXPECT_TRUE(Unlocked(brask)) << "stderr: " << session_.BraskStderr(brask);
        session_.KillBrask(brask);
    }
    ExpectOtherGotNoKeys();
}

// ---- The pointer's image ----

// A compositor shows no image of its own over a client's surface: over
// Brask's, the pointer shows the one Brask set when the pointer entered, on
// the lock surface and on the unlocked window alike.  The other program sets
// none, and the compositor says so.
TEST_F(BraskOnWayland, ThePointerShowsAnImageOverTheLockAndOverTheUnlockedWindow) {
    testsupport::wl::Connection connection(session_.socket());
    ASSERT_TRUE(connection.ok());
    testsupport::wl::VirtualPointer pointer(connection);
    const TestClient::Picture screen = keyboard_->CaptureOutput();
    ASSERT_FALSE(screen.pixels.empty());
    // On the other program's window, at the top left.
    pointer.MoveTo(20, 20, static_cast<std::uint32_t>(screen.width), static_cast<std::uint32_t>(screen.height));
    connection.Roundtrip();
    const auto pointerOn = [&](const std::string& role, pid_t pid, const std::string& image) {
        return testsupport::WaitUntil([&] {
            const std::string state = session_.Query("state");
            return state.find("pointer=" + role + " pointer-" + Pid(pid)) != std::string::npos &&
                   state.find("cursor-image=" + image + " ") != std::string::npos;
        });
    };
    ASSERT_TRUE(pointerOn("toplevel", ::getpid(), "no")) << session_.Query("state");

    const pid_t brask = StartLocked();
    EXPECT_TRUE(pointerOn("lock-surface", brask, "yes")) << "no image over the lock; " << session_.Query("state");
    // The image is the one Qt shows over the widget under the pointer, as
    // on X11: the arrow on the title bar, the text cursor on the password
    // field (each known by its hotspot), and the arrow again.
    TestClient::Picture locked;
    Box window;
    ASSERT_TRUE(ChangedOnLock(screen, locked, window)) << "the window never showed on the lock";
    const auto hotspotAt = [&](int x, int y) {
        pointer.MoveTo(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                       static_cast<std::uint32_t>(screen.width), static_cast<std::uint32_t>(screen.height));
        connection.Roundtrip();
        std::string hotspot;
        testsupport::WaitUntil([&] {
            const std::string state = session_.Query("state");
            const auto at = state.find("cursor-hotspot=");
            hotspot = at == std::string::npos ? "" : state.substr(at, state.find(' ', at) - at);
            return state.find("cursor=" + std::to_string(x) + "," + std::to_string(y) + " ") != std::string::npos;
        });
        return hotspot;
    };
    const std::string arrow = hotspotAt(window.left + 50, window.top + 10);
    EXPECT_NE(arrow, "cursor-hotspot=-1,-1") << "no image over the title bar";
    // The field: 5,32 pixels into the client area, under the 22-pixel title bar.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return hotspotAt(window.left + 3 + 5 + 100, window.top + 22 + 32 + 12) != arrow; }, 2000))
        << "the field shows the title bar's image, " << arrow;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return hotspotAt(window.left + 50, window.top + 10) == arrow; }, 2000))
        << "the arrow did not come back";
    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    ASSERT_TRUE(Unlocked(brask)) << "stderr: " << session_.BraskStderr(brask);
    // The window stands at the top left, over the other program's.
    pointer.MoveTo(20, 20, static_cast<std::uint32_t>(screen.width), static_cast<std::uint32_t>(screen.height));
    connection.Roundtrip();
    EXPECT_TRUE(pointerOn("toplevel", brask, "yes")) << "no image over the window; " << session_.Query("state");
}

// ---- Keys held ----

// How long a key is held for `repeats` repeats at the compositor's rate and
// delay: three times what they take, and a second more, so that a busy
// machine still gets them all in (more repeats than needed do no harm).
int HoldMs(const TestClient::Repeat& r, int repeats) {
    return r.rate > 0 ? r.delay + 3 * repeats * 1000 / r.rate + 1000 : 0;
}

// The compositor repeats no key: Brask repeats a held key itself, at the
// rate and delay the compositor announces.  Wrong characters are typed, then
// BackSpace is held long enough for the repeat alone to erase them all; the
// password typed after it unlocks only if every one was erased, and only if
// the repeat stopped with the release (a key still repeating after its
// release would add to the password during the pause before Return).  Where
// the compositor announces no repeat, or a delay longer than the hold, the
// same hold erases one character.
TEST_F(BraskOnWayland, AHeldKeyRepeatsAtTheCompositorsRateAndDelayWhileLocked) {
    constexpr int kWrong = 8;
    const TestClient::Repeat compositorsOwn = keyboard_->RepeatInfo();
    ASSERT_EQ(compositorsOwn.rate, 25);
    ASSERT_EQ(compositorsOwn.delay, 600);
    // The hold that the compositor's own repeat needs, in every case.
    const int holdMs = HoldMs(compositorsOwn, kWrong - 1);
    const struct {
        const char* name;
        TestClient::Repeat repeat;
        bool erasesAll;
    } cases[] = {
        {"the compositor's own repeat", compositorsOwn, true},
        {"no repeat (rate 0)", {0, 600}, false},
        {"a delay longer than the hold", {25, holdMs + 5000}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TestClient::Picture before = keyboard_->CaptureOutput();
        const pid_t brask = StartLocked();
        // Announced once the window is on the lock, long after the start:
        // Brask follows a change.
        TestClient::Picture locked;
        Box window;
        ASSERT_TRUE(ChangedOnLock(before, locked, window)) << "the window never showed on the lock";
        ASSERT_EQ(session_.Query("repeat-info " + std::to_string(c.repeat.rate) + " " + std::to_string(c.repeat.delay)),
                  "ok");
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            const TestClient::Repeat now = keyboard_->RepeatInfo();
            return now.rate == c.repeat.rate && now.delay == c.repeat.delay;
        }));
        keyboard_->Type(std::string(kWrong, 'x'));
        keyboard_->Press("BackSpace");
        testsupport::Pause(holdMs);
        keyboard_->Release("BackSpace");
        keyboard_->Type(kPassword);
        testsupport::Pause(compositorsOwn.delay + 400);
        keyboard_->Tap("Return");
        if (c.erasesAll) {
            EXPECT_TRUE(Unlocked(brask)) << "BackSpace held " << holdMs << " ms did not erase " << kWrong
                                         << " characters; stderr: " << session_.BraskStderr(brask);
        } else {
            EXPECT_FALSE(Unlocked(brask, 2000)) << "a key repeated that the compositor said must not";
            // What is left of the wrong text goes, and the password opens.
            keyboard_->Tap("a", "Ctrl");
            keyboard_->Type(kPassword);
            keyboard_->Tap("Return");
            EXPECT_TRUE(Unlocked(brask)) << "stderr: " << session_.BraskStderr(brask);
        }
        session_.KillBrask(brask);
    }
    ExpectOtherGotNoKeys();
}

// A held key stops repeating when the keyboard leaves the window: its
// release goes to whoever has the keyboard then.  BackSpace is held in the
// unlocked window's field, which holds the password, and a new window takes
// the keyboard; long after the delay the window has the keyboard back, and
// the w typed then makes the password again if the press erased only its
// last character, so that its release leaves the session unlocked.  A repeat
// that went on would have emptied the field: the w alone locks.
TEST_F(BraskOnWayland, AHeldKeyStopsRepeatingWhenTheKeyboardLeaves) {
    const pid_t brask = StartLocked();
    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    ASSERT_TRUE(Unlocked(brask)) << "stderr: " << session_.BraskStderr(brask);
    const std::string focused = "focus role=toplevel " + Pid(brask);
    ASSERT_TRUE(session_.WaitForEvent(focused)) << "the unlocked window never had the keyboard";
    const TestClient::Repeat slow{25, 3000};
    ASSERT_EQ(session_.Query("repeat-info 25 3000"), "ok");
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const TestClient::Repeat now = keyboard_->RepeatInfo();
        return now.rate == slow.rate && now.delay == slow.delay;
    }));
    const std::string locked = "locked " + Pid(brask);
    const int lockedBefore = session_.CountEvents(locked);
    const int focusedBefore = session_.CountEvents(focused);

    keyboard_->Press("BackSpace");
    auto taker = std::make_unique<testsupport::wl::Window>(*other_, "keyboard-taker", 32, 32, 0x404040);
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        other_->Dispatch();
        return taker->mapped() && taker->hasKeyboard();
    })) << "the new window never took the keyboard";
    testsupport::Pause(HoldMs(slow, 2));
    keyboard_->Release("BackSpace");
    taker.reset();
    other_->Roundtrip();
    ASSERT_TRUE(session_.WaitForAnother(focused, focusedBefore)) << "the window never had the keyboard back";
    keyboard_->Type("w");
    EXPECT_TRUE(testsupport::StaysTrueFor([&] { return session_.CountEvents(locked) == lockedBefore; }, 1500))
        << "the key went on repeating after the keyboard left";
}

// A held key stops repeating when the keymap changes (its code may mean
// another key now): a second keyboard takes the seat, and with it its keymap
// goes to Brask, while BackSpace is held on the first.  Long after the
// delay, the field has lost only the character the press erased.
TEST_F(BraskOnWayland, AHeldKeyStopsRepeatingWhenTheKeymapChanges) {
    const TestClient::Picture before = keyboard_->CaptureOutput();
    const pid_t brask = StartLocked();
    TestClient::Picture locked;
    Box window;
    ASSERT_TRUE(ChangedOnLock(before, locked, window)) << "the window never showed on the lock";
    const TestClient::Repeat slow{25, 3000};
    ASSERT_EQ(session_.Query("repeat-info 25 3000"), "ok");
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const TestClient::Repeat now = keyboard_->RepeatInfo();
        return now.rate == slow.rate && now.delay == slow.delay;
    }));
    keyboard_->Type(std::string(kPassword) + "x");
    keyboard_->Press("BackSpace");
    TestClient second(session_.socket());
    second.TakeSeat();
    testsupport::Pause(HoldMs(slow, 2));
    keyboard_->Release("BackSpace");
    keyboard_->Tap("Return");
    EXPECT_TRUE(Unlocked(brask)) << "the key went on repeating after the keymap changed";
}

// Unlocked, the window's keys repeat too: BackSpace held in the field that
// holds the password empties it, and the release of a blank field leaves
// the session unlocked.  Without the repeat one character would be left, and
// the release of a field that is not the password locks.
TEST_F(BraskOnWayland, AHeldKeyRepeatsInTheUnlockedWindow) {
    const pid_t brask = StartLocked();
    keyboard_->Type(kPassword);
    keyboard_->Tap("Return");
    ASSERT_TRUE(Unlocked(brask)) << "stderr: " << session_.BraskStderr(brask);
    ASSERT_TRUE(session_.WaitForEvent("focus role=toplevel " + Pid(brask)))
        << "the unlocked window never had the keyboard; " << session_.Query("state");
    const std::string locked = "locked " + Pid(brask);
    const int lockedBefore = session_.CountEvents(locked);
    keyboard_->Press("BackSpace");
    testsupport::Pause(HoldMs(keyboard_->RepeatInfo(), 1));
    keyboard_->Release("BackSpace");
    EXPECT_TRUE(testsupport::StaysTrueFor([&] { return session_.CountEvents(locked) == lockedBefore; }, 1500))
        << "the release left a character of the password in the field: the key did not repeat";
}

}  // namespace
}  // namespace waylandtest
