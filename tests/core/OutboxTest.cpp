// What the core sends the window, when the window does not read: input
// fills the outbox up to its room and is dropped past it, but what the core
// owes the window (how it starts, what opens the lock, what is held) always
// goes, in order; a window that keeps dying waits longer each time.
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

TEST(Outbox, AWindowThatReadsNothingLosesInputButNeverWhatItIsOwed) {
    auto out = std::make_unique<Outbox>();
    int taken = 0;
    while (out->PutInput(Record(hold::kKeyPress, taken)) && taken < 100000) ++taken;
    EXPECT_GT(taken, 8000) << "input had little room";
    EXPECT_LT(taken, 100000) << "input was never refused";
    // What the core owes: a held report, a ping, and a new window's start
    // with what opens the lock ahead of everything.
    out->PutOwed(Record(hold::kHeld, 0, hold::kHeldKeyboard));
    out->PutOwed(Record(hold::kHeld, 0, hold::kHeldBoth));
    out->PutOwed(Record(hold::kPing, 7));
    const int parts = static_cast<int>(hold::kMaxPasswordBytes / hold::kPayloadBytes) + 1;
    for (int i = parts; i-- > 0;) out->PutFirst(Record(hold::kKeptPassword, i));
    out->PutFirst(Record(hold::kStart, 0, hold::kStartCameBack));

    const std::vector<hold::Message> got = Drain(*out);
    ASSERT_EQ(got.size(), static_cast<size_t>(1 + parts + taken + 2));
    EXPECT_EQ(got[0].kind, hold::kStart);
    for (int i = 0; i < parts; ++i) {
        ASSERT_EQ(got[1 + i].kind, hold::kKeptPassword);
        EXPECT_EQ(got[1 + i].x, i) << "the parts out of order";
    }
    for (int i = 0; i < taken; ++i) ASSERT_EQ(got[1 + parts + i].x, i) << "input out of order";
    EXPECT_EQ(got[1 + parts + taken].kind, hold::kHeld);
    EXPECT_EQ(got[1 + parts + taken].detail, hold::kHeldBoth) << "held reports not yet read are told as the last";
    EXPECT_EQ(got[2 + parts + taken].kind, hold::kPing);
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
