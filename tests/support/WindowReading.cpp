/*
 * Holds the expected reading of each window layout as a table and compares a tree from the screen
 * reader with it. ReadsAs judges one tree: Control picks the object for each listed control and
 * Wrong puts the difference into words. ReadsAsWithin repeats that on fresh trees until one fits
 * or the time is up. Apart from these, ReadingAllTheTime keeps reading on its own thread and
 * shares only atomic counters and a stop flag with its owner.
 */
#include "support/WindowReading.h"

#include "support/Wait.h"

namespace testsupport {

using Is = ReadControl::Is;

// "Password" names both the field and a button here, so a control is looked up by role and name
// together. An entry without the last value expects the control not to have the focus.
const ReadLayout kLockedLayout{"locked",
                               "System Locked",
                               {{"password text", "Password", Is::Enabled, true},
                                {"push button", "Unlock", Is::Enabled},
                                {"push button", "Help", Is::Enabled},
                                {"push button", "Password", Is::Disabled},
                                {"push button", "Goto Tray", Is::Disabled},
                                {"push button", "Exit", Is::Disabled},
                                {"text", "New password", Is::Hidden}}};

const ReadLayout kUnlockedLayout{"unlocked",
                                 "Password Accepted",
                                 {{"password text", "Password", Is::Enabled, true},
                                  {"push button", "Unlock", Is::Enabled},
                                  {"push button", "Lock System", Is::Enabled},
                                  {"push button", "Password", Is::Enabled},
                                  {"push button", "Goto Tray", Is::Enabled},
                                  {"push button", "Exit", Is::Enabled},
                                  {"text", "New password", Is::Hidden}}};

const ReadLayout kFirstPasswordLayout{"first password",
                                      "Please Enter Your First Time Password",
                                      {{"text", "Old password", Is::Disabled},
                                       {"text", "New password", Is::Enabled, true},
                                       {"text", "Confirm password", Is::Enabled},
                                       {"text", "Hint", Is::Enabled},
                                       {"push button", "Ok", Is::Enabled},
                                       {"push button", "Exit", Is::Enabled},
                                       {"push button", "Lock System", Is::Hidden},
                                       {"push button", "Password", Is::Hidden},
                                       {"push button", "Goto Tray", Is::Hidden}}};

// The status line is left out: a key released in the old-password field
// locks and says so.
const ReadLayout kChangePasswordLayout{"changing the password",
                                       nullptr,
                                       {{"text", "Old password", Is::Enabled, true},
                                        {"text", "New password", Is::Enabled},
                                        {"text", "Confirm password", Is::Enabled},
                                        {"text", "Hint", Is::Enabled},
                                        {"push button", "Ok", Is::Enabled},
                                        {"push button", "Cancel", Is::Enabled},
                                        {"push button", "Help", Is::Hidden},
                                        {"push button", "Password", Is::Hidden},
                                        {"push button", "Goto Tray", Is::Hidden}}};

namespace {

// The control of that role and name that shows, else the first of them
// (a hidden one), else none.  The About panel's own Ok never shows with a
// layout's.
const ScreenReader::Node* Control(const std::vector<ScreenReader::Node>& tree, const std::string& role,
                                  const std::string& name) {
    const ScreenReader::Node* first = nullptr;
    for (const auto& n : tree) {
        if (n.role != role || n.name != name) continue;
        if (n.has("showing")) return &n;
        if (!first) first = &n;
    }
    return first;
}

// Gives the first difference found, or an empty string when there is none. A hidden control must
// still be in the tree, since a missing one fails before Hidden is looked at. For example, if
// "Goto Tray" shows and is enabled while kLockedLayout is expected, the answer is: push button
// "Goto Tray" reads as enabled.
std::string Wrong(const ReadControl& c, const ScreenReader::Node* n) {
    const std::string what = std::string(c.role) + " \"" + c.name + "\"";
    if (!n) return what + " is not read at all";
    const bool showing = n->has("showing");
    if (c.is == Is::Hidden) return showing ? what + " reads as showing, but is hidden" : "";
    if (!showing) return what + " does not read as showing";
    const bool enabled = n->has("enabled");
    if (enabled != (c.is == Is::Enabled)) return what + (enabled ? " reads as enabled" : " reads as disabled");
    if (n->has("focused") != c.focused) return what + (c.focused ? " does not have the focus" : " has the focus");
    return "";
}

}  // namespace

::testing::AssertionResult ReadsAs(const std::vector<ScreenReader::Node>& tree, const ReadLayout& layout) {
    // Differences are gathered rather than returned at the first, so one failure lists a line for
    // each control that is wrong.
    std::string wrong;
    const auto* frame = ScreenReader::Find(tree, "frame", "Brask");
    if (!frame || !frame->has("active")) wrong += "\n  no active frame \"Brask\"";
    // The pointer is null both when the layout has no status text and when no label reads it;
    // testing layout.status again lets only the second count as wrong.
    if (const auto* status = layout.status ? Control(tree, "label", layout.status) : nullptr;
        layout.status && !(status && status->has("showing")))
        wrong += std::string("\n  the status line does not read \"") + layout.status + "\"";
    for (const ReadControl& c : layout.controls)
        if (const std::string w = Wrong(c, Control(tree, c.role, c.name)); !w.empty()) wrong += "\n  " + w;
    if (wrong.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the " << layout.name << " window reads wrong:" << wrong << "\nread:\n"
                                         << ScreenReader::Show(tree);
}

::testing::AssertionResult ReadsAsWithin(ScreenReader& reader, const std::vector<long>& processes,
                                         const ReadLayout& layout, int timeoutMs,
                                         std::vector<ScreenReader::Node>* last) {
    std::vector<ScreenReader::Node> tree;
    // The result of the wait is dropped because the last tree is judged again below, which yields
    // the message. *last gets that same tree, whether it fitted or not.
    WaitUntil(
        [&] {
            tree = reader.Tree(processes);
            return static_cast<bool>(ReadsAs(tree, layout));
        },
        timeoutMs);
    if (last) *last = tree;
    return ReadsAs(tree, layout);
}

// Asks less than ReadsAs with kLockedLayout: the status line, the buttons and the frame's "active"
// state are not looked at.
bool LockedWindowRead(const std::vector<ScreenReader::Node>& tree) {
    const auto* field = ScreenReader::Find(tree, "password text", "Password");
    return ScreenReader::Find(tree, "frame", "Brask") && field && field->has("focused");
}

// The lambda owns copies of the address and the function, so the caller's may go. processes() is
// called on the reader's thread, not the caller's. The thread starts during construction and uses
// the atomics at once, so thread_ must stay declared after them.
ReadingAllTheTime::ReadingAllTheTime(const std::string& sessionBusAddress, std::function<std::vector<long>()> processes)
    : thread_([this, sessionBusAddress, processes = std::move(processes)] {
          ScreenReader reader(sessionBusAddress);
          while (!stop_) {
              // Counted before reads_, so whoever sees a read counted also sees whether it found
              // the window.
              if (ScreenReader::Find(reader.Tree(processes()), "frame", "Brask")) ++withTheWindow_;
              ++reads_;
          }
      }) {}

// The flag is looked at between reads, so join waits for a read under way to finish.
ReadingAllTheTime::~ReadingAllTheTime() {
    stop_ = true;
    thread_.join();
}

// The first read counted may have begun before this call. From 7 reads with n = 2 it waits for 9,
// and the ninth surely began after the call; n = 1 does not promise that.
bool ReadingAllTheTime::ReadsMore(int n, int timeoutMs) {
    const int before = reads_;
    return WaitUntil([&] { return reads_ >= before + n; }, timeoutMs);
}

}  // namespace testsupport
