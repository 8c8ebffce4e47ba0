// One instance per name and scope, held by a lock the kernel drops with the
// process that holds it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <utility>
#include <vector>

#include "RuntimeFixtures.h"
#include "platform/runtime/Runtime.h"
#include "platform/runtime/RuntimeFolder.h"
#include "platform/session/SocketPath.h"

namespace {

using rttest::EnvVar;

// The process id keeps parallel runs of these tests off each other's locks, which matters most for
// the folders made straight in /tmp. In process 4321, "one" gives "rttest-one-4321".
std::string UniqueName(const char* what) { return std::string("rttest-") + what + "-" + std::to_string(::getpid()); }

// Whether a child process, asking now, gets the lock.
std::string ChildAcquires(const std::string& name, const std::string& scope) {
    // A lock the child gets goes away with the child, so an answer of "got" leaves nothing held
    // for the next question.
    return rttest::InChild([&] { return std::string(rt::AcquireSingleInstance(name, scope) ? "got" : "refused"); })
        .text;
}

// A child that takes the lock and keeps it until told to end.
class Holder {
public:
    // Returns only once the child has reported its attempt, so whatever the test asks next meets a
    // settled lock.
    Holder(const std::string& name, const std::string& scope) {
        rttest::Check(::pipe(ready_) == 0 && ::pipe(release_) == 0, "pipe");
        pid_ = ::fork();
        rttest::Check(pid_ >= 0, "fork");
        if (pid_ == 0) {
            const char c = rt::AcquireSingleInstance(name, scope) ? 'g' : 'r';
            (void)!::write(ready_[1], &c, 1);
            // The child has its own copy of the pipe's write end, so closing the parent's would
            // not wake it; the byte sent by End does.
            char x;
            (void)!::read(release_[0], &x, 1);
            ::_exit(0);
        }
        char c = 0;
        rttest::Check(::read(ready_[0], &c, 1) == 1, "holder ready");
        got_ = c == 'g';
    }
    // End must come before the closing, since it writes to the release pipe.
    ~Holder() {
        End();
        for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) ::close(fd);
    }
    bool got() const { return got_; }
    // Waits for the child to be gone, so the lock is free on return. Setting pid_ to -1 makes a
    // second call, such as the destructor's after an explicit End, do nothing.
    void End() {
        if (pid_ <= 0) return;
        (void)!::write(release_[1], "x", 1);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    int ready_[2], release_[2];
    pid_t pid_ = -1;
    bool got_ = false;
};

TEST(SingleInstance, OneHolderPerNameAndScope) {
    rttest::ScratchFolder runtime;
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    EnvVar env("XDG_RUNTIME_DIR", runtime.path().c_str());
    const std::string name = UniqueName("one");

    ASSERT_TRUE(rt::AcquireSingleInstance(name, ":0"));
    EXPECT_TRUE(rttest::Exists(runtime / (name + "-_0.lock")));
    EXPECT_TRUE(rt::AcquireSingleInstance(name, ":0"));  // the holder itself may ask again
    EXPECT_EQ(ChildAcquires(name, ":0"), "refused");
    EXPECT_EQ(ChildAcquires(name, ":1"), "got");        // another display
    EXPECT_EQ(ChildAcquires(name + "x", ":0"), "got");  // another name
    // However long the scope: the lock file's name stays short, and two
    // long scopes apart stay apart.
    const std::string longScope(300, 'h');
    ASSERT_TRUE(rt::AcquireSingleInstance(name, longScope + "a"));
    EXPECT_EQ(ChildAcquires(name, longScope + "a"), "refused");
    EXPECT_EQ(ChildAcquires(name, longScope + "b"), "got");
}

TEST(SingleInstance, FreeAgainOnceTheHolderEnds) {
    rttest::ScratchFolder runtime;
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    EnvVar env("XDG_RUNTIME_DIR", runtime.path().c_str());
    const std::string name = UniqueName("free");
    {
        Holder holder(name, ":5.0");
        ASSERT_TRUE(holder.got());
        // This refusal must leave nothing behind in the process, as the same call has to succeed
        // once the holder has ended.
        EXPECT_FALSE(rt::AcquireSingleInstance(name, ":5.0"));
        holder.End();
    }
    EXPECT_TRUE(rt::AcquireSingleInstance(name, ":5.0"));
    // The colon becomes an underscore, but the screen number stays: the lock takes the scope as
    // given and does not shorten ":5.0" to ":5".
    EXPECT_TRUE(rttest::Exists(runtime / (name + "-_5.0.lock")));
}

TEST(SingleInstance, KilledHolderFreesTheLock) {
    rttest::ScratchFolder runtime;
    EnvVar env("XDG_RUNTIME_DIR", runtime.path().c_str());
    const std::string name = UniqueName("killed");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const char c = rt::AcquireSingleInstance(name, "s") ? 'g' : 'r';
        (void)!::write(ready[1], &c, 1);
        // The child never leaves by itself, so only the kernel can release its lock; SIGKILL gives
        // it no chance to run code of its own.
        for (;;) ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'g');
    EXPECT_EQ(ChildAcquires(name, "s"), "refused");
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(ChildAcquires(name, "s"), "got");
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(SingleInstance, WithoutRuntimeFolderAPrivateFolderInTmp) {
    EnvVar env("XDG_RUNTIME_DIR", nullptr);
    const std::string name = UniqueName("tmp");
    const std::string folder = "/tmp/" + name + "-" + std::to_string(::geteuid());
    rttest::RemoveTree(folder);
    {
        // The lock is taken in a child because this process would keep it to its own end, and the
        // later "got" could then not happen.
        Holder holder(name, ":0");
        ASSERT_TRUE(holder.got());
        EXPECT_EQ(rttest::ModeOf(folder), 0700u);
        EXPECT_TRUE(rttest::Exists(folder + "/" + name + "-_0.lock"));
        EXPECT_EQ(ChildAcquires(name, ":0"), "refused");
    }
    EXPECT_EQ(ChildAcquires(name, ":0"), "got");
    rttest::RemoveTree(folder);

    // A folder of that name that others may write to is not used at all.
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    // The umask cuts the mode given to mkdir, for instance to 0755 under 022; chmod sets the full
    // 0777 the case needs.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    EXPECT_EQ(ChildAcquires(name, ":0"), "got");
    EXPECT_TRUE(rttest::Entries(folder).empty());
    rttest::RemoveTree(folder);
}

// Another user made /tmp's folder first (XDG_RUNTIME_DIR unset): the folder
// in the home one serves instead, for the lock and for the socket alike,
// and still lets only one instance hold.
TEST(SingleInstance, AFolderInTmpTakenByAnotherUserGivesWayToOneInTheHome) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a folder in /tmp to another user";
    rttest::ScratchFolder home;
    const std::string name = UniqueName("taken");
    const uid_t uid = rttest::OrdinaryUid();
    const std::string taken = "/tmp/" + name + "-" + std::to_string(uid);
    rttest::RemoveTree(taken);
    ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);
    // Someone else's: root's when the test runs as nobody, else nobody's.
    ASSERT_EQ(::chown(taken.c_str(), uid == rttest::Nobody ? 0 : rttest::Nobody, 0), 0) << "chown needs root";
    ASSERT_EQ(::chown(home.path().c_str(), uid, static_cast<gid_t>(-1)), 0);
    const auto outcome = rttest::InChild([&] {
        rttest::BecomeOrdinaryUser();
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("HOME", home.path().c_str(), 1);
        char folder[4096];
        if (!rt::PrivateRuntimeFolder(name.c_str(), folder, sizeof folder)) return std::string("no folder");
        const bool first = rt::AcquireSingleInstance(name.c_str(), ":0");
        const pid_t second = ::fork();
        if (second == 0) ::_exit(rt::AcquireSingleInstance(name.c_str(), ":0") ? 0 : 1);
        int status = 0;
        ::waitpid(second, &status, 0);
        const bool socketThere = session::LocalSocketPath(name, ":0").rfind(folder, 0) == 0;
        return std::string(folder) + (first ? " first" : " none") + (WEXITSTATUS(status) == 1 ? " refused" : " twice") +
               (socketThere ? " socket" : " socket elsewhere");
    });
    const std::string want = home / ".cache" + "/" + name + "-" + std::to_string(uid) + " first refused socket";
    EXPECT_EQ(outcome.text, want);
    EXPECT_EQ(rttest::ModeOf(home / ".cache" + "/" + name + "-" + std::to_string(uid)), 0700u);
    rttest::RemoveTree(taken);
}

}  // namespace

namespace {

// The screen number goes, and so does a "unix" host, but only where digits follow the last colon
// and any dot: "unix:12.3" becomes ":12", while ":0." has no digits after its dot and comes back
// unchanged.
TEST(DisplayScope, EverySpellingOfALocalDisplayIsOneScope) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {":0", ":0"},
        {":0.0", ":0"},
        {":0.1", ":0"},
        {"unix:0", ":0"},
        {"unix:12.3", ":12"},
        {"localhost:10.0", "localhost:10"},  // over TCP: a host of its own
        {"host::1", "host::1"},              // DECnet form: the number after the last colon
        {":", ":"},                          // not a display name: as it is
        {":0.", ":0."},
        {":x", ":x"},
        {"/tmp/.X11-unix/X0", "/tmp/.X11-unix/X0"},
    };
    for (const auto& [display, scope] : cases) {
        char out[64];
        ASSERT_TRUE(rt::DisplayScope(display.c_str(), out, sizeof out)) << display;
        EXPECT_EQ(std::string(out), scope) << display;
    }
    // ":10" needs four bytes with its terminator, so three must give false rather than a shortened
    // ":1", which would name another display.
    char tiny[3];
    EXPECT_FALSE(rt::DisplayScope(":10", tiny, sizeof tiny));
}

}  // namespace
