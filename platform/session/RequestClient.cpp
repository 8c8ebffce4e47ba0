#include "platform/session/RequestClient.h"

#include "platform/session/SocketAddress.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace session {

RequestClient::~RequestClient() { Close(); }

void RequestClient::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Leftover bytes must not be read as the first answer of the next server.
    pending_.clear();
}

RequestClient::Connect RequestClient::ConnectTo(const std::string& path) {
    Close();
    const SocketAddress address(path);
    if (!address.ok()) return Connect::Refused;

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Connect::NoServer;
    int rc;
    do rc = ::connect(fd, address.get(), address.size());
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int e = errno;
        ::close(fd);
        return e == EACCES || e == EPERM ? Connect::Refused : Connect::NoServer;
    }
    // Only a server of our own user may answer for us.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
        ::close(fd);
        return Connect::Refused;
    }
    fd_ = fd;
    return Connect::Connected;
}

bool RequestClient::Send(const std::string& line) {
    if (fd_ < 0) return false;
    const std::string bytes = line + "\n";
    std::size_t sent = 0;
    // send may take only part of the bytes: if 3 of 5 go out, the next round starts at offset 3.
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool RequestClient::ReadLines(const std::function<bool(const std::string&)>& onLine, std::size_t maxLine) {
    if (fd_ < 0) return false;
    char buffer[512];
    for (;;) {
        std::size_t end;
        // Lines already received are handed out before reading more, as one recv may bring
        // several. Each is removed before onLine runs, so stopping there leaves the next line for
        // a later call.
        while ((end = pending_.find('\n')) != std::string::npos) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!onLine(line)) return true;
        }
        if (pending_.size() > maxLine) return false;
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace session
