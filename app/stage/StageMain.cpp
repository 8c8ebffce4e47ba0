// The brask executable: the first stage, linked only with libX11 and libc.
// It takes everything a lock needs before anything slow is loaded (the
// display, the single instance, the keyboard), then loads the program proper
// (libbrask.so: Qt and everything else) and runs it on the same connection.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/ProgramEntry.h"
#include "app/stage/AdoptedDisplay.h"
#include "app/stage/CommandLine.h"
#include "app/stage/DesktopCheck.h"
#include "app/stage/FirstStart.h"
#include "app/stage/ProgramLibrary.h"
#include "platform/runtime/SingleInstance.h"
#include "platform/x11/DisplayOwner.h"

namespace {

// The X selection whose owner is the Brask of a display.
constexpr const char* kInstanceSelection = "_BRASK_INSTANCE";

int Refuse(const char* why) {
    std::fprintf(stderr, "brask: %s\n", why);
    return 1;
}

int AlreadyRunning(const char* displayName) {
    std::fprintf(stderr, "brask: Brask is already running on display %s\n", displayName);
    return 1;
}

// One line: a message from the loader may hold line ends.
int LibraryFailed(const char* error) {
    char line[4300];
    std::snprintf(line, sizeof line, "%s", error);
    for (char* p = line; *p; ++p)
        if (*p == '\n') *p = ' ';
    return Refuse(line);
}

bool GrabKeyboardOnRoot(Display* display) {
    return XGrabKeyboard(display, DefaultRootWindow(display), True, GrabModeAsync, GrabModeAsync, CurrentTime) ==
           GrabSuccess;
}

void LetGoOfKeyboard(Display* display, const BraskStart& start) {
    if (!start.keyboardHeld) return;
    XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);
}

int RunLockRequest() {
    const char* error = nullptr;
    auto* entry = reinterpret_cast<int (*)()>(stage::LoadProgramEntry(BRASK_LOCK_REQUEST_MAIN, &error));
    if (!entry) return LibraryFailed(error);
    return entry();
}

int Start(char* programName) {
    if (const char* why = stage::WaylandSessionReason()) return Refuse(why);
    const char* displayName = std::getenv("DISPLAY");
    if (!displayName || !displayName[0]) return Refuse("no display: DISPLAY is not set");

    XInitThreads();
    Display* display = stage::OpenDisplay(displayName);
    if (!display) {
        std::fprintf(stderr, "brask: cannot open display %s\n", displayName);
        return 1;
    }
    // Qt reads the events through xcb: from now on Xlib's own calls leave
    // them there, so the keys typed early reach Qt.
    XSetEventQueueOwner(display, XCBOwnsEventQueue);
    // One round trip answers both: is the server Xwayland, and the atom of
    // the instance selection.
    xcb_connection_t* c = XGetXCBConnection(display);
    const xcb_query_extension_cookie_t xwayland = stage::AskXwayland(c);
    const xcb_intern_atom_cookie_t selection = x11::AskSelectionAtom(c, kInstanceSelection);
    if (const char* why = stage::XwaylandServerReason(c, xwayland)) return Refuse(why);

    // Two lockers on one display would fight over the keyboard and the file.
    // The display's own selection says whether one runs, however DISPLAY is
    // spelt and whatever the runtime folder.
    switch (x11::TakeSelection(c, DefaultRootWindow(display), selection)) {
    case x11::Ownership::Taken: break;
    case x11::Ownership::HeldByOther: return AlreadyRunning(displayName);
    case x11::Ownership::Failed: return Refuse("the X server did not answer");
    }

    // A start that locks holds the keyboard from here on.
    BraskStart start{};
    start.display = display;
    start.locking = !stage::IsFirstStart();
    start.keyboardHeld = start.locking && GrabKeyboardOnRoot(display);
    if (!start.locking) xcb_flush(c);   // the selection's requests
    start.programName = programName;

    // The lock file of the same display in the user's runtime folder, taken
    // once the keyboard is held (the file system is slower than the X
    // server): an instance that holds the file but not the selection still
    // runs.
    char scope[256];
    if (!rt::DisplayScope(displayName, scope, sizeof scope)) {
        LetGoOfKeyboard(display, start);
        return Refuse("the display name is too long");
    }
    if (!rt::AcquireSingleInstance("brask", scope)) {
        LetGoOfKeyboard(display, start);
        return AlreadyRunning(displayName);
    }

    const char* error = nullptr;
    auto* entry = reinterpret_cast<int (*)(const BraskStart*)>(stage::LoadProgramEntry(BRASK_PROGRAM_MAIN, &error));
    if (!entry) {
        LetGoOfKeyboard(display, start);
        return LibraryFailed(error);
    }
    // Qt's X platform, and no other: only an X grab locks.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    stage::AdoptDisplay(display, displayName);
    return entry(&start);
}

}  // namespace

int main(int argc, char** argv) {
    switch (stage::ParseCommandLine(argc, argv)) {
    case stage::Action::Help: std::fputs(stage::Usage(), stdout); return 0;
    case stage::Action::Version: std::printf("%s\n", stage::VersionLine()); return 0;
    case stage::Action::Misuse: std::fputs(stage::Usage(), stderr); return 2;
    case stage::Action::Lock: return RunLockRequest();
    case stage::Action::Start: break;
    }
    return Start(argv[0]);
}
