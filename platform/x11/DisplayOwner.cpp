#include "platform/x11/DisplayOwner.h"

#include <cstdlib>
#include <cstring>

namespace x11 {

xcb_intern_atom_cookie_t AskSelectionAtom(xcb_connection_t* c, const char* name) {
    return xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
}

Ownership TakeSelection(xcb_connection_t* c, xcb_window_t root, xcb_intern_atom_cookie_t atomCookie) {
    xcb_intern_atom_reply_t* atomReply = xcb_intern_atom_reply(c, atomCookie, nullptr);
    if (!atomReply) return Ownership::Failed;
    const xcb_atom_t selection = atomReply->atom;
    std::free(atomReply);

    const xcb_window_t owner = xcb_generate_id(c);
    const uint32_t overrideRedirect = 1;
    xcb_create_window(c, 0, owner, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    xcb_grab_server(c);
    xcb_get_selection_owner_reply_t* ownerReply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    Ownership result = Ownership::Failed;
    if (ownerReply) {
        result = ownerReply->owner == XCB_NONE ? Ownership::Taken : Ownership::HeldByOther;
        std::free(ownerReply);
    }
    // While the server is ours nobody else can take it between the look and
    // the take.
    if (result == Ownership::Taken)
        xcb_set_selection_owner(c, owner, selection, XCB_CURRENT_TIME);
    else
        xcb_destroy_window(c, owner);
    xcb_ungrab_server(c);
    return result;
}

}  // namespace x11
