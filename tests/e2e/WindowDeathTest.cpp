// The window's process dies while the desktop is held: as another client
// sees it, the keyboard and the pointer stay held through the death (an
// outside client trying both grabs in a tight loop never gets either), the
// window comes back locked, and the password opens it.  The core's own death
// frees the desktop, as nothing can stop, and takes the window with it.  A
// first window that finds the password file gone keeps the lock as well.
#include "E2eTest.h"

#include <X11/Xlib-xcb.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>
#include <algorithm>

namespace e2e {
namespace {

const std::string kPassword = "sesame7";

// An outside client of its own connection that tries GrabKeyboard and
// GrabPointer on the root as fast as the server answers, from its start to
// its Stop(), and counts what it got.
class GrabProber {
public:
    explicit GrabProber(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        thread_ = std::thread([this] { Run(); });
    }
    ~GrabProber() {
        Stop();
        xcb_disconnect(c_);
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int tries() const { return tries_; }
    int keyboards() const { return keyboards_; }
    int pointers() const { return pointers_; }

private:
    void Run() {
        while (!stop_) {
            auto k = xcb_grab_keyboard(c_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            auto p = xcb_grab_pointer(c_, 0, root_, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                                      XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
            x11::Reply<xcb_grab_keyboard_reply_t> kr(xcb_grab_keyboard_reply(c_, k, nullptr));
            x11::Reply<xcb_grab_pointer_reply_t> pr(xcb_grab_pointer_reply(c_, p, nullptr));
            if (!kr || !pr) return;
            ++tries_;
            if (kr->status == XCB_GRAB_STATUS_SUCCESS) {
                ++keyboards_;
                xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
            }
            if (pr->status == XCB_GRAB_STATUS_SUCCESS) {
                ++pointers_;
                xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
            }
        }
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> tries_{0}, keyboards_{0}, pointers_{0};
    std::thread thread_;
};

// Two busy loops, from construction to destruction: the machine a window
// comes back on is a busy one (run pinned to two cores, a very busy one).
class BusyLoops {
public:
    BusyLoops() {
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!stop_) spin = spin + 1;
            });
    }
    ~BusyLoops() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The state of pid as /proc has it ('R', 'S', 'T' stopped, 'Z' ...), 0
// when there is no such process.
char StateOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

// Whether pid runs (a zombie that nobody reaps has ended).
bool Alive(pid_t pid) {
    const char state = StateOf(pid);
    return state != 0 && state != 'Z';
}

// Whether pid is stopped by a signal.
bool Stopped(pid_t pid) { return StateOf(pid) == 'T'; }

class WindowDeathE2e : public E2eBase, public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { StartServer(GetParam()); }

    Brask::Options WithPassword() { return PasswordStart(kPassword, "hint"); }

    // A window process other than `old`, with its main window on the screen.
    bool WaitForNewWindow(Brask& brask, pid_t old, int timeoutMs) {
        return WaitUntil(
            [&] {
                const pid_t now = brask.WindowPid();
                if (now <= 0 || now == old) return false;
                for (Window w : client_->FindWindows("Brask")) {
                    const auto pid = client_->Longs(w, "_NET_WM_PID");
                    if (pid.size() == 1 && static_cast<pid_t>(pid[0]) == now) return true;
                }
                return false;
            },
            timeoutMs, 5);
    }

    // A copy of brask beside the stand-in for the program library, in a
    // folder of its own, gone with it; `stopFirst`: the first window stops
    // itself before it runs the real program library.
    struct StandIn {
        std::string place;
        explicit StandIn(bool stopFirst = false) {
            char folderName[] = "/tmp/brask-stand-in-XXXXXX";
            if (::mkdtemp(folderName) == nullptr) return;
            place = folderName;
            std::filesystem::copy_file(BRASK_BINARY, place + "/brask");
            std::filesystem::copy_file(BRASK_TEST_WINDOW_STAND_IN, place + "/libbrask.so");
            if (stopFirst) std::ofstream(place + "/stop-first").close();
        }
        ~StandIn() {
            std::error_code ignored;
            if (!place.empty()) std::filesystem::remove_all(place, ignored);
        }
        bool ok() const { return !place.empty(); }
    };

    // With the prober running: what a box would take, then a wrong
    // password, and the desktop stays held; then the password, typed over
    // the wrong one, opens it.
    void ExpectOnlyThePasswordOpens(Brask& brask, GrabProber& prober) {
        Key("Return");
        Key("Escape");
        Type("wrong");
        Key("Return");
        EXPECT_TRUE(StaysTrueFor([&] { return prober.keyboards() == 0 && prober.pointers() == 0; }, 2000))
            << "another client took the desktop; stderr: " << brask.Stderr();
        prober.Stop();
        EXPECT_GT(prober.tries(), 100) << "the prober hardly tried";
        Key("ctrl+a");
        Type(kPassword);
        Key("Return");
        EXPECT_TRUE(KeyboardFree(kActMs)) << "the password did not open it; stderr: " << brask.Stderr();
    }

    // The death is over: the window is back, the prober got nothing, and
    // the password opens the desktop.
    void ExpectBackLockedAndOpened(Brask& brask, GrabProber& prober, pid_t old,
                                   std::chrono::steady_clock::time_point died) {
        ASSERT_TRUE(WaitForNewWindow(brask, old, kStartMs)) << "no new window; stderr: " << brask.Stderr();
        Figure("death to the window back", MillisSince(died));
        // The prober goes on a little while the new window settles.
        Pause(200);
        prober.Stop();
        EXPECT_GT(prober.tries(), 100) << "the prober hardly tried";
        EXPECT_EQ(prober.keyboards(), 0) << "another client took the keyboard " << prober.keyboards() << " times";
        EXPECT_EQ(prober.pointers(), 0) << "another client took the pointer " << prober.pointers() << " times";
        EXPECT_TRUE(brask.Running());
        Pause(300);
        Type(kPassword);
        Key("Return");
        EXPECT_TRUE(KeyboardFree(kActMs)) << "the password did not open the desktop; stderr: " << brask.Stderr();
        EXPECT_TRUE(PointerFree(kActMs));
    }
};

// Each way a process can die: a crash, an abort (what an uncaught exception
// ends in), a kill, and its X connection cut by another client.
TEST_P(WindowDeathE2e, EachDeathWhileLockedKeepsTheDesktopHeldAndTheWindowComesBack) {
    Brask brask(WithPassword());
    ASSERT_NE(WaitLocked(brask), 0u);
    enum Death { Segv, Abort, Kill, XKill };
    for (Death death : {Segv, Abort, Kill, XKill}) {
        SCOPED_TRACE(death == Segv    ? "SIGSEGV"
                     : death == Abort ? "SIGABRT"
                     : death == Kill  ? "SIGKILL"
                                      : "XKillClient");
        const pid_t old = brask.WindowPid();
        ASSERT_GT(old, 0);
        const auto windows = client_->FindWindows("Brask");
        ASSERT_FALSE(windows.empty());
        GrabProber prober(server_->display());
        Pause(50);
        const auto died = std::chrono::steady_clock::now();
        if (death == XKill) {
            XKillClient(client_->dpy(), windows.front());
            XSync(client_->dpy(), False);
        } else {
            ::kill(old, death == Segv ? SIGSEGV : death == Abort ? SIGABRT : SIGKILL);
        }
        ExpectBackLockedAndOpened(brask, prober, old, died);
        // Locked again for the next death.
        Key("alt+l");
        ASSERT_TRUE(WaitUntil([&] { return client_->KeyboardHeldElsewhere(); }, kActMs));
    }
}

// Killed in the pause after a wrong password, and while a password is being
// changed (the old-password field locks on every key): the new window is
// locked in the normal layout, and the stored password opens it.
TEST_P(WindowDeathE2e, DeathInThePauseOrInAPasswordChangeComesBackLocked) {
    Brask brask(WithPassword());
    ASSERT_NE(WaitLocked(brask), 0u);
    for (int during = 0; during < 2; ++during) {
        SCOPED_TRACE(during == 0 ? "the pause after a wrong password" : "a password change");
        if (during == 0) {
            Type("wrong");
            Key("Return");
            Pause(200);  // within the 1500 ms pause
        } else {
            Key("alt+p");
            Pause(300);
            Type("x");  // the key release in the old-password field locks
            ASSERT_TRUE(WaitUntil([&] { return client_->KeyboardHeldElsewhere(); }, kActMs));
        }
        const pid_t old = brask.WindowPid();
        GrabProber prober(server_->display());
        const auto died = std::chrono::steady_clock::now();
        ::kill(old, SIGKILL);
        ExpectBackLockedAndOpened(brask, prober, old, died);
        const auto window = WaitForMainWindow(*client_, kActMs);
        ASSERT_TRUE(window);
        const auto outer = client_->OuterRect(*window);
        ASSERT_TRUE(outer);
        EXPECT_EQ(outer->h, OuterPx(1800)) << "not the normal layout";
    }
}

// The password file is taken away while the window is dead (deleted, or a
// folder put in its place): the window that comes back is locked all the
// same, in the normal layout, with no box to click away; nothing but the
// password that locked the desktop opens it, and after a Lock System and
// another death it still does.
TEST_P(WindowDeathE2e, AWindowThatComesBackAfterThePasswordFileWentIsOpenedOnlyByThePassword) {
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder in the file's place" : "the file deleted");
        Brask brask(WithPassword());
        // Its own window, not the last round's that may linger a moment.
        ASSERT_TRUE(WaitForNewWindow(brask, -1, kStartMs)) << "stderr: " << brask.Stderr();
        ASSERT_NE(WaitLocked(brask), 0u);
        for (int death = 0; death < 2; ++death) {
            SCOPED_TRACE("death " + std::to_string(death));
            const pid_t old = brask.WindowPid();
            ASSERT_GT(old, 0);
            ::kill(old, SIGSTOP);
            std::filesystem::remove_all(brask.PasswordFile());
            if (folder) std::filesystem::create_directory(brask.PasswordFile());
            GrabProber prober(server_->display());
            ::kill(old, SIGKILL);
            ASSERT_TRUE(WaitForNewWindow(brask, old, kStartMs))
                << "no new window (the old one " << (Alive(old) ? "alive" : "gone") << ", the core "
                << (brask.Running() ? "running" : "ended") << ", its child " << brask.WindowPid()
                << "); stderr: " << brask.Stderr();
            const auto window = WaitForMainWindow(*client_, kActMs);
            ASSERT_TRUE(window);
            const auto outer = client_->OuterRect(*window);
            ASSERT_TRUE(outer);
            EXPECT_EQ(outer->h, OuterPx(1800)) << "not the normal layout";
            // What a box would take.
            Key("Return");
            Key("Escape");
            EXPECT_TRUE(StaysTrueFor([&] { return prober.keyboards() == 0 && prober.pointers() == 0; }, 2000))
                << "another client took the desktop; stderr: " << brask.Stderr();
            prober.Stop();
            Type(kPassword);
            Key("Return");
            ASSERT_TRUE(KeyboardFree(kActMs)) << "the password did not open it; stderr: " << brask.Stderr();
            Key("alt+l");
            ASSERT_TRUE(WaitUntil([&] { return client_->KeyboardHeldElsewhere(); }, kActMs));
        }
    }
}

// The first window dies after it has spoken to the core but before it has
// read the password file, and the file is gone by then (deleted, or a
// folder in its place): the core read the file before its first grab, so
// the window that comes back is locked, the desktop held throughout, and
// only the password the file held opens it.  The first window is a stand-in
// for the program library that speaks and then waits to be killed; the
// windows after it are the real one.
TEST_P(WindowDeathE2e, AWindowDeadBeforeItReadThePasswordFileComesBackOpenedOnlyByThatPassword) {
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder in the file's place" : "the file deleted");
        const StandIn standIn;
        ASSERT_TRUE(standIn.ok());
        const std::string& place = standIn.place;
        Brask::Options o = WithPassword();
        o.binary = place + "/brask";
        Brask brask(o);
        ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(place + "/spoken"); }, kStartMs))
            << "the first window never spoke; stderr: " << brask.Stderr();
        const pid_t first = brask.WindowPid();
        ASSERT_GT(first, 0);
        EXPECT_TRUE(client_->KeyboardHeldElsewhere()) << "the start holds nothing";
        std::filesystem::remove_all(brask.PasswordFile());
        if (folder) std::filesystem::create_directory(brask.PasswordFile());
        GrabProber prober(server_->display());
        ::kill(first, SIGKILL);
        ASSERT_TRUE(WaitForNewWindow(brask, first, kStartMs)) << "no new window; stderr: " << brask.Stderr();
        ExpectOnlyThePasswordOpens(brask, prober);
        brask.Stop();
    }
}

// Nothing dies, but the password file goes (deleted, or a folder in its
// place) after the start held the desktop with what the file gave and
// before the first window could read it: the window starts with what the
// first stage read, in the normal layout, and the desktop stays held
// throughout; a wrong password does not open it, that password does.  The
// first window is a stand-in that stops itself before it runs the real
// program library, until the file is gone.
TEST_P(WindowDeathE2e, AFirstWindowThatFindsThePasswordFileGoneKeepsTheLockOnlyThatPasswordOpens) {
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder in the file's place" : "the file deleted");
        const StandIn standIn(/*stopFirst=*/true);
        ASSERT_TRUE(standIn.ok());
        Brask::Options o = WithPassword();
        o.binary = standIn.place + "/brask";
        Brask brask(o);
        pid_t first = -1;
        ASSERT_TRUE(WaitUntil([&] { return (first = brask.WindowPid()) > 0 && Stopped(first); }, kStartMs))
            << "the first window never stopped; stderr: " << brask.Stderr();
        EXPECT_TRUE(client_->KeyboardHeldElsewhere()) << "the start holds nothing";
        std::filesystem::remove_all(brask.PasswordFile());
        if (folder) std::filesystem::create_directory(brask.PasswordFile());
        GrabProber prober(server_->display());
        ::kill(first, SIGCONT);
        ASSERT_TRUE(WaitForNewWindow(brask, -1, kStartMs)) << "no window; stderr: " << brask.Stderr();
        EXPECT_EQ(brask.WindowPid(), first) << "the first window did not live on";
        const auto window = WaitForMainWindow(*client_, kActMs);
        ASSERT_TRUE(window);
        // Shown first at the size it was built with, then given its height.
        int height = -1;
        EXPECT_TRUE(WaitUntil(
            [&] {
                const auto outer = client_->OuterRect(*window);
                height = outer ? outer->h : -1;
                return height == OuterPx(1800);
            },
            kActMs))
            << "not the normal layout: " << height << " pixels high";
        ExpectOnlyThePasswordOpens(brask, prober);
        brask.Stop();
    }
}

// Killed in a password change, after Lock System, or after a lock asked
// for while another client held the keyboard (the lock fought for), again
// and again on a busy machine with another client grabbing all the while:
// every window that comes back is opened by the password at its first
// Return, and by nothing before it.
TEST_P(WindowDeathE2e, EveryWindowThatComesBackOpensAtTheFirstReturn) {
    Brask brask(WithPassword());
    ASSERT_NE(WaitLocked(brask), 0u);
    BusyLoops busy;
    enum How { PasswordChange, LockSystem, LockFoughtFor };
    auto back = std::chrono::steady_clock::now();
    for (int i = 0; i < 21; ++i) {
        const How how = static_cast<How>(i % 3);
        SCOPED_TRACE("death " + std::to_string(i) +
                     (how == PasswordChange ? " in a password change"
                      : how == LockSystem   ? " after Lock System"
                                            : " after a lock fought for"));
        if (how == PasswordChange) {
            Key("alt+p");
            Pause(100);
            Type("x");  // the key release in the old-password field locks
        }
        ASSERT_TRUE(WaitUntil([&] { return client_->KeyboardHeldElsewhere(); }, kActMs));
        // A window that lived a second comes back without a pause.
        Pause(static_cast<int>(std::max<long>(0, 1000 - MillisSince(back))));
        const pid_t old = brask.WindowPid();
        ASSERT_GT(old, 0);
        GrabProber prober(server_->display());
        ::kill(old, SIGKILL);
        ASSERT_TRUE(WaitForNewWindow(brask, old, kStartMs)) << "no new window; stderr: " << brask.Stderr();
        back = std::chrono::steady_clock::now();
        Type(kPassword);
        EXPECT_TRUE(StaysTrueFor([&] { return prober.keyboards() == 0 && prober.pointers() == 0; }, 100))
            << "another client took the desktop before the Return";
        prober.Stop();
        Key("Return");
        ASSERT_TRUE(KeyboardFree(kActMs)) << "the first Return did not open it; stderr: " << brask.Stderr();
        if (how == LockFoughtFor) {
            // The next death follows a lock asked for while another client
            // holds the keyboard, held once that client lets go.
            ASSERT_TRUE(client_->HoldKeyboard());
            Brask lock(LockCommand(brask));
            Pause(300);
            client_->ReleaseKeyboard();
            ASSERT_TRUE(WaitUntil([&] { return client_->KeyboardHeldElsewhere(); }, kActMs)) << brask.Stderr();
        } else {
            Key("alt+l");
        }
    }
}

// A window that keeps dying is started again, after a growing pause, and
// the desktop stays held throughout; a stopped window keeps it held too,
// and answers again once it runs.
TEST_P(WindowDeathE2e, RepeatedDeathsAndAStoppedWindowNeverFreeTheDesktop) {
    Brask brask(WithPassword());
    ASSERT_NE(WaitLocked(brask), 0u);
    GrabProber prober(server_->display());
    pid_t old = -1;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(WaitForNewWindow(brask, old, kStartMs)) << "death " << i << "; stderr: " << brask.Stderr();
        old = brask.WindowPid();
        ::kill(old, SIGKILL);
    }
    ASSERT_TRUE(WaitForNewWindow(brask, old, kStartMs));
    const pid_t stopped = brask.WindowPid();
    ::kill(stopped, SIGSTOP);
    Pause(1500);
    ::kill(stopped, SIGCONT);
    prober.Stop();
    EXPECT_GT(prober.tries(), 100);
    EXPECT_EQ(prober.keyboards(), 0);
    EXPECT_EQ(prober.pointers(), 0);
    EXPECT_EQ(brask.WindowPid(), stopped) << "a window stopped for a moment was replaced";
    Pause(300);
    Type(kPassword);
    Key("Return");
    EXPECT_TRUE(KeyboardFree(kActMs)) << brask.Stderr();
}

// Unlocked, nothing is held: the core ends with its window (a new window
// would lock a desktop its user had just opened, or sit unlocked in a
// second start's way).  The core killed frees the desktop (no process can
// stop that), and the window ends with it.
TEST_P(WindowDeathE2e, DeathUnlockedEndsBraskAndTheCoreKilledFreesTheDesktop) {
    {
        Brask brask(WithPassword());
        ASSERT_NE(WaitLocked(brask), 0u);
        Pause(300);
        Type(kPassword);
        Key("Return");
        ASSERT_TRUE(KeyboardFree(kActMs));
        ::kill(brask.WindowPid(), SIGKILL);
        EXPECT_GE(brask.Wait(kActMs), 0) << "the core did not end with its window";
        EXPECT_TRUE(KeyboardFree(kActMs));
        EXPECT_TRUE(PointerFree(kActMs));
    }
    {
        Brask brask(WithPassword());
        ASSERT_NE(WaitLocked(brask), 0u);
        const pid_t window = brask.WindowPid();
        ::kill(brask.pid(), SIGKILL);
        EXPECT_TRUE(KeyboardFree(kActMs));
        EXPECT_TRUE(WaitUntil([&] { return !Alive(window); }, kActMs)) << "the window's process outlived the core";
    }
}

// A window that stops answering the core for long while the desktop is held
// (stopped here; hung alike) is ended and started again, locked; the desktop
// stays held meanwhile.  The window manager plays no part in it.
class HungWindowE2e : public WindowDeathE2e {};

TEST_P(HungWindowE2e, AWindowThatStopsAnsweringIsEndedAndStartedAgain) {
    Brask brask(WithPassword());
    ASSERT_NE(WaitLocked(brask), 0u);
    const pid_t stopped = brask.WindowPid();
    GrabProber prober(server_->display());
    const auto since = std::chrono::steady_clock::now();
    ::kill(stopped, SIGSTOP);
    ExpectBackLockedAndOpened(brask, prober, stopped, since);
    EXPECT_FALSE(Alive(stopped)) << "the stopped window was left behind";
    EXPECT_NE(brask.Stderr().find("has not answered"), std::string::npos) << brask.Stderr();
}

// A window whose main thread alone is stuck (held still by a tracer here;
// a handler that never returns alike) while its other threads run on (the
// X reader, the session bus): its loop no longer beats, so it is asked, does
// not answer, and is replaced as a stopped one is.  Nothing a thread of its
// own does keeps such a window.
TEST_P(HungWindowE2e, AWindowWhoseMainThreadAloneIsStuckIsEndedAndStartedAgain) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to trace a window that keeps itself from its own user's tracers";
    Brask brask(WithPassword());
    ASSERT_NE(WaitLocked(brask), 0u);
    const pid_t stuck = brask.WindowPid();
    ASSERT_GT(std::distance(std::filesystem::directory_iterator("/proc/" + std::to_string(stuck) + "/task"),
                            std::filesystem::directory_iterator{}),
              1)
        << "a window of one thread: nothing would run beside the stuck one";
    GrabProber prober(server_->display());
    const auto since = std::chrono::steady_clock::now();
    // The main thread alone (the thread group's leader) is stopped.
    ASSERT_EQ(::ptrace(PTRACE_SEIZE, stuck, nullptr, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::ptrace(PTRACE_INTERRUPT, stuck, nullptr, nullptr), 0) << std::strerror(errno);
    // The tracer hears of the stop and the end first; its parent, the
    // core, only once they are taken here.
    std::thread tracer([stuck] {
        int status = 0;
        while (::waitpid(stuck, &status, __WALL) == stuck && !WIFEXITED(status) && !WIFSIGNALED(status)) {}
    });
    ExpectBackLockedAndOpened(brask, prober, stuck, since);
    tracer.join();
    EXPECT_FALSE(Alive(stuck)) << "the stuck window was left behind";
    EXPECT_NE(brask.Stderr().find("has not answered"), std::string::npos) << brask.Stderr();
}

INSTANTIATE_TEST_SUITE_P(NoWm, HungWindowE2e, ::testing::Values(false),
                         [](const auto&) { return std::string("NoWm"); });

INSTANTIATE_TEST_SUITE_P(Wm, WindowDeathE2e, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Openbox" : "NoWm"; });

}  // namespace
}  // namespace e2e
