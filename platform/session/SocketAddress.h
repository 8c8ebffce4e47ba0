// A local socket's address for a path of any length.  sun_path holds 107
// characters, and a runtime folder may be longer than that: such a socket
// is reached through its folder, opened for the moment, as
// /proc/self/fd/<folder>/<file name> (the file name itself is kept short by
// whoever names it).  Plain C++ and libc.  Nothing here knows the program
// that uses it.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <string>

namespace session {

class SocketAddress {
public:
    explicit SocketAddress(const std::string& path);
    ~SocketAddress();
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;

    // False for an empty path, a folder that cannot be opened, or a file
    // name too long even on its own.
    bool ok() const { return ok_; }
    // For bind and connect, while this object lives.
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t size() const { return sizeof address_; }

private:
    sockaddr_un address_{};
    int folder_ = -1;
    bool ok_ = false;
};

}  // namespace session
