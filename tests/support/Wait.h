// Bounded waits for the tests.  One WaitUntil and one StaysTrueFor serve
// every test program: between two looks at the condition they handle the
// events of this thread's Qt application when there is one (the x11lock,
// tray, session and window tests, whose code under test runs on Qt's loop),
// and simply sleep when there is none (the end-to-end tests, which watch the
// real program from outside).
#pragma once

#include <functional>

namespace testsupport {

// Looks at cond every stepMs until it holds or timeoutMs passed; returns
// cond() as last seen.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 10000, int stepMs = 10);

// Looks at cond every stepMs for ms; false as soon as it fails once.
bool StaysTrueFor(const std::function<bool()>& cond, int ms, int stepMs = 10);

// Lets ms pass, handling Qt's events meanwhile when there is an application.
void Pause(int ms);

}  // namespace testsupport
