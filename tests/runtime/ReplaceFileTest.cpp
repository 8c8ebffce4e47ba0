// Replacing a file whole: after any failure, and after a kill at any moment,
// the file holds its old content or the new one, byte for byte, and no stray
// file is left but a temporary one.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <csignal>
#include <map>
#include <random>

#include "RuntimeFixtures.h"
#include "platform/runtime/Runtime.h"

namespace {

using rttest::Entries;
using rttest::ReadBytes;
using rttest::WriteBytes;

const std::string OldPair = "\x58\x59\r\nhint one\r\n";
const std::string NewPair = "\x5A\x5B\x5C\r\nhint two\r\n";

// Whether name is a temporary name of the replacement of file.
bool IsTempName(const std::string& name, const std::string& file) {
    const std::string prefix = "." + file + ".";
    return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

int ReplaceError(const std::string& path, const std::string& bytes) {
    try {
        rt::ReplaceFileAtomically(path, bytes);
    } catch (const rt::Error& e) {
        return e.Number();
    }
    return 0;
}

TEST(ReplaceFileAtomically, WritesExactBytesOwnerOnly) {
    rttest::ScratchFolder scratch;
    const std::string path = scratch / "WinBrask.ini";

    // A new file, under a umask that would otherwise take the owner's bits.
    const mode_t oldMask = ::umask(0277);
    rt::ReplaceFileAtomically(path, OldPair);
    ::umask(oldMask);
    EXPECT_EQ(ReadBytes(path), OldPair);
    EXPECT_EQ(rttest::ModeOf(path), 0600u);

    // An old file open to everyone comes back owner-only with the new bytes.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    rt::ReplaceFileAtomically(path, NewPair);
    EXPECT_EQ(ReadBytes(path), NewPair);
    EXPECT_EQ(rttest::ModeOf(path), 0600u);

    // Empty content and binary bytes are written as they are.
    rt::ReplaceFileAtomically(path, "");
    EXPECT_EQ(ReadBytes(path), "");
    const std::string binary("\0\r\n\xFF\x81", 5);
    rt::ReplaceFileAtomically(path, binary);
    EXPECT_EQ(ReadBytes(path), binary);
    EXPECT_EQ(Entries(scratch.path()), std::set<std::string>{"WinBrask.ini"});
}

TEST(ReplaceFileAtomically, ADirectoryInTheFilesPlaceIsLeftAlone) {
    rttest::ScratchFolder scratch;
    const std::string path = scratch / "WinBrask.ini";
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    WriteBytes(path + "/inside", OldPair);
    EXPECT_EQ(ReplaceError(path, NewPair), rt::ErrPathFileAccess);
    EXPECT_EQ(Entries(scratch.path()), std::set<std::string>{"WinBrask.ini"});
    EXPECT_EQ(Entries(path), std::set<std::string>{"inside"});
    EXPECT_EQ(ReadBytes(path + "/inside"), OldPair);
}

TEST(ReplaceFileAtomically, AMissingFolderIsPathNotFound) {
    rttest::ScratchFolder scratch;
    WriteBytes(scratch / "plain", OldPair);
    EXPECT_EQ(ReplaceError(scratch / "System/WinBrask.ini", NewPair), rt::ErrPathNotFound);
    EXPECT_EQ(ReplaceError(scratch / "plain/WinBrask.ini", NewPair), rt::ErrPathNotFound);
    EXPECT_EQ(Entries(scratch.path()), std::set<std::string>{"plain"});
    EXPECT_EQ(ReadBytes(scratch / "plain"), OldPair);
}

TEST(ReplaceFileAtomically, AnUnwritableFolderKeepsTheOldFile) {
    // The folder takes no new names, but the file itself stays writable: a
    // writer that cut the file and wrote it in place would succeed and change
    // it, and this test would fail.  (Checked by putting an O_TRUNC open of
    // the target before the temporary file: the bytes then differ.)  Root
    // ignores the mode bits, so the writer runs as nobody.
    rttest::ScratchFolder scratch;
    const std::string folder = scratch / "System";
    const std::string path = folder + "/WinBrask.ini";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    WriteBytes(path, OldPair, 0600);
    ASSERT_EQ(::chown(path.c_str(), rttest::OrdinaryUid(), static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    const rttest::ChildOutcome r = rttest::InChild([&] {
        rttest::BecomeOrdinaryUser();
        const int probe = ::open((folder + "/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (probe >= 0) {
            ::close(probe);
            ::unlink((folder + "/probe").c_str());
            return std::string("bypass");
        }
        const int writable = ::open(path.c_str(), O_WRONLY | O_APPEND);
        if (writable < 0) return std::string("file not writable: fixture broken");
        ::close(writable);
        return std::to_string(ReplaceError(path, NewPair));
    });
    if (r.text == "bypass") GTEST_SKIP() << "this user writes into a folder of mode 0555";
    EXPECT_EQ(r.text, "70");
    EXPECT_EQ(ReadBytes(path), OldPair);
    EXPECT_EQ(Entries(folder), std::set<std::string>{"WinBrask.ini"});
}

// In a child: a mount namespace of its own, with the privilege to mount in
// it (a user namespace when not root).  Returns "" or why it cannot.
std::string PrivateMounts() {
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    } else {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        const auto put = [](const char* file, const std::string& text) {
            const int fd = ::open(file, O_WRONLY);
            const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0) ::close(fd);
            return ok;
        };
        if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "cannot map the user namespace";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("private mounts: ") + std::strerror(errno);
    return "";
}

TEST(ReplaceFileAtomically, AFullDiskKeepsTheOldFile) {
    // A 16 KiB tmpfs, filled to the last page after the old file is written.
    // A writer that cut the file first would lose the old pair here.
    rttest::ScratchFolder scratch;
    const std::string disk = scratch / "disk";
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    const rttest::ChildOutcome r = rttest::InChild([&]() -> std::string {
        const std::string why = PrivateMounts();
        if (!why.empty()) return "skip: " + why;
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k,mode=0755") != 0)
            return std::string("skip: mount tmpfs: ") + std::strerror(errno);
        const std::string path = disk + "/WinBrask.ini";
        WriteBytes(path, OldPair, 0600);
        const int filler = ::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        rttest::Check(filler >= 0, "filler");
        const std::string block(4096, 'f');
        while (::write(filler, block.data(), block.size()) > 0) {}
        ::close(filler);
        std::string out = "error=" + std::to_string(ReplaceError(path, NewPair));
        out += " same=" + std::string(ReadBytes(path) == OldPair ? "1" : "0");
        out += " entries=";
        for (const std::string& e : Entries(disk)) out += e + ",";
        // With room again, the same call goes through.
        ::unlink((disk + "/filler").c_str());
        out += " then=" + std::to_string(ReplaceError(path, NewPair));
        out += " now=" + std::string(ReadBytes(path) == NewPair ? "new" : "other");
        return out;
    });
    if (r.text.rfind("skip: ", 0) == 0) GTEST_SKIP() << r.text;
    EXPECT_EQ(r.text, "error=61 same=1 entries=WinBrask.ini,filler, then=0 now=new");
}

TEST(ReplaceFileAtomically, LeftoverTempFilesAreClearedOnlyWhenStale) {
    rttest::ScratchFolder scratch;
    const std::string path = scratch / "WinBrask.ini";
    WriteBytes(path, OldPair, 0600);
    const auto age = [](const std::string& file, time_t seconds) {
        const timespec times[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    const std::string stale = scratch / ".WinBrask.ini.AbC123";
    const std::string fresh = scratch / ".WinBrask.ini.fresh1";
    const std::string held = scratch / ".WinBrask.ini.Held00";
    const std::string other = scratch / ".Other.ini.AbC123";
    const std::string notTemp = scratch / ".WinBrask.ini.AbC12";
    for (const std::string& f : {stale, fresh, held, other, notTemp}) WriteBytes(f, "left", 0600);
    for (const std::string& f : {stale, held, other, notTemp}) age(f, 3600);

    // A live writer holds its temporary file locked.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open(held.c_str(), O_RDONLY);
        ::flock(fd, LOCK_EX);
        char c = 'r';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    rt::ReplaceFileAtomically(path, NewPair);
    EXPECT_EQ(ReadBytes(path), NewPair);
    EXPECT_EQ(Entries(scratch.path()),
              (std::set<std::string>{"WinBrask.ini", ".WinBrask.ini.fresh1", ".WinBrask.ini.Held00",
                                     ".Other.ini.AbC123", ".WinBrask.ini.AbC12"}));

    // Once the holder is gone its file is a leftover like any other.
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    ::waitpid(holder, nullptr, 0);
    rt::ReplaceFileAtomically(path, OldPair);
    EXPECT_EQ(ReadBytes(path), OldPair);
    EXPECT_EQ(Entries(scratch.path()), (std::set<std::string>{"WinBrask.ini", ".WinBrask.ini.fresh1",
                                                              ".Other.ini.AbC123", ".WinBrask.ini.AbC12"}));
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST(ReplaceFileAtomically, AKillAtAnyMomentLeavesOneWholePair) {
    // A child saves the two pairs in turn as fast as it can and is killed at
    // a random moment after its first save of each round.  It counts its
    // finished saves in shared memory, so the file must hold exactly the pair
    // of the last finished save or of the one under way, never anything else.
    rttest::ScratchFolder scratch;
    const std::string path = scratch / "WinBrask.ini";
    WriteBytes(path, OldPair, 0600);
    auto* finished = static_cast<volatile int*>(
        ::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(finished, MAP_FAILED);
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> delayMicros(0, 3000);
    int seenOld = 0, seenNew = 0, roundsWithLeftovers = 0;
    std::map<int, int> savesPerRound;
    constexpr int Rounds = 200;
    for (int round = 0; round < Rounds; ++round) {
        const std::string first = ReadBytes(path) == OldPair ? NewPair : OldPair;
        const std::string second = first == NewPair ? OldPair : NewPair;
        *finished = 0;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t saver = ::fork();
        ASSERT_GE(saver, 0);
        if (saver == 0) {
            ::close(ready[0]);
            rt::ReplaceFileAtomically(path, first);
            *finished = 1;
            (void)!::write(ready[1], "s", 1);
            for (int n = 1;; ++n) {
                rt::ReplaceFileAtomically(path, n % 2 ? second : first);
                *finished = n + 1;
            }
        }
        ::close(ready[1]);
        char c;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::usleep(static_cast<useconds_t>(delayMicros(random)));
        ::kill(saver, SIGKILL);
        int status = 0;
        ::waitpid(saver, &status, 0);
        // Still saving when the kill came, not ended by a failed save.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round << ": status " << status;

        const int done = *finished;
        ++savesPerRound[done];
        const std::string& last = done % 2 ? first : second;
        const std::string& underWay = done % 2 ? second : first;
        const std::string now = ReadBytes(path);
        EXPECT_TRUE(now == last || now == underWay)
            << "round " << round << " after " << done << " saves: file holds " << testing::PrintToString(now);
        (now == OldPair ? seenOld : seenNew)++;
        bool leftovers = false;
        for (const std::string& e : Entries(scratch.path())) {
            if (e == "WinBrask.ini") continue;
            EXPECT_TRUE(IsTempName(e, "WinBrask.ini")) << e;
            leftovers = true;
        }
        roundsWithLeftovers += leftovers;
        EXPECT_EQ(rttest::ModeOf(path), 0600u);
    }
    ::munmap(const_cast<int*>(finished), sizeof(int));
    std::string histogram;
    for (const auto& [saves, rounds] : savesPerRound)
        histogram += " " + std::to_string(saves) + ":" + std::to_string(rounds);
    std::printf(
        "[ crash    ] %d rounds: old pair %d, new pair %d; temporary files left after %d rounds; "
        "finished saves per round (saves:rounds)%s\n",
        Rounds, seenOld, seenNew, roundsWithLeftovers, histogram.c_str());

    // Leftovers do not disturb a later save, and once stale they go with it.
    const std::set<std::string> left = Entries(scratch.path());
    rt::ReplaceFileAtomically(path, NewPair);
    EXPECT_EQ(ReadBytes(path), NewPair);
    for (const std::string& e : left) {
        if (e == "WinBrask.ini") continue;
        const timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (scratch / e).c_str(), times, 0), 0);
    }
    rt::ReplaceFileAtomically(path, OldPair);
    EXPECT_EQ(ReadBytes(path), OldPair);
    EXPECT_EQ(Entries(scratch.path()), std::set<std::string>{"WinBrask.ini"});
}

}  // namespace
