// Input on its way to the window: kept while there is no window that takes
// it, sent in order once there is.  The keys in it are the password as it
// is typed, so the ring is kept from everything but the socket: its pages
// are locked in memory (never written to swap) and left out of core dumps,
// and every record is wiped as soon as it has been sent or dropped.  Its
// memory is mapped once, at the start: nothing is allocated afterwards.
#pragma once

#include <xcb/xcb.h>

#include "platform/hold/HoldProtocol.h"

namespace core {

class Outbox {
public:
    Outbox();
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Queues a record; false when there is no room for it.
    bool Put(const hold::Message& m);
    // Sends what it can, many records a call; false when the socket is full.
    bool Flush(int fd);
    bool Empty() const { return count_ == 0; }
    // Drops (and wipes) everything queued.
    void Clear();

    static constexpr int kSize = 8192;

private:
    void Wipe(int first, int count);

    hold::Message* ring_ = nullptr;
    int first_ = 0, count_ = 0;
};

// Wipes a key event the server sent once it has been read: what was typed
// stays nowhere but in the ring.  Other events are left as they are.
void WipeKey(xcb_generic_event_t* e);

}  // namespace core
