// The floor of the lock benchmark: the least any locker must do before the
// keyboard is held.  It opens the display and grabs the keyboard on the root
// window, nothing else, and waits to be ended.  Linked with libX11 and libc
// only, as a locker written in C would be.
#include <X11/Xlib.h>
#include <unistd.h>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    if (XGrabKeyboard(display, DefaultRootWindow(display), True, GrabModeAsync, GrabModeAsync, CurrentTime) !=
        GrabSuccess)
        return 1;
    for (;;) pause();
}
