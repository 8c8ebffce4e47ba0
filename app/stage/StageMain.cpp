// The brask executable: the core, linked only with libxcb and libc.  It
// takes everything a lock needs before anything slow is loaded (the display,
// the keyboard and the pointer, the single instance), then runs the core
// (Core.h), which starts the program proper (libbrask.so: Qt and everything
// else) in a process of its own and holds the desktop for it.
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "app/ProgramEntry.h"
#include "app/stage/CommandLine.h"
#include "app/stage/Core.h"
#include "app/stage/DesktopCheck.h"
#include "app/stage/Grabs.h"
#include "app/stage/InstanceOwner.h"
#include "app/stage/KeptPassword.h"
#include "app/stage/PasswordAtStart.h"
#include "app/stage/ProcessGuard.h"
#include "app/stage/ProgramLibrary.h"
#include "app/stage/WaylandWatch.h"
#include "app/stage/WindowStart.h"
#include "platform/runtime/SingleInstance.h"
#include "platform/wayland/EarlyHold.h"
#include "platform/x11/DisplayOwner.h"

namespace {

// The X selection whose owner is the Brask of a display.
constexpr const char* kInstanceSelection = "_BRASK_INSTANCE";
// The early hold of a Wayland session, and how long it waits for the lock.
constexpr const char* kWaylandHoldLibrary = "libbrask-wayland-hold.so";
constexpr int kWaylandHoldMs = 3000;

int Refuse(const char* why) {
    fprintf(stderr, "brask: %s\n", why);
    return 1;
}

// As desktop programs do when started again: the running one is asked to
// bring its window forward (it does so only while the desktop is free).
void ShowRunning() {
    const char* error = nullptr;
    auto* entry = reinterpret_cast<void (*)()>(stage::LoadProgramEntry(BRASK_SHOW_REQUEST_MAIN, &error));
    if (entry) entry();
}

int AlreadyRunning(const char* displayName) {
    ShowRunning();
    fprintf(stderr, "brask: Brask is already running on display %s\n", displayName);
    return 1;
}

// Never held by two users' Brask at once: the second would take the desktop,
// locked behind its own password, once the first lets go.
int OtherUsersBrask(const char* displayName, pid_t holder) {
    char user[128];
    stage::UserOf(holder, user, sizeof user);
    fprintf(stderr, "brask: the Brask of user %s holds display %s; another user's Brask is never taken over\n", user,
            displayName);
    return 1;
}

// One line: a message from the loader may hold line ends.
int LibraryFailed(const char* error) {
    char line[4300];
    snprintf(line, sizeof line, "%s", error);
    for (char* p = line; *p; ++p)
        if (*p == '\n') *p = ' ';
    return Refuse(line);
}

// A refusal on an X display where a grab does not lock: said on stderr,
// and in a window of that display by the program library, so that a start
// from a menu is seen.
int RefuseInAWindow(char* programName, const char* why) {
    Refuse(why);
    const char* error = nullptr;
    auto* entry = reinterpret_cast<int (*)(char*, const char*)>(stage::LoadProgramEntry(BRASK_REFUSAL_MAIN, &error));
    if (!entry) return 1;
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return entry(programName, why);
}

int RunLockRequest() {
    const char* error = nullptr;
    auto* entry = reinterpret_cast<int (*)()>(stage::LoadProgramEntry(BRASK_LOCK_REQUEST_MAIN, &error));
    if (!entry) return LibraryFailed(error);
    return entry();
}

// A Brask that is ending (ended by a signal, or by Exit) holds the display
// a moment longer: its selection until the server has seen its core's
// connection close, its lock file until its processes are gone.  A start
// waits for that, within a bound, and refuses only a Brask that runs.
constexpr int64_t kEndingWithinMs = 3000;

// Whether pid is ending: gone, a zombie, or with a signal pending that ends
// it (the core catches none of these).
bool Ending(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE* f = fopen(path, "re");
    if (!f) return true;
    char line[256];
    bool ending = false;
    const unsigned long long fatal = (1ull << (SIGTERM - 1)) | (1ull << (SIGKILL - 1)) | (1ull << (SIGINT - 1)) |
                                     (1ull << (SIGHUP - 1)) | (1ull << (SIGQUIT - 1));
    while (fgets(line, sizeof line, f)) {
        unsigned long long pending = 0;
        char state = 0;
        if (sscanf(line, "State: %c", &state) == 1 && (state == 'Z' || state == 'X')) ending = true;
        if ((sscanf(line, "SigPnd: %llx", &pending) == 1 || sscanf(line, "ShdPnd: %llx", &pending) == 1) &&
            (pending & fatal))
            ending = true;
    }
    fclose(f);
    return ending;
}

// Takes the display's selection and then its lock file, waiting for a
// Brask that is ending.  *holder: the process named by the selection when
// it is held.
x11::Ownership TakeDisplay(xcb_connection_t* c, xcb_window_t root, x11::OwnerAtoms atoms, const char* scope,
                           bool* impostor, pid_t* holder) {
    const int64_t until = core::NowMs() + kEndingWithinMs;
    for (;;) {
        const x11::Ownership o = x11::TakeSelection(c, root, atoms, stage::ClassifyInstanceOwner, impostor, holder);
        if (o != x11::Ownership::HeldByOther || !Ending(*holder) || core::NowMs() >= until) {
            if (o != x11::Ownership::Taken) return o;
            break;
        }
        usleep(5000);
        atoms = x11::AskOwnerAtoms(c, kInstanceSelection);  // each look reads the answers it asked for
    }
    while (!rt::AcquireSingleInstance("brask", scope)) {
        if (core::NowMs() >= until) return x11::Ownership::HeldByOther;
        usleep(5000);
    }
    return x11::Ownership::Taken;
}

// In the child the core made: the executable again, as the window
// (WindowStart.h).
int StartWindow(int holdSocket, int beatFd, int locking, void* programName) {
    return stage::ExecWindow(stage::WindowHanded{holdSocket, beatFd, locking}, static_cast<char*>(programName));
}

// The window's process: the program library, on an X connection of its own.
int RunWindow(const stage::WindowHanded& handed, char* programName) {
    const char* error = nullptr;
    auto* entry = reinterpret_cast<int (*)(const BraskStart*)>(stage::LoadProgramEntry(BRASK_PROGRAM_MAIN, &error));
    if (!entry) return LibraryFailed(error);
    // Qt's X platform, and no other: only an X grab locks.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const BraskStart start{handed.holdSocket, handed.locking, programName, handed.beatFd};
    return entry(&start);
}

// A Wayland session: the program speaks to the compositor itself, one
// instance per Wayland display, watched over by a process of its own
// (WaylandWatch.h) that starts it again if it ends while the session is
// locked.  A start that locks has the lock asked for by a small library of
// its own (libwayland-client only) before the program proper and Qt are
// loaded; the program takes the hold over.
int RunWaylandProgram(char* programName) {
    const int watch = stage::StartWaylandWatch(programName);
    const char* wayland = getenv("WAYLAND_DISPLAY");
    char scope[300];
    snprintf(scope, sizeof scope, "wayland-%s", wayland);
    if (!rt::AcquireSingleInstance("brask", scope)) {
        ShowRunning();
        fprintf(stderr, "brask: Brask is already running on Wayland display %s\n", wayland);
        return 1;
    }
    static EarlyHold hold;
    const char* error = nullptr;
    // A start the watcher made after a death while locked, handed the
    // password that locked the session, holds whatever the file is now; a
    // start of its own holds when the file gives a password, which the
    // watcher knows already.
    uint32_t opensSize = 0;
    bool handedOver = false;
    unsigned char* opens = stage::WhatOpensTheLock(&opensSize, &handedOver);
    if (opens) {
        auto* take = reinterpret_cast<EarlyHoldTakeFunction>(
            stage::LoadLibraryEntry(kWaylandHoldLibrary, EARLY_HOLD_TAKE, &error));
        // Asked for is held: a lock this client dies with stays.
        if (take) stage::TellWatchLocked(watch);
        if (take) take(&hold, kWaylandHoldMs);
        if (take && (!hold.lock || hold.finished)) stage::TellWatchUnlocked(watch);
    }
    auto* entry =
        reinterpret_cast<int (*)(char*, EarlyHold*, int, int (*)(char*, int, const unsigned char*, int), unsigned char*,
                                 int, int)>(stage::LoadProgramEntry(BRASK_WAYLAND_PROGRAM_MAIN, &error));
    if (!entry) {
        // Nothing would ask for the password: the session is not kept locked.
        if (hold.unlock) hold.unlock(&hold);
        stage::TellWatchUnlocked(watch);
        return LibraryFailed(error);
    }
    return entry(programName, &hold, watch, stage::StartWaylandWatchAgain, opens,
                 opens ? static_cast<int>(opensSize) : -1, handedOver ? 1 : 0);
}

int Start(char* programName) {
    if (stage::WaylandDisplaySet()) return RunWaylandProgram(programName);
    const char* displayName = getenv("DISPLAY");
    const bool display = displayName && displayName[0];
    if (const char* why = stage::WaylandSessionReason())
        return display ? RefuseInAWindow(programName, why) : Refuse(why);
    if (!display) return Refuse("no display: DISPLAY is not set");

    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(displayName, &screenNumber);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "brask: cannot open display %s\n", displayName);
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return Refuse("the display has no such screen");
    const xcb_window_t root = screens.data->root;

    // A start that locks holds the keyboard and the pointer from here on:
    // both grabs share the first round trip with the questions below.  It
    // is one whose password file gives a password, read first and kept by
    // the core, so that a window that dies before it has read the file
    // comes back opened by that password whatever the file is then.  A
    // password file that gives no password holds nothing.
    const bool locking = stage::KeepPasswordAtStart(core::ThisProcess());
    core::Grabs grabs(c, root);
    core::Grabs::Asked asked{};
    if (locking) {
        grabs.Want(core::NowMs());
        asked = grabs.Ask();
    }
    const xcb_query_extension_cookie_t xwayland = stage::AskXwayland(c);
    const x11::OwnerAtoms atoms = x11::AskOwnerAtoms(c, kInstanceSelection);
    xcb_flush(c);
    if (locking) grabs.Answer(asked, core::NowMs());
    if (const char* why = stage::XwaylandServerReason(c, xwayland)) {
        grabs.Drop();
        xcb_disconnect(c);
        return RefuseInAWindow(programName, why);
    }

    // Two lockers on one display would fight over the keyboard and the file.
    // The lock file of the display (in the user's runtime folder) says
    // whether one of ours runs, however DISPLAY is spelt; the display's
    // selection says so too where the runtime folders differ, unless its
    // owner is no Brask at all.  One that is ending is waited for.
    char scope[256];
    if (!rt::DisplayScope(displayName, scope, sizeof scope)) {
        grabs.Drop();
        return Refuse("the display name is too long");
    }
    bool impostor = false;
    pid_t holder = 0;
    switch (TakeDisplay(c, root, atoms, scope, &impostor, &holder)) {
    case x11::Ownership::Taken: break;
    case x11::Ownership::HeldByOther: grabs.Drop(); return AlreadyRunning(displayName);
    case x11::Ownership::HeldByOtherUser: grabs.Drop(); return OtherUsersBrask(displayName, holder);
    case x11::Ownership::Failed: grabs.Drop(); return Refuse("the X server did not answer");
    }
    if (impostor)
        fprintf(stderr,
                "brask: another program held this display's instance selection without being Brask; "
                "taken over\n");

    const core::Start start{c, root, locking, &grabs, StartWindow, programName};
    return core::Run(start);
}

}  // namespace

// A program started again through /proc/self/exe (the window, a watcher, a
// Brask that takes a lock over) would be named "exe": each keeps the name it
// was started by, so that ps, pgrep and pkill find every process of Brask.
static void KeepProgramName(const char* argv0) {
    const char* slash = strrchr(argv0, '/');
    prctl(PR_SET_NAME, slash ? slash + 1 : argv0, 0, 0, 0);
}

int main(int argc, char** argv) {
    KeepProgramName(argv[0]);
    stage::WindowHanded handed;
    bool refused = false;
    const bool window = stage::StartedAsWindow(&handed, &refused);
    // The window's score is raised before its memory is kept private: from
    // then on its /proc files are root's, and only root could still write it.
    if (window && !refused) stage::YieldToTheOomKiller();
    stage::KeepMemoryPrivate();
    if (window) return refused ? 1 : RunWindow(handed, argv[0]);
    // A watcher the program started again for itself (WaylandWatch.h):
    // it watches, and never returns.
    stage::WatchIfAsked(argv[0]);
    switch (stage::ParseCommandLine(argc, argv)) {
    case stage::Action::Help: fputs(stage::Usage(), stdout); return 0;
    case stage::Action::Version: printf("%s\n", stage::VersionLine()); return 0;
    case stage::Action::Misuse: fputs(stage::Usage(), stderr); return 2;
    case stage::Action::Lock: return RunLockRequest();
    case stage::Action::Start: break;
    }
    return Start(argv[0]);
}
