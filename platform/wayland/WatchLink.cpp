/*
 * Answers pings from a socket and sends lock and unlock messages over it. A Qt notifier calls Read
 * while the event loop runs; Pause polls the socket and calls the same Read while the loop is
 * blocked. With a negative fd_ there is no notifier, so fd_ is tested before the notifier is
 * touched.
 */
#include "platform/wayland/WatchLink.h"

#include <chrono>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/hold/HoldProtocol.h"

namespace wayland {
WatchLink::WatchLink(int fd, bool holding, QObject* parent) : QObject(parent), fd_(fd), holding_(holding) {
    if (fd_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &WatchLink::Read);
}

WatchLink::~WatchLink() {
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

void WatchLink::SetHolding(bool holding) {
    if (fd_ < 0 || holding == holding_) return;
    holding_ = holding;
    hold::SendBare(fd_, holding ? hold::kLock : hold::kUnlock);
}

void WatchLink::Pause(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return;
        pollfd p{fd_, POLLIN, 0};
        // Once the other end has closed, the socket polls readable at once and the loop would
        // spin, so the rest of the time is a plain timeout.
        if (fd_ < 0 || !notifier_->isEnabled()) {
            ::poll(nullptr, 0, static_cast<int>(left));
            continue;
        }
        if (::poll(&p, 1, static_cast<int>(left)) > 0) Read();
    }
}

void WatchLink::Read() {
    hold::Message m;
    for (;;) {
        const ssize_t n = ::recv(fd_, &m, sizeof m, MSG_DONTWAIT);
        if (n == sizeof m) {
            if (m.kind == hold::kPing) hold::SendBare(fd_, hold::kPong, m.x);
            continue;
        }
        if (n == 0) notifier_->setEnabled(false);  // the watcher is gone
        return;
    }
}

}  // namespace wayland
