/*
 * Makes a sealed one-page memory file, maps it read-only on this side and reads a time out of it.
 * Renew swaps in a new page and gives out its descriptor; CloseDescriptor ends only this side's
 * copy, since the mapping stays readable through LastSign until Drop.
 */
#include "app/stage/WindowBeat.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace core {

int64_t SignOfLife(int64_t beatMs, int64_t lastSignMs, int64_t nowMs) {
    return beatMs > lastSignMs && beatMs <= nowMs ? beatMs : lastSignMs;
}

int WindowBeat::Renew() {
    Drop();
    const int fd = ::memfd_create("brask-beat", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    const long size = ::sysconf(_SC_PAGESIZE);
    // The size is fixed before the window sees the page: it can neither
    // shrink it under the core's reading (SIGBUS) nor grow it.
    if (::ftruncate(fd, size) != 0 || ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return -1;
    }
    void* page = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED) {
        ::close(fd);
        return -1;
    }
    // The members are set only after each step has worked, so a failed Renew leaves them empty.
    fd_ = fd;
    page_ = static_cast<const int64_t*>(page);
    return fd_;
}

void WindowBeat::CloseDescriptor() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int64_t WindowBeat::LastSign(int64_t lastSignMs, int64_t nowMs) const {
    if (!page_) return lastSignMs;
    // One load into an argument: the time checked is the time returned, even if the writer changes
    // it meanwhile.
    return SignOfLife(__atomic_load_n(page_, __ATOMIC_RELAXED), lastSignMs, nowMs);
}

void WindowBeat::Drop() {
    CloseDescriptor();
    if (page_) ::munmap(const_cast<int64_t*>(page_), ::sysconf(_SC_PAGESIZE));
    page_ = nullptr;
}

}  // namespace core
