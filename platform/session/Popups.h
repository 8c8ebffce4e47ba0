// Requests from outside arrive whenever the thread's message loop runs, also
// inside the loop of a popup menu that a handler opened and waits on.
// Nothing here knows the program that uses it.
#pragma once

namespace session {

// Closes open popup menus as a click elsewhere would: no entry is chosen,
// and the handler that opened them goes on as after any dismissed menu.
void ClosePopups();

}  // namespace session
