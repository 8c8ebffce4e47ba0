// What a screen reader must read of the lock window in each of its layouts,
// one list that X11 and Wayland are both held to: each control that shows,
// by its role and name, whether it is enabled and whether it has the focus,
// and the controls the layout hides, which must not read as showing.  A
// reader that hears a hidden button, misses a disabled one's state or
// follows the focus to the wrong field misleads someone who cannot see the
// window about what they may do, which matters most while the desktop is
// held.  And a reader that keeps reading the whole time, from a thread of
// its own, as assistive technologies do.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/ScreenReader.h"

namespace testsupport {

struct ReadControl {
    enum class Is { Enabled, Disabled, Hidden };
    const char* role;
    const char* name;
    Is is;
    bool focused = false;
};

struct ReadLayout {
    const char* name;
    const char* status;  // the status line's text; nullptr: not looked at
    std::vector<ReadControl> controls;
};

// Locked, with something typed in the password field (Unlock is enabled
// once the field is not blank).
extern const ReadLayout kLockedLayout;
// Unlocked by the password.
extern const ReadLayout kUnlockedLayout;
// The first password being set (no password file yet).
extern const ReadLayout kFirstPasswordLayout;
// The password being changed, before anything is typed in the new fields.
extern const ReadLayout kChangePasswordLayout;

// Whether the tree reads as the layout does: the frame "Brask" active, and
// each control as listed.
::testing::AssertionResult ReadsAs(const std::vector<ScreenReader::Node>& tree, const ReadLayout& layout);
// Reads the tree of those processes until it reads as the layout, for
// timeoutMs at most; what was read last in *last.
::testing::AssertionResult ReadsAsWithin(ScreenReader& reader, const std::vector<long>& processes,
                                         const ReadLayout& layout, int timeoutMs,
                                         std::vector<ScreenReader::Node>* last = nullptr);
// The locked window as a reader must find it once it has come: the frame and
// the password field focused.
bool LockedWindowRead(const std::vector<ScreenReader::Node>& tree);

// Reads the tree of the processes processes() names, again and again on a
// connection and a thread of its own, until it goes.
class ReadingAllTheTime {
public:
    ReadingAllTheTime(const std::string& sessionBusAddress, std::function<std::vector<long>()> processes);
    ~ReadingAllTheTime();
    ReadingAllTheTime(const ReadingAllTheTime&) = delete;
    ReadingAllTheTime& operator=(const ReadingAllTheTime&) = delete;

    int reads() const { return reads_; }
    // The reads that found the window.
    int withTheWindow() const { return withTheWindow_; }
    // Waits (bounded) for n more reads; false when the reader stopped reading.
    bool ReadsMore(int n, int timeoutMs);

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> reads_{0}, withTheWindow_{0};
    std::thread thread_;
};

}  // namespace testsupport
