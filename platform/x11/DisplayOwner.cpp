#include "platform/x11/DisplayOwner.h"

#include <X11/Xlib.h>

namespace x11 {

Ownership TakeSelection(Display* display, const char* name) {
    const Atom selection = XInternAtom(display, name, False);
    if (selection == None) return Ownership::Failed;
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    const Window owner = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, InputOnly,
                                       CopyFromParent, CWOverrideRedirect, &attributes);
    XGrabServer(display);
    const bool free = XGetSelectionOwner(display, selection) == None;
    if (free) XSetSelectionOwner(display, selection, owner, CurrentTime);
    const bool ours = free && XGetSelectionOwner(display, selection) == owner;
    XUngrabServer(display);
    XFlush(display);
    if (ours) return Ownership::Taken;
    XDestroyWindow(display, owner);
    XFlush(display);
    return free ? Ownership::Failed : Ownership::HeldByOther;
}

}  // namespace x11
