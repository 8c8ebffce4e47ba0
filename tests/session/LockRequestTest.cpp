// Lock requests between processes of one user: the asker waits for the
// answers; nothing a client sends or leaves unsent can stop the server or
// make it act, and a peer of another user is turned away.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/session/LockRequestServer.h"
#include "platform/session/RequestClient.h"
#include "support/Wait.h"

using testsupport::StaysTrueFor;
using testsupport::WaitUntil;

namespace {

const std::string kRequest = "test-lock 1";
const std::string kShow = "test-show 1";

// Raw connection for clients that do not follow the protocol.  Without
// blocking when the server's queue is full (the server runs on this thread).
int RawConnect(const std::string& path, bool nonBlocking = false) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether the server has closed fd (reads end of file) within timeoutMs,
// while the event loop runs.
bool ClosedByServer(int fd, int timeoutMs) {
    return WaitUntil(
        [&] {
            char c;
            const ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
            return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        },
        timeoutMs);
}

class LockRequest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lock-request-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        path_ = folder_ + "/test.socket";
        server_ = std::make_unique<session::LockRequestServer>(path_, kRequest, kShow);
        server_->SetRequestTimeout(300);
        ASSERT_TRUE(server_->Listen()) << server_->error();
    }
    void TearDown() override {
        server_.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    // Asks in a thread of its own, as another process would; the future
    // holds the lines received until the server closed.
    std::future<std::vector<std::string>> Ask() {
        return std::async(std::launch::async, [path = path_] {
            std::vector<std::string> lines;
            session::RequestClient client;
            if (client.ConnectTo(path) != session::RequestClient::Connect::Connected) return lines;
            if (!client.Send(kRequest)) return lines;
            client.ReadLines([&](const std::string& line) {
                lines.push_back(line);
                return true;
            });
            lines.push_back("<closed>");
            return lines;
        });
    }

    static bool Ready(std::future<std::vector<std::string>>& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    std::string folder_, path_;
    std::unique_ptr<session::LockRequestServer> server_;
};

TEST_F(LockRequest, AskerWaitsForTheAnswersAndTheSocketIsOwnerOnly) {
    struct stat st;
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    QSignalSpy requested(server_.get(), &session::LockRequestServer::LockRequested);
    auto first = Ask();
    auto second = Ask();
    ASSERT_TRUE(WaitUntil([&] { return requested.count() == 2; }, 5000));
    for (const auto& args : requested) server_->Reply(args.at(0).toInt(), "locked");
    EXPECT_EQ(server_->WaitingCount(), 2u);
    EXPECT_TRUE(StaysTrueFor([&] { return !Ready(first); }, 300)) << "the asker returned before it was answered";

    server_->FinishAll("unlocked");
    ASSERT_TRUE(WaitUntil([&] { return Ready(first) && Ready(second); }, 5000));
    const std::vector<std::string> expected{"locked", "unlocked", "<closed>"};
    EXPECT_EQ(first.get(), expected);
    EXPECT_EQ(second.get(), expected);
    EXPECT_EQ(server_->WaitingCount(), 0u);
}

TEST_F(LockRequest, OneAskerFinishedAloneOthersWait) {
    QSignalSpy requested(server_.get(), &session::LockRequestServer::LockRequested);
    auto first = Ask();
    ASSERT_TRUE(WaitUntil([&] { return requested.count() == 1; }, 5000));
    auto second = Ask();
    ASSERT_TRUE(WaitUntil([&] { return requested.count() == 2; }, 5000));
    server_->Finish(requested.at(0).at(0).toInt(), "no-password");
    ASSERT_TRUE(WaitUntil([&] { return Ready(first); }, 5000));
    EXPECT_EQ(first.get(), (std::vector<std::string>{"no-password", "<closed>"}));
    EXPECT_FALSE(Ready(second));
    server_->FinishAll("unlocked");
    ASSERT_TRUE(WaitUntil([&] { return Ready(second); }, 5000));
}

TEST_F(LockRequest, ClientsThatDoNotAskAreDroppedAndTheServerGoesOn) {
    struct Case {
        const char* what;
        std::string bytes;
        bool closeAfter;
    };
    const std::vector<Case> cases = {
        {"silent", "", false},
        {"garbage line", "GET / HTTP/1.0\r\n", false},
        {"request with more", kRequest + " please\n", false},
        {"show request with more", kShow + " please\n", false},
        {"request without line end, then gone", kRequest, true},
        {"request in other letter case", "TEST-LOCK 1\n", false},
        {"bytes with zeros", std::string("test\0lock 1\n", 12), false},
        {"huge line", std::string(1 << 20, 'x'), false},
        {"gone at once", "", true},
    };
    QSignalSpy requested(server_.get(), &session::LockRequestServer::LockRequested);
    QSignalSpy shown(server_.get(), &session::LockRequestServer::ShowRequested);
    for (const Case& c : cases) {
        const int fd = RawConnect(path_);
        ASSERT_GE(fd, 0) << c.what;
        // A huge line fills the socket: write what fits, without blocking.
        std::size_t sent = 0;
        while (sent < c.bytes.size()) {
            const ssize_t n = send(fd, c.bytes.data() + sent, c.bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        if (c.closeAfter) {
            close(fd);
            QTest::qWait(50);
        } else {
            EXPECT_TRUE(ClosedByServer(fd, 3000)) << c.what << ": the server kept the connection";
            close(fd);
        }
        EXPECT_EQ(requested.count(), 0) << c.what;
        EXPECT_EQ(shown.count(), 0) << c.what;
    }
    // Still serving.
    auto asker = Ask();
    ASSERT_TRUE(WaitUntil([&] { return requested.count() == 1; }, 5000));
    server_->FinishAll("unlocked");
    ASSERT_TRUE(WaitUntil([&] { return Ready(asker); }, 5000));
    EXPECT_EQ(asker.get(), (std::vector<std::string>{"unlocked", "<closed>"}));
}

// A show request wants no answer: it is told once, its connection closed;
// a server that takes none drops it as any other line.
TEST_F(LockRequest, AShowRequestIsToldOnceAndClosedAndOnlyWhereOneIsTaken) {
    session::LockRequestServer lockOnly(folder_ + "/lock-only.socket", kRequest);
    ASSERT_TRUE(lockOnly.Listen()) << lockOnly.error();
    struct Case {
        session::LockRequestServer* server;
        std::string path;
        int shows;
    };
    for (const Case& c : {Case{server_.get(), path_, 1}, Case{&lockOnly, folder_ + "/lock-only.socket", 0}}) {
        SCOPED_TRACE(c.path);
        QSignalSpy requested(c.server, &session::LockRequestServer::LockRequested);
        QSignalSpy shown(c.server, &session::LockRequestServer::ShowRequested);
        const int fd = RawConnect(c.path);
        ASSERT_GE(fd, 0);
        const std::string line = kShow + "\n";
        ASSERT_EQ(send(fd, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
        EXPECT_TRUE(ClosedByServer(fd, 3000)) << "the server kept the connection";
        close(fd);
        EXPECT_EQ(shown.count(), c.shows);
        EXPECT_EQ(requested.count(), 0);
        EXPECT_EQ(c.server->WaitingCount(), 0u);
    }
    // The lock request is taken as before.
    QSignalSpy requested(server_.get(), &session::LockRequestServer::LockRequested);
    auto asker = Ask();
    ASSERT_TRUE(WaitUntil([&] { return requested.count() == 1; }, 5000));
    server_->FinishAll("unlocked");
    ASSERT_TRUE(WaitUntil([&] { return Ready(asker); }, 5000));
}

TEST_F(LockRequest, AskerGoneBeforeTheAnswerHarmsNothing) {
    QSignalSpy requested(server_.get(), &session::LockRequestServer::LockRequested);
    const int fd = RawConnect(path_);
    ASSERT_GE(fd, 0);
    const std::string line = kRequest + "\n";
    ASSERT_EQ(send(fd, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
    ASSERT_TRUE(WaitUntil([&] { return requested.count() == 1; }, 5000));
    close(fd);
    // Answering a closed peer must not raise SIGPIPE (it would end this
    // process, as it would end the program holding the lock).
    server_->Reply(requested.at(0).at(0).toInt(), "locked");
    server_->FinishAll("unlocked");
    (void)WaitUntil([&] { return server_->WaitingCount() == 0; }, 3000);
    EXPECT_EQ(server_->WaitingCount(), 0u);
}

TEST_F(LockRequest, ManySilentClientsDoNotKeepOthersOut) {
    std::vector<int> silent;
    for (int tries = 0; silent.size() < 100 && tries < 1000; ++tries) {
        const int fd = RawConnect(path_, true);
        if (fd >= 0)
            silent.push_back(fd);
        else
            QTest::qWait(5);  // the queue is full: let the server take them
    }
    ASSERT_EQ(silent.size(), 100u);
    QTest::qWait(100);
    QSignalSpy requested(server_.get(), &session::LockRequestServer::LockRequested);
    // The silent ones time out; then an asker gets through.
    auto asker = Ask();
    ASSERT_TRUE(WaitUntil([&] { return requested.count() == 1; }, 5000));
    server_->FinishAll("unlocked");
    ASSERT_TRUE(WaitUntil([&] { return Ready(asker); }, 5000));
    for (int fd : silent) close(fd);
}

TEST_F(LockRequest, PeerOfAnotherUserIsTurnedAway) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // Open the way to the socket, so that only the peer check stands between.
    ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
    QSignalSpy requested(server_.get(), &session::LockRequestServer::LockRequested);
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        const int fd = RawConnect(path_);
        if (fd < 0) _exit(4);
        const std::string line = kRequest + "\n";
        if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0) _exit(0);  // closed already
        char c;
        _exit(recv(fd, &c, 1, 0) <= 0 ? 0 : 5);  // closed without an answer
    }
    int status = -1;
    ASSERT_TRUE(WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 5000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    EXPECT_TRUE(StaysTrueFor([&] { return requested.count() == 0; }, 300)) << "another user's request was taken";
}

TEST_F(LockRequest, LeftOverSocketIsReplacedButALiveOneIsNot) {
    // A second server on a live socket fails and leaves the first working.
    session::LockRequestServer second(path_, kRequest);
    EXPECT_FALSE(second.Listen());
    QSignalSpy requested(server_.get(), &session::LockRequestServer::LockRequested);
    auto asker = Ask();
    ASSERT_TRUE(WaitUntil([&] { return requested.count() == 1; }, 5000));
    server_->FinishAll("unlocked");
    ASSERT_TRUE(WaitUntil([&] { return Ready(asker); }, 5000));

    // A socket file left by a process that ended: nobody listens; the client
    // sees no server, and a new server takes the place.
    const std::string stale = folder_ + "/stale.socket";
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, stale.c_str(), sizeof a.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        close(fd);
    }
    session::RequestClient client;
    EXPECT_EQ(client.ConnectTo(stale), session::RequestClient::Connect::NoServer);
    EXPECT_EQ(client.ConnectTo(folder_ + "/missing.socket"), session::RequestClient::Connect::NoServer);
    session::LockRequestServer replacement(stale, kRequest);
    EXPECT_TRUE(replacement.Listen()) << replacement.error();
    EXPECT_EQ(client.ConnectTo(stale), session::RequestClient::Connect::Connected);
}

}  // namespace
