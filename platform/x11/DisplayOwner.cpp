/*
 * Makes one client the owner of an X selection by a look and a take under a server grab. The
 * caller first asks for the two atoms without waiting, then passes the cookies on, and the take
 * collects the replies. Whether a present owner keeps the selection depends on the process id read
 * from its window, which the caller's classify judges.
 */
#include "platform/x11/DisplayOwner.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace x11 {
namespace {

xcb_atom_t AtomOf(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = r ? r->atom : XCB_NONE;
    free(r);
    return atom;
}

// The process the owner window names, or 0.
pid_t NamedProcess(xcb_connection_t* c, xcb_window_t window, xcb_atom_t pidAtom) {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    pid_t pid = 0;
    // A window without the property answers with format 0, so the pid stays 0.
    if (r && r->format == 32 && xcb_get_property_value_length(r) == 4)
        pid = static_cast<pid_t>(*static_cast<uint32_t*>(xcb_get_property_value(r)));
    free(r);
    return pid;
}

}  // namespace

OwnerAtoms AskOwnerAtoms(xcb_connection_t* c, const char* selection) {
    // The owner window's property that names its process: the selection's
    // name with "_PID".
    char pidName[256];
    const int n = snprintf(pidName, sizeof pidName, "%s_PID", selection);
    // snprintf returns the full length even when it cuts the name, so n is checked before xcb
    // reads that many bytes: 251 characters plus "_PID" fit, 252 give 256 and length 0.
    const uint16_t pidLength = n > 0 && n < static_cast<int>(sizeof pidName) ? static_cast<uint16_t>(n) : 0;
    return OwnerAtoms{xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(selection)), selection),
                      xcb_intern_atom(c, 0, pidLength, pidName)};
}

Ownership TakeSelection(xcb_connection_t* c, xcb_window_t root, const OwnerAtoms& atoms, Owner (*classify)(pid_t),
                        bool* impostor, pid_t* holder) {
    *impostor = false;
    *holder = 0;
    const xcb_atom_t selection = AtomOf(c, atoms.selection);
    const xcb_atom_t pidAtom = AtomOf(c, atoms.pid);
    if (!selection || !pidAtom) return Ownership::Failed;

    // The window names our process before it can own the selection, so whoever finds it as owner
    // can read the pid.
    const xcb_window_t owner = xcb_generate_id(c);
    const uint32_t overrideRedirect = 1;
    xcb_create_window(c, 0, owner, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    const uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, owner, pidAtom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_grab_server(c);
    xcb_get_selection_owner_reply_t* ownerReply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    Ownership result = Ownership::Failed;
    if (ownerReply) {
        result = Ownership::Taken;
        if (ownerReply->owner != XCB_NONE) {
            const pid_t named = NamedProcess(c, ownerReply->owner, pidAtom);
            // With no pid named, classify is not called. An impostor leaves result at Taken, so
            // its selection is taken below and *holder stays 0.
            switch (named > 0 ? classify(named) : Owner::Impostor) {
            case Owner::SameProgram: result = Ownership::HeldByOther; break;
            case Owner::OtherUsersProgram: result = Ownership::HeldByOtherUser; break;
            case Owner::Impostor: *impostor = true; break;
            }
            if (result != Ownership::Taken) *holder = named;
        }
        free(ownerReply);
    }
    // While the server is ours nobody else can take it between the look and
    // the take.
    if (result == Ownership::Taken)
        xcb_set_selection_owner(c, owner, selection, XCB_CURRENT_TIME);
    else
        xcb_destroy_window(c, owner);
    xcb_ungrab_server(c);
    // Requests wait in xcb's buffer: unflushed, the ungrab could stay there and other clients
    // would remain blocked.
    xcb_flush(c);
    return result;
}

}  // namespace x11
