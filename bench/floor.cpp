// The floor of the lock benchmark: the least any locker must do before the
// keyboard (and, with --both, the pointer too) is held.  It opens the display
// and grabs on the root window, trying again every millisecond while another
// client holds a grab, nothing else, and waits to be ended.  Linked with
// libX11 and libc only, as a locker written in C would be.
#include <X11/Xlib.h>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    const bool both = argc > 1 && std::strcmp(argv[1], "--both") == 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const Window root = DefaultRootWindow(display);
    bool keyboard = false, pointer = !both;
    for (int tries = 0; !(keyboard && pointer); ++tries) {
        if (tries) usleep(1000);
        if (tries > 20000) return 1;
        if (!keyboard)
            keyboard = XGrabKeyboard(display, root, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        if (!pointer)
            pointer = XGrabPointer(display, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                                   CurrentTime) == GrabSuccess;
    }
    for (;;) pause();
}
