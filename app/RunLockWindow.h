// The lock window's life in the window's process, one sequence for X11 and
// Wayland: the system services installed, the window built and started
// (a start of its own, or one that came back after a death), the early
// hold ended, the session link started, the message loop run.
#pragma once

#include <functional>

#include "platform/runtime/SecretText.h"
#include "platform/win32/SystemCalls.h"

class SessionLink;

// How the lock window starts.
enum class WindowStartKind {
    // A start of its own, held or not: the window reads the password file.
    ReadsPasswordFile,
    // The first window of a start held from its first moment with what the
    // password file gave the first stage: it starts as a start of its own
    // does, with that password, and does not read the file again (it may be
    // gone, or be something else, by now).
    HeldWith,
    // Came back after a death while the desktop was held: locked at once,
    // opened by what the holding process kept.
    CameBack,
};

struct LockWindowStart {
    WindowStartKind kind = WindowStartKind::ReadsPasswordFile;
    // HeldWith, CameBack: the bytes that open the lock (the password and the
    // hint, as GlobalSystem::UnlockSecret has them), as the holding process
    // keeps them.  Without them the window reads the password file.
    const rt::SecretText* opensWith = nullptr;
    // Told the lock window's handle before it starts (X11: the window the
    // relayed input goes to); may be empty.
    std::function<void(win32::HWND)> lockWindowIs;
    // Ends the start's early hold when the start did not lock.
    std::function<void()> endEarlyHold;
};

// The exit status of the message loop.
int RunLockWindow(SessionLink& session, const LockWindowStart& start);
