// The process entry of the real program: the command line, the refusals
// (a Wayland session, a platform other than X11), one instance per display
// however DISPLAY is spelt, and the program library found or not.
#include "E2eTest.h"

#include "support/ChildProcess.h"
#include "support/Command.h"

#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace e2e {
namespace {

const std::string kPassword = "sesame7";

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - status; }

// The window named "Brask" that a refused start shows on client's display,
// waited for until it shows or the program ends.
std::optional<Window> WaitForRefusal(Client& client, Brask& brask) {
    std::optional<Window> box;
    WaitUntil(
        [&] {
            const auto found = client.FindWindows("Brask");
            if (!found.empty()) box = found.front();
            return box.has_value() || !brask.Running();
        },
        kStartMs);
    return box;
}

// The text OCR reads in window w of display (every run of white space one
// space), or "" when it cannot be read.
std::string WindowText(const std::string& display, Window w, const std::string& folder) {
    const std::string shot = folder + "/window.png";
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", w);
    if (testsupport::RunCommand({"import", "-display", display, "-window", id, shot}, {}, nullptr) != 0) return "";
    std::string text;
    if (testsupport::RunCommand({"tesseract", shot, "-"}, {}, &text) != 0) return "";
    std::istringstream in(text);
    std::string word, all;
    while (in >> word) all += (all.empty() ? "" : " ") + word;
    return all;
}

class ProcessEntryE2e : public E2eBase, public ::testing::Test {
protected:
    void SetUp() override { StartServer(false); }

    Brask::Options Locking() {
        Brask::Options o;
        o.server = server_.get();
        o.fileBytes = PasswordFileBytes(kPassword, "hint");
        return o;
    }

    // Runs to its end; the exit code, or fails the test.
    int Finish(Brask& brask) {
        const int status = brask.Wait(kStartMs);
        EXPECT_NE(status, -1) << "still running; stderr: " << brask.Stderr();
        if (status == -1) brask.Stop();
        return status == -1 ? -1 : ExitCode(status);
    }

    // Ends with status 1 and one line on stderr that contains what, holding
    // nothing and showing nothing meanwhile.
    void ExpectRefused(Brask& brask, const std::string& what) {
        EXPECT_EQ(Finish(brask), 1);
        const auto lines = brask.StderrLines();
        ASSERT_EQ(lines.size(), 1u) << "stderr:\n" << brask.Stderr();
        EXPECT_NE(lines[0].find(what), std::string::npos) << lines[0];
        EXPECT_EQ(client_->TryGrabKeyboard(), GrabSuccess);
        EXPECT_TRUE(client_->FindWindows("Brask").empty());
    }
};

struct CommandCase {
    std::vector<std::string> args;
    bool withDisplay;
    int status;
    std::string out;  // the start of stdout
    std::string err;  // the start of stderr
};

TEST_F(ProcessEntryE2e, OptionsThatPrintNeitherLockNorTouchTheDataFolder) {
    // Misuse: what was wrong, named on one line, then the usage.
    const auto misuse = [](const std::string& line) { return "brask: " + line + "\nUsage: brask"; };
    const std::vector<CommandCase> cases = {
        {{"--help"}, true, 0, "Usage: brask", ""},
        {{"--help"}, false, 0, "Usage: brask", ""},
        {{"-h"}, false, 0, "Usage: brask", ""},
        {{"--he"}, false, 0, "Usage: brask", ""},
        {{"--version"}, true, 0, "brask 1.0\n", ""},
        {{"--version"}, false, 0, "brask 1.0\n", ""},
        {{"-V"}, true, 0, "brask 1.0\n", ""},
        {{"--vers"}, false, 0, "brask 1.0\n", ""},
        {{"--bogus"}, true, 2, "", misuse("unknown option '--bogus'")},
        {{"--x"}, false, 2, "", misuse("unknown option '--x'")},
        {{"-x"}, false, 2, "", misuse("unknown option '-x'")},
        {{"-v"}, false, 2, "", misuse("unknown option '-v'")},
        {{"--lock=now"}, true, 2, "", misuse("option '--lock' doesn't allow an argument")},
        {{"-platform", "offscreen"}, true, 2, "", misuse("unknown option '-p'")},
        {{"--help", "--version"}, true, 2, "", misuse("one option at a time")},
        {{"-hV"}, false, 2, "", misuse("one option at a time")},
        {{"--lock", "-h"}, false, 2, "", misuse("one option at a time")},
        {{"extra"}, false, 2, "", misuse("unexpected argument 'extra'")},
        {{"--version", "extra"}, false, 2, "", misuse("unexpected argument 'extra'")},
        {{"--", "--help"}, false, 2, "", misuse("unexpected argument '--help'")},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace + (c.withDisplay ? "with a display" : "alone"));
        Brask::Options o;
        if (c.withDisplay) o.server = server_.get();
        o.args = c.args;
        Brask brask(o);
        EXPECT_EQ(Finish(brask), c.status);
        const std::string out = brask.Stdout(), err = brask.Stderr();
        if (c.out.empty())
            EXPECT_EQ(out, "");
        else
            EXPECT_EQ(out.substr(0, c.out.size()), c.out) << out;
        if (c.err.empty())
            EXPECT_EQ(err, "");
        else
            EXPECT_EQ(err.substr(0, c.err.size()), c.err) << err;
        // A start would have made drive C: in the data folder.
        EXPECT_FALSE(std::filesystem::exists(brask.dataHome() + "/brask")) << "the data folder was touched";
    }
}

TEST_F(ProcessEntryE2e, AFirstStartNeverHoldsTheKeyboard) {
    // No password file: nothing to lock with, so from the launch until the
    // first-password window is up the keyboard stays free.
    Brask::Options o;
    o.server = server_.get();
    Brask brask(o);
    int looks = 0;
    bool held = false;
    const bool shown = WaitUntil(
        [&] {
            ++looks;
            held = held || client_->KeyboardHeldElsewhere();
            return !client_->FindWindows("Brask").empty();
        },
        kStartMs, 1);
    ASSERT_TRUE(shown) << "no window; stderr: " << brask.Stderr();
    EXPECT_FALSE(held) << "the keyboard was held during a first start (" << looks << " looks)";
}

// A session that says it is Wayland but gives no Wayland display: an X grab
// there would hold only the X programs' keys.  Refused, on stderr and in a
// window on the X display that names what to use instead, holding nothing;
// closing the window ends it with status 1.
TEST_F(ProcessEntryE2e, AWaylandSessionWithoutAWaylandDisplayIsRefusedInAWindow) {
    Brask::Options o = Locking();
    o.env = {"XDG_SESSION_TYPE=wayland"};
    Brask brask(o);
    const std::optional<Window> box = WaitForRefusal(*client_, brask);
    ASSERT_TRUE(box) << "no window said it; stderr:\n" << brask.Stderr();
    const auto lines = brask.StderrLines();
    ASSERT_EQ(lines.size(), 1u) << "stderr:\n" << brask.Stderr();
    EXPECT_NE(lines[0].find("Wayland session"), std::string::npos) << lines[0];
    EXPECT_EQ(client_->TryGrabKeyboard(), GrabSuccess);
    EXPECT_EQ(client_->TryGrabPointer(), GrabSuccess);
    TempDir folder;
    std::string seen;
    EXPECT_TRUE(WaitUntil(
        [&] {
            seen = WindowText(server_->display(), *box, folder.path());
            return seen.find("Brask cannot lock this session") != std::string::npos;
        },
        kActMs, 200))
        << "the window reads: " << seen;
    EXPECT_NE(seen.find("Use Brask in an X11 session"), std::string::npos) << seen;
    client_->SendCloseRequest(*box);
    EXPECT_EQ(Finish(brask), 1);
}

// With a Wayland display named that nobody serves, the program locks
// through no compositor and says so (tests/wayland_brask has the
// compositors that answer).
TEST_F(ProcessEntryE2e, AWaylandDisplayNobodyServesIsRefused) {
    Brask::Options o = Locking();
    o.env = {"WAYLAND_DISPLAY=brask-no-such-compositor"};
    Brask brask(o);
    ExpectRefused(brask, "Wayland");
}

TEST_F(ProcessEntryE2e, AnotherQtPlatformStillLocksTheXDisplay) {
    // Asked for a platform on which no grab could hold anything, the program
    // runs on X11 all the same: the window on the X screen, the keyboard held.
    for (const std::string platform : {"offscreen", "minimal"}) {
        SCOPED_TRACE(platform);
        Brask::Options o = Locking();
        o.env = {"QT_QPA_PLATFORM=" + platform};
        Brask brask(o);
        ASSERT_NE(WaitLocked(brask), 0u);
        brask.Stop();
        EXPECT_TRUE(KeyboardFree(kActMs));
    }
}

TEST_F(ProcessEntryE2e, OneInstancePerDisplayHoweverItIsSpelt) {
    Brask first(Locking());
    const Window window = WaitLocked(first);
    ASSERT_NE(window, 0u);
    const std::string number = server_->display().substr(1);  // ":N"
    // "unix:N" is a name of the display only where libxcb reads it so (1.17
    // reads it as no display at all, for every client): there it is refused
    // as a display that cannot be opened.  "unix/:N" names it everywhere.
    for (const std::string& spelling : {":" + number + ".0", "unix/:" + number, "unix/:" + number + ".0",
                                        "unix:" + number, "unix:" + number + ".0"}) {
        SCOPED_TRACE(spelling);
        char* host = nullptr;
        int parsedNumber = -1, screen = -1;
        const bool aName = xcb_parse_display(spelling.c_str(), &host, &parsedNumber, &screen) != 0;
        std::free(host);
        ASSERT_TRUE(aName || spelling.starts_with("unix:")) << "libxcb reads no display in it";
        if (aName) {
            EXPECT_EQ(std::to_string(parsedNumber), number);
        }
        Brask::Options o = AnotherStart(first);
        o.display = spelling;
        o.ownRuntimeDir = true;  // no lock file in common: the display itself says who runs
        Brask second(o);
        EXPECT_EQ(Finish(second), 1);
        const auto lines = second.StderrLines();
        ASSERT_EQ(lines.size(), 1u) << "stderr:\n" << second.Stderr();
        EXPECT_NE(lines[0].find(aName ? "already running" : "cannot open display"), std::string::npos) << lines[0];
    }
    EXPECT_EQ(client_->FindWindows("Brask").size(), 1u);
    EXPECT_TRUE(first.Running());
    EXPECT_TRUE(client_->KeyboardHeldElsewhere()) << "the first instance lost the keyboard";
}

// A locked Brask ended by SIGTERM and started again at once: its window
// still holds the display's lock file for a moment after its core is gone,
// and the new start waits for it rather than refusing, every time.
TEST_F(ProcessEntryE2e, AStartRightAfterAnEndWaitsForTheEndingBrask) {
    // The first run owns the folders every later one shares.
    Brask first(Locking());
    ASSERT_NE(WaitLocked(first), 0u);
    std::vector<std::unique_ptr<Brask>> runs;
    Brask* previous = &first;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE("start " + std::to_string(i));
        Brask::Options o = Locking();
        o.shareWith = &first;
        ::kill(previous->pid(), SIGTERM);
        runs.push_back(std::make_unique<Brask>(o));
        Brask& next = *runs.back();
        ASSERT_TRUE(WaitUntil([&] { return next.WindowPid() > 0 && client_->KeyboardHeldElsewhere(); }, kStartMs))
            << "stderr: " << next.Stderr();
        EXPECT_EQ(next.Stderr().find("already running"), std::string::npos) << next.Stderr();
        EXPECT_TRUE(next.Running());
        previous->Stop();
        previous = &next;
    }
}

// A Brask of another user on the display (one allowed to connect to it) is
// never taken over: a second start refuses and names that user, whether or
// not it can read the first one's process; one of the same user runs
// already, its memory hidden or not.
TEST_F(ProcessEntryE2e, ASecondStartOnAHeldDisplayRefusesAndNamesTheUserOfTheFirst) {
    if (geteuid() != 0) GTEST_SKIP() << "runs Brask as two users, which needs root";
    const uid_t nobody = testsupport::Nobody;
    struct Case {
        uid_t first, second;
        std::string says;
    };
    for (const Case& c :
         {Case{0, nobody, "user root"}, Case{nobody, 0, "user nobody"}, Case{nobody, nobody, "already running"}}) {
        SCOPED_TRACE("the first as " + std::to_string(c.first) + ", the second as " + std::to_string(c.second));
        {
            Brask::Options o = Locking();
            o.user = c.first;
            Brask first(o);
            ASSERT_NE(WaitLocked(first), 0u);
            o.user = c.second;
            Brask second(o);
            EXPECT_EQ(Finish(second), 1);
            const auto lines = second.StderrLines();
            ASSERT_EQ(lines.size(), 1u) << "stderr:\n" << second.Stderr();
            EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
            EXPECT_TRUE(first.Running());
            EXPECT_TRUE(client_->KeyboardHeldElsewhere()) << "the first instance lost the keyboard";
        }
        ASSERT_TRUE(WaitUntil([&] { return client_->FindWindows("Brask").empty(); }, kActMs));
    }
}

// The variable by which the core hands a window its socket, set by someone
// else: whatever it names that is not a core's socket (a terminal, a file,
// a socket of another kind, nothing, garbage) is refused in one line.
TEST_F(ProcessEntryE2e, AWindowSocketNamedByAnyoneButTheCoreIsRefused) {
    const int datagram = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(datagram, 0);
    const std::string fd = std::to_string(datagram);
    for (const std::string& value : std::vector<std::string>{"0 1", "7 1", fd + " 1", fd + " 0", "x", ""}) {
        SCOPED_TRACE("'" + value + "'");
        Brask::Options o = Locking();
        o.env = {"_BRASK_WINDOW_OF_CORE=" + value};
        o.inheritFd = datagram;
        Brask brask(o);
        ExpectRefused(brask, "refused");
    }
    ::close(datagram);
}

TEST_F(ProcessEntryE2e, TheLockWindowLivesInAProcessApartFromTheCoreThatHoldsTheDesktop) {
    // The core (the process started) owns the instance selection and holds
    // the desktop; the lock window is another client's, in the core's child,
    // and nothing of Qt is loaded in the core.  The server gives every client
    // its own range of resource ids, so the owner window and the lock window
    // show which client made them.
    Brask brask(Locking());
    const Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u);
    const Atom selection = XInternAtom(client_->dpy(), "_BRASK_INSTANCE", True);
    ASSERT_NE(selection, None) << "nobody made the instance selection";
    const Window owner = XGetSelectionOwner(client_->dpy(), selection);
    ASSERT_NE(owner, None) << "the instance selection has no owner while locked";
    const uint32_t mask = xcb_get_setup(XGetXCBConnection(client_->dpy()))->resource_id_mask;
    EXPECT_NE(owner & ~mask, window & ~mask) << std::hex << "owner 0x" << owner << ", lock window 0x" << window;
    const std::vector<std::uint32_t> windowPid = client_->Longs(window, "_NET_WM_PID");
    ASSERT_EQ(windowPid.size(), 1u);
    EXPECT_EQ(static_cast<pid_t>(windowPid[0]), brask.WindowPid());
    EXPECT_NE(static_cast<pid_t>(windowPid[0]), brask.pid());
    if (::geteuid() != 0)
        GTEST_SKIP() << "the rest needs root, to read the memory map of a process that keeps it private";
    std::ifstream maps("/proc/" + std::to_string(brask.pid()) + "/maps");
    const std::string loaded((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(loaded.find("libQt6"), std::string::npos) << "the core loaded Qt";
    EXPECT_EQ(loaded.find("libbrask"), std::string::npos) << "the core loaded the program library";
}

TEST_F(ProcessEntryE2e, TheLockFileOfTheSameDisplayAlsoStopsASecondStart) {
    // Someone holds the lock file of this display (spelt ":N"); a start on
    // ":N.0" with the same runtime folder finds it, says so and lets go.
    Brask::Options o = Locking();
    o.display = server_->display() + ".0";
    TempDir runtime;
    std::string lockFile = runtime.path() + "/brask-_" + server_->display().substr(1) + ".lock";
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    o.env = {"XDG_RUNTIME_DIR=" + runtime.path()};
    Brask brask(o);
    ExpectRefused(brask, "already running");
    ::close(fd);
}

// A Wayland compositor of the test's own (weston, headless) with Xwayland
// for its X clients; Xwayland starts when the first X client connects.
class WestonWithXwayland {
public:
    WestonWithXwayland() {
        ::chmod(runtime_.path().c_str(), 0700);
        log_ = runtime_.path() + "/weston.log";
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::execlp("weston", "weston", "--backend=headless-backend.so", "--xwayland", "--socket=brask-test",
                     "--idle-time=0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        WaitUntil(
            [&] {
                std::ifstream in(log_);
                std::string line;
                while (std::getline(in, line)) {
                    const auto at = line.find("xserver listening on display ");
                    if (at != std::string::npos) {
                        display_ = line.substr(at + std::strlen("xserver listening on display "));
                        return true;
                    }
                }
                return false;
            },
            kStartMs);
    }
    ~WestonWithXwayland() {
        if (pid_ > 0) testsupport::StopChild(pid_);
    }
    // ":N", or empty when weston did not get that far.
    const std::string& display() const { return display_; }
    std::string Log() const {
        std::ifstream in(log_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    TempDir runtime_;
    std::string log_, display_;
    pid_t pid_ = -1;
};

// Only the X server says it is Xwayland here (the program's environment has
// neither WAYLAND_DISPLAY nor XDG_SESSION_TYPE): Brask refuses, in one line
// on stderr and in a window of that display naming what to use instead, and
// ends with status 1 once the window is closed.
TEST(XwaylandE2e, AnXwaylandServerIsRefusedInAWindow) {
    WestonWithXwayland weston;
    ASSERT_FALSE(weston.display().empty()) << "weston did not start:\n" << weston.Log();
    Brask::Options o;
    o.display = weston.display();
    o.fileBytes = PasswordFileBytes(kPassword, "hint");
    Brask brask(o);
    Client client(weston.display());
    ASSERT_TRUE(client.ok());
    const std::optional<Window> box = WaitForRefusal(client, brask);
    ASSERT_TRUE(box) << "no window said it; stderr:\n" << brask.Stderr();
    const auto lines = brask.StderrLines();
    ASSERT_EQ(lines.size(), 1u) << "stderr:\n" << brask.Stderr();
    EXPECT_NE(lines[0].find("Xwayland"), std::string::npos) << lines[0];
    TempDir folder;
    std::string seen;
    EXPECT_TRUE(WaitUntil(
        [&] {
            seen = WindowText(weston.display(), *box, folder.path());
            return seen.find("Brask cannot lock this session") != std::string::npos;
        },
        kActMs, 200))
        << "the window reads: " << seen;
    for (const char* words : {"Xwayland", "Use Brask in an X11 session", "a compositor that offers the session lock"})
        EXPECT_NE(seen.find(words), std::string::npos) << words << " not in: " << seen;
    // Nothing is held meanwhile, and the window waits for its reader.
    EXPECT_EQ(client.TryGrabKeyboard(), GrabSuccess);
    EXPECT_EQ(client.TryGrabPointer(), GrabSuccess);
    EXPECT_TRUE(StaysTrueFor([&] { return !client.FindWindows("Brask").empty(); }, 4000))
        << "the window went by itself; stderr:\n"
        << brask.Stderr();
    client.SendCloseRequest(*box);
    const int status = brask.Wait(kActMs);
    ASSERT_NE(status, -1) << "still running once its window was closed";
    EXPECT_EQ(ExitCode(status), 1);
}

// A copy of the executable in a folder of the test's own, for the program
// library to be there or not.
class CopiedProgram {
public:
    explicit CopiedProgram(const std::string& sub) {
        std::filesystem::create_directories(dir_.path() + "/" + sub);
        binary_ = dir_.path() + "/" + sub + "/brask";
        std::filesystem::copy_file(BRASK_BINARY, binary_);
    }
    const std::string& binary() const { return binary_; }
    const std::string& root() const { return dir_.path(); }
    static std::string BuiltLibrary() { return std::filesystem::path(BRASK_BINARY).parent_path() / "libbrask.so"; }

private:
    TempDir dir_;
    std::string binary_;
};

TEST_F(ProcessEntryE2e, AMissingOrBrokenProgramLibraryIsOneLineAndStatusOne) {
    {
        SCOPED_TRACE("missing");
        CopiedProgram copy("bin");
        Brask::Options o = Locking();
        o.binary = copy.binary();
        Brask brask(o);
        ExpectRefused(brask, "libbrask.so");
    }
    {
        SCOPED_TRACE("not a library");
        CopiedProgram copy("bin");
        std::ofstream(copy.root() + "/bin/libbrask.so") << "not a shared object\n";
        Brask::Options o = Locking();
        o.binary = copy.binary();
        Brask brask(o);
        ExpectRefused(brask, "libbrask.so");
    }
}

TEST_F(ProcessEntryE2e, InstalledLayoutFindsTheLibraryAndLocks) {
    // <prefix>/bin/brask with <prefix>/lib/brask/libbrask.so
    CopiedProgram copy("bin");
    std::filesystem::create_directories(copy.root() + "/lib/brask");
    std::filesystem::create_symlink(CopiedProgram::BuiltLibrary(), copy.root() + "/lib/brask/libbrask.so");
    Brask::Options o = Locking();
    o.binary = copy.binary();
    Brask brask(o);
    ASSERT_NE(WaitLocked(brask), 0u) << brask.Stderr();
    Type(kPassword);
    Key("Return");
    EXPECT_TRUE(KeyboardFree(kActMs));
    EXPECT_TRUE(brask.Running());
}

}  // namespace
}  // namespace e2e
