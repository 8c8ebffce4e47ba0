// Something other than a password file at the file's path (a FIFO, a
// device, a folder, a symbolic link to one or to itself, a file whose first
// line no password could fill or that does not unscramble, a file or folder
// another user could have written, no folder on a read-only home) neither
// blocks nor floods the start nor locks what no password opens: the box
// that says the file cannot be read comes with the desktop free, with one
// line on stderr, and after it the window offers a new password.
// A password file with much more after its two lines locks and opens with
// its password.
#include "E2eTest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>

namespace e2e {
namespace {

struct PlaceCase {
    const char* name;
    std::function<void(const std::string& path)> place;
    // The reason on stderr; "<home>" stands for the data home.
    const char* reason;
    // The program runs with its data home a read-only file system.
    bool readOnlyHome = false;
    // Only a file that looks usable is held from the start (and let go
    // before the box); anything else is never held at all.
    bool heldAtStart = false;
    // Why the case needs root to be set up, when it does.
    const char* needsRoot = nullptr;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode) {
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

class PasswordFilePlace : public E2eBase, public ::testing::TestWithParam<PlaceCase> {
protected:
    void SetUp() override { StartServer(false); }
    // Another client can take the keyboard and the pointer.
    bool DesktopFree() { return client_->TryGrabKeyboard() == GrabSuccess && client_->TryGrabPointer() == GrabSuccess; }
};

// The box says what failed while the desktop is free; after it the window
// offers a new password (the tall first-password layout, Exit enabled), and
// nothing ever holds the desktop, since no password would open it.
TEST_P(PasswordFilePlace, TheErrorBoxComesWithTheDesktopFreeAndThenANewPasswordIsOffered) {
    const PlaceCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root, " << c.needsRoot;
    Brask::Options o;
    o.server = server_.get();
    o.placeFile = c.place;
    if (c.readOnlyHome) {
        // A mount namespace of its own, the data home an empty read-only
        // file system in it; the shell hands its process to the program.
        o.binary = "/usr/bin/unshare";
        o.args = {"-m",        "--propagation",
                  "private",   "/bin/sh",
                  "-c",        "mount -t tmpfs -o ro,size=64k tmpfs \"$XDG_DATA_HOME\" && exec \"$0\"",
                  BRASK_BINARY};
    }
    Brask brask(o);
    bool everHeld = false;
    const std::optional<Window> box = WaitForFirstWindow(kStartMs, &everHeld);
    ASSERT_TRUE(box) << "no box within " << kStartMs << " ms: the start hangs; stderr: " << brask.Stderr();
    if (!c.heldAtStart) {
        EXPECT_FALSE(everHeld) << "the keyboard was held on the way to the box";
    }
    Figure("launch to the error box", MillisSince(brask.started()));
    std::string reason = c.reason;
    for (size_t at; (at = reason.find("<home>")) != std::string::npos;) reason.replace(at, 6, brask.dataHome());
    EXPECT_TRUE(
        brask.SaysOnStderr("brask: cannot read the password file " + brask.PasswordFile() + ": " + reason, kActMs))
        << "stderr:\n"
        << brask.Stderr();
    EXPECT_TRUE(StaysTrueFor([&] { return DesktopFree(); }, 300)) << "the desktop is held while the box shows";
    ASSERT_TRUE(WaitUntil([&] { return client_->Focus() == *box; }, kActMs)) << "the box has no focus";
    Key("Return");
    const auto window = WaitForMainWindow(*client_, kActMs);
    ASSERT_TRUE(window) << "no window after the box; stderr: " << brask.Stderr();
    EXPECT_TRUE(WaitUntil(
        [&] { return client_->OuterRect(*window) && client_->OuterRect(*window)->h == OuterPx(2750); }, kActMs))
        << "not the first-password layout";
    EXPECT_TRUE(StaysTrueFor([&] { return DesktopFree(); }, 500)) << "the desktop is held after the box";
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
        PlaceCase{"symlink_to_itself", [](const std::string& p) { ASSERT_EQ(::symlink("WinBrask.ini", p.c_str()), 0); },
                  "Too many levels of symbolic links"},
        PlaceCase{"folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }, "Is a directory"},
        PlaceCase{"huge_first_line",
                  [](const std::string& p) {
                      std::ofstream f(p, std::ios::binary);
                      const std::string block(1 << 20, 'x');
                      for (int i = 0; i < 64; ++i) f << block;
                  },
                  "its first line is longer than 65536 bytes", false, true},
        // Read and held at once like any private file, but its line is no
        // password: the hold goes before the box.
        PlaceCase{"line_that_does_not_unscramble",
                  [](const std::string& p) { WriteFile(p, std::string("ab\x03\r\nhint\r\n", 8), 0600); },
                  "its password line cannot be unscrambled (Invalid procedure call or argument)", false, true},
        PlaceCase{"file_others_may_write",
                  [](const std::string& p) { WriteFile(p, PasswordFileBytes("sesame7", "hint"), 0666); },
                  "it may be written by other users (mode 0666), so it is not used"},
        PlaceCase{"file_of_another_user",
                  [](const std::string& p) {
                      WriteFile(p, PasswordFileBytes("sesame7", "hint"), 0600);
                      ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0) << "giving a file away takes root";
                  },
                  "it belongs to another user (uid 65534), so it is not used", false, false,
                  "to give a file to another user"},
        PlaceCase{"folder_others_may_write",
                  [](const std::string& p) {
                      WriteFile(p, PasswordFileBytes("sesame7", "hint"), 0600);
                      ASSERT_EQ(::chmod(p.substr(0, p.rfind('/')).c_str(), 0777), 0);
                  },
                  "its folder <home>/brask/drive_c/Windows/System may be written by other users (mode 0777), so it "
                  "is not used"},
        // The very first start, where no folder can be made.
        PlaceCase{"read_only_home", nullptr,
                  "the folder <home>/brask/drive_c/Windows/System does not exist and cannot be made in <home>: "
                  "Read-only file system",
                  true, false, "to mount a read-only home in a namespace of its own"}),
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

namespace e2e {
namespace {

class FullDisk : public E2eBase, public ::testing::Test {
protected:
    void SetUp() override { StartServer(false); }
};

// A change that the disk has no room for: the box says so, and the window
// goes back to the unlocked layout it came from, the desktop free, the old
// pair in the file; Lock System and the old password open it again.
TEST_F(FullDisk, AFailedChangeGoesBackToTheUnlockedWindowWithTheOldPassword) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to mount a full file system in a namespace of its own";
    Brask::Options o = PasswordStart("sesame7", "old hint");
    // A mount namespace of its own, the password's folder a small file
    // system holding the file and filled to the last page.
    o.binary = "/usr/bin/unshare";
    o.args = {"-m",
              "--propagation",
              "private",
              "/bin/sh",
              "-c",
              "d=\"$XDG_DATA_HOME/brask/drive_c/Windows/System\" && cp \"$d/WinBrask.ini\" \"$d.kept\" && "
              "mount -t tmpfs -o size=16k,mode=0700 tmpfs \"$d\" && cp \"$d.kept\" \"$d/WinBrask.ini\" && "
              "{ cat /dev/zero > \"$d/filler\" 2>/dev/null; exec \"$0\"; }",
              BRASK_BINARY};
    Brask brask(o);
    const Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u) << "stderr: " << brask.Stderr();
    const std::string file = "/proc/" + std::to_string(brask.pid()) + "/root" + brask.PasswordFile();
    const auto stored = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_EQ(stored(), PasswordFileBytes("sesame7", "old hint"));
    const auto height = [&] {
        const auto outer = client_->OuterRect(window);
        return outer ? outer->h : -1;
    };
    Pause(300);
    Type("sesame7");
    Key("Return");
    ASSERT_TRUE(KeyboardFree(kActMs)) << "the password did not open the desktop";

    Key("alt+p");
    ASSERT_TRUE(WaitUntil([&] { return height() == OuterPx(2750); }, kActMs)) << "no password change";
    Type("sesame7");
    for (int i = 0; i < 3; ++i) Key("Tab");
    Type("kumquat9");
    Key("Tab");
    Type("kumquat9");
    Key("Tab");
    Type("fruit");
    Key("alt+o");
    std::optional<Window> box;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (Window w : client_->FindWindows("Brask"))
                if (w != window) box = w;
            return box.has_value() && client_->Focus() == *box;
        },
        kActMs))
        << "no box said the change failed; stderr: " << brask.Stderr();
    EXPECT_TRUE(brask.SaysOnStderr(
        "brask: cannot write the password file " + brask.PasswordFile() + ": No space left on device", kActMs))
        << "stderr:\n"
        << brask.Stderr();
    Key("Return");
    EXPECT_TRUE(WaitUntil([&] { return height() == OuterPx(1800); }, kActMs)) << "not the unlocked layout";
    EXPECT_TRUE(StaysTrueFor([&] { return client_->TryGrabKeyboard() == GrabSuccess; }, 500))
        << "the desktop is held after the failed change";
    EXPECT_EQ(stored(), PasswordFileBytes("sesame7", "old hint"));

    Key("alt+l");
    ASSERT_TRUE(WaitUntil([&] { return client_->KeyboardHeldElsewhere(); }, kActMs)) << "Lock System did not lock";
    Key("ctrl+a");
    Type("sesame7");
    Key("Return");
    EXPECT_TRUE(KeyboardFree(kActMs)) << "the old password did not open it";
}

}  // namespace
}  // namespace e2e
