// What a screen reader reads of Brask on X11, over the accessibility bus of
// a desktop's session bus, read from outside as assistive technologies read
// it, with and without a window manager: the locked window's names, states
// and focus, what is typed in a password field never read out, the unlocked
// layouts' controls and which are enabled; a reader that keeps reading
// while the desktop is locked and unlocked again and again ends nothing;
// and without an accessibility bus, or with one that goes away, the lock
// holds and the password opens it.  The list of what each layout reads is
// the one the Wayland tests hold their window to.
#include "E2eTest.h"

#include <signal.h>

#include <memory>

#include "support/PrivateBus.h"
#include "support/ScreenReader.h"
#include "support/WindowReading.h"

namespace e2e {
namespace {

using testsupport::PrivateBus;
using testsupport::ReadingAllTheTime;
using testsupport::ReadsAs;
using testsupport::ScreenReader;
using Tree = std::vector<ScreenReader::Node>;

const std::string kPassword = "sesame7";

// The core and the window's process (a test keeps the window's to see that
// it never ended), as the reader tells applications apart.
struct Processes {
    pid_t core = -1, window = -1;
    std::vector<long> list() const { return {core, window}; }
};

class ScreenReaderE2e : public E2eBase, public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        QtForDBus();
        StartServer(GetParam());
    }

    // A desktop's session bus with its accessibility switched on and a
    // reader on it, there before Brask as a screen reader runs before a lock.
    void StartReader() {
        bus_.emplace(PrivateBus::Kind::Desktop);
        ASSERT_TRUE(bus_->ok()) << "no session bus";
        ASSERT_TRUE(ScreenReader::SwitchOn(bus_->address())) << "the accessibility bus does not start (at-spi2-core)";
        reader_.emplace(bus_->address());
        ASSERT_TRUE(reader_->ok()) << "the accessibility bus cannot be reached";
        ASSERT_TRUE(WaitUntil([&] { return reader_->RegistryAnswers(); }, kStartMs))
            << "no registry on the accessibility bus";
    }

    Brask::Options OnTheBus(Brask::Options o) const {
        o.server = server_.get();
        o.env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_->address());
        return o;
    }

    ::testing::AssertionResult ReadsAsSoon(const Processes& p, const testsupport::ReadLayout& layout) {
        return testsupport::ReadsAsWithin(*reader_, p.list(), layout, kStartMs);
    }

    void Unlock() {
        Key("ctrl+a");
        Type(kPassword);
        Key("Return");
        ASSERT_TRUE(KeyboardFree(kActMs)) << "the password did not open the desktop";
    }

    std::optional<PrivateBus> bus_;
    std::optional<ScreenReader> reader_;
};

bool StillRuns(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

TEST_P(ScreenReaderE2e, TheLockedWindowReadsItsNamesStatesAndFocus) {
    ASSERT_NO_FATAL_FAILURE(StartReader());
    Brask brask(OnTheBus(PasswordStart(kPassword)));
    const Processes p{brask.pid(), brask.WindowPid()};
    ASSERT_NE(WaitLocked(brask), 0u);
    Type("abc");
    Tree tree;
    ASSERT_TRUE(WaitUntil(
        [&] {
            tree = reader_->Tree(p.list());
            const auto* field = ScreenReader::Find(tree, "password text", "Password");
            return field && field->text.size() == 3;
        },
        kStartMs))
        << "the field does not read what was typed; stderr: " << brask.Stderr() << "\nread:\n"
        << ScreenReader::Show(tree);
    EXPECT_TRUE(ReadsAs(tree, testsupport::kLockedLayout));
    // What is typed is read as masks, never as itself.
    EXPECT_EQ(ScreenReader::Show(tree).find("abc"), std::string::npos) << ScreenReader::Show(tree);
    EXPECT_TRUE(client_->KeyboardHeldElsewhere());
    EXPECT_TRUE(StillRuns(p.window)) << brask.Stderr();
}

// The first password, and a change of it: each shows its fields and its
// two buttons, hides the rest; what is typed as the new password is read
// as masks.
TEST_P(ScreenReaderE2e, TheUnlockedLayoutsReadTheirControlsAndWhichAreEnabled) {
    ASSERT_NO_FATAL_FAILURE(StartReader());
    const std::string newPassword = "kumquat9";
    {
        Brask::Options first;  // no password file
        Brask brask(OnTheBus(first));
        const Processes p{brask.pid(), brask.WindowPid()};
        const auto window = WaitForMainWindow(*client_, kStartMs);
        ASSERT_TRUE(window) << brask.Stderr();
        EXPECT_TRUE(ReadsAsSoon(p, testsupport::kFirstPasswordLayout)) << brask.Stderr();
        // Nothing holds the keyboard: the keys go where the focus is.
        ASSERT_TRUE(WaitUntil([&] { return client_->Focus() == *window; }, kActMs)) << "the window has no focus";
        Type(newPassword);
        Tree tree;
        EXPECT_TRUE(WaitUntil(
            [&] {
                tree = reader_->Tree(p.list());
                const auto* field = ScreenReader::Find(tree, "password text", "New password");
                return field && field->text == std::string(newPassword.size(), '*');
            },
            kActMs))
            << "the new password does not read as masks:\n"
            << ScreenReader::Show(tree);
        EXPECT_EQ(ScreenReader::Show(tree).find(newPassword), std::string::npos) << ScreenReader::Show(tree);
        EXPECT_TRUE(StillRuns(p.window)) << brask.Stderr();
    }
    Brask brask(OnTheBus(PasswordStart(kPassword)));
    const Processes p{brask.pid(), brask.WindowPid()};
    ASSERT_NE(WaitLocked(brask), 0u);
    ASSERT_NO_FATAL_FAILURE(Unlock());
    EXPECT_TRUE(ReadsAsSoon(p, testsupport::kUnlockedLayout)) << brask.Stderr();
    Key("alt+p");
    EXPECT_TRUE(ReadsAsSoon(p, testsupport::kChangePasswordLayout)) << brask.Stderr();
    EXPECT_TRUE(StillRuns(p.window)) << brask.Stderr();
}

// A reader that reads all the time, from another thread, while the desktop
// is unlocked by the password and locked by Alt+L again and again (the
// window's controls change under it): nothing ends, the last lock reads as
// the first, and the password still opens it.
TEST_P(ScreenReaderE2e, ReadingAllTheTimeThroughLocksAndUnlocksEndsNothing) {
    ASSERT_NO_FATAL_FAILURE(StartReader());
    Brask brask(OnTheBus(PasswordStart(kPassword)));
    const Processes p{brask.pid(), brask.WindowPid()};
    ASSERT_NE(WaitLocked(brask), 0u);
    ASSERT_TRUE(WaitUntil([&] { return testsupport::LockedWindowRead(reader_->Tree(p.list())); }, kStartMs))
        << brask.Stderr();
    auto reading = std::make_unique<ReadingAllTheTime>(bus_->address(), [p] { return p.list(); });
    constexpr int kCycles = 5, kReadsEach = 5;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        // Read in the middle of each lock, and of each unlocked spell.
        ASSERT_TRUE(reading->ReadsMore(kReadsEach, kStartMs)) << "the reader stopped reading";
        ASSERT_NO_FATAL_FAILURE(Unlock());
        ASSERT_TRUE(reading->ReadsMore(kReadsEach, kStartMs)) << "the reader stopped reading";
        Key("alt+l");
        ASSERT_TRUE(WaitUntil([&] { return client_->KeyboardHeldElsewhere(); }, kActMs)) << "Alt+L did not lock";
        ASSERT_TRUE(StillRuns(p.window)) << "the window's process ended: " << brask.Stderr();
    }
    const int withTheWindow = reading->withTheWindow();
    reading.reset();
    EXPECT_GT(withTheWindow, 0) << "the reader never read the window while it changed";
    Type("abc");
    EXPECT_TRUE(ReadsAsSoon(p, testsupport::kLockedLayout)) << brask.Stderr();
    ASSERT_NO_FATAL_FAILURE(Unlock());
    EXPECT_TRUE(StillRuns(p.window)) << brask.Stderr();
    EXPECT_EQ(brask.WindowPid(), p.window) << "another window's process came";
}

// Without a session bus, with one that has no accessibility bus, and with
// one that goes away (and the accessibility bus with it) while the locked
// window is read: the lock holds, nothing hangs or ends, the password opens.
TEST_P(ScreenReaderE2e, WithoutAnAccessibilityBusTheLockHoldsAndThePasswordOpens) {
    enum class Bus { Absent, NoAccessibility, GoesAway };
    const struct {
        const char* name;
        Bus bus;
    } cases[] = {{"no session bus", Bus::Absent},
                 {"a session bus with no accessibility bus", Bus::NoAccessibility},
                 {"a session bus that goes away while read", Bus::GoesAway}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reader_.reset();
        bus_.reset();
        if (c.bus == Bus::NoAccessibility) bus_.emplace(PrivateBus::Kind::Session);
        if (c.bus == Bus::GoesAway) {
            ASSERT_NO_FATAL_FAILURE(StartReader());
        }
        if (bus_) {
            ASSERT_TRUE(bus_->ok()) << "no session bus";
        }
        Brask::Options o = PasswordStart(kPassword);
        Brask brask(bus_ ? OnTheBus(o) : o);
        const Processes p{brask.pid(), brask.WindowPid()};
        ASSERT_NE(WaitLocked(brask), 0u);
        if (reader_) {
            ASSERT_TRUE(WaitUntil([&] { return testsupport::LockedWindowRead(reader_->Tree(p.list())); }, kStartMs))
                << brask.Stderr();
            reader_.reset();
            bus_.reset();
        }
        // Typed after the bus is gone: the window still takes every key, and
        // the desktop stays held until the password is whole.
        Type(kPassword.substr(0, 3));
        EXPECT_TRUE(StaysTrueFor([&] { return client_->KeyboardHeldElsewhere(); }, 300)) << "the lock let go";
        Type(kPassword.substr(3));
        Key("Return");
        EXPECT_TRUE(KeyboardFree(kActMs)) << "the password did not open the desktop; stderr: " << brask.Stderr();
        EXPECT_TRUE(StillRuns(p.window)) << "the window's process ended: " << brask.Stderr();
        EXPECT_EQ(brask.WindowPid(), p.window) << "another window's process came";
    }
}

INSTANTIATE_TEST_SUITE_P(Wm, ScreenReaderE2e, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Openbox" : "NoWm"; });

}  // namespace
}  // namespace e2e
