// What the core holds, said once: one state, moved on only by the named
// transitions below, each for something that happened (the window asked,
// the window died, a new window started).
//
//   state      what is held              moved on by
//   Free       nothing; the window runs  Lock -> Locked; WindowEnded -> Ended
//   Early      both, from the first      Lock -> Locked; EarlyHoldEnded -> Free;
//              round trip of a start     Unlock -> Free; WindowEnded -> Restarting.
//              that locks; its window    The first window is told what opens it
//              locks or lets go          when that is kept (read by the first stage)
//   Locked     both; the window asked,   Unlock -> Free; WindowEnded -> Restarting
//              with what opens it kept
//   Restarting both; no window: it died  WindowStarted -> CameBack (what opens it
//              while held, the next one  kept) or Early (nothing kept yet)
//              starts after a pause
//   CameBack   both; a window started    Lock -> Locked; WindowEnded ->
//              after a death, told what  Restarting.  The end of an early hold
//              opens it; it locks first  and an unlock are refused: this window
//                                        was never a start that may not lock,
//                                        and it locks before anything else
//   Ended      nothing; the core ends    (none)
//
// A window that dies before it ever spoke at the first start, and an
// adopted window (a test's own) that goes, end the core and let go.
#pragma once

#include <stdint.h>

#include "platform/hold/HoldProtocol.h"

namespace core {

enum class HoldState : uint8_t { Free, Early, Locked, Restarting, CameBack, Ended };

// What the core does once the window has ended.
enum class AfterEnd : uint8_t {
    End,          // nothing was held: the core ends with the window's status
    LetGoAndEnd,  // nothing to hold for (it never started, or it was adopted)
    StartAgain,   // held: the desktop stays held and a new window comes
};

class HoldLife {
public:
    // locking: a start that holds from its first moment.
    explicit HoldLife(bool locking) : state_(locking ? HoldState::Early : HoldState::Free) {}

    HoldState state() const { return state_; }
    bool Holding() const {
        return state_ == HoldState::Early || state_ == HoldState::Locked || state_ == HoldState::Restarting ||
               state_ == HoldState::CameBack;
    }

    // The window asked for the lock.
    void Lock();
    // The window let go (it checked the password): true when nothing is
    // held now; false, nothing changed, for a window that came back and has
    // not locked yet (it locks before anything else), or no window.
    bool Unlock();
    // The window's start did not lock: true when the early hold ends here
    // (Early -> Free); false, nothing changed, in any other state.
    bool EarlyHoldEnded();
    // The window ended.  firstStartSilent: it was the first window and never
    // spoke; adopted: a window the core did not start.
    AfterEnd WindowEnded(bool firstStartSilent, bool adopted);
    // A window started (the first, or the next after a death); what it is
    // told first.  passwordKept: the core keeps what opens the lock (read by
    // the first stage, or said by the window before), which that window is
    // told and starts with.
    hold::StartKind WindowStarted(bool passwordKept);

private:
    HoldState state_;
};

}  // namespace core
