/*
 * Gives tests a private X server, with a window manager if wanted, and judges a running brask by
 * what an outside client can do there. StartServer comes first, because the display checks and the
 * input helpers go through client_ and server_. A test then builds options, starts a Brask with
 * them and usually calls WaitLocked before looking further. Pointer and keyboard state is found by
 * really warping and grabbing, and successful grabs are given back at once.
 */
#include "E2eTest.h"

#include <cstdio>

namespace e2e {

void E2eBase::StartServer(bool wm) {
    StartServer(wm ? std::optional(testsupport::WindowManager::Openbox) : std::nullopt);
}

void E2eBase::StartServer(std::optional<testsupport::WindowManager> wm) {
    wm_ = wm.has_value();
    // The order matters: the window manager needs the running server, and the client can test the
    // mapping of windows only once both are up. A failed assertion leaves only this function, so
    // the test itself goes on unless it checks.
    server_ = std::make_unique<testsupport::XServer>(1280, 1024);
    ASSERT_TRUE(server_->ok()) << "Xvfb did not start";
    if (wm) {
        ASSERT_TRUE(server_->StartWindowManager(*wm)) << WmName(*wm) << " did not start";
    }
    client_ = std::make_unique<Client>(server_->display());
    ASSERT_TRUE(client_->ok()) << "cannot open " << server_->display();
    if (wm) {
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(client_->WaitManagerReady(kStartMs)) << WmName(*wm) << " does not map windows";
        Figure(WmName(*wm) + " announced to mapping windows", MillisSince(asked));
    }
}

Brask::Options E2eBase::PasswordStart(const std::string& password, const std::string& hint) const {
    Brask::Options o;
    // Only a pointer is stored, so the server must outlive the start that uses these options.
    o.server = server_.get();
    o.fileBytes = PasswordFileBytes(password, hint);
    return o;
}

::testing::AssertionResult E2eBase::EndsWithZero(Brask& lockCommand) {
    const int status = lockCommand.Wait(kActMs);
    // -1 means still running and is not a wait status, so it is ruled out before the macros take
    // it apart. Death by a signal counts as failure too.
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the lock command "
                                         << (status == -1 ? "still runs" : "ended with wait status ")
                                         << (status == -1 ? "" : std::to_string(status)) << ": "
                                         << lockCommand.Stderr();
}

Brask::Options E2eBase::AnotherStart(const Brask& brask) const {
    Brask::Options o;
    o.server = server_.get();
    // Uses the folders of the first run, password file included, so that run must still exist when
    // this one starts.
    o.shareWith = &brask;
    return o;
}

Brask::Options E2eBase::LockCommand(const Brask& brask) const {
    Brask::Options o = AnotherStart(brask);
    o.args = {"--lock"};
    return o;
}

Window E2eBase::WaitLocked(Brask& brask) {
    const auto window = WaitForMainWindow(*client_, kStartMs);
    EXPECT_TRUE(window) << "no window named Brask appeared; stderr: " << brask.Stderr();
    if (!window) return 0;
    // Taken before the wait for the keyboard, so that wait does not count towards the mapping
    // time. Both figures are printed only when the lock holds; otherwise the result is 0 and the
    // failure is already recorded.
    const long mapped = MillisSince(brask.started());
    const bool locked = WaitUntil([&] { return client_->KeyboardHeldElsewhere(); }, kStartMs, 5);
    EXPECT_TRUE(locked) << "the keyboard could still be grabbed by another client " << kStartMs
                        << " ms after launch; stderr: " << brask.Stderr();
    if (!locked) return 0;
    Figure("launch to window mapped", mapped);
    Figure("launch to keyboard held", MillisSince(brask.started()));
    return *window;
}

void E2eBase::WarpAndRead(int x, int y, int& px, int& py) {
    // Reads the position back because a confining grab may stop the pointer short of the target.
    client_->WarpPointer(x, y);
    client_->PointerPosition(px, py);
}

::testing::AssertionResult E2eBase::PointerConfinedTo(const Rect& rect, int timeoutMs) {
    int x1, y1, x2, y2;
    const auto start = std::chrono::steady_clock::now();
    if (WaitUntil(
            [&] {
                // Both far corners are tried, since a free pointer would reach them. This proves
                // something only for a rectangle that cannot hold both points, which lie 1195
                // pixels apart across; the lock window is 303 wide.
                WarpAndRead(5, 5, x1, y1);
                WarpAndRead(1200, 1000, x2, y2);
                return rect.Contains(x1, y1) && rect.Contains(x2, y2);
            },
            timeoutMs))
        return ::testing::AssertionSuccess() << "confined after " << MillisSince(start) << " ms";
    return ::testing::AssertionFailure() << "within " << timeoutMs << " ms, warps to (5,5) and (1200,1000) ended at ("
                                         << x1 << "," << y1 << ") and (" << x2 << "," << y2
                                         << "), outside the outer rectangle " << ToString(rect);
}

::testing::AssertionResult E2eBase::PointerConfinedToWindow(Window w, int timeoutMs) {
    std::optional<Rect> outer;
    if (WaitUntil(
            [&] {
                // The rectangle is read again on each try, as the window may still move or gain a
                // frame. The inner check gets no waiting time, which leaves the timing to the
                // outer loop; a last check after it supplies the failure text.
                outer = client_->OuterRect(w);
                return outer && PointerConfinedTo(*outer, 0);
            },
            timeoutMs))
        return ::testing::AssertionSuccess();
    return outer ? PointerConfinedTo(*outer, 0) : ::testing::AssertionFailure() << "the window has no rectangle";
}

bool E2eBase::PointerFree(int timeoutMs) {
    return WaitUntil(
        [&] {
            int x, y;
            WarpAndRead(1200, 1000, x, y);
            // Both parts are needed: another client's grab can leave the pointer free to move and
            // still hold it.
            return x == 1200 && y == 1000 && client_->TryGrabPointer() == GrabSuccess;
        },
        timeoutMs);
}

bool E2eBase::KeyboardFree(int timeoutMs) {
    return WaitUntil([&] { return client_->TryGrabKeyboard() == GrabSuccess; }, timeoutMs);
}

// Returns the first viewable window named Brask, whatever its width. In each round the keyboard is
// tried before the windows are searched, and everHeld stays true once a grab has failed, so it
// tells whether the keyboard was held at some moment up to the window's appearance.
std::optional<Window> E2eBase::WaitForFirstWindow(int timeoutMs, bool* everHeld) {
    std::optional<Window> window;
    *everHeld = false;
    WaitUntil(
        [&] {
            *everHeld = *everHeld || client_->TryGrabKeyboard() != GrabSuccess;
            const auto found = client_->FindWindows("Brask");
            if (!found.empty()) window = found.front();
            return window.has_value();
        },
        timeoutMs, 1);
    return window;
}

void E2eBase::Key(const std::string& keys) { EXPECT_TRUE(Xdotool(*server_, {"key", keys})) << "xdotool key " << keys; }

void E2eBase::Type(const std::string& text) {
    // At 30 ms a key, Xdotool's default limit of 10 seconds leaves room for some 330 characters at
    // most.
    EXPECT_TRUE(Xdotool(*server_, {"type", "--delay", "30", text})) << "xdotool type " << text;
}

bool E2eBase::TitleBarPoint(Window w, int& x, int& y) {
    const auto outer = client_->OuterRect(w);
    if (!outer) return false;
    // The middle of the title bar the window draws itself: an outer rectangle at x 100, 303 wide,
    // gives 251, and y lies 11 below its top.
    x = outer->x + outer->w / 2;
    y = outer->y + kTitleBarPx / 2;
    return true;
}

bool E2eBase::FramedTitleBarPoint(Window w, int& x, int& y) {
    std::optional<std::vector<long>> extents;
    // The window manager may set the extents only after mapping, so this waits for a top edge
    // above 0. A top of 20 puts the point 10 below the frame's upper edge.
    if (!WaitUntil([&] { return (extents = client_->FrameExtents(w)).has_value() && (*extents)[2] > 0; }, kActMs))
        return false;
    const auto outer = client_->OuterRect(w);
    if (!outer) return false;
    x = outer->x + outer->w / 2;
    y = outer->y + static_cast<int>((*extents)[2]) / 2;
    return true;
}

// Each step waits until the pointer has moved, so that a busy window
// manager sees the press before the motion and the motion before the release.
void E2eBase::Drag() {
    ASSERT_TRUE(Xdotool(*server_, {"mousedown", "1"}));
    // Moves 80 right and 60 down in all, from wherever the pointer is, so the caller places it on
    // the title bar first.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Xdotool(*server_, {"mousemove_relative", "--sync", "20", "15"}));
    ASSERT_TRUE(Xdotool(*server_, {"mouseup", "1"}));
}

void E2eBase::Figure(const std::string& what, long value, const std::string& unit) {
    std::printf("[  FIGURE  ] %s: %ld %s\n", what.c_str(), value, unit.c_str());
    // Flushed at once, so the figure is not lost if the test dies later.
    std::fflush(stdout);
}

}  // namespace e2e
