// What a new window is told first, whatever waits in the outbox; and the
// pause before a window that keeps dying starts again.
#include <gtest/gtest.h>

#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "app/stage/Outbox.h"
#include "app/stage/WindowProcess.h"

namespace core {
namespace {

hold::Message Record(hold::Kind kind, int32_t x = 0, uint8_t detail = 0) {
    hold::Message m{};
    m.kind = kind;
    m.x = x;
    m.detail = detail;
    return m;
}

// Everything the outbox sends to a socket that is read until it is empty.
std::vector<hold::Message> Drain(Outbox& out) {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    std::vector<hold::Message> got;
    for (int rounds = 0; rounds < 100000 && !out.Empty(); ++rounds) {
        out.Flush(pair[0]);
        hold::Message m;
        while (::recv(pair[1], &m, sizeof m, MSG_DONTWAIT) == sizeof m) got.push_back(m);
    }
    ::close(pair[0]);
    ::close(pair[1]);
    return got;
}

// A window that came back after a death while the desktop was held, and
// reads nothing: what it is told first (how it starts, what opens the lock,
// the longest there may be) goes ahead of the input typed meanwhile, and
// takes room from the newest input only, never from what it is owed.
TEST(Outbox, ANewWindowsFirstRecordsGoFirstAndPushOutOnlyInput) {
    auto out = std::make_unique<Outbox>();
    int taken = 0;
    while (taken < 100000 && out->Put(Record(hold::kKeyPress, taken))) ++taken;
    ASSERT_LT(taken, 100000) << "input was never refused";
    out->Put(Record(hold::kHeld, 0, hold::kHeldBoth));
    const int parts = static_cast<int>(hold::kMaxPasswordBytes / hold::kPayloadBytes) + 1;
    for (int i = parts; i-- > 0;) out->PutFirst(Record(hold::kKeptPassword, i));
    out->PutFirst(Record(hold::kStart, 0, hold::kStartCameBack));

    const std::vector<hold::Message> got = Drain(*out);
    ASSERT_GT(got.size(), static_cast<size_t>(parts + 2));
    EXPECT_EQ(got[0].kind, hold::kStart);
    for (int i = 0; i < parts; ++i) {
        ASSERT_EQ(got[1 + i].kind, hold::kKeptPassword);
        EXPECT_EQ(got[1 + i].x, i) << "the parts out of order";
    }
    const size_t keys = got.size() - 2 - parts;
    EXPECT_GT(keys, 0u);
    for (size_t i = 0; i < keys; ++i)
        ASSERT_EQ(got[1 + parts + i].x, static_cast<int>(i)) << "the oldest keys go first";
    EXPECT_EQ(got.back().kind, hold::kHeld) << "what is held was pushed out";
}

TEST(RestartPause, AFirstDeathWaitsNotAndAWindowThatKeepsDyingWaitsLongerEachTime) {
    EXPECT_EQ(RestartPause(1000, 0), 0) << "a window that lived a second";
    EXPECT_EQ(RestartPause(60000, 8000), 0) << "a window that lived long, after pauses";
    int64_t pause = 0;
    const int64_t expected[] = {100, 200, 400, 800, 1600, 3200, 6400, 8000, 8000};
    for (int64_t want : expected) {
        pause = RestartPause(50, pause);
        EXPECT_EQ(pause, want);
    }
}

}  // namespace
}  // namespace core
