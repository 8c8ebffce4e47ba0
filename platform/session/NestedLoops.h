// Requests from outside arrive whenever the thread's message loop runs: also
// inside the loop of a popup menu or a modal box that a handler opened and
// is waiting on.  These let such a request end the popup without a choice,
// and act again once that inner loop has ended and its handler finished.
// Nothing here knows the program that uses it.
#pragma once

#include <functional>

class QObject;

namespace session {

// Whether a loop runs inside the main message loop (a popup menu, a modal box).
bool InsideNestedLoop();
// Closes open popup menus as a click elsewhere would: no entry is chosen.
void ClosePopups();
// Runs action once the innermost loop running now has ended (at once when
// none is running inside the main loop), through context's thread; dropped
// when context goes first.
void AfterNestedLoop(QObject* context, std::function<void()> action);

}  // namespace session
