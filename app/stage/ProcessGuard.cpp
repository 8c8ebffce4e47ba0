#include "app/stage/ProcessGuard.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace stage {

void KeepMemoryPrivate() {
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) fprintf(stderr, "brask: cannot keep its memory private\n");
}

bool KeepOutOfSwap(void* p, size_t size) { return ::mlock2(p, size, MLOCK_ONFAULT) == 0 || ::mlock(p, size) == 0; }

void YieldToTheOomKiller() {
    constexpr int kRaise = 500, kMost = 1000;
    const int fd = ::open("/proc/self/oom_score_adj", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "brask: the window's process cannot raise its out-of-memory score\n");
        return;
    }
    char text[16] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    int score = n > 0 ? atoi(text) : 0;
    score = score + kRaise > kMost ? kMost : score + kRaise;
    const int length = snprintf(text, sizeof text, "%d\n", score);
    if (::lseek(fd, 0, SEEK_SET) != 0 || ::write(fd, text, static_cast<size_t>(length)) != length)
        fprintf(stderr, "brask: the window's process cannot raise its out-of-memory score\n");
    ::close(fd);
}

}  // namespace stage
