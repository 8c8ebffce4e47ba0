// What passes between the process that holds the desktop (the keyboard and
// the pointer, nothing else) and the window process that draws the lock and
// checks the password: one fixed-size record per datagram on a
// SOCK_SEQPACKET socket pair.  Plain C types only: the holding process links
// no C++ runtime.
#pragma once

#include <stdint.h>
#include <sys/socket.h>

namespace hold {

enum Kind : uint8_t {
    // window -> hold
    kLock = 1,         // hold the keyboard and the pointer from now on
    kUnlock = 2,       // let go of both (the early hold too)
    kConfine = 3,      // x, y, width, height: keep the pointer inside
    kFreePointer = 4,  // no confinement (the pointer stays held while locked)
    kEndEarly = 5,     // the start does not lock: kept input to the window, then let go
    kPong = 6,         // x: the number of the ping answered
    kHello = 7,        // the window runs: input may come from now on
    kPassword = 8,     // a part of what opens the lock (Payload); kept while held, sent before every kLock
    // hold -> window
    kHeld = 64,      // detail: kHeldKeyboard | kHeldPointer; both set: the desktop is held
    kKeyPress = 65,  // detail: key code; state; time; x, y: pointer on the root
    kKeyRelease = 66,
    kButtonPress = 67,  // detail: button; state; time; x, y: pointer on the root
    kButtonRelease = 68,
    kMotion = 69,        // state; time; x, y: pointer on the root
    kPing = 70,          // x: its number; answered by kPong
    kStart = 71,         // detail: how this window starts (StartKind); the first record every window gets
    kKeptPassword = 72,  // a part of what opens the lock, kept by the core (Payload)
};

// How a window starts, as the core tells it first of all.
enum StartKind : uint8_t {
    kStartFree = 0,  // nothing held: a first start
    // Held from the start, with nothing kept that opens it: the window reads
    // the password file, then locks or ends the early hold.
    kStartLocking = 1,
    // Came back after a death while the desktop was held: held, and kept
    // locked until the kept password (the kKeptPassword records that follow)
    // opens it.  The window locks at once and reads no password file.
    kStartCameBack = 2,
    // Held from the start with what the password file gave the first stage
    // (the kKeptPassword records that follow): the window starts as a start
    // of its own does, with that password in place of the password file,
    // which it does not read (it may be gone or something else by now).
    kStartLockingWith = 3,
};

// What opens the lock travels as parts of up to kPayloadBytes each, in
// order (detail: the bytes in this part); the part that ends it has
// kLastPart in state.  At most kMaxPasswordBytes in all.
constexpr uint8_t kPayloadBytes = 16;
constexpr uint16_t kLastPart = 1;
constexpr uint32_t kMaxPasswordBytes = 68 * 1024;

constexpr uint8_t kHeldKeyboard = 1;
constexpr uint8_t kHeldPointer = 2;
constexpr uint8_t kHeldBoth = kHeldKeyboard | kHeldPointer;

struct Message {
    uint8_t kind;
    uint8_t detail;
    uint16_t state;
    uint32_t time;
    int32_t x, y, width, height;
};
static_assert(sizeof(Message) == 24, "one record, no padding");

// The bytes a part carries: x, y, width and height.
inline unsigned char* Payload(Message& m) { return reinterpret_cast<unsigned char*>(&m.x); }
inline const unsigned char* Payload(const Message& m) { return reinterpret_cast<const unsigned char*>(&m.x); }

// Sends a record of that kind and nothing else but x (a ping's number),
// without waiting; false when it could not go.
inline bool SendBare(int fd, Kind kind, int32_t x = 0) {
    Message m{};
    m.kind = kind;
    m.x = x;
    return ::send(fd, &m, sizeof m, MSG_NOSIGNAL | MSG_DONTWAIT) == sizeof m;
}

}  // namespace hold
