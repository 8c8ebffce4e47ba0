#include "app/stage/KeptPassword.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "app/stage/ProcessGuard.h"

namespace core {
namespace {

constexpr uint32_t kSize = hold::kMaxPasswordBytes;
// Two areas of whole pages: what is coming and what is kept.
alignas(4096) unsigned char area[2 * ((kSize + 4095) / 4096 * 4096)];

}  // namespace

KeptPassword& ThisProcess() {
    static KeptPassword kept;
    return kept;
}

KeptPassword::KeptPassword() : incoming_(area), kept_(area + sizeof area / 2) {
    // Out of core dumps always; out of swap where the system allows.
    madvise(area, sizeof area, MADV_DONTDUMP);
    stage::KeepOutOfSwap(area, sizeof area);
}

bool KeptPassword::Take(const hold::Message& part) {
    const uint32_t n = part.detail <= hold::kPayloadBytes ? part.detail : hold::kPayloadBytes;
    if (!spoilt_ && incomingSize_ + n <= kSize) {
        memcpy(incoming_ + incomingSize_, hold::Payload(part), n);
        incomingSize_ += n;
    } else {
        spoilt_ = true;
    }
    if (!(part.state & hold::kLastPart)) return !spoilt_;
    const bool whole = !spoilt_;
    if (whole) KeepIncoming();
    // Only what was written is wiped: the rest of each area was never
    // touched, and stays out of memory (KeepOutOfSwap locks pages as they
    // are first written).
    explicit_bzero(incoming_, incomingSize_);
    incomingSize_ = 0;
    spoilt_ = false;
    return whole;
}

void KeptPassword::KeepIncoming() {
    explicit_bzero(kept_, keptSize_);
    unsigned char* const was = kept_;
    kept_ = incoming_;
    keptSize_ = incomingSize_;
    incoming_ = was;
    incomingSize_ = 0;
    known_ = true;
}

bool KeptPassword::Make(Maker make, void* context) {
    explicit_bzero(incoming_, incomingSize_);
    incomingSize_ = 0;
    uint32_t size = 0;
    const bool made = make(context, incoming_, kSize, &size) && size <= kSize;
    if (made) {
        incomingSize_ = size;
        KeepIncoming();
    } else {
        // How far a maker that failed wrote is not known: the whole room goes.
        explicit_bzero(incoming_, kSize);
    }
    return made;
}

uint32_t KeptPassword::Parts() const { return keptSize_ / hold::kPayloadBytes + 1; }

void KeptPassword::Part(uint32_t i, hold::Message& m) const {
    m = hold::Message{};
    m.kind = hold::kKeptPassword;
    const uint32_t from = i * hold::kPayloadBytes;
    const uint32_t n = keptSize_ - from < hold::kPayloadBytes ? keptSize_ - from : hold::kPayloadBytes;
    memcpy(hold::Payload(m), kept_ + from, n);
    m.detail = static_cast<uint8_t>(n);
    if (i + 1 == Parts()) m.state = hold::kLastPart;
}

void KeptPassword::Wipe() {
    explicit_bzero(kept_, keptSize_);
    explicit_bzero(incoming_, incomingSize_);
    incomingSize_ = keptSize_ = 0;
    known_ = spoilt_ = false;
}

bool KeptPassword::WriteTo(int fd) const {
    uint32_t at = 0;
    while (at < keptSize_) {
        const ssize_t n = ::write(fd, kept_ + at, keptSize_ - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<uint32_t>(n);
    }
    return true;
}

bool KeptPassword::ReadFrom(int fd) {
    Wipe();
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 1000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        // At the end of the room, one byte more tells a password too long.
        unsigned char beyond;
        const bool full = incomingSize_ == kSize;
        const ssize_t n = full ? ::read(fd, &beyond, 1) : ::read(fd, incoming_ + incomingSize_, kSize - incomingSize_);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0 || (full && n > 0)) break;
        if (n == 0) {
            KeepIncoming();
            return true;
        }
        incomingSize_ += static_cast<uint32_t>(n);
    }
    Wipe();
    return false;
}

}  // namespace core
