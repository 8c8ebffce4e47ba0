// Input on its way to the window: kept while there is no window that takes
// it, sent in order once there is.  The keys in it are the password as it
// is typed, so the ring is kept from everything but the socket: its pages
// are locked in memory from their first record on (never written to swap)
// and left out of core dumps, and every record is wiped as soon as it has
// been sent or dropped.  Its memory is mapped once, at the start: nothing is
// allocated afterwards; an emptied ring starts again at its first record, so
// that only the pages that ever waited for a slow window are resident.
//
// What the window is owed comes first when the ring runs full: input (keys,
// buttons, motion) stops short of the end, leaving room for what the core
// tells (the held state, pings), and input that finds no room is lost and
// said so on stderr.  Once even that room is full, the newest state told
// replaces the one queued last: the window never misses what is held now.
// A new window's first records (how it starts, what opens the lock) go
// ahead of everything queued, and take room from the newest input if they
// must: the ring has room for the longest password kept and the input
// typed meanwhile.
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

    // Queues a record; false when there was no room for it (input lost, or
    // a ping that is asked again later).
    bool Put(const hold::Message& m);
    // Queues a record ahead of everything queued.
    void PutFirst(const hold::Message& m);
    // Sends what it can, many records a call; false when the socket is full.
    bool Flush(int fd);
    bool Empty() const { return count_ == 0; }
    // Drops (and wipes) everything queued.
    void Clear();

    static constexpr int kSize = 16384;
    // The room at the end that input never takes.
    static constexpr int kKeptForState = 64;

private:
    void Wipe(int first, int count);
    hold::Message& Newest() { return ring_[(first_ + count_ - 1) % kSize]; }

    hold::Message* ring_ = nullptr;
    int first_ = 0, count_ = 0;
    bool losing_ = false;  // input has found no room since the ring last had some
};

// Wipes a key event the server sent once it has been read: what was typed
// stays nowhere but in the ring.  Other events are left as they are.
void WipeKey(xcb_generic_event_t* e);

}  // namespace core
