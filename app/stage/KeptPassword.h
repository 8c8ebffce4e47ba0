// What opens the lock, as the window last said (once it read it, and with
// every lock), kept by the core for the window that comes back after a
// death: a window that starts again must be opened by the password that
// locked the desktop, whatever happened to the password file meanwhile
// (deleted, replaced by a folder, rewritten by another program).  The core
// never reads these bytes; it keeps them and hands them on.  They lie in
// memory of the core's own, locked into RAM where the system allows and
// kept out of core dumps, and are overwritten when the desktop is let go
// and whenever new ones come (what comes while nothing is held, a password
// set or changed unlocked, is kept for the lock that follows, until the
// desktop is next let go).  On Wayland the watcher keeps them in the same
// way (WaylandWatch.h) and hands them to the Brask it starts after a death
// through a pipe.  Both also keep, from before they hold anything, what the
// password file gives at the start (PasswordAtStart.h), so that a death
// before the window or the program first says it leaves nothing that no
// password opens.  One per process (ThisProcess()): they all share its one
// area.
#pragma once

#include <stdint.h>

#include "platform/hold/HoldProtocol.h"

namespace core {

class KeptPassword;
// The one of this process.
KeptPassword& ThisProcess();

class KeptPassword {
public:
    KeptPassword();

    // One part from the window (kPassword).  The part that ends it makes
    // the whole the kept password; false when the parts are more than fit
    // (the ones so far are wiped, the kept password stays as it was).
    bool Take(const hold::Message& part);
    bool known() const { return known_; }
    // The kept password as kKeptPassword parts, in order: count parts, each
    // made by part(i, message).
    uint32_t Parts() const;
    void Part(uint32_t i, hold::Message& m) const;
    // Overwrites both what came and what is kept.
    void Wipe();
    // The kept password written whole into fd (a pipe that holds it all,
    // made non-blocking by the caller); false when it could not all go.
    bool WriteTo(int fd) const;
    // What opens the lock made in place: make writes at most room bytes
    // into to and gives how many in *size (it writes nothing past them), or
    // says false (nothing kept, the kept password as it was, what it wrote
    // wiped).
    using Maker = bool (*)(void* context, unsigned char* to, uint32_t room, uint32_t* size);
    bool Make(Maker make, void* context);
    // Reads a password handed over through fd until its end, waiting at
    // most a second for each part; the kept one from then on.  False (and
    // nothing kept) when it is longer than fits, or does not end.
    bool ReadFrom(int fd);
    // The kept bytes, for the program of this process to copy and wipe.
    unsigned char* bytes() { return kept_; }
    uint32_t size() const { return keptSize_; }

private:
    // What came is kept from now on.
    void KeepIncoming();

    unsigned char* incoming_;
    unsigned char* kept_;
    uint32_t incomingSize_ = 0;
    uint32_t keptSize_ = 0;
    bool known_ = false;
    bool spoilt_ = false;
};

}  // namespace core
