// Where instances meet: one socket per X server whatever the spelling of the
// display, in a folder closed to other users.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/session/SocketPath.h"

namespace {

TEST(SocketPath, DisplaySpellingsOfOneServerAgree) {
    struct Case {
        const char* display;
        const char* normal;
    };
    const Case cases[] = {
        {":0", ":0"},
        {":0.0", ":0"},
        {"unix:0", ":0"},
        {"unix:0.1", ":0"},
        {":00", ":0"},
        {":12.3", ":12"},
        {"remote:1.0", "remote:1"},
        {"remote::2", "remote:2"},  // DECnet form
        {"", ""},
        {"0", ""},
        {":", ""},
        {":x", ""},
        {":0.x", ""},
        {":0 ", ""},
        {":-1", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(session::NormaliseDisplay(c.display), c.normal) << "\"" << c.display << "\"";
}

class SocketFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/session-path-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old) saved_ = old;
    }
    void TearDown() override {
        if (saved_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        std::filesystem::remove_all(FallbackFolder(), ec);
    }
    // A name of this process's own: the tests run side by side, and each
    // makes and removes the fallback folder.
    const std::string name_ = "sessiontest" + std::to_string(getpid());
    std::string FallbackFolder() const { return "/tmp/" + name_ + "-" + std::to_string(geteuid()); }
    std::string root_, saved_;
};

TEST_F(SocketFolder, RuntimeFolderOfOursHoldsOneSocketPerServer) {
    setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    const std::string path = session::LocalSocketPath(name_, ":0");
    EXPECT_EQ(path, root_ + "/" + name_ + "-_0.socket");
    EXPECT_EQ(session::LocalSocketPath(name_, "unix:0.0"), path);
    EXPECT_NE(session::LocalSocketPath(name_, ":1"), path);
    EXPECT_EQ(session::LocalSocketPath(name_, "not a display"), "");
    // A Wayland display has a socket of its own, apart from any X display's.
    EXPECT_EQ(session::LocalSocketPath(name_, "wayland:wayland-1"), root_ + "/" + name_ + "-wayland-wayland-1.socket");
    EXPECT_NE(session::LocalSocketPath(name_, "wayland:wayland-2"),
              session::LocalSocketPath(name_, "wayland:wayland-1"));
    EXPECT_EQ(session::LocalSocketPath(name_, "wayland:"), "");
}

TEST_F(SocketFolder, RuntimeFolderOpenToOthersOrMissingFallsBackToPrivateTmpFolder) {
    const std::string open = root_ + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    for (const std::string& runtime : {open, root_ + "/missing", std::string("relative/dir")}) {
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        const std::string path = session::LocalSocketPath(name_, ":0");
        EXPECT_EQ(path, FallbackFolder() + "/" + name_ + "-_0.socket") << runtime;
        struct stat st;
        ASSERT_EQ(lstat(FallbackFolder().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

// A /tmp folder of that name open to others (someone else made it first)
// is not used: a folder in the home one is, closed to others; with no home
// to fall back on there is no path at all.
TEST_F(SocketFolder, TmpFolderOpenToOthersIsNotUsed) {
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(mkdir(FallbackFolder().c_str(), 0777), 0);
    ASSERT_EQ(chmod(FallbackFolder().c_str(), 0777), 0);
    const char* home = getenv("HOME");
    const std::string savedHome = home ? home : "";
    setenv("HOME", root_.c_str(), 1);
    const std::string inHome = root_ + "/.cache/" + name_ + "-" + std::to_string(geteuid());
    EXPECT_EQ(session::LocalSocketPath(name_, ":0"), inHome + "/" + name_ + "-_0.socket");
    struct stat st;
    ASSERT_EQ(lstat(inHome.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    unsetenv("HOME");
    EXPECT_EQ(session::LocalSocketPath(name_, ":0"), "");
    if (!savedHome.empty()) setenv("HOME", savedHome.c_str(), 1);
}

// The file name stays short whatever the folder and the display are called:
// a long folder is kept (SocketAddress reaches it), a long display name is
// cut and hashed, two long names apart staying apart.
TEST_F(SocketFolder, LongFolderOrDisplayKeepsTheFileNameShort) {
    std::string deep = root_;
    while (deep.size() < 200) {
        deep += "/deeper";
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
    EXPECT_EQ(session::LocalSocketPath(name_, ":0"), deep + "/" + name_ + "-_0.socket");
    setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    const std::string host(300, 'h');
    const std::string a = session::LocalSocketPath(name_, host + "a:0"),
                      b = session::LocalSocketPath(name_, host + "b:0");
    ASSERT_EQ(a.rfind(root_ + "/", 0), 0u) << a;
    EXPECT_LE(a.size() - root_.size(), 80u) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(session::LocalSocketPath(name_, host + "a:0.1"), a);
}

}  // namespace
