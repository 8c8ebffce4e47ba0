/*
 * Keeps the slave input devices on the core pointer and keyboard, and grabs each one with the
 * older XInput request. The constructor asks for the version and for hierarchy events. Hold() then
 * makes one pass over the server's device list: it sends the attachments and grabs first and reads
 * the grab answers afterwards, so many devices share a round trip. Two id sets carry over between
 * passes: grabbed_ spares a held device a second request, and refused_ keeps stderr to one line
 * per change.
 */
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
constexpr int kMostDevices = 256;

// A floating slave's type no longer says keyboard or pointer, so its classes decide. Keys together
// with buttons count as a pointer.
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
    // The name is counted, not null-terminated; one shorter than five bytes never enters the loop.
    for (int i = 0; i + 5 <= length; ++i)
        if (memcmp(name + i, "XTEST", 5) == 0) return true;
    return false;
}

bool IsSlave(uint8_t type) {
    return type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER || type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD ||
           type == XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE;
}

}  // namespace

Devices::Devices(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_input_id);
    // Without the extension opcode_ stays -1, and Hold() returns at once with both held flags
    // still true.
    if (!ext || !ext->present) return;
    opcode_ = ext->major_opcode;
    // Answered with the first Hold(): its requests follow this one.
    version_ = xcb_input_xi_query_version(c_, 2, 0);
    versionAsked_ = true;
    // The mask must follow its header directly in memory; the header's 1 counts mask words of four
    // bytes.
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } select = {{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_HIERARCHY};
    xcb_input_xi_select_events(c_, root_, 1, &select.head);
}

bool Devices::Available() {
    if (versionAsked_) {
        versionAsked_ = false;
        xcb_input_xi_query_version_reply_t* v = xcb_input_xi_query_version_reply(c_, version_, nullptr);
        available_ = v && v->major_version >= 2;
        free(v);
    }
    return available_;
}

bool Devices::IsHierarchyChange(xcb_generic_event_t* event) const {
    // False until the first Hold() has read the version. The 0x7f strips the bit that marks an
    // event sent by a client.
    if (!available_ || (event->response_type & 0x7f) != XCB_GE_GENERIC) return false;
    auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event);
    return ge->extension == opcode_ && ge->event_type == XCB_INPUT_HIERARCHY;
}

void Devices::Hold() {
    if (opcode_ < 0) return;
    // Sent before the version answer is read, so the first pass waits for both in one round trip;
    // without XInput 2 the reply is discarded.
    const xcb_input_xi_query_device_cookie_t query = xcb_input_xi_query_device(c_, XCB_INPUT_DEVICE_ALL);
    if (!Available()) {
        xcb_discard_reply(c_, query.sequence);
        return;
    }
    xcb_input_xi_query_device_reply_t* r = xcb_input_xi_query_device_reply(c_, query, nullptr);
    if (!r) return;
    xcb_input_attach_slave_t changes[kMostDevices];
    int attaching = 0;
    struct Asked {
        uint16_t id;
        bool keyboard;
        xcb_input_grab_device_cookie_t cookie;
        const char* name;
        int nameLength;
    } asked[kMostDevices];
    int asking = 0;
    Ids present;
    for (auto it = xcb_input_xi_query_device_infos_iterator(r); it.rem; xcb_input_xi_device_info_next(&it)) {
        xcb_input_xi_device_info_t* d = it.data;
        // Ids has 256 bits, so a larger id must not reach it. With one entry per id, the same
        // bound keeps both arrays from overflowing.
        if (!IsSlave(d->type) || d->deviceid >= kMostDevices) continue;
        const bool keyboard = d->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD ||
                              (d->type == XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE && HasKeys(d));
        const xcb_input_device_id_t master = keyboard ? kCoreKeyboard : kCorePointer;
        present.Set(d->deviceid, true);
        if (d->attachment != master && !IsXTest(d)) {
            // The 2 is the entry's length in four-byte units, eight bytes in all.
            changes[attaching++] = {XCB_INPUT_HIERARCHY_CHANGE_TYPE_ATTACH_SLAVE, 2, d->deviceid, master};
            fprintf(stderr,
                    "brask: input device %u (%.*s) was moved away from the held keyboard and pointer; "
                    "attached back\n",
                    d->deviceid, xcb_input_xi_device_info_name_length(d), xcb_input_xi_device_info_name(d));
        }
        if (!grabbed_.Has(d->deviceid)) {
            // No event classes: its events are the core grabs', through its
            // master; the grab only keeps every other client's grab out.
            asked[asking++] = {
                d->deviceid, keyboard,
                xcb_input_grab_device(c_, root_, XCB_CURRENT_TIME, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, 0,
                                      static_cast<uint8_t>(d->deviceid), nullptr),
                xcb_input_xi_device_info_name(d), xcb_input_xi_device_info_name_length(d)};
        }
    }
    if (attaching)
        xcb_input_xi_change_hierarchy(c_, static_cast<uint8_t>(attaching),
                                      reinterpret_cast<const xcb_input_hierarchy_change_t*>(changes));
    // A device gone takes its grab with it.
    for (int w = 0; w < 4; ++w) {
        // A new device that later gets the same id then starts as not grabbed and is asked for.
        grabbed_.bits[w] &= present.bits[w];
        refused_.bits[w] &= present.bits[w];
    }
    // One refusal turns its kind false; devices held already were not asked and change nothing.
    // One keyboard refused and two mice granted gives false and true, so allHeld() is false.
    bool keyboards = true, pointers = true;
    for (int i = 0; i < asking; ++i) {
        xcb_input_grab_device_reply_t* g = xcb_input_grab_device_reply(c_, asked[i].cookie, nullptr);
        const bool held = g && g->status == XCB_GRAB_STATUS_SUCCESS;
        free(g);
        grabbed_.Set(asked[i].id, held);
        if (!held) (asked[i].keyboard ? keyboards : pointers) = false;
        // refused_ still tells of the previous pass here. A device refused twice and then granted
        // prints one line on the first pass, none on the second, and "is held now" on the third.
        if (!held && !refused_.Has(asked[i].id))
            fprintf(stderr, "brask: another program holds input device %u (%.*s); still trying\n", asked[i].id,
                    asked[i].nameLength, asked[i].name);
        if (held && refused_.Has(asked[i].id))
            fprintf(stderr, "brask: input device %u (%.*s) is held now\n", asked[i].id, asked[i].nameLength,
                    asked[i].name);
        refused_.Set(asked[i].id, !held);
    }
    // The names in asked point into this reply, so it must outlive the loop above.
    free(r);
    keyboardsHeld_ = keyboards;
    pointersHeld_ = pointers;
    xcb_flush(c_);
}

void Devices::LetGo() {
    for (uint16_t id = 0; id < kMostDevices; ++id)
        if (grabbed_.Has(id)) xcb_input_ungrab_device(c_, XCB_CURRENT_TIME, static_cast<uint8_t>(id));
    grabbed_ = Ids{};
    refused_ = Ids{};
    keyboardsHeld_ = pointersHeld_ = true;
}

}  // namespace core
