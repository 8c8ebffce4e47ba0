// What is on its way to the window, in order: kept while there is no
// window that takes it, sent once there is.  Input may fill it up to a
// point; past it, input that the window does not read is dropped (and said
// once).  What the core owes the window (how it starts, what opens the
// lock, what is held, its pings) always has room: a run of held reports
// the window has not read yet is told as the last of them.
#pragma once

#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include "platform/hold/HoldProtocol.h"

namespace core {

class Outbox {
public:
    // Input: false when it was dropped.
    bool PutInput(const hold::Message& m) {
        if (count_ >= kInputRoom) return false;
        Put(m);
        return true;
    }
    void PutOwed(const hold::Message& m) {
        if (m.kind == hold::kHeld && count_ > 0 && Last().kind == hold::kHeld) {
            Last() = m;
            return;
        }
        if (count_ == kSize) {
            // Only a window that read nothing for hours of held reports and
            // pings comes here: the oldest record goes, the newest is told.
            first_ = (first_ + 1) % kSize;
            --count_;
        }
        Put(m);
    }
    // Ahead of everything queued: the first records a new window gets.
    void PutFirst(const hold::Message& m) {
        if (count_ == kSize) --count_;
        first_ = (first_ + kSize - 1) % kSize;
        ring_[first_] = m;
        ++count_;
    }
    // Sends what it can, many records a call; false when the socket is full.
    bool Flush(int fd) {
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
            first_ = (first_ + sent) % kSize;
            count_ -= sent;
        }
        return true;
    }
    bool Empty() const { return count_ == 0; }
    void Clear() {
        explicit_bzero(ring_, sizeof ring_);
        first_ = count_ = 0;
    }

private:
    void Put(const hold::Message& m) {
        ring_[(first_ + count_) % kSize] = m;
        ++count_;
    }
    hold::Message& Last() { return ring_[(first_ + count_ - 1) % kSize]; }

    // Room for the longest password kept, with every key typed meanwhile.
    static constexpr int kSize = 16384;
    static constexpr int kInputRoom = kSize - static_cast<int>(hold::kMaxPasswordBytes / hold::kPayloadBytes) - 64;
    hold::Message ring_[kSize];
    int first_ = 0, count_ = 0;
};

}  // namespace core
