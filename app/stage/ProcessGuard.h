// What the core and the window's process do about the rest of the machine:
// the keys typed pass through both, so neither may be read by another
// process of the same user; and under memory pressure the window, which the
// core starts again, is the one the kernel ends, not the core that holds the
// desktop.
#pragma once

#include <stddef.h>

namespace stage {

// No core dump, and no other process of the same user may read this one's
// memory (/proc/PID/mem, ptrace): the process is made non-dumpable.  Kept
// over fork, not over exec: each program started sets it for itself.
void KeepMemoryPrivate();

// Keeps the pages of [p, p + size) out of swap, each from the moment it is
// first written (mlock2's MLOCK_ONFAULT): a page nothing was ever written to
// holds nothing and costs no memory; one that held a key stays locked.
// Where the kernel cannot lock on fault, the whole range is locked at once.
// False when neither could be done.
bool KeepOutOfSwap(void* p, size_t size);

// The window's process, first to go when memory runs out: its
// oom_score_adj raised by 500 over the one it was started with (raising
// needs no privilege), so that it ranks above the core's.  Called before
// KeepMemoryPrivate: a process that keeps its memory private has /proc files
// that are root's, so that only root could raise it after.
void YieldToTheOomKiller();

}  // namespace stage
