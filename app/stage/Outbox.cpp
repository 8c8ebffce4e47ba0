#include "app/stage/Outbox.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>

#include "app/stage/ProcessGuard.h"

namespace core {
namespace {

constexpr size_t kRingBytes = Outbox::kSize * sizeof(hold::Message);

// What the core tells the window, as against the input it passes on.
bool IsOwed(const hold::Message& m) {
    return m.kind == hold::kHeld || m.kind == hold::kPing || m.kind == hold::kStart || m.kind == hold::kKeptPassword;
}

}  // namespace

Outbox::Outbox() {
    void* p = ::mmap(nullptr, kRingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        fprintf(stderr, "brask: no memory for the input on its way to the window\n");
        return;
    }
    ring_ = static_cast<hold::Message*>(p);
    if (::madvise(p, kRingBytes, MADV_DONTDUMP) != 0)
        fprintf(stderr, "brask: the typed keys cannot be left out of core dumps (%s)\n", strerror(errno));
    if (!stage::KeepOutOfSwap(p, kRingBytes))
        fprintf(stderr, "brask: the typed keys cannot be kept out of swap (%s)\n", strerror(errno));
}

Outbox::~Outbox() {
    if (!ring_) return;
    explicit_bzero(ring_, kRingBytes);
    ::munmap(ring_, kRingBytes);
}

bool Outbox::Put(const hold::Message& m) {
    if (!ring_) return false;
    const bool state = IsOwed(m);
    if (!state && count_ >= kSize - kKeptForState) {
        if (!losing_)
            fprintf(stderr,
                    "brask: the window has taken no input for too long; what is typed now is lost until it "
                    "does\n");
        losing_ = true;
        return false;
    }
    if (count_ == kSize) {
        // Only state is queued this far: the state now replaces the last told.
        if (m.kind != hold::kHeld) return false;
        Newest() = m;
        return true;
    }
    ring_[(first_ + count_) % kSize] = m;
    ++count_;
    return true;
}

void Outbox::PutFirst(const hold::Message& m) {
    if (!ring_) return;
    if (count_ == kSize) {
        // The newest input makes room; what the window is owed stays.
        int newestInput = count_ - 1;
        while (newestInput >= 0 && IsOwed(ring_[(first_ + newestInput) % kSize])) --newestInput;
        if (newestInput < 0) return;
        for (int i = newestInput; i < count_ - 1; ++i) ring_[(first_ + i) % kSize] = ring_[(first_ + i + 1) % kSize];
        Wipe((first_ + count_ - 1) % kSize, 1);
        --count_;
        if (!losing_) fprintf(stderr, "brask: the window has taken no input for too long; what is typed is lost\n");
        losing_ = true;
    }
    first_ = (first_ + kSize - 1) % kSize;
    ring_[first_] = m;
    ++count_;
}

bool Outbox::Flush(int fd) {
    while (count_ > 0) {
        constexpr int kBatch = 64;
        mmsghdr batch[kBatch];
        iovec parts[kBatch];
        int n = 0;
        for (; n < kBatch && n < count_; ++n) {
            parts[n] = {&ring_[(first_ + n) % kSize], sizeof(hold::Message)};
            batch[n] = mmsghdr{};
            batch[n].msg_hdr.msg_iov = &parts[n];
            batch[n].msg_hdr.msg_iovlen = 1;
        }
        const int sent = ::sendmmsg(fd, batch, static_cast<unsigned>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent <= 0) return !(sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        Wipe(first_, sent);
        first_ = (first_ + sent) % kSize;
        count_ -= sent;
        // Emptied, the ring starts again at its first record: a window that
        // reads what comes keeps it to its first pages, the only ones ever
        // resident then (KeepOutOfSwap).
        if (count_ == 0) first_ = 0;
        if (losing_ && count_ < kSize / 2) {
            fprintf(stderr, "brask: the window takes input again\n");
            losing_ = false;
        }
    }
    return true;
}

void Outbox::Clear() {
    Wipe(first_, count_);
    first_ = count_ = 0;
    losing_ = false;
}

void Outbox::Wipe(int first, int count) {
    for (int i = 0; i < count; ++i) explicit_bzero(&ring_[(first + i) % kSize], sizeof(hold::Message));
}

void WipeKey(xcb_generic_event_t* e) {
    const int type = e->response_type & 0x7f;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) explicit_bzero(e, sizeof(xcb_key_press_event_t));
}

}  // namespace core
