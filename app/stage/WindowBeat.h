// The window's beat: a page the core shares with each window it starts, in
// which the window's event loop writes the time every time it wakes
// (platform/hold/LoopBeat.h).  A loop that keeps waking is a window that
// would answer, so the core asks the window (a ping over the socket) only
// once the beat has stood still for a while: a window at rest whose caret
// blinks is never woken for the core, and the core wakes for it only every
// few seconds, to read the page.  A window that stops (hung, stopped) stops
// beating, is asked, does not answer, and is replaced within the same bound
// as before.
//
// The page is the window's to write, so what it holds is never trusted: a
// time no later than the last sign of life, or later than now, is no sign
// of life.  A window that wrote a time to come and then hung is asked, and
// replaced, as one that never wrote.  The clock is CLOCK_MONOTONIC in
// milliseconds, the core's NowMs().
#pragma once

#include <stdint.h>

namespace core {

// The last sign of life once the window's page says beatMs: beatMs when it
// is later than lastSignMs and no later than nowMs, else lastSignMs.
int64_t SignOfLife(int64_t beatMs, int64_t lastSignMs, int64_t nowMs);

class WindowBeat {
public:
    WindowBeat() = default;
    WindowBeat(const WindowBeat&) = delete;
    WindowBeat& operator=(const WindowBeat&) = delete;
    ~WindowBeat() { Drop(); }

    // A new page for the next window, in place of the last one's: the
    // descriptor to hand to it (close-on-exec; the window's start keeps it
    // open across its own exec), or -1 when none could be made (then the
    // window is only ever asked).
    int Renew();
    // The core's copy of the descriptor, once the window has its own.
    void CloseDescriptor();
    // The last sign of life after lastSignMs that the page shows (SignOfLife).
    int64_t LastSign(int64_t lastSignMs, int64_t nowMs) const;
    void Drop();

private:
    int fd_ = -1;
    const int64_t* page_ = nullptr;
};

}  // namespace core
