// What the window tells the core is checked, and what the core owes the
// window reaches it: the core holds the desktop for a window side the test
// speaks by hand on the socket, as a window taken over could speak.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "X11LockSupport.h"
#include "platform/hold/HoldProtocol.h"
#include "platform/x11/Xcb.h"
#include "support/CoreHost.h"

namespace x11lock {
namespace {

hold::Message Record(hold::Kind kind, int x = 0, int y = 0, int width = 0, int height = 0) {
    hold::Message m{};
    m.kind = kind;
    m.x = x;
    m.y = y;
    m.width = width;
    m.height = height;
    return m;
}

// The window's end of the socket, spoken by hand.
class HandWindow {
public:
    explicit HandWindow(int fd) : fd_(fd) {}
    ~HandWindow() {
        if (fd_ >= 0) ::close(fd_);
    }
    // size: the bytes of m sent, or more (zeros after the record).
    bool Send(const hold::Message& m, size_t size = sizeof(hold::Message)) {
        char bytes[64] = {};
        std::memcpy(bytes, &m, std::min(size, sizeof m));
        return ::send(fd_, bytes, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    }
    // The next record the core sent, within timeoutMs.
    std::optional<hold::Message> Next(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        hold::Message m;
        if (::recv(fd_, &m, sizeof m, MSG_DONTWAIT) != sizeof m) return std::nullopt;
        return m;
    }
    // Reads until the core says both are held.
    bool WaitHeld() {
        return WaitUntil([&] {
            const auto m = Next(10);
            return m && m->kind == hold::kHeld && m->detail == hold::kHeldBoth;
        });
    }

private:
    int fd_;
};

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class WindowRecords : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(outside.ok());
        ASSERT_TRUE(window.Send(Record(hold::kLock)));
        ASSERT_TRUE(window.WaitHeld()) << "the core did not hold; stderr: " << core.Stderr();
    }
    // The pointer, warped far off by another client, ends at (x, y).
    bool WarpEndsAt(int x, int y) {
        outside.WarpPointer(1200, 1000);
        return WaitUntil(
            [&] {
                int px, py;
                outside.PointerPosition(px, py);
                return px == x && py == y;
            },
            1000, 1);
    }

    testsupport::CoreHost core{false, true};
    HandWindow window{core.TakeSocket()};
    OutsideClient outside;
};

// A confinement that would keep the pointer nowhere or anywhere, and a
// record that is not one, are refused and said; the rectangle in force
// stays.
TEST_F(WindowRecords, RefusedConfinementsAndRecordsLeaveTheRectangleInForce) {
    ASSERT_TRUE(window.Send(Record(hold::kConfine, 100, 100, 200, 150)));
    ASSERT_TRUE(WarpEndsAt(299, 249)) << "the first rectangle does not hold";
    struct Case {
        const char* what;
        hold::Message m;
        size_t size;
    };
    const Case cases[] = {
        {"a negative width", Record(hold::kConfine, 400, 400, -50, 100), sizeof(hold::Message)},
        {"an empty rectangle", Record(hold::kConfine, 400, 400, 0, 0), sizeof(hold::Message)},
        {"an overflowing one", Record(hold::kConfine, INT_MAX - 10, 400, 100, 100), sizeof(hold::Message)},
        {"one past X's coordinates", Record(hold::kConfine, 500, 500, 40000, 100), sizeof(hold::Message)},
        {"one off the screen", Record(hold::kConfine, 2000, 2000, 100, 100), sizeof(hold::Message)},
        {"the whole screen", Record(hold::kConfine, 0, 0, 1280, 1024), sizeof(hold::Message)},
        {"more than the screen", Record(hold::kConfine, -10, -10, 1400, 1100), sizeof(hold::Message)},
        {"an over-long record", Record(hold::kConfine, 400, 400, 100, 100), sizeof(hold::Message) + 8},
        {"a short record", Record(hold::kConfine, 400, 400, 100, 100), sizeof(hold::Message) - 4},
        {"a kind the window never sends", Record(hold::kHeld), sizeof(hold::Message)},
    };
    int said = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(window.Send(c.m, c.size));
        ++said;
        EXPECT_TRUE(WaitUntil([&] { return Count(core.Stderr(), "refused from the window") == said; }, 2000))
            << "not said; stderr: " << core.Stderr();
        EXPECT_TRUE(WarpEndsAt(299, 249)) << "the rectangle in force changed";
    }
}

// A window that reads nothing for a while (hung, or busy): the core's ring
// runs full of keys, and still every answer the window is owed (the held
// state after each confinement it asks for) reaches it once it reads; the
// keys that found no room are said to be lost.
TEST_F(WindowRecords, AWindowThatReadsNothingStillHearsEveryHeldStateItIsOwed) {
    constexpr int kRounds = 20, kKeysPerRound = 1000;
    xcb_connection_t* c = outside.connection();
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kKeysPerRound; ++i) {
            xcb_test_fake_input(c, XCB_KEY_PRESS, 38, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(c, XCB_KEY_RELEASE, 38, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        x11::Sync(c);
        ASSERT_TRUE(window.Send(Record(hold::kConfine, 100, 100, 200, 150)));
    }
    int answers = 0, keys = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            while (const auto m = window.Next(0)) {
                answers += m->kind == hold::kHeld;
                keys += m->kind == hold::kKeyPress || m->kind == hold::kKeyRelease;
            }
            return answers >= kRounds;
        },
        5000))
        << answers << " of " << kRounds << " answers came, after " << keys << " keys";
    EXPECT_LT(keys, 2 * kRounds * kKeysPerRound) << "no key was lost: the ring never ran full";
    EXPECT_NE(core.Stderr().find("is lost"), std::string::npos) << "the lost keys were not said: " << core.Stderr();
}

}  // namespace
}  // namespace x11lock
