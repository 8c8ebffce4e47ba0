#include "platform/hold/HoldLink.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hold {
namespace {

// How long a call waits for the holding process to answer.
constexpr int kAnswerMs = 250;

// Overwrites what a string holds, its whole capacity, and empties it.
void WipeString(std::string& s) {
    s.resize(s.capacity());
    volatile char* p = s.data();
    for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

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
    WipeString(keptPassword_);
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

StartKind HoldLink::WaitStart(int timeoutMs) {
    WaitFor([this] { return started_ && (!StartsWithKeptPassword() || keptWhole_); }, timeoutMs);
    return startKind_;
}

bool HoldLink::StartsWithKeptPassword() const {
    return startKind_ == kStartCameBack || startKind_ == kStartLockingWith;
}

std::string HoldLink::TakeKeptPassword() {
    std::string bytes;
    if (keptWhole_) bytes.swap(keptPassword_);
    keptWhole_ = false;
    return bytes;
}

void HoldLink::KeepSecret(std::string_view secret) {
    if (fd_ < 0) return;
    std::size_t at = 0;
    do {
        Message part{};
        part.kind = kPassword;
        const std::size_t n = secret.size() - at < kPayloadBytes ? secret.size() - at : kPayloadBytes;
        std::memcpy(Payload(part), secret.data() + at, n);
        part.detail = static_cast<uint8_t>(n);
        at += n;
        if (at == secret.size()) part.state = kLastPart;
        (void)::send(fd_, &part, sizeof part, MSG_NOSIGNAL);
        volatile unsigned char* p = Payload(part);
        for (int i = 0; i < kPayloadBytes; ++i) p[i] = 0;
    } while (at < secret.size());
}

void HoldLink::Lock(std::string_view secret) {
    KeepSecret(secret);
    Send(kLock);
}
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
    case kStart:
        started_ = true;
        startKind_ = static_cast<StartKind>(m.detail);
        break;
    case kKeptPassword:
        // Only a window that starts with what the core keeps gets one, once,
        // before anything else.
        if (!StartsWithKeptPassword() || keptWhole_) break;
        if (keptPassword_.empty()) keptPassword_.reserve(kMaxPasswordBytes);
        keptPassword_.append(reinterpret_cast<const char*>(Payload(m)),
                             m.detail <= kPayloadBytes ? m.detail : kPayloadBytes);
        if (m.state & kLastPart) keptWhole_ = true;
        break;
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
