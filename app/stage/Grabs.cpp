/*
 * Takes the keyboard and the pointer on the root window, asking only for what is missing. Ask()
 * sends and Answer() reads, so each Asked goes to Answer() once. Nothing here loops: Pending()
 * tells the caller that another try is due. Until Want() sets wanted_, an answer changes neither
 * held flag.
 */
#include "app/stage/Grabs.h"

#include <stdio.h>
#include <stdlib.h>

namespace core {
namespace {

const char* StatusName(int status) {
    switch (status) {
    case XCB_GRAB_STATUS_SUCCESS: return "Success";
    case XCB_GRAB_STATUS_ALREADY_GRABBED: return "another program holds it";
    case XCB_GRAB_STATUS_INVALID_TIME: return "InvalidTime";
    case XCB_GRAB_STATUS_NOT_VIEWABLE: return "NotViewable";
    case XCB_GRAB_STATUS_FROZEN: return "Frozen";
    }
    return "no answer";
}

}  // namespace

Grabs::Asked Grabs::Ask() {
    Asked a{};
    a.askedKeyboard = !keyboard_;
    a.askedPointer = !pointer_;
    // Owner events off: every key and every pointer event is reported to us
    // alone, and passed on to the window by the core.
    if (a.askedKeyboard)
        a.keyboard = xcb_grab_keyboard(c_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    if (a.askedPointer)
        a.pointer = xcb_grab_pointer(c_, 0, root_, kPointerEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                                     XCB_NONE, XCB_CURRENT_TIME);
    return a;
}

void Grabs::Answer(const Asked& a, int64_t nowMs) {
    if (a.askedKeyboard) {
        xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(c_, a.keyboard, nullptr);
        // A missing reply becomes -1, which StatusName turns into "no answer".
        lastKeyboard_ = r ? r->status : -1;
        if (wanted_) keyboard_ = r && r->status == XCB_GRAB_STATUS_SUCCESS;
        free(r);
    }
    if (a.askedPointer) {
        xcb_grab_pointer_reply_t* r = xcb_grab_pointer_reply(c_, a.pointer, nullptr);
        lastPointer_ = r ? r->status : -1;
        if (wanted_) pointer_ = r && r->status == XCB_GRAB_STATUS_SUCCESS;
        free(r);
    }
    if (!wanted_) return;
    if (both()) {
        if (reported_) fprintf(stderr, "brask: the keyboard and the pointer are held now\n");
        reported_ = false;
        failingSinceMs_ = -1;
        return;
    }
    if (failingSinceMs_ < 0) failingSinceMs_ = nowMs;
    // One line per stretch of failure: failing since 5000, it is printed by the first answer at
    // 6000 or later, then not again until both have been held or dropped.
    if (!reported_ && nowMs - failingSinceMs_ >= 1000) {
        // With both missing, the reason printed is the keyboard's.
        fprintf(stderr, "brask: cannot hold the %s yet (%s); still trying\n",
                !keyboard_ && !pointer_ ? "keyboard and the pointer" : (!keyboard_ ? "keyboard" : "pointer"),
                StatusName(!keyboard_ ? lastKeyboard_ : lastPointer_));
        fflush(stderr);
        reported_ = true;
    }
}

void Grabs::Want(int64_t nowMs) {
    if (wanted_) return;
    wanted_ = true;
    failingSinceMs_ = nowMs;
}

void Grabs::Drop() {
    const bool had = wanted_ || keyboard_ || pointer_;
    wanted_ = keyboard_ = pointer_ = false;
    reported_ = false;
    failingSinceMs_ = -1;
    if (!had) return;
    xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    // A round trip: once the window hears that both are free, they are.
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void Grabs::Lost() {
    if (!wanted_) return;
    // Both flags fall, whichever grab ended: asking again for a grab this client still has
    // succeeds.
    keyboard_ = pointer_ = false;
}

}  // namespace core
