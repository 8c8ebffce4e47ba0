// One X connection from the first instruction to the end.  The executable
// defines and exports XOpenDisplay: the first call for the display the first
// stage opened gets that very connection, grabs and selection included, and
// every other call goes on to libX11.  Qt's X platform opens its connection
// through XOpenDisplay, so Qt then runs on the connection that already holds
// the keyboard.
#pragma once

struct _XDisplay;

namespace stage {

// libX11's own XOpenDisplay.
_XDisplay* OpenDisplay(const char* name);
// The next XOpenDisplay of the display called name (nullptr or "" mean
// $DISPLAY, as for XOpenDisplay) gets display.
void AdoptDisplay(_XDisplay* display, const char* name);
// Whether that call came.
bool DisplayTaken();

}  // namespace stage
