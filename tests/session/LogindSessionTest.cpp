// The login manager's requests against a stand-in of our own on the private
// system bus: the session is found, its Lock and the coming sleep are told,
// the sleep delay is held only while asked for, the locked hint is sent.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/session/LogindSession.h"
#include "support/LogindStandIn.h"
#include "support/Wait.h"

using testsupport::WaitUntil;

namespace {

using testsupport::LogindStandIn;

class Logind : public ::testing::Test {
protected:
    void SetUp() override {
        const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        ASSERT_NE(address, nullptr);
        standIn_ = std::make_unique<LogindStandIn>(address);
        ASSERT_TRUE(standIn_->ok());
        const char* id = std::getenv("XDG_SESSION_ID");
        if (id) savedId_ = id;
        unsetenv("XDG_SESSION_ID");
    }
    void TearDown() override {
        session_.reset();
        standIn_.reset();
        if (savedId_)
            setenv("XDG_SESSION_ID", savedId_->c_str(), 1);
        else
            unsetenv("XDG_SESSION_ID");
    }
    // A watcher that has found its session, and whose wish to hear the
    // session's signals the bus has taken in: the bus takes each connection's
    // messages in order, so a call answered after it was asked has that too.
    // (Qt asks for signals without waiting for the answer.)
    session::LogindSession& Started() {
        session_ = std::make_unique<session::LogindSession>("Tester", "testing before sleep");
        QSignalSpy found(session_.get(), &session::LogindSession::SessionFound);
        session_->Start();
        EXPECT_TRUE(found.wait(5000) || found.count() == 1) << "the session was never found";
        const QDBusMessage answer = QDBusConnection::systemBus().call(QDBusMessage::createMethodCall(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
        EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
        return *session_;
    }
    LogindStandIn::Record Wait(const std::function<bool(const LogindStandIn::Record&)>& cond) {
        (void)WaitUntil([&] { return cond(standIn_->Snapshot()); }, 5000);
        return standIn_->Snapshot();
    }

    std::unique_ptr<LogindStandIn> standIn_;
    std::unique_ptr<session::LogindSession> session_;
    std::optional<std::string> savedId_;
};

TEST_F(Logind, SessionFromItsIdElseFromOurProcess) {
    struct Case {
        const char* id;  // XDG_SESSION_ID, or nullptr
        std::vector<std::string> lookups;
    };
    const std::string byPid = "GetSessionByPID " + std::to_string(getpid());
    const Case cases[] = {
        {"c7", {"GetSession c7"}},
        {nullptr, {byPid}},
        {"", {byPid}},
        {"gone", {"GetSession gone", byPid}},  // a stale id: asked again by process
    };
    for (const Case& c : cases) {
        session_.reset();
        standIn_.reset();
        standIn_ = std::make_unique<LogindStandIn>(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"));
        ASSERT_TRUE(standIn_->ok());
        if (c.id)
            setenv("XDG_SESSION_ID", c.id, 1);
        else
            unsetenv("XDG_SESSION_ID");
        session::LogindSession& s = Started();
        EXPECT_EQ(s.sessionPath().toStdString(), LogindStandIn::kSessionPath) << (c.id ? c.id : "(unset)");
        EXPECT_EQ(standIn_->Snapshot().lookups, c.lookups) << (c.id ? c.id : "(unset)");
    }
}

TEST_F(Logind, LockOfOurSessionAndTheComingSleepAreTold) {
    session::LogindSession& s = Started();
    QSignalSpy lock(&s, &session::LogindSession::LockRequested);
    QSignalSpy sleep(&s, &session::LogindSession::SleepComing);
    QSignalSpy woke(&s, &session::LogindSession::Woke);

    standIn_->EmitLock("/org/freedesktop/login1/session/other");
    standIn_->EmitLock();
    ASSERT_TRUE(lock.wait(5000) || lock.count() > 0);
    QTest::qWait(100);
    EXPECT_EQ(lock.count(), 1) << "a Lock of another session was taken for ours";

    standIn_->EmitPrepareForSleep(true);
    ASSERT_TRUE(WaitUntil([&] { return sleep.count() == 1; }, 5000));
    EXPECT_EQ(woke.count(), 0);
    standIn_->EmitPrepareForSleep(false);
    ASSERT_TRUE(WaitUntil([&] { return woke.count() == 1; }, 5000));
    EXPECT_EQ(sleep.count(), 1);
}

TEST_F(Logind, SleepDelayIsHeldUntilLetGo) {
    session::LogindSession& s = Started();
    s.HoldSleepDelay();
    // The stand-in counts the delay as held from the moment it answers; ours
    // holds it once the answer has arrived.
    auto r = Wait([&](const auto& r) { return r.delaysHeld == 1 && s.HoldingSleepDelay(); });
    ASSERT_EQ(r.delaysHeld, 1);
    EXPECT_EQ(r.inhibits, (std::vector<std::string>{"sleep|Tester|testing before sleep|delay"}));
    s.HoldSleepDelay();  // held already: not asked again
    QTest::qWait(100);
    EXPECT_EQ(standIn_->Snapshot().inhibits.size(), 1u);

    s.ReleaseSleepDelay();
    EXPECT_FALSE(s.HoldingSleepDelay());
    EXPECT_EQ(Wait([](const auto& r) { return r.delaysHeld == 0; }).delaysHeld, 0);

    // Let go while the answer is on its way: the delay it brings is dropped.
    s.HoldSleepDelay();
    s.ReleaseSleepDelay();
    r = Wait([](const auto& r) { return r.inhibits.size() == 2 && r.delaysHeld == 0; });
    EXPECT_EQ(r.inhibits.size(), 2u);
    QTest::qWait(200);
    EXPECT_EQ(standIn_->Snapshot().delaysHeld, 0);
    EXPECT_FALSE(s.HoldingSleepDelay());
}

TEST_F(Logind, LockedHintAndDelayAskedBeforeTheSessionIsKnownAreSentOnceItIs) {
    session_ = std::make_unique<session::LogindSession>("Tester", "why");
    session_->SetLockedHint(true);
    session_->HoldSleepDelay();
    session_->Start();
    auto r = Wait([](const auto& r) { return !r.lockedHints.empty() && r.delaysHeld == 1; });
    EXPECT_EQ(r.lockedHints, std::vector<bool>{true});
    EXPECT_EQ(r.delaysHeld, 1);
    session_->SetLockedHint(false);
    r = Wait([](const auto& r) { return r.lockedHints.size() == 2; });
    EXPECT_EQ(r.lockedHints, (std::vector<bool>{true, false}));
}

}  // namespace
