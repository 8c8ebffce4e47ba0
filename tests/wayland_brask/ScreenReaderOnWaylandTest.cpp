// What a screen reader reads of Brask on Wayland, over the accessibility bus
// as on X11: the window named by its caption, each button by its caption and
// whether it is enabled, the password field named, focused and a password
// field, what is typed in it never read out, the first password and a change
// of it read by the list of controls X11 is held to; a reader that keeps reading
// while the session is locked and unlocked again and again ends nothing; and
// without an accessibility bus, or with one that goes away, Brask locks and
// unlocks as ever.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestClient.h"
#include "WaylandSession.h"
#include "support/PrivateBus.h"
#include "support/ScreenReader.h"
#include "support/Wait.h"
#include "support/WindowReading.h"

namespace waylandtest {
namespace {

using testsupport::kChangePasswordLayout;
using testsupport::kFirstPasswordLayout;
using testsupport::kLockedLayout;
using testsupport::kUnlockedLayout;
using testsupport::LockedWindowRead;
using testsupport::PrivateBus;
using testsupport::ReadingAllTheTime;
using testsupport::ReadsAs;
using testsupport::ReadsAsWithin;
using testsupport::ScreenReader;
using testsupport::WaitUntil;

using Tree = std::vector<ScreenReader::Node>;
constexpr auto Find = &ScreenReader::Find;
constexpr auto Show = &ScreenReader::Show;

// The processes of a Brask, as the reader tells applications apart.
std::vector<long> ProcessesOf(pid_t brask) {
    std::vector<long> pids;
    for (pid_t p : WaylandSession::GroupMembers(brask)) pids.push_back(p);
    return pids;
}

// A desktop's session bus with its accessibility switched on and a reader
// on it, there before Brask as a screen reader runs before a lock.
class ScreenReaderOnWayland : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.ok()) << "no session bus";
        ASSERT_TRUE(ScreenReader::SwitchOn(bus_.address())) << "the accessibility bus does not start (at-spi2-core)";
        reader_.emplace(bus_.address());
        ASSERT_TRUE(reader_->ok()) << "the accessibility bus cannot be reached";
        ASSERT_TRUE(WaitUntil([&] { return reader_->RegistryAnswers(); }, kStartMs))
            << "no registry on the accessibility bus";
        ASSERT_TRUE(session_.ok());
        session_.SetSessionBus(bus_.address());
        keyboard_.emplace(session_.socket());
        ASSERT_TRUE(keyboard_->ok());
    }

    pid_t StartLocked() {
        const pid_t brask = session_.StartBrask();
        EXPECT_TRUE(session_.WaitForEvent("locked " + Pid(brask), kStartMs)) << session_.BraskStderr(brask);
        return brask;
    }

    // Waits (bounded) for the locked window to be read; what was read last.
    Tree ReadLocked(pid_t brask) {
        Tree tree;
        WaitUntil(
            [&] {
                tree = reader_->Tree(ProcessesOf(brask));
                return LockedWindowRead(tree);
            },
            kStartMs);
        return tree;
    }

    void Unlock(pid_t brask, int already) {
        keyboard_->Type(kPassword);
        keyboard_->Tap("Return");
        ASSERT_TRUE(session_.WaitForAnother("unlocked " + Pid(brask), already))
            << "the password did not unlock; stderr: " << session_.BraskStderr(brask);
    }

    PrivateBus bus_{PrivateBus::Kind::Desktop};
    std::optional<ScreenReader> reader_;
    WaylandSession session_{kPassword};
    std::optional<TestClient> keyboard_;
};

TEST_F(ScreenReaderOnWayland, TheLockedWindowReadsItsNamesStatesAndFocus) {
    const pid_t brask = StartLocked();
    keyboard_->Type("abc");
    Tree tree;
    ASSERT_TRUE(WaitUntil(
        [&] {
            tree = reader_->Tree(ProcessesOf(brask));
            const auto* field = Find(tree, "password text", "Password");
            return LockedWindowRead(tree) && field->text.size() == 3;
        },
        kStartMs))
        << "stderr: " << session_.BraskStderr(brask) << "\nread of Brask:\n"
        << Show(tree);
    EXPECT_TRUE(ReadsAs(tree, kLockedLayout));
    // What is typed is read as masks, never as itself.
    EXPECT_EQ(Show(tree).find("abc"), std::string::npos) << Show(tree);
    EXPECT_EQ(session_.WaitBrask(brask, 0), -1) << "Brask ended: " << session_.BraskStderr(brask);
}

// The first password, and a change of it, read as on X11: each shows its
// fields and its two buttons, hides the rest; what is typed as the new
// password is read as masks.
TEST_F(ScreenReaderOnWayland, TheUnlockedLayoutsReadTheirControlsAndWhichAreEnabled) {
    const std::string newPassword = "kumquat9";
    {
        WaylandSession first("");  // no password file
        ASSERT_TRUE(first.ok());
        first.SetSessionBus(bus_.address());
        const pid_t brask = first.StartBrask();
        ASSERT_TRUE(first.WaitForEvent("focus role=toplevel " + Pid(brask), kStartMs)) << first.BraskStderr(brask);
        EXPECT_TRUE(ReadsAsWithin(*reader_, ProcessesOf(brask), kFirstPasswordLayout, kStartMs))
            << first.BraskStderr(brask);
        TestClient keyboard(first.socket());
        ASSERT_TRUE(keyboard.ok());
        keyboard.Type(newPassword);
        Tree tree;
        EXPECT_TRUE(WaitUntil(
            [&] {
                tree = reader_->Tree(ProcessesOf(brask));
                const auto* field = Find(tree, "password text", "New password");
                return field && field->text == std::string(newPassword.size(), '*');
            },
            kStartMs))
            << "the new password does not read as masks:\n"
            << Show(tree);
        EXPECT_EQ(Show(tree).find(newPassword), std::string::npos) << Show(tree);
        EXPECT_EQ(first.WaitBrask(brask, 0), -1) << "Brask ended: " << first.BraskStderr(brask);
    }
    const pid_t brask = StartLocked();
    Unlock(brask, 0);
    EXPECT_TRUE(ReadsAsWithin(*reader_, ProcessesOf(brask), kUnlockedLayout, kStartMs)) << session_.BraskStderr(brask);
    keyboard_->Tap("p", "Alt");
    EXPECT_TRUE(ReadsAsWithin(*reader_, ProcessesOf(brask), kChangePasswordLayout, kStartMs))
        << session_.BraskStderr(brask);
    EXPECT_EQ(session_.WaitBrask(brask, 0), -1) << "Brask ended: " << session_.BraskStderr(brask);
}

// A reader that reads all the time, from another thread, while the session
// is locked and unlocked again and again (the window's controls change,
// its surfaces come and go): nothing ends, the last lock is read as the
// first, and the password still opens it.
TEST_F(ScreenReaderOnWayland, ReadingAllTheTimeThroughLocksAndUnlocksEndsNothing) {
    const pid_t brask = StartLocked();
    ASSERT_TRUE(LockedWindowRead(ReadLocked(brask))) << session_.BraskStderr(brask);

    auto reading = std::make_unique<ReadingAllTheTime>(bus_.address(), [brask] { return ProcessesOf(brask); });
    constexpr int kCycles = 5, kReadsEach = 5;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        // Read in the middle of each lock, and of each unlocked spell.
        ASSERT_TRUE(reading->ReadsMore(kReadsEach, kStartMs)) << "the reader stopped reading";
        Unlock(brask, cycle - 1);
        ASSERT_TRUE(reading->ReadsMore(kReadsEach, kStartMs)) << "the reader stopped reading";
        const pid_t request = session_.StartBrask({"--lock"});
        ASSERT_TRUE(session_.WaitForAnother("locked " + Pid(brask), cycle))
            << "brask --lock did not lock; stderr: " << session_.BraskStderr(request);
        EXPECT_EQ(session_.WaitBrask(brask, 0), -1) << "Brask ended: " << session_.BraskStderr(brask);
    }
    const int withTheWindow = reading->withTheWindow();
    const int allReads = reading->reads();
    reading.reset();
    EXPECT_GT(withTheWindow, 0) << "the reader never read the window while it changed";
    EXPECT_EQ(session_.WaitBrask(brask, 0), -1) << "Brask ended: " << session_.BraskStderr(brask);
    const auto tree = ReadLocked(brask);
    EXPECT_TRUE(LockedWindowRead(tree)) << "after " << allReads << " reads:\n" << Show(tree);
    Unlock(brask, kCycles);
    EXPECT_EQ(session_.WaitBrask(brask, 0), -1) << "Brask ended: " << session_.BraskStderr(brask);
}

// Without a session bus, with one that has no accessibility bus, and with
// one that goes away (and the accessibility bus with it) while the locked
// window is read: the lock holds, nothing hangs, the password opens it.
TEST(ScreenReaderOnWaylandWithout, AnAccessibilityBusItLocksAndUnlocksAsEver) {
    enum class Bus { None, NoAccessibility, GoesAway };
    const struct {
        const char* name;
        Bus bus;
    } cases[] = {{"no session bus", Bus::None},
                 {"a session bus with no accessibility bus", Bus::NoAccessibility},
                 {"a session bus that goes away while read", Bus::GoesAway}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<PrivateBus> bus;
        if (c.bus == Bus::NoAccessibility) bus.emplace(PrivateBus::Kind::Session);
        if (c.bus == Bus::GoesAway) bus.emplace(PrivateBus::Kind::Desktop);
        if (bus) {
            ASSERT_TRUE(bus->ok()) << "no session bus";
        }
        std::optional<ScreenReader> reader;
        if (c.bus == Bus::GoesAway) {
            ASSERT_TRUE(ScreenReader::SwitchOn(bus->address()));
            reader.emplace(bus->address());
            ASSERT_TRUE(reader->ok() && WaitUntil([&] { return reader->RegistryAnswers(); }, kStartMs));
        }
        WaylandSession session(kPassword);
        ASSERT_TRUE(session.ok());
        if (bus) session.SetSessionBus(bus->address());
        TestClient keyboard(session.socket());
        ASSERT_TRUE(keyboard.ok());
        const pid_t brask = session.StartBrask();
        ASSERT_TRUE(session.WaitForEvent("locked " + Pid(brask), kStartMs)) << session.BraskStderr(brask);
        if (reader) {
            Tree tree;
            ASSERT_TRUE(WaitUntil(
                [&] {
                    tree = reader->Tree(ProcessesOf(brask));
                    return LockedWindowRead(tree);
                },
                kStartMs))
                << Show(tree);
            reader.reset();
            bus.reset();
        }
        // Typed after the bus is gone: the window still takes every key.
        keyboard.Type(kPassword);
        keyboard.Tap("Return");
        EXPECT_TRUE(session.WaitForEvent("unlocked " + Pid(brask))) << "stderr: " << session.BraskStderr(brask);
        EXPECT_EQ(session.WaitBrask(brask, 0), -1) << "Brask ended: " << session.BraskStderr(brask);
    }
}

}  // namespace
}  // namespace waylandtest
