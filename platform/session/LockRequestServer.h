// The answering side of lock requests from other processes of the same user:
// a local socket that takes one request line per connection, keeps the
// asker waiting, and answers when told.  Nothing here knows the program that
// uses it; the socket's path and the request line come from outside.
//
// A second kind of request, "show", wants no answer: the window is to come
// forward (a second start of the program asks for that); its connection is
// closed once it is read.
//
// What may arrive is anything: a peer of another user is closed at once, a
// line that is neither request (or longer than the longest request) is
// dropped with its connection, and a connection that sends no full line in
// time is closed; none of it blocks the thread.
#pragma once

#include <QObject>

#include <map>
#include <memory>
#include <string>

class QSocketNotifier;

namespace session {

class LockRequestServer : public QObject {
    Q_OBJECT
public:
    // showRequest empty: the server takes the lock request only.
    LockRequestServer(std::string path, std::string request, std::string showRequest = {}, QObject* parent = nullptr);
    ~LockRequestServer() override;

    // Starts listening; a socket file that nobody listens on any more is
    // replaced.  False (and error() says why) when it cannot.
    bool Listen();
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

    // Sends a line to one waiting asker; it keeps waiting.
    void Reply(int asker, const std::string& line);
    // Sends a last line to one asker, or to every waiting one, and closes.
    void Finish(int asker, const std::string& line);
    void FinishAll(const std::string& line);
    std::size_t WaitingCount() const;

    // How long a connection may take to send its request.
    void SetRequestTimeout(int ms) { timeoutMs_ = ms; }

signals:
    // A process of our own user asked; it waits until Finish.
    void LockRequested(int asker);
    // A process of our own user asked for the window; it waits for nothing.
    void ShowRequested();

private:
    struct Connection;
    void Accept();
    void Read(int id);
    void Drop(int id);
    bool SendLine(Connection& c, const std::string& line);

    std::string path_, request_, showRequest_, error_;
    int listenFd_ = -1;
    int nextId_ = 1;
    int timeoutMs_ = 5000;
    std::unique_ptr<QSocketNotifier> listenNotifier_;
    std::map<int, std::unique_ptr<Connection>> connections_;
};

}  // namespace session
