// The core and the window's process as the rest of the machine sees them:
// where the typed keys are left, who may read either process's memory, where
// each window's libraries lie, and which of the two the kernel ends when
// memory runs out.
#include "E2eTest.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "support/ChildProcess.h"

namespace e2e {
namespace {

const std::string kPassword = "sesame7";

// A number a /proc/PID file holds, or -10000 when it cannot be read.
long ProcNumber(pid_t pid, const std::string& file) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    long n = -10000;
    in >> n;
    return n;
}

// One mapping of /proc/PID/smaps: its start and end, its size and its
// locked share (kB), and its VmFlags ("lo" locked, "dd" left out of dumps).
struct Mapping {
    unsigned long start = 0, end = 0;
    bool writable = false;
    std::string name;
    long sizeKb = 0, lockedKb = 0;
    std::vector<std::string> flags;
    bool Flag(const std::string& f) const { return std::find(flags.begin(), flags.end(), f) != flags.end(); }
};

std::vector<Mapping> Mappings(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::vector<Mapping> all;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "Size:") {
            words >> all.back().sizeKb;
        } else if (first == "Locked:") {
            words >> all.back().lockedKb;
        } else if (first == "VmFlags:") {
            for (std::string f; words >> f;) all.back().flags.push_back(f);
        } else if (first.find('-') != std::string::npos && first.back() != ':') {
            Mapping m;
            std::sscanf(first.c_str(), "%lx-%lx", &m.start, &m.end);
            std::string perms, offset, device, inode;
            words >> perms >> offset >> device >> inode >> m.name;
            m.writable = perms.size() > 1 && perms[1] == 'w';
            all.push_back(m);
        }
    }
    return all;
}

// Whether the writable memory of pid holds the hold protocol's records of
// these keys pressed and released in turn: kind (65 pressed, 66 released)
// and key code at the head of each 24-byte record.
bool HoldsKeyRecords(pid_t pid, const std::vector<unsigned char>& codes) {
    const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) return true;  // unreadable: nothing shows them gone
    std::vector<unsigned char> pattern;
    bool found = false;
    for (const Mapping& m : Mappings(pid)) {
        if (!m.writable || m.name == "[vvar]" || m.name == "[vsyscall]" || found) continue;
        std::vector<unsigned char> bytes(m.end - m.start);
        const ssize_t n = ::pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(m.start));
        if (n <= 0) continue;
        const size_t span = codes.size() * 2 * 24;
        for (size_t i = 0; i + span <= static_cast<size_t>(n) && !found; ++i) {
            bool all = true;
            for (size_t k = 0; k < codes.size() * 2 && all; ++k)
                all = bytes[i + k * 24] == (k % 2 ? 66 : 65) && bytes[i + k * 24 + 1] == codes[k / 2];
            found = all;
        }
    }
    ::close(mem);
    return found;
}

class CoreGuardE2e : public E2eBase, public ::testing::Test {
protected:
    void SetUp() override { StartServer(false); }
};

// The keys typed at the lock pass through the core's ring: its pages are
// locked in memory and left out of core dumps, and once the window has them
// nothing of them is left in the core.
TEST_F(CoreGuardE2e, KeysPassTheCoreInLockedUndumpedMemoryAndAreWipedOnceSent) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to read the memory of a process that keeps it private";
    Brask brask(PasswordStart(kPassword));
    ASSERT_NE(WaitLocked(brask), 0u);
    bool ring = false;
    for (const Mapping& m : Mappings(brask.pid()))
        ring = ring || (m.sizeKb >= 192 && m.lockedKb > 0 && m.Flag("lo") && m.Flag("dd"));
    EXPECT_TRUE(ring) << "no locked mapping left out of core dumps holds the ring; stderr: " << brask.Stderr();

    std::vector<unsigned char> codes;
    for (const char* key : {"q", "w", "z", "x"})
        codes.push_back(static_cast<unsigned char>(XKeysymToKeycode(client_->dpy(), XStringToKeysym(key))));
    Type("qwzx");
    EXPECT_TRUE(WaitUntil([&] { return !HoldsKeyRecords(brask.pid(), codes); }, kActMs))
        << "the typed keys are still in the core's memory";
}

// Another process of the same user can read neither the core's memory nor
// the window's.
TEST_F(CoreGuardE2e, NeitherProcessIsReadableByAnotherOfTheSameUser) {
    Brask::Options o = PasswordStart(kPassword);
    o.user = testsupport::OrdinaryUid();
    Brask brask(o);
    ASSERT_NE(WaitLocked(brask), 0u);
    const pid_t window = brask.WindowPid();
    ASSERT_GT(window, 0);
    const auto outcome = testsupport::InChild([&] {
        testsupport::BecomeOrdinaryUser();
        std::string opened;
        for (pid_t pid : {brask.pid(), window}) {
            const int fd = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) opened += (pid == window ? "the window's " : "the core's ");
            if (fd >= 0) ::close(fd);
        }
        return opened;
    });
    ASSERT_TRUE(outcome.exited && outcome.code == 0) << outcome.text;
    EXPECT_EQ(outcome.text, "") << "a process of the same user opened the memory of " << outcome.text;
}

// Where the program library and the heap of pid start; 0 for what is not
// mapped (yet).
std::pair<unsigned long, unsigned long> Layout(pid_t pid) {
    unsigned long library = 0, heap = 0;
    for (const Mapping& m : Mappings(pid)) {
        const bool brask = m.name.size() >= 11 && m.name.compare(m.name.size() - 11, 11, "libbrask.so") == 0;
        if (brask && !library) library = m.start;
        if (m.name == "[heap]" && !heap) heap = m.start;
    }
    return {library, heap};
}

// Each window the core starts is laid out anew: where its libraries and its
// heap lie is drawn afresh, so that one that crashes tells nothing of where
// the next one's lie.
TEST_F(CoreGuardE2e, EachWindowStartedIsLaidOutAnew) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to read the memory of a process that keeps it private";
    Brask brask(PasswordStart(kPassword));
    ASSERT_NE(WaitLocked(brask), 0u);
    pid_t window = brask.WindowPid();
    ASSERT_GT(window, 0);
    std::vector<std::pair<unsigned long, unsigned long>> layouts = {Layout(window)};
    for (int restart = 0; restart < 2; ++restart) {
        ::kill(window, SIGKILL);
        const pid_t old = window;
        ASSERT_TRUE(WaitUntil(
            [&] {
                window = brask.WindowPid();
                return window > 0 && window != old && Layout(window).first != 0;
            },
            kStartMs))
            << "no new window came; stderr: " << brask.Stderr();
        layouts.push_back(Layout(window));
    }
    for (size_t i = 1; i < layouts.size(); ++i) {
        EXPECT_NE(layouts[i].first, layouts[i - 1].first) << "the program library lies where it lay";
        EXPECT_NE(layouts[i].second, layouts[i - 1].second) << "the heap lies where it lay";
    }
}

// The window, started again as the program, is named as the program is:
// ps, pgrep and pkill find it as they find the core.
TEST_F(CoreGuardE2e, TheWindowIsNamedAsTheProgramIs) {
    Brask brask(PasswordStart(kPassword));
    ASSERT_NE(WaitLocked(brask), 0u);
    const pid_t window = brask.WindowPid();
    ASSERT_GT(window, 0);
    const auto name = [](pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
        std::string line;
        std::getline(in, line);
        return line;
    };
    EXPECT_EQ(name(brask.pid()), "brask");
    EXPECT_EQ(name(window), "brask");
}

TEST_F(CoreGuardE2e, TheWindowRanksAboveTheCoreForTheOomKiller) {
    Brask brask(PasswordStart(kPassword));
    ASSERT_NE(WaitLocked(brask), 0u);
    const pid_t window = brask.WindowPid();
    ASSERT_GT(window, 0);
    const long core = ProcNumber(brask.pid(), "oom_score_adj");
    ASSERT_NE(core, -10000);
    EXPECT_GT(ProcNumber(window, "oom_score_adj"), core);
}

}  // namespace
}  // namespace e2e
