// Reading a text file's lines: CR or CR LF ends a line, a lone LF is part of
// it, a last line without an end still counts; only the lines asked for are
// read, each within its bound; failures carry their numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "RuntimeFixtures.h"
#include "platform/runtime/Runtime.h"

namespace {

using Lines = std::vector<std::string>;

// The default bound for a line, 65536 bytes, far above any line in the rules table, so no line is
// cut there.
constexpr std::size_t kLimit = 64 * 1024;

// The lines as text, a cut one marked with a trailing "<cut>".
Lines Read(const std::string& path, std::size_t maxLines = 100, std::size_t maxLineBytes = kLimit) {
    Lines out;
    // The cut flag is folded into the text so that a whole result can be compared as one list of
    // strings.
    for (const rt::AnsiLine& l : rt::ReadAnsiLines(path, maxLines, maxLineBytes))
        out.push_back(l.bytes + (l.cut ? "<cut>" : ""));
    return out;
}

TEST(ReadAnsiLines, LineRulesTable) {
    // An end of line at the end of the file does not open another, empty line: "pw\r\n" is one
    // line, and a file of no bytes has none. In "\r\r\n" the first CR has no LF behind it and ends
    // an empty line by itself; the CR LF after it ends a second.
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
        // The cases share one file name, so WriteBytes has to replace the old content; anything
        // left of a longer case would show up as extra lines.
        const std::string path = scratch / "f.ini";
        rttest::WriteBytes(path, c.bytes);
        EXPECT_EQ(Read(path), c.lines);
    }
}

// The lines asked for and no more, each within its bound, whatever size the
// file has: a line past the bound comes back cut and ends the reading.
TEST(ReadAnsiLines, CountAndBoundTable) {
    // Repeats a line of 29 bytes until there are at least 100000: 3449 copies, 100021 bytes. That
    // is far more than two lines of 8 bytes need.
    const std::string other = [] {
        std::string s;
        while (s.size() < 100 * 1000) s += "another line of no interest\r\n";
        return s;
    }();
    // The bound counts the bytes of a line without its end, so "12345678\r\n" fits a bound of 8.
    // "123456789" comes back as its first 8 bytes marked cut, and "hint" is not read although two
    // lines were asked for. In the block row the CR is byte 4095 and the LF byte 4096, counted
    // from 0, so they fall into different blocks of 4096; a reader that forgot the CR would give
    // "\nb" as the second line.
    const struct {
        const char* name;
        std::string bytes;
        std::size_t maxLines, maxLineBytes;
        Lines lines;
    } cases[] = {
        {"two lines of a long file", "pw\r\nhint\r\n" + other, 2, 8, {"pw", "hint"}},
        {"a long file without line ends", "pw\r\nhint\r\n" + std::string(100000, 'x'), 2, 8, {"pw", "hint"}},
        {"fewer lines than asked", "pw\r\n", 2, 8, {"pw"}},
        {"none asked", "pw\r\n", 0, 8, {}},
        {"a CR LF split over the count", "pw\r\n\nx\r\n", 2, 8, {"pw", "\nx"}},
        {"a line at its bound", "12345678\r\nhint\r\n", 2, 8, {"12345678", "hint"}},
        {"a last line at its bound", "12345678", 2, 8, {"12345678"}},
        {"a first line one byte over", "123456789\r\nhint\r\n", 2, 8, {"12345678<cut>"}},
        {"a first line far over", std::string(200000, 'x'), 2, 8, {"xxxxxxxx<cut>"}},
        {"a second line over", "pw\r\n" + std::string(200000, 'h') + "\r\nmore\r\n", 2, 8, {"pw", "hhhhhhhh<cut>"}},
        {"a CR LF across a block", std::string(4095, 'a') + "\r\nb\r\n", 2, 8192, {std::string(4095, 'a'), "b"}},
    };
    rttest::ScratchFolder scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch / "f.ini";
        rttest::WriteBytes(path, c.bytes);
        // maxLines limits the result but does not promise that many: a short file or a cut line
        // gives fewer.
        EXPECT_EQ(Read(path, c.maxLines, c.maxLineBytes), c.lines);
    }
}

// The number of the error that reading the file throws, or 0 if it throws none. The lines are
// dropped; the tests that use this care about the number alone.
int ReadError(const std::string& path) {
    try {
        rt::ReadAnsiLines(path, 2, kLimit);
    } catch (const rt::Error& e) {
        return e.Number();
    }
    return 0;
}

TEST(ReadAnsiLines, FailuresTable) {
    rttest::ScratchFolder scratch;
    ASSERT_EQ(::mkdir((scratch / "dir.ini").c_str(), 0755), 0);
    rttest::WriteBytes(scratch / "plain", "x");
    // Opening a file reports the same system error whether the file or its folder is missing, so
    // telling the first two rows apart takes a look at the folder. /proc/self/mem shows itself as
    // a regular file, so it passes that test and fails later, at the read itself.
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
    // Nobody opens this FIFO for writing, so a plain blocking open for reading would wait for
    // ever.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string toFifo = scratch / "to-fifo.ini", toZero = scratch / "to-zero.ini",
                      toDir = scratch / "to-dir.ini";
    ASSERT_EQ(::symlink(fifo.c_str(), toFifo.c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", toZero.c_str()), 0);
    // Links are judged by what they lead to: the three to a FIFO, a device and a folder are
    // refused, while the one to a regular file, made below, is read.
    ASSERT_EQ(::symlink(scratch.path().c_str(), toDir.c_str()), 0);
    rttest::WriteBytes(scratch / "real.ini", "pw\r\nhint\r\n");
    const std::string toReal = scratch / "to-real.ini";
    ASSERT_EQ(::symlink((scratch / "real.ini").c_str(), toReal.c_str()), 0);
    // A refusal is written as the error number and its reason. The number is 75 for both kinds, so
    // just the reason tells a directory from a FIFO or a device.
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
        // The alarm is set in the child, where its signal, by default, ends the process. A read
        // that hangs therefore costs five seconds and shows as a child that did not exit, instead
        // of stopping the test program.
        const rttest::ChildOutcome r = rttest::InChild([&] {
            ::alarm(5);
            try {
                const Lines lines = Read(c.path, 2);
                std::string joined;
                for (const auto& l : lines) joined += (joined.empty() ? "" : "|") + l;
                // Lines are joined with "|", so the two lines of real.ini come back as "pw|hint".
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
    // Mode 0000 gives no one the right to read, not even the owner.
    rttest::WriteBytes(path, "pw\r\nhint\r\n", 0000);
    const rttest::ChildOutcome r = rttest::InChild([&] {
        rttest::BecomeOrdinaryUser();
        // Opens the file directly first. If that works, this user is not held by the mode bits,
        // and the test is skipped instead of failing for a reason that lies outside the reader.
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd >= 0) return std::string("bypass");
        // The result crosses from the child as text, so the number is compared as "70" below; a
        // read that threw nothing would arrive as "0".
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
    // A number without a text of its own gets the general description instead of an empty one.
    EXPECT_EQ(rt::ErrorDescription(1234), "Application-defined or object-defined error");
    const rt::Error e(rt::ErrFileNotFound);
    EXPECT_EQ(e.Number(), 53);
    EXPECT_EQ(e.Description(), "File not found");
    // what() returns a C string, so this compares the characters; EXPECT_EQ would compare the two
    // pointers.
    EXPECT_STREQ(e.what(), "File not found");
}

}  // namespace
