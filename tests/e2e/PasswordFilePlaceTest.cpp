// Something other than a password file at the file's path (a FIFO, a
// device, a symbolic link to one, a file whose first line no password could
// fill) neither blocks nor floods the start: the box that says the file
// cannot be read comes, with one line on stderr, and after it the window.
// A password file with much more after its two lines locks and opens with
// its password.
#include "E2eTest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <ostream>

namespace e2e {
namespace {

struct PlaceCase {
    const char* name;
    std::function<void(const std::string& path)> place;
    const char* reason;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class PasswordFilePlace : public E2eBase, public ::testing::TestWithParam<PlaceCase> {
protected:
    void SetUp() override { StartServer(false); }
};

TEST_P(PasswordFilePlace, TheErrorBoxComesAndThenTheWindow) {
    Brask::Options o;
    o.server = server_.get();
    o.placeFile = GetParam().place;
    Brask brask(o);
    std::optional<Window> box;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto found = client_->FindWindows("Brask");
            if (!found.empty()) box = found.front();
            return box.has_value();
        },
        kStartMs))
        << "no box within " << kStartMs << " ms: the start hangs; stderr: " << brask.Stderr();
    Figure("launch to the error box", MillisSince(brask.started()));
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const auto& line : brask.StderrLines())
                if (line == "brask: cannot read the password file " + brask.PasswordFile() + ": " + GetParam().reason)
                    return true;
            return false;
        },
        kActMs))
        << "stderr:\n"
        << brask.Stderr();
    ASSERT_TRUE(WaitUntil([&] { return client_->Focus() == *box; }, kActMs)) << "the box has no focus";
    Key("Return");
    EXPECT_TRUE(WaitForMainWindow(*client_, kActMs)) << "no window after the box; stderr: " << brask.Stderr();
    EXPECT_TRUE(brask.Running());
}

INSTANTIATE_TEST_SUITE_P(
    Places, PasswordFilePlace,
    ::testing::Values(
        PlaceCase{"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "Not a regular file"},
        PlaceCase{"symlink_to_fifo",
                  [](const std::string& p) {
                      ASSERT_EQ(::mkfifo((p + ".fifo").c_str(), 0600), 0);
                      ASSERT_EQ(::symlink((p + ".fifo").c_str(), p.c_str()), 0);
                  },
                  "Not a regular file"},
        PlaceCase{"symlink_to_endless_device",
                  [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }, "Not a regular file"},
        PlaceCase{"huge_first_line",
                  [](const std::string& p) {
                      std::ofstream f(p, std::ios::binary);
                      const std::string block(1 << 20, 'x');
                      for (int i = 0; i < 64; ++i) f << block;
                  },
                  "its first line is longer than 65536 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

class LongPasswordFile : public E2eBase, public ::testing::Test {
protected:
    void SetUp() override { StartServer(false); }
};

TEST_F(LongPasswordFile, LocksAndOpensWithItsPassword) {
    std::string bytes = PasswordFileBytes("sesame7", "open it");
    while (bytes.size() < 100 * 1000) bytes += "some other line that is no part of it\r\n";
    Brask::Options o;
    o.server = server_.get();
    o.fileBytes = bytes;
    Brask brask(o);
    ASSERT_NE(WaitLocked(brask), 0u) << "stderr: " << brask.Stderr();
    Type("sesame7");
    Key("Return");
    EXPECT_TRUE(KeyboardFree(kActMs)) << "the password did not open it; stderr: " << brask.Stderr();
    for (const auto& line : brask.StderrLines()) EXPECT_EQ(line.find("password file"), std::string::npos) << line;
}

}  // namespace
}  // namespace e2e
