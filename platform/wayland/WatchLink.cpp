#include "platform/wayland/WatchLink.h"

#include <cstdio>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/hold/HoldProtocol.h"

namespace wayland {
namespace {

constexpr auto kRestartEvery = std::chrono::seconds(1);

}  // namespace

WatchLink::WatchLink(int fd, bool holding, std::function<int(bool holding)> startAgain, QObject* parent)
    : QObject(parent), fd_(-1), holding_(holding), startAgain_(std::move(startAgain)) {
    restart_.setSingleShot(true);
    connect(&restart_, &QTimer::timeout, this, &WatchLink::StartWatcher);
    if (fd >= 0) {
        fd_ = fd;
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &WatchLink::Read);
    } else if (startAgain_) {
        // The first stage could start none.
        StartWatcher();
    }
}

WatchLink::~WatchLink() {
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

void WatchLink::SetHolding(bool holding) {
    if (holding == holding_) return;
    holding_ = holding;
    if (fd_ >= 0) hold::SendBare(fd_, holding ? hold::kLock : hold::kUnlock);
}

void WatchLink::Pause(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return;
        if (fd_ < 0) {
            ::poll(nullptr, 0, static_cast<int>(left));
            continue;
        }
        pollfd p{fd_, POLLIN, 0};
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
        if (n == 0) WatcherEnded();
        return;
    }
}

void WatchLink::WatcherEnded() {
    // Its signal may be what called us.
    notifier_->setEnabled(false);
    notifier_.release()->deleteLater();
    ::close(fd_);
    fd_ = -1;
    if (!startAgain_) return;
    const auto now = std::chrono::steady_clock::now();
    if (lastStart_ && now - *lastStart_ < kRestartEvery)
        restart_.start(std::chrono::duration_cast<std::chrono::milliseconds>(*lastStart_ + kRestartEvery - now));
    else
        StartWatcher();
}

void WatchLink::StartWatcher() {
    lastStart_ = std::chrono::steady_clock::now();
    fd_ = startAgain_(holding_);
    if (fd_ < 0) {
        std::fprintf(stderr,
                     "wayland: the process that watched over the lock ended and no new one could be started; "
                     "trying again\n");
        restart_.start(std::chrono::duration_cast<std::chrono::milliseconds>(kRestartEvery));
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &WatchLink::Read);
}

}  // namespace wayland
