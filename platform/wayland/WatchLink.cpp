/*
 * Keeps the watcher process informed over a socket and replaces it when it ends. State changes go
 * out through SetHolding() and KeepSecret(), and both are remembered here even while no watcher
 * runs, so StartWatcher() can hand them to the next one. Incoming pings are answered in Read(),
 * called by the socket notifier or, during a blocking wait, by Pause(). An fd_ of -1 means there
 * is no watcher at the moment.
 */
#include "platform/wayland/WatchLink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/hold/HoldProtocol.h"

namespace wayland {
namespace {

constexpr auto kRestartEvery = std::chrono::seconds(1);
// A watcher that takes no part for this long is not waited for.
constexpr int kPartWithinMs = 1000;

// The secret as kPassword parts, each part wiped once sent.
void SendSecret(int fd, std::string_view secret) {
    // The loop body runs at least once, so an empty secret still goes out as one part of length 0
    // marked kLastPart. A secret of exactly kPayloadBytes is one part, one byte more makes two.
    // The length travels in a uint8_t, so kPayloadBytes must not exceed 255.
    std::size_t at = 0;
    do {
        hold::Message part{};
        part.kind = hold::kPassword;
        const std::size_t n = secret.size() - at < hold::kPayloadBytes ? secret.size() - at : hold::kPayloadBytes;
        std::memcpy(hold::Payload(part), secret.data() + at, n);
        part.detail = static_cast<uint8_t>(n);
        at += n;
        if (at == secret.size()) part.state = hold::kLastPart;
        bool sent = ::send(fd, &part, sizeof part, MSG_NOSIGNAL | MSG_DONTWAIT) == sizeof part;
        // A full socket buffer gets one wait and one more try per part; any other error gives up
        // at once, and the remaining parts are not sent.
        if (!sent && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            sent = ::poll(&p, 1, kPartWithinMs) > 0 &&
                   ::send(fd, &part, sizeof part, MSG_NOSIGNAL | MSG_DONTWAIT) == sizeof part;
        }
        explicit_bzero(&part, sizeof part);
        if (!sent) {
            std::fprintf(stderr, "wayland: the process that watches over the lock did not take what opens it\n");
            return;
        }
    } while (at < secret.size());
}

}  // namespace

WatchLink::WatchLink(int fd, bool holding, std::optional<std::string_view> known, StartAgain startAgain,
                     QObject* parent)
    : QObject(parent), fd_(-1), holding_(holding), startAgain_(std::move(startAgain)) {
    // known_ is kept apart from the text, so an empty secret differs from none.
    if (known) {
        secret_.Assign(*known);
        known_ = true;
    }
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
    // The notifier must go before the descriptor it watches is closed.
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

void WatchLink::SetHolding(bool holding) {
    if (holding == holding_) return;
    holding_ = holding;
    if (fd_ < 0) return;
    // Wiped by the watcher at every unlock: said again before every lock.
    if (holding && known_) SendSecret(fd_, secret_.View());
    hold::SendBare(fd_, holding ? hold::kLock : hold::kUnlock);
}

void WatchLink::KeepSecret(std::string_view secret) {
    if (known_ && secret_ == secret) return;
    secret_.Assign(secret);
    known_ = true;
    if (fd_ >= 0) SendSecret(fd_, secret_.View());
}

void WatchLink::Pause(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Worked out afresh each turn, since a ping ends the poll early: in Pause(500), a ping
        // after 200 ms leaves about 300 to wait. Read() may also have changed fd_, so the pollfd
        // is rebuilt too.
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
        // After WatcherEnded() fd_ is -1 or a new watcher's socket, so the loop must not go on. A
        // negative n, as when nothing is left to read, also ends it.
        if (n == 0) WatcherEnded();
        return;
    }
}

void WatchLink::WatcherEnded() {
    // Its signal may be what called us.
    notifier_->setEnabled(false);
    // Deleted later because this may run inside the notifier's own activated signal.
    notifier_.release()->deleteLater();
    ::close(fd_);
    fd_ = -1;
    if (!startAgain_) return;
    const auto now = std::chrono::steady_clock::now();
    // The second counts from the last start, not from the death: a watcher that lived 300 ms is
    // replaced after about 700 more, one that lived longer than a second at once. With no start
    // made here yet, there is no wait either.
    if (lastStart_ && now - *lastStart_ < kRestartEvery)
        restart_.start(std::chrono::duration_cast<std::chrono::milliseconds>(*lastStart_ + kRestartEvery - now));
    else
        StartWatcher();
}

void WatchLink::StartWatcher() {
    // Noted before the attempt, so a failed start counts for the spacing too.
    lastStart_ = std::chrono::steady_clock::now();
    fd_ = startAgain_(holding_, known_ ? std::optional<std::string_view>(secret_.View()) : std::nullopt);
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
