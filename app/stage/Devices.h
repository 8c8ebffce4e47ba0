// Every input device stays under the core pointer and keyboard that the
// grabs hold.  Any client may make a new XInput2 master device and attach
// the real keyboard and mouse to it, or float them: their keys and clicks
// then go around the core grabs to whatever window that client chooses.
// While the desktop is held every such slave is attached back to the core
// master at once (the server announces each change of the hierarchy), and
// stderr says so.
#pragma once

#include <xcb/xcb.h>

namespace core {

class Devices {
public:
    Devices(xcb_connection_t* c, xcb_window_t root);

    // Attaches back every slave that is not under the core pair.
    void AttachAllToCore();
    // An XGE event: true when it was a change of the hierarchy.
    bool IsHierarchyChange(xcb_generic_event_t* event) const;

private:
    xcb_connection_t* c_;
    xcb_window_t root_;
    bool available_ = false;
    int opcode_ = -1;
};

}  // namespace core
