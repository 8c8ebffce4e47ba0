// What opens the lock, handed from the watcher to the Brask it starts
// through a pipe: it comes whole or not at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/stage/KeptPassword.h"

namespace core {
namespace {

// A pipe that holds bytes, its write end closed unless keepOpen; the read
// end (the write end in *writer when kept open).
int PipeWith(const std::string& bytes, bool keepOpen = false, int* writer = nullptr) {
    int p[2];
    if (::pipe(p) != 0) return -1;
    ::fcntl(p[1], F_SETPIPE_SZ, 256 * 1024);
    if (::write(p[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
    if (keepOpen)
        *writer = p[1];
    else
        ::close(p[1]);
    return p[0];
}

std::string Kept(KeptPassword& kept) { return std::string(reinterpret_cast<const char*>(kept.bytes()), kept.size()); }

TEST(KeptPassword, WhatTheProgramSaidInPartsIsHandedOverWhole) {
    const std::string secret = "a password that takes three parts";
    KeptPassword watcher;
    for (std::size_t at = 0; at < secret.size(); at += hold::kPayloadBytes) {
        hold::Message part{};
        const std::size_t n = std::min<std::size_t>(hold::kPayloadBytes, secret.size() - at);
        std::memcpy(hold::Payload(part), secret.data() + at, n);
        part.detail = static_cast<uint8_t>(n);
        if (at + n == secret.size()) part.state = hold::kLastPart;
        watcher.Take(part);
    }
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_TRUE(watcher.WriteTo(p[1]));
    ::close(p[1]);
    watcher.Wipe();
    KeptPassword started;
    ASSERT_TRUE(started.ReadFrom(p[0]));
    ::close(p[0]);
    EXPECT_TRUE(started.known());
    EXPECT_EQ(Kept(started), secret);
}

TEST(KeptPassword, AHandedPasswordIsTakenOnlyWhenItEndsAndFits) {
    const struct {
        const char* name;
        std::string bytes;
        bool taken;
    } cases[] = {
        {"empty", "", true},
        {"as long as fits", std::string(hold::kMaxPasswordBytes, 'x'), true},
        {"one byte longer", std::string(hold::kMaxPasswordBytes + 1, 'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = PipeWith(c.bytes);
        ASSERT_GE(fd, 0);
        KeptPassword kept;
        EXPECT_EQ(kept.ReadFrom(fd), c.taken);
        ::close(fd);
        EXPECT_EQ(kept.known(), c.taken);
        if (c.taken) {
            EXPECT_EQ(Kept(kept), c.bytes);
        }
    }
    // One whose writer never closes it is given up on.
    int writer = -1;
    const int fd = PipeWith("never ends", true, &writer);
    ASSERT_GE(fd, 0);
    KeptPassword kept;
    EXPECT_FALSE(kept.ReadFrom(fd));
    EXPECT_FALSE(kept.known());
    ::close(fd);
    ::close(writer);
}

}  // namespace
}  // namespace core
