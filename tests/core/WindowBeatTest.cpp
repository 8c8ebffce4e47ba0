// The window's beat as the core reads it: what counts as a sign of life, and
// a page the window may write but never resize under the core.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "app/stage/WindowBeat.h"

namespace core {
namespace {

TEST(WindowBeat, OnlyABeatAfterTheLastSignAndNotLaterThanNowIsASignOfLife) {
    struct Case {
        const char* what;
        int64_t beat, last, now, sign;
    } cases[] = {
        {"a beat since the last sign", 5000, 4000, 6000, 5000},
        {"a beat right now", 6000, 4000, 6000, 6000},
        {"the same beat again", 4000, 4000, 6000, 4000},
        {"a beat older than the last sign", 3000, 4000, 6000, 4000},
        {"a beat to come", 6001, 4000, 6000, 4000},
        {"a beat far in the future", INT64_MAX, 4000, 6000, 4000},
        {"a page never written", 0, 4000, 6000, 4000},
        {"a negative time", -1, 4000, 6000, 4000},
    };
    for (const Case& c : cases) EXPECT_EQ(SignOfLife(c.beat, c.last, c.now), c.sign) << c.what;
}

TEST(WindowBeat, WhatTheWindowWritesIsReadAndThePageCannotBeResized) {
    WindowBeat beat;
    const int fd = beat.Renew();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "the page would leak into any program the core starts";
    // The window's side: its own mapping, written.
    auto* page = static_cast<int64_t*>(::mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(page, MAP_FAILED);
    *page = 5000;
    EXPECT_EQ(beat.LastSign(4000, 6000), 5000);
    *page = 7000;
    EXPECT_EQ(beat.LastSign(5000, 6000), 5000) << "a beat to come was taken";
    // Shrunk under the core's reading, the page would end it (SIGBUS).
    EXPECT_NE(::ftruncate(fd, 0), 0);
    EXPECT_NE(::ftruncate(fd, 1 << 20), 0);
    ::munmap(page, sizeof(int64_t));
    // The next window's page is a new one: the last window's beats are not its.
    const int next = beat.Renew();
    ASSERT_GE(next, 0);
    EXPECT_EQ(beat.LastSign(4000, 6000), 4000);
}

}  // namespace
}  // namespace core
