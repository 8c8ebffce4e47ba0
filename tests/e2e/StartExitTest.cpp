// Starting and ending the real program: the first start without a password
// file, setting the first password, no display, a second instance.
#include <cstdlib>
#include "E2eTest.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sys/wait.h>

namespace e2e {
namespace {

// The message-bus processes (a bus daemon, or the launcher that starts one
// for an X display) whose environment holds this NAME=VALUE: the ones a
// process with that environment started.
std::vector<pid_t> BusProcessesWith(const std::string& variable) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        std::string comm;
        std::getline(std::ifstream(dir + "/comm"), comm);
        if (comm != "dbus-daemon" && comm != "dbus-launch") continue;
        std::ifstream environ(dir + "/environ", std::ios::binary);
        for (std::string entry; std::getline(environ, entry, '\0');)
            if (entry == variable) {
                found.push_back(pid);
                break;
            }
    }
    closedir(proc);
    return found;
}

class StartE2e : public E2eBase, public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { StartServer(GetParam()); }

    Brask::Options FirstStart() {
        Brask::Options o;
        o.server = server_.get();
        return o;
    }

    // A viewable window of the program other than its main window, whose
    // name contains name.
    std::optional<Window> WaitForBox(Window main, const std::string& name, int timeoutMs) {
        std::optional<Window> box;
        WaitUntil(
            [&] {
                for (Window w : client_->FindWindows(name, true))
                    if (w != main) {
                        box = w;
                        return true;
                    }
                return false;
            },
            timeoutMs);
        return box;
    }

    // Presses Return on the box, which is expected to have the focus, as a
    // person would.
    void Answer(Window box) {
        EXPECT_TRUE(WaitUntil([&] { return client_->Focus() == box; }, kActMs))
            << "the box did not get the keyboard focus; it is on " << Describe(client_->Focus());
        Key("Return");
    }

    std::string Describe(Window w) {
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", w);
        return std::string(id) + (w == client_->root() ? " (the root)" : " \"" + client_->Name(w) + "\"");
    }

    // Called right after the key that ends the program: it ends at once.
    void ExpectExitedZero(Brask& brask, const std::string& after) {
        const int status = brask.Wait(kExitMs);
        ASSERT_NE(status, -1) << "still running " << kExitMs << " ms after " << after;
        EXPECT_TRUE(WIFEXITED(status)) << "wait status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(client_->TryGrabKeyboard(), GrabSuccess);
        EXPECT_TRUE(PointerFree(1000));
    }
};

TEST_P(StartE2e, FirstStartLeavesTheDesktopFreeAndExitSaysGoodBye) {
    Brask brask(FirstStart());
    const auto window = WaitForMainWindow(*client_, kStartMs);
    ASSERT_TRUE(window) << "no window named Brask; stderr: " << brask.Stderr();
    Figure("launch to first-password window", MillisSince(brask.started()));
    // The window is shown at its design height and grows to the mode's
    // height right after: wait for that to reach the server.
    WaitUntil(
        [&] {
            const auto r = client_->ClientRect(*window);
            return r && r->h == OuterPx(2750);
        },
        kActMs);
    const auto rect = client_->ClientRect(*window);
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->w, kOuterWidthPx);
    EXPECT_EQ(rect->h, OuterPx(2750)) << "not the first-password height";
    // No lock, for as long as one would have every chance to show.
    EXPECT_TRUE(StaysTrueFor([&] { return client_->TryGrabKeyboard() == GrabSuccess; }, 700, 20))
        << "the first start holds the keyboard";
    EXPECT_TRUE(PointerFree(500));

    Key("alt+x");
    const auto box = WaitForBox(*window, "Good Bye", kActMs);
    ASSERT_TRUE(box) << "no good-bye box after Alt+X";
    EXPECT_EQ(client_->Name(*box), "      Good Bye");
    EXPECT_TRUE(brask.Running()) << "ended before the good-bye box was answered";
    Answer(*box);
    ExpectExitedZero(brask, "answering the good-bye box");
}

TEST_P(StartE2e, WithoutASessionBusNoBusIsStartedAndNoneRemains) {
    // The environment has no DBUS_SESSION_BUS_ADDRESS and the runtime folder
    // no bus socket: the bus library would start a bus for the X display
    // (dbus-launch, then dbus-daemon) that outlives the program.
    Brask brask(FirstStart());
    const std::string mark = "XDG_RUNTIME_DIR=" + brask.runtimeDir();
    const auto window = WaitForMainWindow(*client_, kStartMs);
    ASSERT_TRUE(window) << "no window; stderr: " << brask.Stderr();
    // Until the window is up everything that asks for the bus has asked.
    EXPECT_EQ(BusProcessesWith(mark), std::vector<pid_t>{}) << "a bus was started while running";
    Key("alt+x");
    const auto box = WaitForBox(*window, "Good Bye", kActMs);
    ASSERT_TRUE(box) << "no good-bye box after Alt+X";
    Answer(*box);
    ExpectExitedZero(brask, "answering the good-bye box");
    EXPECT_EQ(BusProcessesWith(mark), std::vector<pid_t>{}) << "a bus started by the program remains";
}

TEST_P(StartE2e, ExitEndsAtOnceThoughTheClipboardManagerNeverAnswers) {
    // A clipboard manager that never answers: this client's own window owns
    // CLIPBOARD_MANAGER, and the test reads none of its requests.
    Display* dpy = client_->dpy();
    const Window manager = XCreateSimpleWindow(dpy, client_->root(), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD_MANAGER", False), manager, CurrentTime);
    XSync(dpy, False);

    Brask brask(FirstStart());
    const auto window = WaitForMainWindow(*client_, kStartMs);
    ASSERT_TRUE(window) << "no window; stderr: " << brask.Stderr();
    Pause(300);
    // The hint selected and copied: the program owns both selections.
    Type("newpass1");
    Key("Tab");
    Type("newpass1");
    Key("Tab");
    Type("the usual");
    Key("shift+Home");
    Key("ctrl+c");
    const auto owned = [&](const char* selection) {
        return XGetSelectionOwner(dpy, XInternAtom(dpy, selection, False)) != None;
    };
    ASSERT_TRUE(WaitUntil([&] { return owned("PRIMARY") && owned("CLIPBOARD"); }, kActMs))
        << "the hint, selected and copied, is in no selection";

    Key("alt+x");
    const auto box = WaitForBox(*window, "Good Bye", kActMs);
    ASSERT_TRUE(box) << "no good-bye box after Alt+X";
    Answer(*box);
    ExpectExitedZero(brask, "answering the good-bye box, with a clipboard manager that never answers");
    EXPECT_FALSE(owned("PRIMARY") || owned("CLIPBOARD")) << "a selection outlived the program";
}

TEST_P(StartE2e, AStartUpErrorBoxTakesTheKeyboard) {
    // The password file cannot be read (a folder stands in its place): the
    // box that says so takes the keyboard focus, and Return answers it.
    Brask::Options o = FirstStart();
    o.folderInPlaceOfFile = true;
    Brask brask(o);
    const auto box = WaitForBox(0, "Brask", kStartMs);
    ASSERT_TRUE(box) << "no message box; stderr: " << brask.Stderr();
    Answer(*box);
    EXPECT_TRUE(WaitUntil([&] { return client_->FindWindows("Brask", true).size() == 1; }, kActMs))
        << "the box is still there after Return";
    EXPECT_TRUE(brask.Running());
    // The start goes on with no password: the window asks for a new one, and
    // the release of that Return locks nothing.
    const auto window = WaitForMainWindow(*client_, kActMs);
    ASSERT_TRUE(window) << "no window after the box was answered";
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto r = client_->ClientRect(*window);
            return r && r->h == OuterPx(2750);
        },
        kActMs))
        << "not the first-password layout";
    EXPECT_TRUE(StaysTrueFor([&] { return client_->TryGrabKeyboard() == GrabSuccess; }, 300))
        << "the desktop is held after the box";
}

TEST_P(StartE2e, FirstPasswordIsSavedUnlockedAndReadBackOnRestart) {
    const std::string password = "newpass1";
    const std::string hint = "the usual";
    Brask brask(FirstStart());
    {
        const auto window = WaitForMainWindow(*client_, kStartMs);
        ASSERT_TRUE(window) << brask.Stderr();
        Pause(300);
        // The focus starts in the new-password field with its text selected.
        Type(password);
        Key("Tab");
        Type(password);
        Key("Tab");
        Type(hint);
        Key("alt+o");
        const auto box = WaitForBox(*window, "Brask", kActMs + 1000);
        ASSERT_TRUE(box) << "no thank-you box after Ok";
        EXPECT_EQ(brask.PasswordFileContent(), PasswordFileBytes(password, hint));
        Answer(*box);
        EXPECT_TRUE(WaitUntil(
            [&] {
                auto r = client_->ClientRect(*window);
                return r && r->h == OuterPx(1800);
            },
            kActMs))
            << "the window did not shrink to the locked height after the first password";
        EXPECT_TRUE(brask.Running());
        EXPECT_EQ(client_->TryGrabKeyboard(), GrabSuccess) << "locked after saving the first password";
        // The thank-you box gone, the window has the keyboard again.
        EXPECT_TRUE(WaitUntil([&] { return client_->Focus() == *window; }, kActMs))
            << "after the thank-you box closed the focus is on " << Describe(client_->Focus());
        Key("alt+x");
        ExpectExitedZero(brask, "Alt+X after the first password was saved");
        if (brask.Running()) brask.Stop();
        ASSERT_EQ(brask.PasswordFileContent(), PasswordFileBytes(password, hint));
    }
    // A restart on the same drive C: locks, and the new password opens it.
    Brask again(AnotherStart(brask));
    const Window window = WaitLocked(again);
    ASSERT_NE(window, 0u);
    Type(password);
    Key("Return");
    EXPECT_TRUE(KeyboardFree(kActMs));
}

TEST_P(StartE2e, SecondInstanceSaysSoAndTheFirstStaysLocked) {
    Brask::Options o;
    o.server = server_.get();
    o.fileBytes = PasswordFileBytes("sesame7", "hint");
    Brask first(o);
    const Window window = WaitLocked(first);
    ASSERT_NE(window, 0u);

    Brask second(AnotherStart(first));
    const int status = second.Wait(kStartMs);
    ASSERT_NE(status, -1) << "the second instance keeps running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "wait status " << status;
    const auto lines = second.StderrLines();
    EXPECT_EQ(lines.size(), 1u) << "stderr:\n" << second.Stderr();
    for (auto& l : lines) std::printf("[  STDERR  ] %s\n", l.c_str());
    EXPECT_EQ(client_->FindWindows("Brask").size(), 1u) << "the second instance showed a window";

    EXPECT_TRUE(first.Running());
    EXPECT_TRUE(client_->Viewable(window));
    EXPECT_TRUE(client_->KeyboardHeldElsewhere()) << "the first instance lost the keyboard";
    const auto outer = client_->OuterRect(window);
    ASSERT_TRUE(outer);
    EXPECT_TRUE(PointerConfinedTo(*outer, 1000));
}

INSTANTIATE_TEST_SUITE_P(Wm, StartE2e, ::testing::Values(false, true),
                         [](const auto& info) { return WmName(info.param); });

TEST(NoDisplayE2e, ExitsNonZeroWithOneLine) {
    Brask::Options o;  // no server: DISPLAY unset
    o.fileBytes = PasswordFileBytes("sesame7", "hint");
    Brask brask(o);
    const int status = brask.Wait(kStartMs);
    ASSERT_NE(status, -1) << "still running without a display";
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_NE(WEXITSTATUS(status), 0);
    const auto lines = brask.StderrLines();
    EXPECT_EQ(lines.size(), 1u) << "stderr:\n" << brask.Stderr();
    for (auto& l : lines) std::printf("[  STDERR  ] %s\n", l.c_str());
}

}  // namespace
}  // namespace e2e
