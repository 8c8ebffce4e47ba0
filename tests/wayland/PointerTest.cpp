// The pointer on the test compositor, moved by a virtual pointer: while
// locked it enters lock surfaces only, and a lock surface's confinement or
// pointer lock holds it.
#include "LockFixture.h"

#include <sstream>
#include <utility>

#include "pointer-constraints-unstable-v1-client-protocol.h"
#include <wayland-client.h>

namespace {

// The size of both outputs side by side, 800 and 640 wide. An x of 1000 therefore lies on the
// second output, 200 pixels from its left edge.
constexpr uint32_t kLayoutWidth = 800 + 640, kLayoutHeight = 600;

// Adds a virtual pointer on a connection of its own, apart from the window's and the lockers', so
// the pointer can still be moved after a locker has disconnected.
class PointerTest : public LockFixture {
protected:
    void SetUp() override {
        LockFixture::SetUp();
        input = Connect();
        pointer = std::make_unique<wl::VirtualPointer>(*input);
    }

    // An answer such as "299,249" gives {299, 249}. An empty one leaves {-1, -1}, which equals
    // none of the expected positions.
    std::pair<int, int> Cursor() const {
        std::istringstream in(compositor.State("cursor"));
        int x = -1, y = -1;
        char comma;
        in >> x >> comma >> y;
        return {x, y};
    }

    // Takes layout coordinates. The extent sent along tells the compositor what x and y are
    // measured against, so it has to match the whole layout.
    void MoveTo(uint32_t x, uint32_t y) { pointer->MoveTo(x, y, kLayoutWidth, kLayoutHeight); }

    // Locked, and the pointer on the first output's lock surface.
    void LockWithThePointer(wl::Connection& c, wl::SessionLock& lock) {
        // Moves nothing itself: the test must have put the cursor on the first output beforehand,
        // or the wait below cannot succeed.
        Lock(c, lock);
        ASSERT_TRUE(WaitUntil([&] {
            c.Dispatch();
            return c.pointerFocus == lock.surfaces()[0]->surface;
        }));
    }

    // Declared before the pointer, so it is destroyed after it: the virtual pointer's destructor
    // still sends requests on this connection.
    std::unique_ptr<wl::Connection> input;
    std::unique_ptr<wl::VirtualPointer> pointer;
};

// Follows one pointer through three stages: over the window while unlocked, over each lock surface
// while locked, and over nothing once the locker has gone.
TEST_F(PointerTest, WhileLockedOnlyLockSurfacesGetThePointer) {
    MoveTo(150, 100);
    ASSERT_TRUE(WaitUntil([&] {
        app->Dispatch();
        return app->pointerFocus == window->surface();
    }));
    pointer->Click();
    ASSERT_TRUE(WaitUntil([&] {
        app->Dispatch();
        return app->buttonsPressed == 1;
    }));

    auto locker = Connect();
    // Held by pointer so that the test can end the lock and its connection midway, in that order.
    auto lock = std::make_unique<wl::SessionLock>(*locker);
    Lock(*locker, *lock);
    // The leave arrives at the window's client and the enter at the locker, so both connections
    // have to be dispatched before the two conditions can hold.
    EXPECT_TRUE(WaitUntil([&] {
        locker->Dispatch();
        app->Dispatch();
        return locker->pointerFocus == lock->surfaces()[0]->surface && app->pointerFocus == nullptr;
    }));
    pointer->Click();
    EXPECT_TRUE(WaitUntil([&] {
        locker->Dispatch();
        return locker->buttonsPressed == 1;
    }));
    app->Roundtrip();
    EXPECT_EQ(app->buttonsPressed, 1) << "a click while locked reached the window";

    MoveTo(1000, 100);
    EXPECT_TRUE(WaitUntil([&] {
        locker->Dispatch();
        return locker->pointerFocus == lock->surfaces()[1]->surface;
    }));
    EXPECT_EQ(compositor.State("pointer"), "lock-surface");

    // The lock goes before its connection because its destructor sends requests there. It destroys
    // the lock surfaces but sends no unlock, so the disconnect leaves the lock abandoned.
    lock.reset();  // the locker dies: the session stays locked, nobody gets the pointer
    locker.reset();
    ASSERT_TRUE(compositor.WaitForEvent("abandoned"));
    MoveTo(150, 100);
    pointer->Click();
    EXPECT_EQ(compositor.State("pointer"), "none");
    app->Roundtrip();
    // Still the one click from before the lock. The roundtrip above would have brought in a second
    // one.
    EXPECT_EQ(app->buttonsPressed, 1);
    EXPECT_EQ(app->pointerFocus, nullptr);
}

// The pointer's image is what the client under it set with the serial of
// the pointer's latest enter, once that surface has a buffer; a request with
// another serial is ignored, and a new enter starts without one.
TEST_F(PointerTest, ThePointersImageIsSetByTheClientUnderItWithTheEntersSerial) {
    MoveTo(150, 100);
    ASSERT_TRUE(WaitUntil([&] {
        app->Dispatch();
        return app->pointerFocus == window->surface();
    }));
    EXPECT_EQ(compositor.State("cursor-image"), "no");
    wl_surface* image = app->CreateSurface();
    // The roundtrip makes the compositor handle the request before its state is read, so each call
    // returns the result of exactly the serial passed in.
    const auto setCursor = [&](uint32_t serial) {
        wl_pointer_set_cursor(app->pointer, serial, image, 0, 0);
        app->Roundtrip();
        return compositor.State("cursor-image");
    };
    EXPECT_EQ(setCursor(app->pointerEnterSerial + 1), "no") << "a serial not the enter's was taken";
    EXPECT_EQ(setCursor(app->pointerEnterSerial), "no") << "a cursor surface without a buffer counted";
    // No further set_cursor is needed: the request above was accepted, and the surface's first
    // buffer turns the answer to "yes".
    wl_surface_attach(image, app->Buffer(16, 16, 0x000000), 0, 0);
    wl_surface_commit(image);
    app->Roundtrip();
    EXPECT_EQ(compositor.State("cursor-image"), "yes");

    MoveTo(1000, 100);  // off the window: nobody's pointer
    EXPECT_TRUE(WaitUntil([&] { return compositor.State("pointer") == "none"; }));
    EXPECT_EQ(compositor.State("cursor-image"), "no");
    // A leave does not touch pointerEnterSerial, so this is still the first enter's serial, to be
    // tried again once it is out of date.
    const uint32_t before = app->pointerEnterSerial;
    MoveTo(150, 100);
    ASSERT_TRUE(WaitUntil([&] {
        app->Dispatch();
        return app->pointerFocus == window->surface();
    }));
    EXPECT_EQ(compositor.State("cursor-image"), "no") << "the image outlived the pointer's leaving";
    EXPECT_EQ(setCursor(before), "no") << "the serial of an older enter was taken";
    // The surface kept its buffer, so the right serial alone brings the image back.
    EXPECT_EQ(setCursor(app->pointerEnterSerial), "yes");
    EXPECT_TRUE(app->ok()) << app->ProtocolError();
}

// Starts at (50, 50), outside the region, so that the jump to its nearest corner can be seen, and
// then tries to leave it by relative and absolute moves.
TEST_F(PointerTest, AConfinedPointerStaysInItsRegion) {
    MoveTo(50, 50);
    auto locker = Connect();
    wl::SessionLock lock(*locker);
    LockWithThePointer(*locker, lock);

    wl_surface* surface = lock.surfaces()[0]->surface;
    wl_region* region = wl_compositor_create_region(locker->compositor);
    // Covers x from 100 to 299 and y from 100 to 249, as the far edges 300 and 250 lie outside.
    // The positions expected below follow from this.
    wl_region_add(region, 100, 100, 200, 150);
    zwp_pointer_constraints_v1_confine_pointer(locker->constraints, surface, locker->pointer, region,
                                               ZWP_POINTER_CONSTRAINTS_V1_LIFETIME_PERSISTENT);
    // The constraint request copied the region, so the object is no longer needed.
    wl_region_destroy(region);
    wl_surface_commit(surface);
    locker->Roundtrip();
    // Brought into the region when the confinement starts.
    EXPECT_TRUE(WaitUntil([&] { return Cursor() == std::make_pair(100, 100); })) << Cursor().first;

    // The order matters, as each move starts where the last one ended: (299, 249), then x held at
    // 299 while y becomes 100, then (100, 100), and from there 20 and 30 further to (120, 130).
    const struct {
        const char* move;
        std::function<void()> act;
        std::pair<int, int> lands;
    } moves[] = {
        {"far right and down", [&] { pointer->MoveBy(1000, 1000); }, {299, 249}},
        {"to the other output", [&] { MoveTo(1000, 100); }, {299, 100}},
        {"far left and up", [&] { pointer->MoveBy(-1000, -1000); }, {100, 100}},
        {"within", [&] { pointer->MoveBy(20, 30); }, {120, 130}},
    };
    for (const auto& m : moves) {
        m.act();
        EXPECT_EQ(Cursor(), m.lands) << m.move;
    }
    EXPECT_TRUE(locker->ok()) << locker->ProtocolError();
}

TEST_F(PointerTest, ALockedPointerDoesNotMove) {
    MoveTo(200, 200);
    auto locker = Connect();
    wl::SessionLock lock(*locker);
    LockWithThePointer(*locker, lock);
    wl_surface* surface = lock.surfaces()[0]->surface;
    // A null region stands for the whole surface, so the lock applies wherever on it the cursor
    // is.
    zwp_pointer_constraints_v1_lock_pointer(locker->constraints, surface, locker->pointer, nullptr,
                                            ZWP_POINTER_CONSTRAINTS_V1_LIFETIME_PERSISTENT);
    wl_surface_commit(surface);
    locker->Roundtrip();
    // Tries both kinds of motion, relative and absolute. The absolute one aims at the other
    // output, and neither may shift the cursor from (200, 200).
    pointer->MoveBy(300, 100);
    MoveTo(1000, 10);
    EXPECT_EQ(Cursor(), std::make_pair(200, 200));
}

}  // namespace
