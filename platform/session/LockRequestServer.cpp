/*
 * Serves a Unix stream socket from the Qt event loop, with one Connection per peer, kept in a map
 * under a growing id. Listen must succeed first; then Accept admits peers, Read collects a line
 * and emits a signal, and the owner answers through Reply, Finish or FinishAll using the id from
 * LockRequested. A single connection ends in Drop, whether it was answered, refused, late or
 * closed by its peer.
 */
#include "platform/session/LockRequestServer.h"

#include "platform/session/SocketAddress.h"

#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace session {
namespace {

// Connections that have not yet sent their request; more are closed at once.
constexpr std::size_t kMaxUnasked = 32;
// Askers kept waiting at one time.
constexpr std::size_t kMaxWaiting = 256;

// Whether something answers on the socket at path.
bool SomeoneListens(const SocketAddress& address) {
    // Without blocking: a listener whose queue is full still counts.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answered = ::connect(fd, address.get(), address.size()) == 0 || errno == EAGAIN;
    ::close(fd);
    return answered;
}

}  // namespace

// Owns the descriptor. The notifier goes before the close, so it never watches a number that the
// system may already have given to another file.
struct LockRequestServer::Connection {
    int fd = -1;
    bool asked = false;
    std::string buffer;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> deadline;
    ~Connection() {
        notifier.reset();
        if (fd >= 0) ::close(fd);
    }
};

LockRequestServer::LockRequestServer(std::string path, std::string request, std::string showRequest, QObject* parent)
    : QObject(parent), path_(std::move(path)), request_(std::move(request)), showRequest_(std::move(showRequest)) {}

LockRequestServer::~LockRequestServer() {
    connections_.clear();
    listenNotifier_.reset();
    // listenFd_ is set only when Listen succeeded, so a server that failed to start does not
    // remove the socket file of the process that does listen.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(path_.c_str());
    }
}

bool LockRequestServer::Listen() {
    const SocketAddress address(path_);
    if (!address.ok()) {
        error_ = "no place for the socket";
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    auto bindOnce = [&] { return ::bind(fd, address.get(), address.size()) == 0; };
    bool bound = bindOnce();
    if (!bound && errno == EADDRINUSE && !SomeoneListens(address)) {
        // Left behind by a process that ended without removing it.
        ::unlink(path_.c_str());
        bound = bindOnce();
    }
    // The mode is narrowed before listen, and a peer cannot connect until listen has run.
    if (!bound || ::chmod(path_.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        error_ = errno == EADDRINUSE ? "another process listens there" : std::strerror(errno);
        // Only a name bound here is removed; otherwise it belongs to someone else.
        if (bound) ::unlink(path_.c_str());
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    listenNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(listenNotifier_.get(), &QSocketNotifier::activated, this, [this] { Accept(); });
    return true;
}

void LockRequestServer::Accept() {
    // One wake may stand for several queued peers, so accepting goes on until none is left.
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;  // EAGAIN: no more for now; anything else: try on the next wake
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        std::size_t unasked = 0, waiting = 0;
        int oldestUnasked = 0;
        for (const auto& [id, c] : connections_) {
            if (c->asked) {
                ++waiting;
            } else {
                // The map is ordered by id and ids grow, so the first unasked connection found is
                // the oldest.
                if (unasked++ == 0) oldestUnasked = id;
            }
        }
        if (waiting >= kMaxWaiting) {
            ::close(fd);
            continue;
        }
        // A crowd of connections that say nothing must not keep an asker
        // out: the one silent longest makes room.
        if (unasked >= kMaxUnasked) Drop(oldestUnasked);
        const int id = nextId_++;
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        // The handlers capture the id and not a pointer: a late call for a dropped connection
        // finds nothing in the map and returns.
        connect(c->notifier.get(), &QSocketNotifier::activated, this, [this, id] { Read(id); });
        c->deadline = std::make_unique<QTimer>();
        c->deadline->setSingleShot(true);
        connect(c->deadline.get(), &QTimer::timeout, this, [this, id] {
            const auto it = connections_.find(id);
            if (it != connections_.end() && !it->second->asked) Drop(id);
        });
        // Started once and not restarted by arriving bytes, so the whole line must come within
        // this time, 5 seconds by default.
        c->deadline->start(timeoutMs_);
        connections_[id] = std::move(c);
    }
}

void LockRequestServer::Read(int id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& c = *it->second;
    char bytes[512];
    const ssize_t n = ::recv(c.fd, bytes, sizeof bytes, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {  // the asker went away (or the connection broke)
        Drop(id);
        return;
    }
    // Once asked, the asker has nothing more to say: what it sends is dropped.
    if (c.asked) return;
    c.buffer.append(bytes, static_cast<std::size_t>(n));
    const auto end = c.buffer.find('\n');
    if (end == std::string::npos) {
        // Without a line end, the buffer may be as long as the longer request, since its newline
        // may still come. With requests of 4 and 6 characters, 6 bytes wait and a seventh drops
        // the connection.
        if (c.buffer.size() > std::max(request_.size(), showRequest_.size())) Drop(id);
        return;
    }
    const std::string line = c.buffer.substr(0, end);
    // With no show request configured, an empty line must not match the empty string. line is a
    // copy, so it outlives the Drop below.
    if (!showRequest_.empty() && line == showRequest_) {
        Drop(id);  // nothing to answer
        emit ShowRequested();
        return;
    }
    if (line != request_) {
        Drop(id);  // not ours
        return;
    }
    // Set before the signal, because Reply and Finish ignore an id that has not asked, and a
    // directly connected slot may call them at once. Such a call can destroy c, so nothing touches
    // it after the emit.
    c.asked = true;
    c.buffer.clear();
    c.deadline.reset();
    emit LockRequested(id);
}

void LockRequestServer::Drop(int id) {
    const auto it = connections_.find(id);
    if (it == connections_.end()) return;
    // The notifier may be the one whose signal is running: delete it later.
    if (it->second->notifier) {
        it->second->notifier->setEnabled(false);
        it->second->notifier.release()->deleteLater();
    }
    // Drop may be running inside this timer's own timeout, so its deletion also waits for the
    // event loop.
    if (it->second->deadline) it->second->deadline.release()->deleteLater();
    connections_.erase(it);
}

bool LockRequestServer::SendLine(Connection& c, const std::string& line) {
    const std::string bytes = line + "\n";
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE. A full send
    // buffer does not block, and a partly sent line counts as failure.
    const ssize_t n = ::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n == static_cast<ssize_t>(bytes.size());
}

void LockRequestServer::Reply(int asker, const std::string& line) {
    const auto it = connections_.find(asker);
    if (it == connections_.end() || !it->second->asked) return;
    // An asker that cannot take a whole line is dropped, as the next one would follow a broken
    // piece.
    if (!SendLine(*it->second, line)) Drop(asker);
}

void LockRequestServer::Finish(int asker, const std::string& line) {
    const auto it = connections_.find(asker);
    if (it == connections_.end() || !it->second->asked) return;
    // The result does not matter here, as the connection closes either way.
    SendLine(*it->second, line);
    Drop(asker);
}

void LockRequestServer::FinishAll(const std::string& line) {
    // Finish erases from connections_, so the ids are gathered first rather than changing the map
    // while looping over it.
    std::vector<int> waiting;
    for (const auto& [id, c] : connections_)
        if (c->asked) waiting.push_back(id);
    for (int id : waiting) Finish(id, line);
}

std::size_t LockRequestServer::WaitingCount() const {
    std::size_t n = 0;
    for (const auto& [id, c] : connections_) n += c->asked ? 1 : 0;
    return n;
}

}  // namespace session
