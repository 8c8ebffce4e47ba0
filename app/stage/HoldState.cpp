#include "app/stage/HoldState.h"

namespace core {

void HoldLife::Lock() {
    if (state_ != HoldState::Ended && state_ != HoldState::Restarting) state_ = HoldState::Locked;
}

bool HoldLife::Unlock() {
    if (state_ == HoldState::Ended || state_ == HoldState::Restarting || state_ == HoldState::CameBack) return false;
    state_ = HoldState::Free;
    return true;
}

bool HoldLife::EarlyHoldEnded() {
    if (state_ != HoldState::Early) return false;
    state_ = HoldState::Free;
    return true;
}

AfterEnd HoldLife::WindowEnded(bool firstStartSilent, bool adopted) {
    if (adopted || firstStartSilent) {
        state_ = HoldState::Ended;
        return AfterEnd::LetGoAndEnd;
    }
    if (!Holding()) {
        state_ = HoldState::Ended;
        return AfterEnd::End;
    }
    state_ = HoldState::Restarting;
    return AfterEnd::StartAgain;
}

hold::StartKind HoldLife::WindowStarted(bool passwordKept) {
    if (state_ == HoldState::Early) return passwordKept ? hold::kStartLockingWith : hold::kStartLocking;
    if (state_ != HoldState::Restarting) return hold::kStartFree;
    state_ = passwordKept ? HoldState::CameBack : HoldState::Early;
    return passwordKept ? hold::kStartCameBack : hold::kStartLocking;
}

}  // namespace core
