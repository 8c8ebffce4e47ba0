// The asking side of a local request: one line to the server on a local
// socket, then the server's answers, one line each, until it closes.  Plain
// C++ and libc (no event loop), so that a process can ask before it loads
// anything larger.  Nothing here knows the program that uses it.
#pragma once

#include <functional>
#include <string>

namespace session {

class RequestClient {
public:
    RequestClient() = default;
    ~RequestClient();
    RequestClient(const RequestClient&) = delete;
    RequestClient& operator=(const RequestClient&) = delete;

    enum class Connect {
        Connected,  // a server of our own user listens there
        NoServer,   // no socket there, or nobody listening on it
        Refused,    // the socket belongs to another user, or the path is unfit
    };
    Connect ConnectTo(const std::string& path);

    // Sends line and a line end.  False when the server has gone.
    bool Send(const std::string& line);
    // Calls onLine for each line the server sends (line end removed) until
    // onLine returns false or the server closes the connection.  Returns
    // false when the connection ended first (or a line overran maxLine).
    bool ReadLines(const std::function<bool(const std::string&)>& onLine, std::size_t maxLine = 256);
    void Close();

private:
    int fd_ = -1;
    std::string pending_;
};

}  // namespace session
