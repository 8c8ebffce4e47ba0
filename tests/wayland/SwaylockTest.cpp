// The compositor's session lock, checked by a real locker: Debian's swaylock
// locks it, the ordinary window gets no key meanwhile, and the lock outlives
// swaylock's death until another locker unlocks.
#include "LockFixture.h"

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/XServer.h"

namespace {

// The colour passed to swaylock on its command line. Comparing it as a whole set means that no
// other colour may appear on the output.
const std::set<uint32_t> kSwaylockColour{0x336699};
const std::set<uint32_t> kBlank{0x000000};

class SwaylockTest : public LockFixture {
protected:
    // Returns once the compositor has reported the lock. The caller owns the child and has to stop
    // or reap it.
    pid_t StartSwaylock() {
        // Counted before the start, so that an earlier lock's event is not mistaken for this one
        // and a quick swaylock is not missed.
        const int already = compositor.CountEvents("locked ");
        pid_t pid = compositor.Spawn({"swaylock", "--color", "336699"});
        // An EXPECT and not an ASSERT, which GoogleTest allows only in functions returning void.
        // The pid is returned even if the lock did not come, so the caller can still clean up.
        EXPECT_TRUE(compositor.WaitForEvent("locked ", already)) << "swaylock did not lock";
        return pid;
    }
};

TEST_F(SwaylockTest, LocksEveryOutputTheWindowGetsNoKeyAndASecondSwaylockIsRefused) {
    // Shows that typing reaches the window at all, without which the check for no keys while
    // locked would prove nothing. These two keys are the count expected further down.
    Type("ab");
    ASSERT_TRUE(WaitUntil([&] {
        app->Dispatch();
        return app->keysPressed.size() == 2;
    })) << "typing does not reach the window unlocked";
    ASSERT_EQ(Colours("HEADLESS-1").count(kWindowColour), 1u);

    pid_t swaylock = StartSwaylock();
    EXPECT_EQ(compositor.State("session"), "locked");
    EXPECT_EQ(compositor.State("keyboard"), "lock-surface");
    EXPECT_EQ(compositor.State("keyboard-pid"), std::to_string(swaylock));
    EXPECT_EQ(compositor.OutputsShow(), (std::vector<std::string>{"lock-surface", "lock-surface"}));
    EXPECT_EQ(Colours("HEADLESS-1"), kSwaylockColour);
    EXPECT_EQ(Colours("HEADLESS-2"), kSwaylockColour);
    EXPECT_TRUE(WaitUntil([&] {
        app->Dispatch();
        return !window->hasKeyboard();
    }));

    // The window already had "a" and "b", so its count has to stay at 2 and not reach 4.
    Type("cd");
    EXPECT_EQ(WindowKeys(), 2u) << "a key typed while locked reached the window";

    // A second swaylock hears `finished` and gives up; the first holds on.
    EXPECT_NE(compositor.Run({"swaylock", "--color", "ff0000"}), 0);
    EXPECT_TRUE(compositor.WaitForEvent("refused pid="));
    EXPECT_EQ(compositor.State("locker-pid"), std::to_string(swaylock));
    EXPECT_EQ(Colours("HEADLESS-1"), kSwaylockColour);
    testsupport::StopChild(swaylock);
}

TEST_F(SwaylockTest, TheLockOutlivesSwaylocksDeathUntilANewLockerUnlocks) {
    pid_t swaylock = StartSwaylock();
    // SIGKILL cannot be caught, so swaylock has no chance to unlock or say goodbye and its
    // connection simply closes.
    kill(swaylock, SIGKILL);
    // Reaps the child and returns once it has ended, so what follows is not a race with its death.
    waitpid(swaylock, nullptr, 0);
    ASSERT_TRUE(compositor.WaitForEvent("abandoned"));
    EXPECT_EQ(compositor.State("session"), "abandoned");
    EXPECT_EQ(compositor.OutputsShow(), (std::vector<std::string>{"blank", "blank"}));
    EXPECT_EQ(Colours("HEADLESS-1"), kBlank) << "the desktop shows after the locker died";
    EXPECT_EQ(Colours("HEADLESS-2"), kBlank);

    Type("ef");
    // Nothing was typed before the lock in this test, so the count starts and stays at 0.
    EXPECT_EQ(WindowKeys(), 0u) << "a key typed after the locker died reached the window";
    EXPECT_FALSE(window->hasKeyboard());

    auto locker = Connect();
    wl::SessionLock lock(*locker);
    // A lock on an abandoned session is granted like a first one, after every output is covered.
    // The wait below also accepts `finished`, so a refusal shows up at once.
    lock.CoverAll();
    ASSERT_TRUE(WaitUntil([&] {
        locker->Dispatch();
        return lock.locked() || lock.finished();
    }));
    ASSERT_TRUE(lock.locked()) << "a new locker cannot take over the abandoned lock";
    EXPECT_EQ(compositor.State("session"), "locked");
    lock.UnlockAndDestroy();
    ASSERT_TRUE(compositor.WaitForEvent("unlocked"));
    EXPECT_TRUE(WaitUntil([&] {
        app->Dispatch();
        return window->hasKeyboard();
    }));
    Type("g");
    EXPECT_TRUE(WaitUntil([&] {
        app->Dispatch();
        // Exactly one key, the "g". With "ef" delivered late the count would be 3.
        return app->keysPressed.size() == 1;
    }));
    EXPECT_EQ(Colours("HEADLESS-1").count(kWindowColour), 1u);
}

// swaylock checks the password of the user it runs as, through PAM: an
// ordinary user with a known password, made for the test.
TEST_F(SwaylockTest, UnlocksWithTheUsersPassword) {
    if (geteuid() != 0) GTEST_SKIP() << "runs swaylock as a user with a password, which needs root";
    // Creates the user only if it does not exist, so the test can be repeated on the same machine.
    // The account has no home directory and no login shell.
    ASSERT_EQ(std::system("id brasktest >/dev/null 2>&1 || useradd -M -s /usr/sbin/nologin brasktest"), 0);
    ASSERT_EQ(std::system("echo brasktest:brasktest-pw | chpasswd"), 0);
    // The user reaches the compositor's socket, and nothing else of its directory.
    ASSERT_EQ(chmod(compositor.runtimeDir().c_str(), 0711), 0);
    // Connecting to a Unix socket needs write permission on it, while mode 0711 on the directory
    // lets others pass through without listing it.
    ASSERT_EQ(chmod(compositor.socketPath().c_str(), 0777), 0);

    const int already = compositor.CountEvents("locked ");
    // env -i clears the environment, XDG_RUNTIME_DIR included, so WAYLAND_DISPLAY carries the
    // socket's path instead of a bare name.
    pid_t swaylock = compositor.Spawn({"runuser", "-u", "brasktest", "--", "env", "-i",
                                       "WAYLAND_DISPLAY=" + compositor.socketPath(), "swaylock", "--color", "336699"});
    ASSERT_TRUE(compositor.WaitForEvent("locked ", already)) << "swaylock did not lock";
    Type("brasktest-pw");
    Press("Return");
    EXPECT_TRUE(compositor.WaitForEvent("unlocked")) << "the password did not unlock";
    // The child is runuser, which passes on the exit status of the swaylock it started.
    const int status = testsupport::WaitChild(swaylock, 10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(compositor.State("session"), "unlocked");
    EXPECT_TRUE(WaitUntil([&] {
        app->Dispatch();
        return window->hasKeyboard();
    }));
    EXPECT_EQ(WindowKeys(), 0u) << "the password's keys reached the window";
    // -1 means that no exit status was obtained, so the child is stopped here and does not outlive
    // the test.
    if (status == -1) testsupport::StopChild(swaylock);
}

// The keyboard test's fairness, on a real locker: a compositor whose seat
// has a keyboard only while a virtual one is there, each wtype run a new
// keyboard with a keymap of its own, the password on one and Return on the
// next, both after the lock.  swaylock reads a key on its press only, and a
// key pressed before its wl_keyboard exists is known to it only as down at
// the enter, which it does not read: so each keyboard's first key here is a
// Shift, held until the keyboard has been there a second, that types
// nothing.
TEST(SwaylockKeyboards, KeyboardsThatComeAfterTheLockUnlockIt) {
    if (geteuid() != 0) GTEST_SKIP() << "runs swaylock as a user with a password, which needs root";
    ASSERT_EQ(std::system("id brasktest >/dev/null 2>&1 || useradd -M -s /usr/sbin/nologin brasktest"), 0);
    ASSERT_EQ(std::system("echo brasktest:brasktest-pw | chpasswd"), 0);
    testsupport::TestCompositor compositor({"800x600"}, {"--no-keyboard"});
    ASSERT_TRUE(compositor.ok());
    ASSERT_EQ(chmod(compositor.runtimeDir().c_str(), 0711), 0);
    ASSERT_EQ(chmod(compositor.socketPath().c_str(), 0777), 0);
    pid_t swaylock = compositor.Spawn({"runuser", "-u", "brasktest", "--", "env", "-i",
                                       "WAYLAND_DISPLAY=" + compositor.socketPath(), "swaylock", "--color", "336699"});
    ASSERT_TRUE(compositor.WaitForEvent("locked ")) << "swaylock did not lock";
    const std::vector<std::string> shift = {"wtype", "-P", "Shift_L", "-s", "1000", "-p", "Shift_L"};
    std::vector<std::string> password = shift, enter = shift;
    password.push_back("brasktest-pw");
    enter.insert(enter.end(), {"-k", "Return"});
    ASSERT_EQ(compositor.Run(password), 0);
    ASSERT_EQ(compositor.Run(enter), 0);
    EXPECT_TRUE(compositor.WaitForEvent("unlocked")) << "the password did not unlock";
    if (testsupport::WaitChild(swaylock, 10000) == -1) testsupport::StopChild(swaylock);
}

}  // namespace
