/*
 * Starts the brask program as a child process with its own environment, then watches the X display
 * it works on from a second client. The Brask constructor prepares folders, environment and
 * arguments before it forks; afterwards pid_ and status_ carry the state, and once status_ is set
 * the pid is neither waited for nor signalled again. Client sends requests through Xlib and reads
 * windows through XView on the same connection, syncing after changes so that the next check sees
 * their effect. SleepDelay needs a fixed order: HandTo before the program starts, Handed after it,
 * then HandedBack. Conditions that depend on another process are polled with WaitUntil.
 */
#include <QCoreApplication>

#include "E2eSupport.h"

#include <X11/Xlib-xcb.h>
#include <xcb/xinput.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {

// Xlib's default handler ends the process on a protocol error. A window can vanish between being
// listed and being queried, so errors are swallowed here and the request concerned simply yields
// nothing.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// A file that cannot be opened reads as an empty string, the same as an empty file; callers that
// must tell them apart check first, as PasswordFileContent does.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

long MillisSince(std::chrono::steady_clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count());
}

void QtForDBus() {
    // Qt allows one application object per process, so an existing one is kept.
    if (QCoreApplication::instance()) return;
    // QCoreApplication keeps references to argc and argv, so they must live as long as the
    // application; hence statics rather than locals.
    static int argc = 1;
    static char name[] = "test_e2e";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// ---- TempDir ----

TempDir::TempDir() {
    // mkdtemp replaces the X's in this buffer, so it must be a writable array. On failure path_
    // stays empty, and the destructor then removes nothing.
    char pattern[] = "/tmp/brask-e2e-XXXXXX";
    if (char* p = mkdtemp(pattern)) path_ = p;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    // With an error code, a file that cannot be removed does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string PasswordFileBytes(const std::string& password, const std::string& hint) {
    std::string bytes;
    // Going through unsigned char makes the shift wrap within a byte: 250 becomes 257 and is
    // stored as 1. Password "ab" with hint "x" gives "hi", CR LF, "x", CR LF; the hint itself is
    // not shifted.
    for (unsigned char c : password) bytes.push_back(static_cast<char>(c + 7));
    return bytes + "\r\n" + hint + "\r\n";
}

// ---- Brask ----

Brask::Brask(const Options& options) {
    // The log folder is never shared, so two runs on the same data home do not overwrite each
    // other's output.
    logs_.emplace();
    if (options.shareWith) {
        // Only the paths are copied. The other Brask still owns the folders and removes them when
        // it goes, so it has to outlive this one.
        dataHome_ = options.shareWith->dataHome_;
        runtimeDir_ = options.shareWith->runtimeDir_;
        if (options.ownRuntimeDir) {
            ownRuntime_.emplace();
            runtimeDir_ = ownRuntime_->path();
        }
    } else {
        ownData_.emplace();
        ownRuntime_.emplace();
        dataHome_ = ownData_->path();
        runtimeDir_ = ownRuntime_->path();
    }
    if (options.fileBytes) {
        const std::string folder = dataHome_ + "/brask/drive_c/Windows/System";
        std::filesystem::create_directories(folder);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the program starts.
        std::ofstream(PasswordFile(), std::ios::binary) << *options.fileBytes;
    }
    if (options.folderInPlaceOfFile) std::filesystem::create_directories(PasswordFile());
    if (options.placeFile) {
        std::filesystem::create_directories(dataHome_ + "/brask/drive_c/Windows/System");
        options.placeFile(PasswordFile());
    }
    // Runs after everything has been placed in the folders, so that those files change owner too.
    if (options.user) {
        // Theirs, as a login would have made them.
        for (const std::string& folder : {dataHome_, runtimeDir_}) {
            // A group of -1 leaves the group unchanged. Entries below are changed with lchown,
            // which acts on a symbolic link itself and not on its target.
            if (chown(folder.c_str(), options.user, static_cast<gid_t>(-1)) != 0) continue;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
                (void)lchown(entry.path().c_str(), options.user, static_cast<gid_t>(-1));
        }
    }
    // Looked up before the fork, so the child does not have to read the user database. A uid
    // without an account uses its own number as the group.
    const passwd* account = options.user ? getpwuid(options.user) : nullptr;
    const gid_t group = account ? account->pw_gid : static_cast<gid_t>(options.user);
    stderrPath_ = logs_->path() + "/stderr";
    stdoutPath_ = logs_->path() + "/stdout";
    const std::string& stdoutPath = stdoutPath_;

    // A UTF-8 locale, as a desktop session has (in the C locale Qt 6.8 says
    // on stderr, in four lines, that it switches to one).
    std::vector<std::string> env = {"HOME=" + dataHome_, "XDG_DATA_HOME=" + dataHome_, "XDG_RUNTIME_DIR=" + runtimeDir_,
                                    "LANG=C.UTF-8"};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    if (options.display)
        env.push_back("DISPLAY=" + *options.display);
    else if (options.server)
        env.push_back("DISPLAY=" + options.server->display());
    for (const std::string& more : options.env) {
        // The '=' belongs to the compared prefix: "LANG=de" replaces "LANG=C.UTF-8" but would
        // leave a "LANGUAGE=" entry alone. Entries must therefore have the NAME=VALUE form.
        const std::string name = more.substr(0, more.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
        env.push_back(more);
    }
    const std::string binary = options.binary.empty() ? std::string(BRASK_BINARY) : options.binary;
    std::vector<std::string> args = {binary};
    args.insert(args.end(), options.args.begin(), options.args.end());
    // argv and envp point into the strings of args and env, so neither vector may change after
    // this. Both are built before the fork, which leaves the child no memory to allocate for them.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Taken before the fork, so times measured from started() include the start of the process
    // itself.
    started_ = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ == 0) {
        // The log files are opened before the change of user, because their folder stays with the
        // tests' user. In that change the groups come first: after setuid the process no longer
        // has the right to set them.
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Clears close-on-exec in the child only, so the program inherits this descriptor while
        // the parent's copy keeps its flag.
        if (options.inheritFd >= 0) fcntl(options.inheritFd, F_SETFD, 0);
        // Only root becomes another user; the tests' own user is already it.
        if (options.user && options.user != geteuid() &&
            (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(options.user) != 0))
            _exit(126);
        // execve returns only on failure, which shows as exit status 127; 126 means that the
        // change of user failed. _exit skips the exit handlers and buffered output copied from the
        // parent.
        execve(binary.c_str(), argv.data(), envp.data());
        _exit(127);
    }
}

Brask::~Brask() {
    // A reaped pid may already belong to another process, hence the check of status_. The process
    // is stopped here, before the members go, so its folders are removed only afterwards.
    if (pid_ > 0 && !status_) testsupport::StopChild(pid_);
}

void Brask::Stop() {
    if (pid_ > 0 && !status_) status_ = testsupport::StopChild(pid_);
}

pid_t Brask::WindowPid() const {
    pid_t child = -1;
    WaitUntil(
        [&] {
            // The kernel lists the child pids here, separated by spaces, and the first is taken.
            // While the list is empty the extraction fails and child keeps its -1.
            std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
            return static_cast<bool>(children >> child);
        },
        5000, 1);
    return child;
}

bool Brask::Running() {
    if (status_ || pid_ <= 0) return false;
    int st = 0;
    // waitpid gives 0 while the process runs. When it returns the pid, the process has been reaped
    // and its status cannot be fetched again, so it is kept for Wait and status().
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = st;
        return false;
    }
    return true;
}

int Brask::Wait(int timeoutMs) {
    if (status_) return *status_;
    const int st = testsupport::WaitChild(pid_, timeoutMs);
    // A timeout is not recorded, so Wait can be called again. The value is a raw wait status, not
    // an exit code: exit code 1 reads as 256 and needs WEXITSTATUS.
    if (st != -1) status_ = st;
    return st;
}

std::string Brask::Stderr() const { return ReadWhole(stderrPath_); }
std::string Brask::Stdout() const { return ReadWhole(stdoutPath_); }

std::vector<std::string> Brask::StderrLines() const {
    std::vector<std::string> lines;
    std::istringstream in(Stderr());
    std::string line;
    // A last line without a newline is returned as well, so while the program is writing it can be
    // an incomplete one.
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

bool Brask::SaysOnStderr(const std::string& line, int timeoutMs) const {
    // Reads the whole file anew on each try, so a line that was only half written before can still
    // match later.
    return WaitUntil(
        [&] {
            for (const auto& said : StderrLines())
                if (said == line) return true;
            return false;
        },
        timeoutMs);
}

std::string Brask::PasswordFile() const { return dataHome_ + "/brask/drive_c/Windows/System/WinBrask.ini"; }

std::optional<std::string> Brask::PasswordFileContent() const {
    // A missing file or a directory at the path gives no value, while an empty file gives an empty
    // string.
    if (!std::filesystem::is_regular_file(PasswordFile())) return std::nullopt;
    return ReadWhole(PasswordFile());
}

std::string ToString(const Rect& r) {
    // Size first, then position: x 10, y 20, w 303, h 200 gives "303x200+10+20". The plus signs
    // are fixed, so x -5 prints as "+-5".
    return std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y);
}

// ---- Client ----

Client::Client(const std::string& display) {
    // The handler applies to the whole process, not only to this display.
    XSetErrorHandler(IgnoreXError);
    dpy_ = XOpenDisplay(display.c_str());
    if (dpy_) {
        root_ = DefaultRootWindow(dpy_);
        c_ = XGetXCBConnection(dpy_);
        // Client has a root_ of its own that hides the one in XView, so the inherited lookups need
        // theirs set separately. When the display does not open, all of this stays unset and only
        // ok() tells.
        XView::root_ = static_cast<xcb_window_t>(root_);
    }
}

Client::~Client() {
    if (dpy_) XCloseDisplay(dpy_);
}

int Client::TryGrabKeyboard() {
    const int r = XGrabKeyboard(dpy_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    // Trying while this client already holds the keyboard succeeds and then ends that hold, so
    // this must not be mixed with HoldKeyboard. The sync below makes the server process the
    // release before returning, so the grab is not in the program's way.
    if (r == GrabSuccess) XUngrabKeyboard(dpy_, CurrentTime);
    XSync(dpy_, False);
    return r;
}

int Client::TryGrabPointer() {
    const int r =
        XGrabPointer(dpy_, root_, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (r == GrabSuccess) XUngrabPointer(dpy_, CurrentTime);
    XSync(dpy_, False);
    return r;
}

bool Client::HoldKeyboard() {
    const int r = XGrabKeyboard(dpy_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XSync(dpy_, False);
    return r == GrabSuccess;
}

void Client::ReleaseKeyboard() {
    XUngrabKeyboard(dpy_, CurrentTime);
    XSync(dpy_, False);
}

SleepDelay::SleepDelay() {
    int ends[2];
    // Both ends are close-on-exec, so a started program gets neither by accident; Brask clears the
    // flag on the far end alone. On failure both stay -1 and ok() is false.
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    near_ = ends[0];
    far_ = ends[1];
}

SleepDelay::~SleepDelay() {
    if (near_ >= 0) ::close(near_);
    Handed();
}

void SleepDelay::HandTo(Brask::Options& o) const {
    // A forked child keeps descriptor numbers, so the number named in the environment is valid
    // there: far end 5 gives XSS_SLEEP_LOCK_FD=5. Call this before Handed, which closes the end.
    o.inheritFd = far_;
    o.env.push_back("XSS_SLEEP_LOCK_FD=" + std::to_string(far_));
}

void SleepDelay::Handed() {
    // A pipe hangs up only when every copy of its write end is closed. While this process kept its
    // own copy, HandedBack could not notice the locker closing the other. Calling it again does
    // nothing.
    if (far_ >= 0) ::close(far_);
    far_ = -1;
}

bool SleepDelay::HandedBack() const {
    pollfd p{near_, POLLIN, 0};
    // Looks without waiting. POLLHUP is reported without being asked for; a byte written by the
    // locker counts as well.
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLIN));
}

std::vector<Client::InputDevice> Client::SlaveDevices() {
    xcb_connection_t* c = XGetXCBConnection(dpy_);
    std::vector<InputDevice> devices;
    // Announces XInput 2.0 for this connection ahead of the device query. The reply is not used,
    // but xcb allocates it, so it is freed.
    free(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 0), nullptr));
    auto r = x11::Ask(xcb_input_xi_query_device_reply, c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL));
    if (!r) return devices;
    // Device records vary in length, so only the iterator can step through them. Their names carry
    // no terminating zero, hence the explicit length.
    for (auto it = xcb_input_xi_query_device_infos_iterator(r.get()); it.rem; xcb_input_xi_device_info_next(&it)) {
        const uint8_t type = it.data->type;
        if (type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD || type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER ||
            type == XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE)
            devices.push_back({it.data->deviceid, std::string(xcb_input_xi_device_info_name(it.data),
                                                              xcb_input_xi_device_info_name_length(it.data))});
    }
    return devices;
}

int Client::TryGrabDevice(uint16_t id, DeviceGrab kind) {
    xcb_connection_t* c = XGetXCBConnection(dpy_);
    int status = -1;
    if (kind == DeviceGrab::XInput2) {
        // Holds and releases through the XInput 2 pair. Either kind of grab returns the server's
        // grab status, or -1 when no reply came.
        status = HoldDevice(id);
        if (status == XCB_GRAB_STATUS_SUCCESS) ReleaseDevice(id);
        return status;
    }
    auto r = x11::Ask(xcb_input_grab_device_reply, c,
                      xcb_input_grab_device(c, root_, XCB_CURRENT_TIME, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, 0,
                                            static_cast<uint8_t>(id), nullptr));
    if (r) status = r->status;
    if (status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_input_ungrab_device(c, XCB_CURRENT_TIME, static_cast<uint8_t>(id));
        x11::Sync(c);
    }
    return status;
}

int Client::HoldDevice(uint16_t id) {
    xcb_connection_t* c = XGetXCBConnection(dpy_);
    // Passed to the grab as one 32-bit mask word, which is the 1 before &mask.
    const uint32_t mask = XCB_INPUT_XI_EVENT_MASK_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS;
    auto r = x11::Ask(xcb_input_xi_grab_device_reply, c,
                      xcb_input_xi_grab_device(c, root_, XCB_CURRENT_TIME, XCB_NONE, id, XCB_INPUT_GRAB_MODE_22_ASYNC,
                                               XCB_INPUT_GRAB_MODE_22_ASYNC, 0, 1, &mask));
    return r ? r->status : -1;
}

void Client::ReleaseDevice(uint16_t id) {
    xcb_connection_t* c = XGetXCBConnection(dpy_);
    xcb_input_xi_ungrab_device(c, XCB_CURRENT_TIME, id);
    x11::Sync(c);
}

void Client::WarpPointer(int x, int y) {
    // With no source window and the root as destination, the coordinates are absolute. A grab that
    // confines the pointer still limits where it ends, which PointerPosition then shows.
    XWarpPointer(dpy_, None, root_, 0, 0, 0, 0, x, y);
    XSync(dpy_, False);
}

void Client::PointerPosition(int& x, int& y) {
    Window r, child;
    int wx, wy;
    unsigned mask;
    // Both stay -1 when the query gets no answer.
    x = y = -1;
    XQueryPointer(dpy_, root_, &r, &child, &x, &y, &wx, &wy, &mask);
}

std::string Client::Name(Window w) {
    // _NET_WM_NAME wins when both are set; an empty or missing one falls through to WM_NAME.
    for (const char* property : {"_NET_WM_NAME", "WM_NAME"})
        if (std::string name = StringProperty(w, Atom(property)); !name.empty()) return name;
    return {};
}

std::vector<Window> Client::FindWindows(const std::string& name, bool contains) {
    std::vector<Window> found;
    std::function<void(Window, int)> walk = [&](Window w, int depth) {
        for (Window c : ChildrenOf(w)) {
            const std::string n2 = Name(c);
            const bool match = contains ? n2.find(name) != std::string::npos : n2 == name;
            // A match is not searched further, so windows inside it are not reported. One that
            // matches but is not viewable is still searched. Window managers put clients inside
            // frames, hence the descent, which ends four levels below the root.
            if (match && Viewable(c))
                found.push_back(c);
            else if (depth < 3)
                walk(c, depth + 1);
        }
    };
    walk(root_, 0);
    return found;
}

namespace {
std::optional<Rect> FromQRect(const QRect& r) {
    // A null rectangle, with width and height both 0, stands for a window without geometry.
    if (r.isNull()) return std::nullopt;
    return Rect{r.x(), r.y(), r.width(), r.height()};
}
}  // namespace

std::optional<Rect> Client::ClientRect(Window w) { return FromQRect(ScreenRect(w)); }

std::optional<Rect> Client::OuterRect(Window w) { return FromQRect(XView::OuterRect(w)); }

void Client::Raise(Window w) {
    // Stacking order holds among siblings, so raising a window inside a frame would not lift the
    // frame.
    XRaiseWindow(dpy_, TopLevel(w));
    XSync(dpy_, False);
}

std::optional<std::vector<long>> Client::FrameExtents(Window w) {
    const std::vector<std::uint32_t> v = Longs(w, "_NET_FRAME_EXTENTS");
    // A missing or malformed property gives no value, so callers can index all four sides.
    if (v.size() != 4) return std::nullopt;
    return std::vector<long>(v.begin(), v.end());
}

void Client::SendCloseRequest(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window, whatever
    // events it selected; the window manager is not involved.
    XSendEvent(dpy_, w, False, NoEventMask, &e);
    XSync(dpy_, False);
}

std::vector<std::string> Client::AllowedActions(Window w) { return AtomNames(w, "_NET_WM_ALLOWED_ACTIONS"); }

Window Client::CreateProbe(int x, int y, int w, int h) {
    probe_ = XCreateSimpleWindow(dpy_, root_, x, y, w, h, 1, BlackPixel(dpy_, 0), WhitePixel(dpy_, 0));
    XStoreName(dpy_, probe_, "probe");
    XSelectInput(dpy_, probe_, KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
    XMapWindow(dpy_, probe_);
    XSync(dpy_, False);
    // Mapping can itself bring focus events. They are read and the counts reset once the window
    // shows, so a test starts from zero. The window is returned even if it did not become viewable
    // in time.
    WaitUntil([&] { return Viewable(probe_); }, 5000);
    Drain();
    ResetProbeCounts();
    return probe_;
}

bool Client::WaitManagerReady(int timeoutMs) {
    return WaitUntil(
        [&] {
            // Each try uses a new window and gives it 300 ms; one that stays unmapped is destroyed
            // and not waited for any longer.
            Window w = XCreateSimpleWindow(dpy_, root_, 0, 0, 10, 10, 0, 0, 0);
            XMapWindow(dpy_, w);
            XSync(dpy_, False);
            const bool mapped = WaitUntil([&] { return Viewable(w); }, 300, 10);
            XDestroyWindow(dpy_, w);
            XSync(dpy_, False);
            return mapped;
        },
        timeoutMs, 50);
}

void Client::FocusProbe() {
    // Sets the focus directly, without asking the window manager. The server refuses this for a
    // window that is not viewable, so CreateProbe comes first.
    XSetInputFocus(dpy_, probe_, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
}

void Client::Drain(int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // Runs at least once, so a wait of 0 still reads what has already arrived. Events for other
    // windows are thrown away.
    do {
        XSync(dpy_, False);
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.xany.window != probe_) continue;
            if (e.type == KeyPress || e.type == KeyRelease) ++probeKeys;
            // Grabbing and releasing the keyboard also produce FocusIn events, with these two
            // modes, though the focus has not moved.
            if (e.type == FocusIn && e.xfocus.mode != NotifyGrab && e.xfocus.mode != NotifyUngrab) ++probeFocusIns;
        }
        if (waitMs > 0) Pause(10);
    } while (std::chrono::steady_clock::now() < deadline);
}

bool Xdotool(const testsupport::XServer& server, const std::vector<std::string>& args, int seconds) {
    // timeout(1) exits with 124 when the time runs out, so a hanging xdotool counts as failure.
    std::vector<std::string> argv = {"timeout", std::to_string(seconds), "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return server.Run(argv) == 0;
}

std::vector<unsigned long> StatusPixels(Client& client, Window w) {
    std::vector<unsigned long> pixels;
    const auto r = client.ClientRect(w);
    if (!r) return pixels;
    // In pixels the line starts 3 + 41 = 44 right of and 22 + 8 = 30 below the window's corner and
    // measures 214 by 16, so 3424 values come back, row by row. They are read from the root
    // window, so whatever covers the line is read instead.
    const int x = r->x + kBorderPx + 625 / 15, y = r->y + kTitleBarPx + 120 / 15;
    XImage* image = XGetImage(client.dpy(), client.root(), x, y, 3210 / 15, 240 / 15, AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int j = 0; j < image->height; ++j)
        for (int i = 0; i < image->width; ++i) pixels.push_back(XGetPixel(image, i, j));
    XDestroyImage(image);
    return pixels;
}

std::optional<Window> WaitForMainWindow(Client& client, int timeoutMs) {
    std::optional<Window> main;
    WaitUntil(
        [&] {
            for (Window w : client.FindWindows("Brask")) {
                auto r = client.ClientRect(w);
                // The width tells the main window from others with the same name: 4545 twips / 15
                // = 303 pixels.
                if (r && r->w == kOuterWidthPx) {
                    main = w;
                    return true;
                }
            }
            return false;
        },
        timeoutMs, 10);
    return main;
}

}  // namespace e2e
