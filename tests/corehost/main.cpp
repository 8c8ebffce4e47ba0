// The core of the program, holding the desktop for a window that is a test's
// own process: brask_test_core <socket> <locking 0|1>.  The socket is the
// core's end of a pair whose other end the test's X11System holds.
#include <stdio.h>
#include <stdlib.h>
#include <xcb/xcb.h>

#include "app/stage/Core.h"
#include "app/stage/Grabs.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int socket = atoi(argv[1]);
    const bool locking = atoi(argv[2]) != 0;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) return 1;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    core::Grabs grabs(c, screens.data->root);
    if (locking) {
        grabs.Want(core::NowMs());
        grabs.Try(core::NowMs());
    }
    core::Start start{c, screens.data->root, locking, &grabs, nullptr, nullptr, socket};
    return core::Run(start);
}
