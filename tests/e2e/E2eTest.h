// The fixture of the end-to-end tests: a private Xvfb (optionally with
// openbox) per test, an outside client on it, and the steps every test takes
// with the real program.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "E2eSupport.h"

namespace e2e {

// The window manager a parametrised test runs under (none, openbox, xfwm4),
// named for the test's name.
struct WmCase {
    std::optional<testsupport::WindowManager> wm;
};
inline std::string CaseName(const WmCase& c) { return c.wm ? testsupport::WmName(*c.wm) : "NoWm"; }
inline void PrintTo(const WmCase& c, std::ostream* os) { *os << CaseName(c); }

// Bounds of the polling waits: generous for slow CI machines.
constexpr int kStartMs = 15000;
constexpr int kActMs = 5000;
// Exit ends the process at once: nothing it does on the way out waits.
constexpr int kExitMs = 1000;

class E2eBase {
protected:
    // Starts the server (and openbox when wm, or the window manager named);
    // fails the test if it cannot.
    void StartServer(bool wm);
    void StartServer(std::optional<testsupport::WindowManager> wm);

    // A start on the test's server with a password file of password and hint.
    Brask::Options PasswordStart(const std::string& password, const std::string& hint = "hint") const;
    // Another start as the same user on the same display as brask, with its
    // data and runtime folders.
    Brask::Options AnotherStart(const Brask& brask) const;
    // `brask --lock` as the same user on the same display as brask.
    Brask::Options LockCommand(const Brask& brask) const;
    // A lock command answered by the unlock ends, with status 0, within the
    // time an act takes.
    ::testing::AssertionResult EndsWithZero(Brask& lockCommand);
    // Waits for the main window and for the keyboard to be held; reports the
    // time from launch to the lock.  Returns the window or 0.
    Window WaitLocked(Brask& brask);
    // Warps the pointer to (x, y) and reads where it ended.
    void WarpAndRead(int x, int y, int& px, int& py);
    // True once a warp to both far points ends inside rect.
    ::testing::AssertionResult PointerConfinedTo(const Rect& rect, int timeoutMs);
    // The same for w's outer rectangle as it is at each try (a window
    // manager may still be framing it).
    ::testing::AssertionResult PointerConfinedToWindow(Window w, int timeoutMs);
    // True once a warp to (1200, 1000) stays there and our pointer grab works.
    bool PointerFree(int timeoutMs);
    bool KeyboardFree(int timeoutMs);
    // The first window named "Brask" to come within timeoutMs (a start's
    // box, say), trying for the keyboard every millisecond on the way;
    // *everHeld: whether another client held it at any try.
    std::optional<Window> WaitForFirstWindow(int timeoutMs, bool* everHeld);
    void Key(const std::string& keys);
    void Type(const std::string& text);
    // The middle of the title bar of a window the window manager framed.
    bool FramedTitleBarPoint(Window w, int& x, int& y);
    // The middle of the title bar that the lock window draws itself, at the
    // top of its outer rectangle.
    bool TitleBarPoint(Window w, int& x, int& y);
    // Presses the first button where the pointer is, drags by (80, 60),
    // releases.
    void Drag();
    static void Figure(const std::string& what, long value, const std::string& unit = "ms");

    std::unique_ptr<testsupport::XServer> server_;
    std::unique_ptr<Client> client_;
    bool wm_ = false;
};

}  // namespace e2e
