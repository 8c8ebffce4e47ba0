// What the core and the window's process do about the rest of the machine:
// under memory pressure the window, which the core starts again, is the one
// the kernel ends, not the core that holds the desktop.
#pragma once

namespace stage {

// The window's process, first to go when memory runs out: its
// oom_score_adj raised by 500 over the one it was started with (raising
// needs no privilege), so that it ranks above the core's.
void YieldToTheOomKiller();

}  // namespace stage
