// The core's state and its transitions, driven without a display: what is
// held in each state, and what each thing that happens moves it to.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/stage/HoldState.h"
#include "app/stage/KeptPassword.h"

namespace core {
namespace {

const char* Name(HoldState s) {
    switch (s) {
    case HoldState::Free: return "Free";
    case HoldState::Early: return "Early";
    case HoldState::Locked: return "Locked";
    case HoldState::Restarting: return "Restarting";
    case HoldState::CameBack: return "CameBack";
    case HoldState::Ended: return "Ended";
    }
    return "?";
}

// One path through the states: the start, then each step and where it leads.
enum class Step { Lock, Unlock, EndEarly, Die, Start, StartKept };
struct Path {
    const char* what;
    bool locking;
    std::vector<std::pair<Step, HoldState>> steps;
};

void Take(HoldLife& life, Step step) {
    switch (step) {
    case Step::Lock: life.Lock(); break;
    case Step::Unlock: life.Unlock(); break;
    case Step::EndEarly: life.EarlyHoldEnded(); break;
    case Step::Die: life.WindowEnded(false, false); break;
    case Step::Start: life.WindowStarted(false); break;
    case Step::StartKept: life.WindowStarted(true); break;
    }
}

TEST(HoldLife, EachTransitionLeadsWhereItIsNamedFor) {
    using S = HoldState;
    const Path paths[] = {
        {"a first start locks and unlocks, then ends",
         false,
         {{Step::Lock, S::Locked}, {Step::Unlock, S::Free}, {Step::Die, S::Ended}}},
        {"a start that locks ends its early hold", true, {{Step::EndEarly, S::Free}, {Step::EndEarly, S::Free}}},
        {"a start that locks locks", true, {{Step::Lock, S::Locked}, {Step::EndEarly, S::Locked}}},
        {"a death while locked comes back told what opens it",
         true,
         {{Step::Lock, S::Locked}, {Step::Die, S::Restarting}, {Step::StartKept, S::CameBack}}},
        {"a window that came back cannot end an early hold",
         true,
         {{Step::Die, S::Restarting},
          {Step::StartKept, S::CameBack},
          {Step::EndEarly, S::CameBack},
          {Step::Lock, S::Locked}}},
        {"a window that came back locks before it may unlock",
         true,
         {{Step::Die, S::Restarting},
          {Step::StartKept, S::CameBack},
          {Step::Unlock, S::CameBack},
          {Step::Lock, S::Locked},
          {Step::Unlock, S::Free}}},
        {"a death in the early hold with nothing kept starts as a start that locks",
         true,
         {{Step::Die, S::Restarting}, {Step::Start, S::Early}}},
        {"deaths one after another stay held",
         true,
         {{Step::Lock, S::Locked},
          {Step::Die, S::Restarting},
          {Step::StartKept, S::CameBack},
          {Step::Die, S::Restarting},
          {Step::StartKept, S::CameBack},
          {Step::Die, S::Restarting}}},
        {"no window: nothing it could say moves it",
         true,
         {{Step::Die, S::Restarting}, {Step::Unlock, S::Restarting}, {Step::Lock, S::Restarting}}},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.what);
        HoldLife life(path.locking);
        EXPECT_EQ(life.state(), path.locking ? S::Early : S::Free);
        for (const auto& [step, next] : path.steps) {
            Take(life, step);
            EXPECT_STREQ(Name(life.state()), Name(next));
            const bool held = next == S::Early || next == S::Locked || next == S::Restarting || next == S::CameBack;
            EXPECT_EQ(life.Holding(), held) << Name(next);
        }
    }
}

TEST(HoldLife, WhatAnEndLeadsToAndWhatTheNextWindowIsTold) {
    {
        HoldLife life(true);
        EXPECT_EQ(life.WindowEnded(true, false), AfterEnd::LetGoAndEnd) << "a first window that never spoke";
        EXPECT_FALSE(life.Holding());
    }
    {
        HoldLife life(true);
        life.Lock();
        EXPECT_EQ(life.WindowEnded(false, true), AfterEnd::LetGoAndEnd) << "an adopted window";
    }
    {
        HoldLife life(false);
        EXPECT_EQ(life.WindowEnded(false, false), AfterEnd::End) << "a window that ends unlocked";
    }
    {
        HoldLife life(true);
        life.Lock();
        EXPECT_EQ(life.WindowEnded(false, false), AfterEnd::StartAgain);
        EXPECT_EQ(life.WindowStarted(true), hold::kStartCameBack);
        EXPECT_EQ(life.WindowEnded(false, false), AfterEnd::StartAgain);
        EXPECT_EQ(life.WindowStarted(false), hold::kStartLocking);
    }
    EXPECT_EQ(HoldLife(true).WindowStarted(true), hold::kStartLockingWith)
        << "the first window of a start held with what the password file gave";
    EXPECT_EQ(HoldLife(true).WindowStarted(false), hold::kStartLocking)
        << "the first window of a start held with nothing kept";
    EXPECT_EQ(HoldLife(false).WindowStarted(true), hold::kStartFree) << "the first window of a first start";
}

hold::Message Part(const std::string& bytes, bool last) {
    hold::Message m{};
    m.kind = hold::kPassword;
    m.detail = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), hold::Payload(m));
    if (last) m.state = hold::kLastPart;
    return m;
}

std::string Kept(const KeptPassword& kept) {
    std::string bytes;
    for (uint32_t i = 0; i < kept.Parts(); ++i) {
        hold::Message m;
        kept.Part(i, m);
        EXPECT_EQ(m.kind, hold::kKeptPassword);
        EXPECT_EQ((m.state & hold::kLastPart) != 0, i + 1 == kept.Parts());
        bytes.append(reinterpret_cast<const char*>(hold::Payload(m)), m.detail);
    }
    return bytes;
}

// What opens the lock is kept whole or not at all: parts that are more than
// fit leave the one kept before as it was, and a wipe forgets it.
TEST(KeptPassword, KeepsTheLastWholePasswordAndHandsItOnInParts) {
    KeptPassword kept;
    EXPECT_FALSE(kept.known());
    const std::string first = "0123456789abcdef0123";  // 16 bytes and 4
    EXPECT_TRUE(kept.Take(Part(first.substr(0, 16), false)));
    EXPECT_FALSE(kept.known()) << "known before its last part";
    EXPECT_TRUE(kept.Take(Part(first.substr(16), true)));
    ASSERT_TRUE(kept.known());
    EXPECT_EQ(Kept(kept), first);

    const std::string sixteen(16, 'x');
    bool whole = true;
    for (uint32_t sent = 0; sent <= hold::kMaxPasswordBytes; sent += 16)
        whole = kept.Take(Part(sixteen, false)) && whole;
    EXPECT_FALSE(kept.Take(Part("", true))) << "more than fits was taken";
    EXPECT_FALSE(whole);
    EXPECT_EQ(Kept(kept), first) << "the kept password changed";

    EXPECT_TRUE(kept.Take(Part("", true)));
    EXPECT_EQ(Kept(kept), "") << "an empty password is one too";
    kept.Wipe();
    EXPECT_FALSE(kept.known());
}

}  // namespace
}  // namespace core
