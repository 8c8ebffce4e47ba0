// The session lock as the protocol file says, driven by a locker of our own:
// `locked` only once every output shows a lock surface, `finished` for a lock
// that cannot be granted, and each protocol error, after which the session
// stays locked.
#include "LockFixture.h"

#include <functional>
#include <ostream>
#include <unistd.h>

#include "ext-session-lock-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"
#include <wayland-client.h>

namespace {

using Shows = std::vector<std::string>;

class LockProtocolTest : public LockFixture {};

// Covers the outputs one at a time. With output 0 covered the session has to stay in "locking",
// and the lock surface on output 1 is what brings `locked`.
TEST_F(LockProtocolTest, LockedOnlyOnceEveryOutputShowsALockSurface) {
    auto locker = Connect();
    wl::SessionLock lock(*locker);
    lock.Cover(0);
    ASSERT_TRUE(WaitUntil([&] {
        locker->Dispatch();
        return compositor.CountEvents("lock-surface") == 1;
    }));
    // The compositor answers a roundtrip after everything it sent earlier, so a `locked` sent too
    // soon would have been dispatched by now. Without it the check below could pass merely because
    // the event was still on its way.
    locker->Roundtrip();
    EXPECT_FALSE(lock.locked()) << "locked with an output uncovered";
    EXPECT_EQ(compositor.State("session"), "locking");
    EXPECT_EQ(compositor.OutputsShow(), (Shows{"lock-surface", "blank"}));
    // The set has to equal black alone, so a single desktop pixel of another colour on the
    // uncovered output fails the test.
    EXPECT_EQ(Colours("HEADLESS-2"), (std::set<uint32_t>{0x000000})) << "the desktop shows while locking";

    // Already while locking, keys go to the lock surface only.
    Type("a");
    // The key arrives on the locker's own connection, and keysPressed grows when that connection
    // is dispatched, so the condition has to dispatch on each try.
    EXPECT_TRUE(WaitUntil([&] {
        locker->Dispatch();
        return locker->keysPressed.size() == 1;
    }));
    EXPECT_EQ(WindowKeys(), 0u);

    lock.Cover(1);
    ASSERT_TRUE(WaitUntil([&] {
        locker->Dispatch();
        return lock.locked();
    }));
    EXPECT_EQ(compositor.State("session"), "locked");
    EXPECT_EQ(compositor.OutputsShow(), (Shows{"lock-surface", "lock-surface"}));

    lock.UnlockAndDestroy();
    ASSERT_TRUE(compositor.WaitForEvent("unlocked"));
    EXPECT_EQ(compositor.OutputsShow(), (Shows{"desktop", "desktop"}));
    // Focus comes back as a keyboard enter on the window's connection, so app is dispatched here
    // and not the locker.
    EXPECT_TRUE(WaitUntil([&] {
        app->Dispatch();
        return window->hasKeyboard();
    }));
}

// The set of outputs to cover is not fixed when the lock is requested: a third output appears
// after the first is covered, and `locked` then needs three lock surfaces instead of two.
TEST_F(LockProtocolTest, AnOutputAddedWhileLockingIsWaitedFor) {
    auto locker = Connect();
    wl::SessionLock lock(*locker);
    lock.Cover(0);
    // The malformed size is a single argument, so the command must be refused. Just the first
    // three characters are compared, which leaves the wording of the error free.
    ASSERT_EQ(compositor.Query("add-output 320x240").substr(0, 3), "err");  // usage is W H
    ASSERT_EQ(compositor.Query("add-output 320 240"), "ok HEADLESS-3");
    lock.Cover(1);
    // Cover() looks its output up with at(), which throws for an index not yet announced. The new
    // output is appended to the locker's list when its global is dispatched, so index 2 becomes
    // valid here.
    ASSERT_TRUE(WaitUntil([&] {
        locker->Dispatch();
        return locker->outputs.size() == 3;
    }));
    ASSERT_TRUE(WaitUntil([&] {
        locker->Dispatch();
        return compositor.CountEvents("lock-surface") == 2;
    }));
    // Both old outputs are covered at this point, so a compositor that counted only those would
    // have sent `locked` before answering this roundtrip.
    locker->Roundtrip();
    EXPECT_FALSE(lock.locked()) << "locked with the new output uncovered";
    EXPECT_EQ(compositor.OutputsShow(), (Shows{"lock-surface", "lock-surface", "blank"}));
    lock.Cover(2);
    EXPECT_TRUE(WaitUntil([&] {
        locker->Dispatch();
        return lock.locked();
    }));
}

// Two lockers on separate connections: the first holds the lock, the second must hear `finished`,
// and nothing it does afterwards may disturb the first.
TEST_F(LockProtocolTest, ASecondLockWhileOneIsHeldIsFinished) {
    auto first = Connect();
    wl::SessionLock held(*first);
    Lock(*first, held);

    auto second = Connect();
    wl::SessionLock refused(*second);
    // Waits for either answer, so that a lock granted by mistake ends the wait at once and fails
    // in the checks below, not by running out of time.
    ASSERT_TRUE(WaitUntil([&] {
        second->Dispatch();
        return refused.finished() || refused.locked();
    }));
    EXPECT_TRUE(refused.finished());
    EXPECT_FALSE(refused.locked());
    EXPECT_TRUE(compositor.WaitForEvent("refused"));
    // Its lock surfaces are never shown and take no key; destroying the
    // refused lock is no error and ends nothing.
    refused.CoverAll();
    // Makes the compositor handle the new lock surfaces before the key is typed. Otherwise the key
    // could go to the first locker simply because the second had no surface yet.
    second->Roundtrip();
    Type("a");
    EXPECT_TRUE(WaitUntil([&] {
        first->Dispatch();
        return first->keysPressed.size() == 1;
    }));
    // The first locker already has the key. This roundtrip brings in a copy sent to the second one
    // as well, so the empty check means something.
    second->Roundtrip();
    EXPECT_TRUE(second->keysPressed.empty());
    // Destroy() ends with a roundtrip, so a protocol error caused by it is already known when ok()
    // is read.
    refused.Destroy();
    EXPECT_TRUE(second->ok()) << second->ProtocolError();
    EXPECT_EQ(compositor.State("session"), "locked");

    held.UnlockAndDestroy();
    EXPECT_TRUE(compositor.WaitForEvent("unlocked"));
}

// Giving up a lock that is still being set up must not bring the desktop back: with one output
// covered and one not, the session goes to "abandoned" and both outputs turn blank.
TEST_F(LockProtocolTest, ALockerThatDestroysItsLockBeforeLockedLeavesTheSessionLocked) {
    auto locker = Connect();
    wl::SessionLock lock(*locker);
    lock.Cover(0);
    ASSERT_TRUE(WaitUntil([&] {
        locker->Dispatch();
        return compositor.CountEvents("lock-surface") == 1;
    }));
    // The other output is still uncovered, so `locked` has not been sent and destroying the lock
    // is legal. The same request after `locked` is the DestroyAfterLocked case below.
    lock.Destroy();
    EXPECT_TRUE(locker->ok()) << "destroy before locked is allowed";
    ASSERT_TRUE(compositor.WaitForEvent("abandoned"));
    EXPECT_EQ(compositor.State("session"), "abandoned");
    EXPECT_EQ(compositor.OutputsShow(), (Shows{"blank", "blank"}));
    Type("a");
    EXPECT_EQ(WindowKeys(), 0u);
}

// A popup grab normally steers the keyboard to its client. The test first proves that the grab is
// active and keys arrive, then that taking the lock breaks it.
TEST_F(LockProtocolTest, AGrabbingPopupKeepsNoInputFromTheLock) {
    window->OpenGrabbingPopup();
    ASSERT_TRUE(WaitUntil([&] {
        app->Dispatch();
        return window->popupMapped();
    }));
    // popupMapped() turns true on the client's side as soon as the popup's buffer is committed.
    // The roundtrip makes the compositor handle that commit before its grab state is asked for.
    app->Roundtrip();
    EXPECT_EQ(compositor.State("grabs"), "yes");
    Type("a");
    ASSERT_TRUE(WaitUntil([&] {
        app->Dispatch();
        return app->keysPressed.size() == 1;
    })) << "the window with its popup does not get keys unlocked";

    auto locker = Connect();
    wl::SessionLock lock(*locker);
    Lock(*locker, lock);
    EXPECT_EQ(compositor.State("keyboard"), "lock-surface");
    EXPECT_EQ(compositor.State("grabs"), "no") << "the popup's grab outlived the lock's start";
    Type("b");
    EXPECT_TRUE(WaitUntil([&] {
        locker->Dispatch();
        return locker->keysPressed.size() == 1;
    }));
    // The one key is the "a" typed before the lock. A count of 2 would mean that "b" went to the
    // window's client too.
    EXPECT_EQ(WindowKeys(), 1u) << "a key typed while locked reached the popup's client";
}

// The window comes from a third client that connects after the lock is complete, so it tests focus
// and drawing for new surfaces, not the removal of focus from old ones.
TEST_F(LockProtocolTest, AWindowMappedWhileLockedGetsNothing) {
    auto locker = Connect();
    wl::SessionLock lock(*locker);
    Lock(*locker, lock);

    auto late = Connect();
    wl::Window intruder(*late, "brask-test-intruder", 200, 100, 0x00ff00);
    ASSERT_TRUE(WaitUntil([&] {
        late->Dispatch();
        return intruder.mapped();
    }));
    // mapped() says that the client has sent its buffer. After this roundtrip the compositor has
    // handled it, and any keyboard enter it sent in response has been dispatched.
    late->Roundtrip();
    EXPECT_EQ(compositor.State("keyboard"), "lock-surface");
    EXPECT_FALSE(intruder.hasKeyboard());
    Type("a");
    EXPECT_TRUE(WaitUntil([&] {
        locker->Dispatch();
        return locker->keysPressed.size() == 1;
    }));
    late->Roundtrip();
    EXPECT_TRUE(late->keysPressed.empty()) << "a window mapped while locked got a key";
    // Green is the intruder's fill colour, so one visible pixel of it is enough to fail.
    EXPECT_EQ(Colours("HEADLESS-1").count(0x00ff00), 0u) << "a window mapped while locked shows";
}

// --- protocol errors ----------------------------------------------------

struct ErrorCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    // Compared with the name libwayland reports and with the one in the compositor's event.
    const char* interface;
    const char* error;  // as the protocol file names it
    // Numbered per interface: 0 is invalid_destroy on the lock but commit_before_first_ack on a
    // lock surface, so a code means nothing without its interface.
    uint32_t code;
    // The request was a destructor: the client's library has forgotten the
    // object and reports the error's code without its interface.
    bool destructor;
    // Gets a fresh connection and a lock without surfaces, and sends the offending requests. It
    // need not wait for the error, as the test itself dispatches until it arrives.
    std::function<void(wl::Connection&, wl::SessionLock&)> act;
};

// GoogleTest finds this function by argument-dependent lookup and uses it in its messages, where
// it would otherwise dump the struct's bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.interface << "." << c.error; }

// Waits until the lock surface is configured.
void AwaitConfigure(wl::Connection& c, wl::LockSurface& s) {
    ASSERT_TRUE(WaitUntil([&] {
        c.Dispatch();
        return s.configured;
    }));
}

const char* const kLock = "ext_session_lock_v1";
const char* const kLockSurface = "ext_session_lock_surface_v1";

// Each case breaks one rule and keeps the others, so that the expected error is the one raised.
// The cases pass Draw::Never to Cover() because the default drawing would acknowledge and commit
// by itself.
const ErrorCase kErrorCases[] = {
    {"UnlockBeforeLocked", kLock, "invalid_unlock", 1, true,
     [](wl::Connection&, wl::SessionLock& lock) { ext_session_lock_v1_unlock_and_destroy(lock.lock()); }},
    {"DestroyAfterLocked", kLock, "invalid_destroy", 0, true,
     [](wl::Connection& c, wl::SessionLock& lock) {
         // The lock has to be granted first, since destroying it before `locked` is allowed.
         Lock(c, lock);
         ext_session_lock_v1_destroy(lock.lock());
     }},
    {"SurfaceWithAnotherRole", kLock, "role", 2, false,
     [](wl::Connection& c, wl::SessionLock& lock) {
         // get_toplevel gives the surface the role of a window. Cover() then asks for a lock
         // surface on that same wl_surface, which already has its role.
         wl_surface* surface = c.CreateSurface();
         xdg_surface* xdg = xdg_wm_base_get_xdg_surface(c.wmBase, surface);
         xdg_surface_get_toplevel(xdg);
         lock.Cover(0, wl::LockSurface::Draw::Never, surface);
     }},
    {"TwoLockSurfacesOnOneOutput", kLock, "duplicate_output", 3, false,
     [](wl::Connection&, wl::SessionLock& lock) {
         // Each call creates its own wl_surface, so the output is the only thing used twice.
         lock.Cover(0, wl::LockSurface::Draw::Never);
         lock.Cover(0, wl::LockSurface::Draw::Never);
     }},
    {"SurfaceWithABuffer", kLock, "already_constructed", 4, false,
     [](wl::Connection& c, wl::SessionLock& lock) {
         // The buffer is committed before the surface becomes a lock surface. It has no role yet,
         // so the buffer is the only thing wrong with it.
         wl_surface* surface = c.CreateSurface();
         wl_surface_attach(surface, c.Buffer(10, 10, 0), 0, 0);
         wl_surface_commit(surface);
         lock.Cover(0, wl::LockSurface::Draw::Never, surface);
     }},
    {"CommitBeforeAck", kLockSurface, "commit_before_first_ack", 0, false,
     [](wl::Connection& c, wl::SessionLock& lock) {
         auto& s = lock.Cover(0, wl::LockSurface::Draw::Never);
         AwaitConfigure(c, s);
         // The buffer has exactly the configured size, which leaves the missing acknowledgement as
         // the only fault in the commit.
         wl_surface_attach(s.surface, c.Buffer(s.width, s.height, 0), 0, 0);
         wl_surface_commit(s.surface);
     }},
    {"NullBuffer", kLockSurface, "null_buffer", 1, false,
     [](wl::Connection& c, wl::SessionLock& lock) {
         auto& s = lock.Cover(0, wl::LockSurface::Draw::Never);
         AwaitConfigure(c, s);
         // Without this acknowledgement the commit would raise commit_before_first_ack and the
         // null buffer would not be reached.
         ext_session_lock_surface_v1_ack_configure(s.lockSurface, s.serial);
         wl_surface_attach(s.surface, nullptr, 0, 0);
         wl_surface_commit(s.surface);
     }},
    {"WrongSize", kLockSurface, "dimensions_mismatch", 2, false,
     [](wl::Connection& c, wl::SessionLock& lock) {
         auto& s = lock.Cover(0, wl::LockSurface::Draw::Never);
         AwaitConfigure(c, s);
         ext_session_lock_surface_v1_ack_configure(s.lockSurface, s.serial);
         // One pixel too narrow is enough: a configured width of 800 gives a buffer 799 wide. The
         // serial is acknowledged first, for the same reason as in the case above.
         wl_surface_attach(s.surface, c.Buffer(s.width - 1, s.height, 0), 0, 0);
         wl_surface_commit(s.surface);
     }},
    {"UnknownSerial", kLockSurface, "invalid_serial", 3, false,
     [](wl::Connection& c, wl::SessionLock& lock) {
         auto& s = lock.Cover(0, wl::LockSurface::Draw::Never);
         AwaitConfigure(c, s);
         // Waiting for a real configure gives a serial to start from. The one sent lies 1000
         // beyond it and belongs to no configure this surface has received.
         ext_session_lock_surface_v1_ack_configure(s.lockSurface, s.serial + 1000);
     }},
};

class LockProtocolErrorTest : public LockFixture, public ::testing::WithParamInterface<ErrorCase> {};

// Runs once per entry of kErrorCases. The error must reach the client, be logged by the compositor
// with its name, and leave the session abandoned and blank, whether or not the lock had been
// granted.
TEST_P(LockProtocolErrorTest, IsSentAndTheSessionStaysLocked) {
    const ErrorCase& c = GetParam();
    auto locker = Connect();
    wl::SessionLock lock(*locker);
    c.act(*locker, lock);
    ASSERT_TRUE(WaitUntil([&] {
        locker->Dispatch();
        return !locker->ok();
    })) << "no protocol error";
    const std::string code = " " + std::to_string(c.code);
    // ProtocolError() gives the interface, a space and the code, so NullBuffer expects
    // "ext_session_lock_surface_v1 1". After a destructor request the interface is unknown:
    // UnlockBeforeLocked expects "? 1".
    EXPECT_EQ(locker->ProtocolError(), (c.destructor ? "?" : std::string(c.interface)) + code);
    // The locker's connection was opened by the test itself, so the pid the compositor sees is
    // that of this process.
    EXPECT_TRUE(
        compositor.WaitForEvent("protocol-error pid=" + std::to_string(getpid()) + " " + c.interface + " " + c.error));
    ASSERT_TRUE(compositor.WaitForEvent("abandoned"));
    EXPECT_EQ(compositor.State("session"), "abandoned");
    EXPECT_EQ(compositor.OutputsShow(), (Shows{"blank", "blank"}));
    Type("a");
    EXPECT_EQ(WindowKeys(), 0u);
}

// Names the tests after their case, for example
// Errors/LockProtocolErrorTest.IsSentAndTheSessionStaysLocked/NullBuffer, where GoogleTest would
// otherwise number them.
INSTANTIATE_TEST_SUITE_P(Errors, LockProtocolErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
