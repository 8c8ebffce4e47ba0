// Every input device stays under the core pointer and keyboard that the
// grabs hold, and no other client can take one of them for itself.
//
// - Any client may make a new XInput2 master device and attach the real
//   keyboard and mouse to it, or float them: their keys and clicks then go
//   around the core grabs to whatever window that client chooses.  While
//   the desktop is held every such slave is attached back to the core
//   master at once (the server announces each change of the hierarchy),
//   and stderr says so.
// - Any client may also grab a slave device itself (XIGrabDevice): the
//   server floats the slave for that grab, and its keys go to that client
//   alone, around the core grabs, with no change of the hierarchy told.
//   So while the desktop is held every slave is grabbed here too, with the
//   older XInput grab, which leaves the device on its master (its events
//   still reach the core grabs) and makes every other client's grab of it
//   fail.  A slave another client holds already keeps the desktop from
//   being held until that client lets go; it is tried again with the core
//   grabs, and attached back where it was floated.
#pragma once

#include <stdint.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace core {

class Devices {
public:
    Devices(xcb_connection_t* c, xcb_window_t root);

    // Attaches back every slave that is not under the core pair, and grabs
    // every slave not grabbed yet (waiting for the server's answers).
    void Hold();
    // Lets go of every slave grabbed (not flushed).
    void LetGo();
    // Whether every keyboard (pointer) slave there is is grabbed here.
    bool keyboardsHeld() const { return keyboardsHeld_; }
    bool pointersHeld() const { return pointersHeld_; }
    bool allHeld() const { return keyboardsHeld_ && pointersHeld_; }
    // An XGE event: true when it was a change of the hierarchy.
    bool IsHierarchyChange(xcb_generic_event_t* event) const;

private:
    // A set of device ids (a device id is a byte).
    struct Ids {
        uint64_t bits[4] = {0, 0, 0, 0};
        bool Has(uint16_t id) const { return bits[id / 64] >> (id % 64) & 1; }
        void Set(uint16_t id, bool on) {
            if (on)
                bits[id / 64] |= uint64_t{1} << (id % 64);
            else
                bits[id / 64] &= ~(uint64_t{1} << (id % 64));
        }
    };

    // Whether the server speaks XInput 2 (the version's answer read first).
    bool Available();

    xcb_connection_t* c_;
    xcb_window_t root_;
    xcb_input_xi_query_version_cookie_t version_{};
    bool versionAsked_ = false;
    bool available_ = false;
    int opcode_ = -1;
    Ids grabbed_;  // the slaves grabbed here
    Ids refused_;  // those another client holds, told on stderr
    bool keyboardsHeld_ = true, pointersHeld_ = true;
};

}  // namespace core
