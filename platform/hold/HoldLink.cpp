#include "platform/hold/HoldLink.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hold {
namespace {

// How long a call waits for the holding process to answer.
constexpr int kAnswerMs = 250;

}  // namespace

HoldLink::HoldLink(int fd, QObject* parent) : QObject(parent), fd_(fd) {
    if (fd_ < 0) return;
    Send(kHello);
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        if (!Read()) {
            notifier_->setEnabled(false);
            ::close(fd_);
            fd_ = -1;
            flags_ = 0;
            emit Ended();
        }
    });
}

HoldLink::~HoldLink() {
    if (fd_ >= 0) ::close(fd_);
}

void HoldLink::Send(Kind kind, int x, int y, int width, int height) {
    if (fd_ < 0) return;
    Message m{};
    m.kind = kind;
    m.x = x;
    m.y = y;
    m.width = width;
    m.height = height;
    // The holding process reads at once; a full socket means it is gone.
    (void)::send(fd_, &m, sizeof m, MSG_NOSIGNAL);
}

void HoldLink::Lock() { Send(kLock); }
// Waits (briefly) for the holding process to say both are free: once the
// window says "unlocked", they are.
void HoldLink::Unlock() {
    const unsigned before = reports_;
    Send(kUnlock);
    WaitFor([&] { return reports_ != before && flags_ == 0; }, kAnswerMs);
    flags_ = 0;
}
// Waits (briefly) for the holding process to take the rectangle: once the
// call returns, the pointer is kept in the new one.
void HoldLink::Confine(int x, int y, int width, int height) {
    const unsigned before = reports_;
    Send(kConfine, x, y, width, height);
    WaitFor([&] { return reports_ != before; }, kAnswerMs);
}
void HoldLink::FreePointer() { Send(kFreePointer); }
void HoldLink::EndEarly() { Send(kEndEarly); }

void HoldLink::Handle(const Message& m) {
    switch (m.kind) {
    case kHeld:
        flags_ = m.detail;
        ++reports_;
        emit HeldChanged(held());
        break;
    case kPing: {
        Message pong{};
        pong.kind = kPong;
        pong.x = m.x;
        (void)::send(fd_, &pong, sizeof pong, MSG_NOSIGNAL | MSG_DONTWAIT);
        break;
    }
    case kKeyPress:
    case kKeyRelease:
    case kButtonPress:
    case kButtonRelease:
    case kMotion: emit InputArrived(m); break;
    default: break;
    }
}

bool HoldLink::Read() {
    Message m;
    for (;;) {
        if (fd_ < 0) return false;
        const ssize_t n = ::recv(fd_, &m, sizeof m, MSG_DONTWAIT);
        if (n == sizeof m) {
            Handle(m);
            continue;
        }
        if (n == 0) return false;
        if (n < 0) {
            emit BatchRead();
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
    }
}

bool HoldLink::WaitHeld(int timeoutMs) {
    WaitFor([this] { return held(); }, timeoutMs);
    return held();
}

void HoldLink::WaitFor(const std::function<bool()>& done, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (fd_ >= 0 && !done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        if (!Read()) return;
    }
}

}  // namespace hold
