// Brask in a Wayland session with a login manager of the test's own on a
// private system bus: logind's Lock and the coming of sleep lock the session
// as the compositor sees it, and logind hears "locked" (LockedHint, the sleep
// delay let go, `brask --lock`'s answer) only once the compositor has said
// `locked`.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "TestClient.h"
#include "WaylandClients.h"
#include "WaylandSession.h"
#include "support/LogindStandIn.h"
#include "support/PrivateBus.h"
#include "support/Wait.h"

namespace waylandtest {
namespace {

using testsupport::LogindStandIn;

class LogindOnWayland : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.ok());
        standIn_ = std::make_unique<LogindStandIn>(bus_.address());
        ASSERT_TRUE(standIn_->ok());
        ASSERT_TRUE(session_.ok());
        session_.UseSystemBus(bus_.address(), LogindStandIn::kSessionId);
        keyboard_ = std::make_unique<TestClient>(session_.socket());
        ASSERT_TRUE(keyboard_->ok());
    }

    LogindStandIn::Record Await(const std::function<bool(const LogindStandIn::Record&)>& cond) {
        testsupport::WaitUntil([&] { return cond(standIn_->Snapshot()); });
        return standIn_->Snapshot();
    }

    // Starts Brask, which locks at start, and opens the session with the
    // password: logind has heard both, and a sleep delay is held.
    pid_t StartAndUnlock() {
        const pid_t brask = session_.StartBrask();
        EXPECT_TRUE(session_.WaitForEvent("locked " + Pid(brask), kStartMs)) << session_.BraskStderr(brask);
        // Unlocked only once logind has heard of the lock: until Brask has
        // found its session it tells only the latest state.
        Await([](const auto& r) { return !r.lockedHints.empty(); });
        Unlock(brask);
        const auto r = Await([](const auto& r) { return r.lockedHints.size() == 2 && r.delaysHeld == 1; });
        EXPECT_EQ(r.lockedHints, (std::vector<bool>{true, false}));
        EXPECT_EQ(r.delaysHeld, 1) << "no sleep delay while unlocked";
        return brask;
    }

    void Unlock(pid_t brask) {
        const int before = session_.CountEvents("unlocked " + Pid(brask));
        keyboard_->Type(kPassword);
        keyboard_->Tap("Return");
        ASSERT_TRUE(session_.WaitForAnother("unlocked " + Pid(brask), before)) << session_.BraskStderr(brask);
    }

    // The latest LockedHint is true, and came after the compositor's latest
    // `locked` for Brask: the hint waited for the compositor.
    void ExpectHintAfterLocked(const LogindStandIn::Record& r, pid_t brask) {
        ASSERT_FALSE(r.lockedHints.empty());
        EXPECT_TRUE(r.lockedHints.back());
        const int lockedCount = session_.CountEvents("locked " + Pid(brask));
        const double locked = session_.EventTime("locked " + Pid(brask), lockedCount - 1);
        ASSERT_GT(locked, 0);
        EXPECT_GE(r.lockedHintsAt.back(), locked) << "LockedHint was set before the compositor said locked";
    }

    bool SessionLocked() const { return session_.Query("state").rfind("session=locked ", 0) == 0; }

    testsupport::PrivateBus bus_;
    std::unique_ptr<LogindStandIn> standIn_;
    WaylandSession session_{kPassword};
    std::unique_ptr<TestClient> keyboard_;
};

TEST_F(LogindOnWayland, LockAndSleepLockTheSessionAndUnlockDoesNot) {
    const pid_t brask = session_.StartBrask();
    ASSERT_TRUE(session_.WaitForEvent("locked " + Pid(brask), kStartMs)) << session_.BraskStderr(brask);
    // Locked at start: logind is told so, and no delay is held.
    auto r = Await([](const auto& r) { return !r.lockedHints.empty(); });
    EXPECT_EQ(r.lookups, std::vector<std::string>{"GetSession c7"});
    ExpectHintAfterLocked(r, brask);
    EXPECT_EQ(r.delaysHeld, 0);
    Unlock(brask);
    r = Await([](const auto& r) { return r.lockedHints.size() == 2 && r.delaysHeld == 1; });
    ASSERT_EQ(r.delaysHeld, 1) << "no sleep delay while unlocked";
    EXPECT_EQ(r.lockedHints.back(), false);

    // loginctl lock-session; a Lock for another session is not ours.
    const std::string locked = "locked " + Pid(brask);
    standIn_->EmitLock("/org/freedesktop/login1/session/other");
    EXPECT_TRUE(testsupport::StaysTrueFor([&] { return session_.CountEvents("locking " + Pid(brask)) == 1; }, 500))
        << "another session's Lock locked us";
    standIn_->EmitLock();
    ASSERT_TRUE(session_.WaitForAnother(locked, 1)) << "logind's Lock did not lock";
    r = Await([](const auto& r) { return r.lockedHints.size() == 3 && r.delaysHeld == 0; });
    ExpectHintAfterLocked(r, brask);
    EXPECT_EQ(r.delaysHeld, 0) << "the sleep delay was kept while locked";

    // loginctl unlock-session does not open it: only the password does, as
    // on X11.
    standIn_->EmitUnlock();
    EXPECT_TRUE(testsupport::StaysTrueFor([&] { return SessionLocked(); }, 1000)) << "logind's Unlock unlocked";
    Unlock(brask);
    ASSERT_EQ(Await([](const auto& r) { return r.delaysHeld == 1; }).delaysHeld, 1);

    // The machine about to sleep while unlocked: locked first, then let go.
    standIn_->EmitPrepareForSleep(true);
    ASSERT_TRUE(session_.WaitForAnother(locked, 2)) << "PrepareForSleep did not lock";
    r = Await([](const auto& r) { return r.lockedHints.size() == 5 && r.delaysHeld == 0; });
    ExpectHintAfterLocked(r, brask);
    EXPECT_EQ(r.delaysHeld, 0);
    standIn_->EmitPrepareForSleep(false);
    EXPECT_TRUE(testsupport::StaysTrueFor([&] { return SessionLocked(); }, 500)) << "waking up unlocked";
    Unlock(brask);
}

// Another locker holds the session when the machine is about to sleep and
// `brask --lock` asks: the compositor refuses Brask's lock, and until it
// grants it and says `locked`, logind hears nothing of a lock, the sleep
// delay is kept and the handed-over sleep lock (xss-lock's) stays open.
TEST_F(LogindOnWayland, ALockRefusedByTheCompositorIsToldOnlyOnceItSaysLocked) {
    const pid_t brask = StartAndUnlock();
    testsupport::wl::Connection other(session_.socket());
    ASSERT_TRUE(other.ok());
    auto otherLock = std::make_unique<testsupport::wl::SessionLock>(other);
    otherLock->CoverAll();
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        other.Dispatch();
        return otherLock->locked();
    }));

    int sleepLock[2];
    ASSERT_EQ(::pipe2(sleepLock, O_CLOEXEC), 0);
    const pid_t request =
        session_.StartBrask({"--lock"}, {"XSS_SLEEP_LOCK_FD=" + std::to_string(sleepLock[1])}, sleepLock[1]);
    ::close(sleepLock[1]);
    const auto handedBack = [&] {
        pollfd p{sleepLock[0], POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLIN));
    };
    standIn_->EmitPrepareForSleep(true);
    ASSERT_TRUE(session_.WaitForEvent("refused " + Pid(brask))) << session_.Query("state");
    EXPECT_TRUE(testsupport::StaysTrueFor(
        [&] {
            const auto now = standIn_->Snapshot();
            return now.delaysHeld == 1 && now.lockedHints.size() == 2 && !handedBack() &&
                   session_.WaitBrask(request, 0) == -1;
        },
        1500))
        << "said locked, or let sleep come, while the compositor refused the lock";

    otherLock->UnlockAndDestroy();
    other.Roundtrip();
    ASSERT_TRUE(session_.WaitForAnother("locked " + Pid(brask), 1)) << "Brask did not lock once the session was free";
    EXPECT_TRUE(testsupport::WaitUntil(handedBack)) << "the handed-over sleep lock was kept once locked";
    ::close(sleepLock[0]);
    const auto r = Await([](const auto& r) { return r.lockedHints.size() == 3 && r.delaysHeld == 0; });
    ExpectHintAfterLocked(r, brask);
    EXPECT_EQ(r.delaysHeld, 0) << "the sleep delay was kept once locked";
    standIn_->EmitPrepareForSleep(false);
    Unlock(brask);
    const int status = session_.WaitBrask(request, 10000);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << session_.BraskStderr(request);
}

}  // namespace
}  // namespace waylandtest
