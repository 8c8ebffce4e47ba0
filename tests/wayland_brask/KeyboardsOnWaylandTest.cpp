// Every keyboard is followed while locked.  The compositor has no keyboard
// of its own: its seat has one only while a virtual keyboard is there, as a
// compositor with no real device, so that each wtype run is a new keyboard
// with a keymap of its own (the seat's keyboard capability comes with it and
// goes when it ends).  The first key of each is pressed as the keyboard
// comes, before Brask can have made its wl_keyboard for it (the compositor
// then tells of it only as down when the keyboard enters the lock), and let
// go once the keyboard has been there a while: keys pressed and released
// before a client has its wl_keyboard reach no client at all.  So that the
// key held is typed once, keys do not repeat (the compositor says so),
// unless a test asks for the repeat.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "TestClient.h"
#include "WaylandSession.h"
#include "support/Wait.h"

namespace waylandtest {
namespace {

// A run of wtype: its first key pressed as the keyboard comes and released
// holdMs later, then the rest of its arguments.
std::vector<std::string> Keyboard(const std::string& firstKey, const std::vector<std::string>& rest = {},
                                  int holdMs = 1000) {
    std::vector<std::string> args = {"-P", firstKey, "-s", std::to_string(holdMs), "-p", firstKey};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

using Keyboards = std::vector<std::vector<std::string>>;

class KeyboardsOnWayland : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session_.ok()) << "the test compositor did not start";
        ASSERT_EQ(session_.Query("repeat-info 0 600"), "ok");
    }

    pid_t StartLocked() {
        const int locks = session_.CountEvents("locked ");
        const pid_t pid = session_.StartBrask();
        EXPECT_TRUE(session_.WaitForAnother("locked ", locks, kStartMs))
            << "never locked; stderr: " << session_.BraskStderr(pid);
        return pid;
    }

    // Each a new keyboard, gone when its run ends.
    void TypeOn(const Keyboards& keyboards) {
        for (const auto& args : keyboards) {
            std::vector<std::string> argv = {"wtype"};
            argv.insert(argv.end(), args.begin(), args.end());
            ASSERT_EQ(session_.Run(argv), 0) << "wtype failed";
        }
    }

    bool Unlocked(pid_t pid) { return session_.WaitForEvent("unlocked " + Pid(pid)); }

    WaylandSession session_{kPassword, {"1280x1024"}, {"--no-keyboard"}};
};

// Keyboards that come after the lock, one after another: each keymap
// replaces the last (in each, the first key has the code 1: a key read
// through another keyboard's keymap is another key), and the same keymap
// may come twice.
TEST_F(KeyboardsOnWayland, ThePasswordOpensWhateverKeyboardsItIsTypedOn) {
    const struct {
        const char* name;
        Keyboards keyboards;
    } cases[] = {
        {"the password and Return on one keyboard", {Keyboard("p", {"w", "-k", "Return"})}},
        {"the password on one keyboard, Return on the next", {Keyboard("p", {"w"}), Keyboard("Return")}},
        {"keyboards taking turns, a key each", {Keyboard("p"), Keyboard("w"), Keyboard("Return")}},
        {"after keyboards came and went, one with a keymap of its own",
         {Keyboard("x"), Keyboard("BackSpace"), Keyboard("p", {"w", "-k", "Return"})}},
        {"the same keymap on two keyboards",
         {Keyboard("p", {"w"}), Keyboard("p", {"w"}), Keyboard("BackSpace", {"-k", "BackSpace"}), Keyboard("Return")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t brask = StartLocked();
        TypeOn(c.keyboards);
        EXPECT_TRUE(Unlocked(brask)) << "stderr: " << session_.BraskStderr(brask);
        session_.KillBrask(brask);
    }
}

// A keyboard that goes away with a key held: the key's release never comes
// from it, and the key must not repeat on (the field would fill with it).
// Long after a repeat would have begun, Return on a new keyboard opens.
TEST_F(KeyboardsOnWayland, AKeyboardGoneInTheMiddleOfAKeyLeavesNothingRepeating) {
    const pid_t brask = StartLocked();
    ASSERT_EQ(session_.Query("repeat-info 25 600"), "ok");
    // Each first key held for less than the delay before a repeat.
    constexpr int kHoldMs = 400;
    TypeOn({Keyboard("p", {"-P", "w"}, kHoldMs)});
    testsupport::Pause(600 + 3 * 10 * 1000 / 25 + 1000);  // the compositor's delay, 10 repeats at its rate, a second
    TypeOn({Keyboard("Return", {}, kHoldMs)});
    EXPECT_TRUE(Unlocked(brask)) << "stderr: " << session_.BraskStderr(brask);
}

// The program killed while locked: the Brask that takes the lock over
// follows the keyboards that come after it, as the first did.
TEST_F(KeyboardsOnWayland, TheBraskThatTakesOverOpensWithThePasswordOnNewKeyboards) {
    const pid_t first = StartLocked();
    TypeOn({Keyboard("x")});
    session_.EndProgram(first, SIGKILL);
    ASSERT_TRUE(session_.WaitForEvent("abandoned " + Pid(first))) << "the compositor did not see it end";
    ASSERT_TRUE(session_.WaitForAnother("locked ", 1, kStartMs)) << session_.BraskStderr(first);
    TypeOn({Keyboard("p", {"w"}), Keyboard("Return")});
    EXPECT_TRUE(session_.WaitForEvent("unlocked ")) << session_.BraskStderr(first);
}

// A compositor that grants the lock before any lock surface shows, and
// gives the keyboard to one only once it does (as sway and labwc do): the
// password typed from the moment the lock is granted, before the window is
// drawn, on keyboards that take the seat in turn (the test's own, wtype's,
// the test's again), opens it.
TEST(KeyboardsOnWaylandLockedAtOnce, APasswordTypedAsSoonAsTheLockIsGrantedOpensIt) {
    WaylandSession session(kPassword, {"1280x1024"}, {"--locked-at-once"});
    ASSERT_TRUE(session.ok()) << "the test compositor did not start";
    TestClient keyboard(session.socket());
    ASSERT_TRUE(keyboard.ok());
    keyboard.TakeSeat();  // its keyboard made and its keymap sent before the lock
    const pid_t brask = session.StartBrask();
    // Typed as soon as the compositor says so (looked at every millisecond).
    ASSERT_TRUE(testsupport::WaitUntil([&] { return session.CountEvents("locked " + Pid(brask)) > 0; }, kStartMs, 1))
        << session.BraskStderr(brask);
    keyboard.Type("p");
    ASSERT_EQ(session.Run({"wtype", "w"}), 0);
    keyboard.Tap("Return");
    EXPECT_TRUE(session.WaitForEvent("unlocked " + Pid(brask))) << "stderr: " << session.BraskStderr(brask);
}

}  // namespace
}  // namespace waylandtest
