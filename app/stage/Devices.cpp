#include "app/stage/Devices.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xinput.h>

namespace core {
namespace {

// The core pair every server makes first.
constexpr xcb_input_device_id_t kCorePointer = 2;
constexpr xcb_input_device_id_t kCoreKeyboard = 3;

bool HasKeys(xcb_input_xi_device_info_t* device) {
    bool keys = false, buttons = false;
    for (auto it = xcb_input_xi_device_info_classes_iterator(device); it.rem; xcb_input_device_class_next(&it)) {
        if (it.data->type == XCB_INPUT_DEVICE_CLASS_TYPE_KEY) keys = true;
        if (it.data->type == XCB_INPUT_DEVICE_CLASS_TYPE_BUTTON) buttons = true;
    }
    return keys && !buttons;
}

// The server's XTest devices belong to their master and cannot move.
bool IsXTest(xcb_input_xi_device_info_t* device) {
    const char* name = xcb_input_xi_device_info_name(device);
    const int length = xcb_input_xi_device_info_name_length(device);
    for (int i = 0; i + 5 <= length; ++i)
        if (memcmp(name + i, "XTEST", 5) == 0) return true;
    return false;
}

}  // namespace

Devices::Devices(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_input_id);
    if (!ext || !ext->present) return;
    xcb_input_xi_query_version_reply_t* v =
        xcb_input_xi_query_version_reply(c_, xcb_input_xi_query_version(c_, 2, 0), nullptr);
    available_ = v && v->major_version >= 2;
    free(v);
    if (!available_) return;
    opcode_ = ext->major_opcode;
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } select = {{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_HIERARCHY};
    xcb_input_xi_select_events(c_, root_, 1, &select.head);
}

bool Devices::IsHierarchyChange(xcb_generic_event_t* event) const {
    if (!available_ || (event->response_type & 0x7f) != XCB_GE_GENERIC) return false;
    auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event);
    return ge->extension == opcode_ && ge->event_type == XCB_INPUT_HIERARCHY;
}

void Devices::AttachAllToCore() {
    if (!available_) return;
    xcb_input_xi_query_device_reply_t* r =
        xcb_input_xi_query_device_reply(c_, xcb_input_xi_query_device(c_, XCB_INPUT_DEVICE_ALL), nullptr);
    if (!r) return;
    constexpr int kMax = 64;
    xcb_input_attach_slave_t changes[kMax];
    int n = 0;
    for (auto it = xcb_input_xi_query_device_infos_iterator(r); it.rem && n < kMax;
         xcb_input_xi_device_info_next(&it)) {
        xcb_input_xi_device_info_t* d = it.data;
        xcb_input_device_id_t master;
        if (d->type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER)
            master = kCorePointer;
        else if (d->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD)
            master = kCoreKeyboard;
        else if (d->type == XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE)
            master = HasKeys(d) ? kCoreKeyboard : kCorePointer;
        else
            continue;
        if (d->attachment == master || IsXTest(d)) continue;
        changes[n++] = {XCB_INPUT_HIERARCHY_CHANGE_TYPE_ATTACH_SLAVE, 2, d->deviceid, master};
        fprintf(stderr,
                "brask: input device %u (%.*s) was moved away from the held keyboard and pointer; "
                "attached back\n",
                d->deviceid, xcb_input_xi_device_info_name_length(d), xcb_input_xi_device_info_name(d));
    }
    free(r);
    if (n) {
        xcb_input_xi_change_hierarchy(c_, static_cast<uint8_t>(n),
                                      reinterpret_cast<const xcb_input_hierarchy_change_t*>(changes));
        xcb_flush(c_);
    }
}

}  // namespace core
