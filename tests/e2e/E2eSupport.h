// Helpers of the end-to-end tests: the real brask program started on a
// private X server, and the view another X client has of it (Xlib on a
// connection of the test's own, xdotool for XTest input).
#pragma once

// Qt and xcb first: Xlib defines macros (CursorShape, ClientMessage...) that
// clash with their names.
#include "platform/x11/Xcb.h"
#include "support/XView.h"

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/Wait.h"
#include "support/XServer.h"

namespace e2e {

using testsupport::Pause;
using testsupport::StaysTrueFor;
using testsupport::WaitUntil;
using testsupport::WmName;
long MillisSince(std::chrono::steady_clock::time_point t);

// A Qt application object for the tests' own D-Bus clients (Qt's D-Bus
// wants one), made once the first test that needs it asks.
void QtForDBus();

// A folder of our own under /tmp (mode 0700), removed with everything in it
// when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The password file as the program reads it: every byte of the password
// raised by 7, CR LF, the hint, CR LF.
std::string PasswordFileBytes(const std::string& password, const std::string& hint);

// One run of the real program: a fresh XDG_DATA_HOME (also HOME), optionally
// holding the password file, a fresh XDG_RUNTIME_DIR unless one is given,
// DISPLAY the private server (or none), stdin /dev/null, stdout and stderr
// caught in files.  The environment holds nothing else but PATH.
class Brask {
public:
    struct Options {
        const testsupport::XServer* server = nullptr;  // nullptr: DISPLAY unset
        std::optional<std::string> fileBytes;          // the password file, or none
        bool folderInPlaceOfFile = false;              // a directory where the file should be
        // Puts something of its own at the file's path (its folder exists).
        std::function<void(const std::string& path)> placeFile;
        const Brask* shareWith = nullptr;    // same data home and runtime dir
        bool ownRuntimeDir = false;          // with shareWith: a runtime dir of its own
        std::string binary;                  // the executable; empty: the built one
        std::vector<std::string> args;       // the arguments after the program name
        std::vector<std::string> env;        // more NAME=VALUE, replacing the same NAME
        std::optional<std::string> display;  // DISPLAY as spelt here, not the server's
        int inheritFd = -1;                  // a descriptor the program inherits (else none)
        // Another user it runs as (its folders made theirs); 0: the tests' own.
        uid_t user = 0;
    };
    explicit Brask(const Options& options);
    ~Brask();  // stops the process if it still runs
    Brask(const Brask&) = delete;
    Brask& operator=(const Brask&) = delete;

    // The core: the process started, which holds the desktop.
    pid_t pid() const { return pid_; }
    // The window's process, the core's child (Qt, the form, the tray), as
    // soon as there is one (5 s at most); -1 when none came.
    pid_t WindowPid() const;
    std::chrono::steady_clock::time_point started() const { return started_; }
    bool Running();
    // Waits for the end; the wait status, or -1 when it still runs.
    int Wait(int timeoutMs);
    std::optional<int> status() const { return status_; }
    // Ends it (SIGTERM, then SIGKILL) when a test cannot end it otherwise.
    void Stop();
    std::string Stderr() const;
    std::string Stdout() const;
    // The lines of stderr that are not empty.
    std::vector<std::string> StderrLines() const;
    // Whether one line of stderr is `line`, exactly, within timeoutMs.
    bool SaysOnStderr(const std::string& line, int timeoutMs) const;
    std::string PasswordFile() const;
    std::optional<std::string> PasswordFileContent() const;
    const std::string& dataHome() const { return dataHome_; }
    const std::string& runtimeDir() const { return runtimeDir_; }

private:
    std::optional<TempDir> ownData_, ownRuntime_, logs_;
    std::string dataHome_, runtimeDir_;
    std::string stderrPath_, stdoutPath_;
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::chrono::steady_clock::time_point started_;
};

// xss-lock's sleep delay as it hands it to a locker (--transfer-sleep-lock):
// a pipe whose far end the locker inherits as XSS_SLEEP_LOCK_FD and closes
// once the lock holds.
class SleepDelay {
public:
    SleepDelay();
    ~SleepDelay();
    SleepDelay(const SleepDelay&) = delete;
    SleepDelay& operator=(const SleepDelay&) = delete;
    bool ok() const { return near_ >= 0; }
    // Gives the far end to the locker these options start.
    void HandTo(Brask::Options& o) const;
    // The locker has started: the far end is its alone now.
    void Handed();
    // Whether the locker has closed it.
    bool HandedBack() const;

private:
    int near_ = -1, far_ = -1;
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    bool operator==(const Rect&) const = default;
};
std::string ToString(const Rect& r);

// An outside X client on the private display: Xlib for the tests' own
// requests, the shared XView (xcb, on the same connection) for what it reads
// of the windows.
class Client : public testsupport::XView {
public:
    explicit Client(const std::string& display);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    bool ok() const { return dpy_ != nullptr; }
    Display* dpy() const { return dpy_; }
    Window root() const { return root_; }

    // The result of our own XGrabKeyboard on the root (GrabSuccess,
    // AlreadyGrabbed, ...); a successful grab is given back at once.
    int TryGrabKeyboard();
    bool KeyboardHeldElsewhere() { return TryGrabKeyboard() == AlreadyGrabbed; }
    // Same for the pointer.
    int TryGrabPointer();
    // Holds the keyboard until Release (a competing client).
    bool HoldKeyboard();
    void ReleaseKeyboard();

    // The XInput slave devices (keyboards and pointers, attached or not).
    struct InputDevice {
        uint16_t id;
        std::string name;
    };
    std::vector<InputDevice> SlaveDevices();
    // The status of our own grab of one device (XIGrabDevice, or the older
    // XInput grab), given back at once when it succeeded.
    enum class DeviceGrab { XInput2, XInput1 };
    int TryGrabDevice(uint16_t id, DeviceGrab kind);
    // Holds one device with XIGrabDevice until ReleaseDevice; the status.
    int HoldDevice(uint16_t id);
    void ReleaseDevice(uint16_t id);

    void WarpPointer(int x, int y);
    void PointerPosition(int& x, int& y);

    // Viewable client windows whose WM_NAME (or _NET_WM_NAME) is exactly name,
    // or contains it when contains is set.
    std::vector<Window> FindWindows(const std::string& name, bool contains = false);
    std::string Name(Window w);
    // The client area on the screen, and the outer rectangle: the window
    // manager's frame when there is one, else the window with its border.
    std::optional<Rect> ClientRect(Window w);
    std::optional<Rect> OuterRect(Window w);
    // _NET_FRAME_EXTENTS: left, right, top, bottom.
    std::optional<std::vector<long>> FrameExtents(Window w);
    // Raises w's top-level to the top, as any client may.
    void Raise(Window w);
    // Asks the window to close, as a window manager's close button does
    // (WM_PROTOCOLS with WM_DELETE_WINDOW).
    void SendCloseRequest(Window w);
    // The atoms of _NET_WM_ALLOWED_ACTIONS, by name.
    std::vector<std::string> AllowedActions(Window w);

    // A window mapped right after openbox announces itself can stay unmapped
    // for seconds: waits until a window of ours is mapped promptly.
    bool WaitManagerReady(int timeoutMs);

    // A window of our own that counts the keys and focus it gets.
    Window CreateProbe(int x, int y, int w, int h);
    void FocusProbe();
    // Reads the events that arrived so far (for up to waitMs more).
    void Drain(int waitMs = 0);
    int probeKeys = 0;      // KeyPress and KeyRelease on the probe
    int probeFocusIns = 0;  // FocusIn on the probe, grab modes left out
    void ResetProbeCounts() {
        probeKeys = 0;
        probeFocusIns = 0;
    }
    Window probe() const { return probe_; }

private:
    Display* dpy_ = nullptr;
    Window root_ = 0;
    Window probe_ = 0;
};

// Runs xdotool with these arguments on the server (bounded by timeout(1));
// true on exit status 0.
bool Xdotool(const testsupport::XServer& server, const std::vector<std::string>& args, int seconds = 10);

// The lock window draws its own frame, so its X window is its outer
// rectangle: 4545 twips wide, the client area 330 twips (the border and the
// title bar) below its top and 45 twips (the border) inside its left, right
// and bottom edges; 15 twips to a pixel.
constexpr int kOuterWidthPx = 303;
constexpr int kTitleBarPx = 22;
constexpr int kBorderPx = 3;
// The outer height in pixels of an outer height in twips.
constexpr int OuterPx(int twips) { return (twips + 7) / 15; }

// The main window of a brask run: the viewable window named "Brask" that is
// kOuterWidthPx wide.  Waits up to timeoutMs.
std::optional<Window> WaitForMainWindow(Client& client, int timeoutMs);

// The pixels of the lock window's status line, at the top of its client
// area: 625 twips in, 120 down, 3210 wide, 240 high (none when the window
// is not there).
std::vector<unsigned long> StatusPixels(Client& client, Window w);

}  // namespace e2e
