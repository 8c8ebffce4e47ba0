// A lock request over the real socket reaching the window wherever it is:
// with the tray menu open (the menu closes without a choice, so its Exit can
// no longer end the lock), and before a first password (refused).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/session/RequestClient.h"
#include "platform/session/SocketPath.h"
#include "support/BraskFixture.h"
#include "support/Wait.h"
#include "window/LockProtocol.h"
#include "window/SessionLink.h"

using namespace testsupport;

namespace {

constexpr const char* kDisplay = ":97";

// `brask --lock` on a thread of its own: the lines it got, as they come.
// The thread ends when the server closes; a test that fails first leaves it
// to end with the server.
class Asker {
public:
    Asker() : state_(std::make_shared<State>()) {
        std::thread([state = state_] {
            session::RequestClient client;
            if (client.ConnectTo(session::LocalSocketPath(lockprotocol::kProgram, kDisplay)) ==
                    session::RequestClient::Connect::Connected &&
                client.Send(lockprotocol::kRequest))
                client.ReadLines([&](const std::string& line) {
                    std::lock_guard<std::mutex> g(state->mutex);
                    state->lines.push_back(line);
                    return true;
                });
            std::lock_guard<std::mutex> g(state->mutex);
            state->lines.push_back("<closed>");
        }).detach();
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> g(state_->mutex);
        return state_->lines;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<State> state_;
};

class SessionLinkTest : public BraskFixture {
public:
    void SetUp() override {
        BraskFixture::SetUp();
        runtime_ = DataHome() + "/runtime";
        std::filesystem::create_directory(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        // The machine's own system bus is no test's business.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
        link_ = std::make_unique<SessionLink>(*sim, kDisplay);
        win32::SetSystem(&link_->System());
    }
    void TearDown() override {
        if (link_) link_->Stop();
        link_.reset();
        BraskFixture::TearDown();
    }
    void StartLinked() {
        Start();
        link_->Start(W());
    }
    std::string runtime_;
    std::unique_ptr<SessionLink> link_;
};

TEST_F(SessionLinkTest, RequestWhileTheTrayMenuIsOpenClosesItWithoutAChoiceAndLocks) {
    WritePasswordFile("Secret", "the usual");
    StartLinked();
    Type("Secret");
    Click(W().cmdUnlock);
    Click(W().cmdSendToSystemTray);
    ASSERT_FALSE(Locked());
    ASSERT_FALSE(W().Form().Visible());

    // The menu opens from the icon; once it is up, the request comes.
    std::unique_ptr<Asker> asker;
    bool menuSeen = false;
    std::function<void()> askOnceMenuIsUp = [&] {
        if (QApplication::activePopupWidget()) {
            menuSeen = true;
            asker = std::make_unique<Asker>();
        } else {
            QTimer::singleShot(10, askOnceMenuIsUp);
        }
    };
    QTimer::singleShot(0, askOnceMenuIsUp);
    QTimer guard;  // whatever goes wrong, no menu stays open to hang the test
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* p = QApplication::activePopupWidget()) p->close();
    });
    guard.start(5000);
    ASSERT_TRUE(sim->MouseOnIcon(W().picTray->hWnd(), 100, win32::WM_LBUTTONDOWN));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return asker && !asker->Lines().empty(); }, 6000));
    guard.stop();

    EXPECT_TRUE(menuSeen);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the menu stayed open over the lock";
    EXPECT_EQ(asker->Lines(), std::vector<std::string>{"locked"});
    EXPECT_TRUE(Locked());
    EXPECT_TRUE(W().Form().Visible());
    EXPECT_EQ(W().Label1->Caption(), kSystemLocked);

    // The window comes back from hiding; then the password opens it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(W().Form().widget()));
    Click(W().txtPassword);
    Type("Secret");
    Click(W().cmdUnlock);
    ASSERT_EQ(W().Label1->Caption(), kAccepted);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return asker->Lines().size() == 3; }, 5000));
    EXPECT_EQ(asker->Lines(), (std::vector<std::string>{"locked", "unlocked", "<closed>"}));
    EXPECT_FALSE(Locked());
}

// Another program holds the keyboard when the request comes: the window is
// locked but says it is waiting, and the asker hears "locked" only once the
// lock holds; then the status says so too.
TEST_F(SessionLinkTest, ALockThatDoesNotHoldYetIsNotSaidToBeLocked) {
    WritePasswordFile("Secret", "the usual");
    StartLinked();
    Type("Secret");
    Click(W().cmdUnlock);
    ASSERT_FALSE(Locked());

    sim->SetHeldElsewhere(true);
    Asker asker;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return W().cmdLock->Caption() == "&Help"; }, 5000));
    EXPECT_TRUE(testsupport::StaysTrueFor([&] { return asker.Lines().empty(); }, 300))
        << "told \"" << asker.Lines().front() << "\" before the lock held";
    EXPECT_EQ(W().Label1->Caption(), "Locking: Another Program Holds The Keyboard Or Mouse");

    sim->SetHeldElsewhere(false);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !asker.Lines().empty(); }, 5000));
    EXPECT_EQ(asker.Lines(), std::vector<std::string>{"locked"});
    EXPECT_EQ(W().Label1->Caption(), kSystemLocked);
    Type("Secret");
    Click(W().cmdUnlock);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return asker.Lines().size() == 3; }, 5000));
    EXPECT_EQ(asker.Lines(), (std::vector<std::string>{"locked", "unlocked", "<closed>"}));
}

TEST_F(SessionLinkTest, RequestBeforeAFirstPasswordIsRefusedAndLocksNothing) {
    StartLinked();  // no password file
    Asker asker;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return asker.Lines().size() == 2; }, 5000));
    EXPECT_EQ(asker.Lines(), (std::vector<std::string>{"no-password", "<closed>"}));
    EXPECT_FALSE(Locked());
    EXPECT_EQ(W().cmdUnlock->Caption(), "&Ok");
}

}  // namespace
