// The lock window's life in the window's process, one sequence for X11 and
// Wayland: the system services installed, the window built and started
// (a start of its own, or one that came back after a death), the early
// hold ended, the session link started, the message loop run.
#pragma once

#include <functional>

#include "platform/runtime/SecretText.h"
#include "platform/win32/SystemCalls.h"

class SessionLink;

struct LockWindowStart {
    // A window that came back after a death while the desktop was held: the
    // bytes that open the lock, as the holding process kept them.  nullptr:
    // a start of its own, which reads the password file.
    const rt::SecretText* cameBackWith = nullptr;
    // Told the lock window's handle before it starts (X11: the window the
    // relayed input goes to); may be empty.
    std::function<void(win32::HWND)> lockWindowIs;
    // Ends the start's early hold when the start did not lock.
    std::function<void()> endEarlyHold;
};

// The exit status of the message loop.
int RunLockWindow(SessionLink& session, const LockWindowStart& start);
