// Reading a text file's lines: CR or CR LF ends a line, a lone LF is part of
// it, a last line without an end still counts; failures carry their numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "RuntimeFixtures.h"
#include "platform/runtime/Runtime.h"

namespace {

using Lines = std::vector<std::string>;

constexpr std::size_t kLimit = 64 * 1024;

TEST(ReadAnsiLines, LineRulesTable) {
    const struct {
        const char* name;
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"zero length", "", {}},
        {"one line", "pw\r\n", {"pw"}},
        {"two lines", "pw\r\nhint\r\n", {"pw", "hint"}},
        {"three lines", "pw\r\nhint\r\nmore\r\n", {"pw", "hint", "more"}},
        {"lone LF is ordinary", "pw\nhint\r\n", {"pw\nhint"}},
        {"CR only", "pw\rhint\r", {"pw", "hint"}},
        {"last line unterminated", "pw\r\n  hint  ", {"pw", "  hint  "}},
        {"only LF", "\n", {"\n"}},
        {"LF after CR LF", "a\r\n\n", {"a", "\n"}},
        {"empty lines", "\r\n\r\n", {"", ""}},
        {"CR then CR LF", "\r\r\n", {"", ""}},
        {"LF CR", "\n\r", {"\n"}},
        {"ANSI bytes kept", "\xE9\x80\x81\xFF\r\n", {"\xE9\x80\x81\xFF"}},
        {"NUL kept", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
    };
    rttest::ScratchFolder scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch / "f.ini";
        rttest::WriteBytes(path, c.bytes);
        EXPECT_EQ(rt::ReadAnsiLines(path, kLimit), c.lines);
    }
}

TEST(ReadAnsiLines, LongFileReadWholeUpToTheLimit) {
    rttest::ScratchFolder scratch;
    std::string big(200000, 'x');
    big[100000] = '\r';
    rttest::WriteBytes(scratch / "big", big);
    const Lines lines = rt::ReadAnsiLines(scratch / "big", big.size());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 100000u);
    EXPECT_EQ(lines[1].size(), 99999u);
}

int ReadError(const std::string& path) {
    try {
        rt::ReadAnsiLines(path, kLimit);
    } catch (const rt::Error& e) {
        return e.Number();
    }
    return 0;
}

TEST(ReadAnsiLines, FailuresTable) {
    rttest::ScratchFolder scratch;
    ASSERT_EQ(::mkdir((scratch / "dir.ini").c_str(), 0755), 0);
    rttest::WriteBytes(scratch / "plain", "x");
    rttest::WriteBytes(scratch / "big.ini", std::string(kLimit + 1, 'x'));
    const struct {
        const char* name;
        std::string path;
        int error;
    } cases[] = {
        {"no file in an existing folder", scratch / "none.ini", rt::ErrFileNotFound},
        {"missing folder", scratch / "nofolder/none.ini", rt::ErrPathNotFound},
        {"missing folders", scratch / "a/b/none.ini", rt::ErrPathNotFound},
        {"a file where the folder should be", scratch / "plain/none.ini", rt::ErrPathNotFound},
        {"a directory in the file's place", scratch / "dir.ini", rt::ErrPathFileAccess},
        {"one byte over the limit", scratch / "big.ini", rt::ErrPathFileAccess},
        // Reading at address 0 of one's own memory fails with EIO.
        {"read failure", "/proc/self/mem", rt::ErrDeviceIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadError(c.path), c.error);
    }
}

// Nothing but a regular file is read, and nothing blocks or floods: each
// read runs in a child that an alarm ends should it hang.
TEST(ReadAnsiLines, OnlyARegularFileIsReadAndNothingBlocks) {
    rttest::ScratchFolder scratch;
    const std::string fifo = scratch / "fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string toFifo = scratch / "to-fifo.ini", toZero = scratch / "to-zero.ini",
                      toDir = scratch / "to-dir.ini";
    ASSERT_EQ(::symlink(fifo.c_str(), toFifo.c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", toZero.c_str()), 0);
    ASSERT_EQ(::symlink(scratch.path().c_str(), toDir.c_str()), 0);
    rttest::WriteBytes(scratch / "real.ini", "pw\r\nhint\r\n");
    const std::string toReal = scratch / "to-real.ini";
    ASSERT_EQ(::symlink((scratch / "real.ini").c_str(), toReal.c_str()), 0);
    const struct {
        const char* name;
        std::string path;
        std::string outcome;
    } cases[] = {
        {"FIFO", fifo, "75 Not a regular file"},
        {"symbolic link to a FIFO", toFifo, "75 Not a regular file"},
        {"endless device", "/dev/zero", "75 Not a regular file"},
        {"symbolic link to a device", toZero, "75 Not a regular file"},
        {"symbolic link to a directory", toDir, "75 Is a directory"},
        {"symbolic link to a regular file", toReal, "pw|hint"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const rttest::ChildOutcome r = rttest::InChild([&] {
            ::alarm(5);
            try {
                const Lines lines = rt::ReadAnsiLines(c.path, kLimit);
                std::string joined;
                for (const auto& l : lines) joined += (joined.empty() ? "" : "|") + l;
                return joined;
            } catch (const rt::Error& e) {
                return std::to_string(e.Number()) + " " + e.Reason();
            }
        });
        EXPECT_TRUE(r.exited) << "the read did not end within 5 s";
        EXPECT_EQ(r.text, c.outcome);
    }
}

TEST(ReadAnsiLines, UnreadableFileIsPermissionDenied) {
    // Root reads whatever the mode bits say, so the reader runs as nobody.
    rttest::ScratchFolder scratch;
    const std::string path = scratch / "WinBrask.ini";
    rttest::WriteBytes(path, "pw\r\nhint\r\n", 0000);
    const rttest::ChildOutcome r = rttest::InChild([&] {
        rttest::BecomeOrdinaryUser();
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd >= 0) return std::string("bypass");
        return std::to_string(ReadError(path));
    });
    if (r.text == "bypass") GTEST_SKIP() << "this user reads a file of mode 0000";
    EXPECT_EQ(r.text, "70");
}

TEST(Errors, DescriptionsAsTheClassicRuntimeWordsThem) {
    EXPECT_EQ(rt::ErrorDescription(53), "File not found");
    EXPECT_EQ(rt::ErrorDescription(76), "Path not found");
    EXPECT_EQ(rt::ErrorDescription(70), "Permission denied");
    EXPECT_EQ(rt::ErrorDescription(75), "Path/File access error");
    EXPECT_EQ(rt::ErrorDescription(61), "Disk full");
    EXPECT_EQ(rt::ErrorDescription(5), "Invalid procedure call or argument");
    EXPECT_EQ(rt::ErrorDescription(6), "Overflow");
    EXPECT_EQ(rt::ErrorDescription(1234), "Application-defined or object-defined error");
    const rt::Error e(rt::ErrFileNotFound);
    EXPECT_EQ(e.Number(), 53);
    EXPECT_EQ(e.Description(), "File not found");
    EXPECT_STREQ(e.what(), "File not found");
}

}  // namespace
