#include "E2eSupport.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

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

// ---- TempDir ----

TempDir::TempDir() {
    char pattern[] = "/tmp/brask-e2e-XXXXXX";
    if (char* p = mkdtemp(pattern)) path_ = p;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string PasswordFileBytes(const std::string& password, const std::string& hint) {
    std::string bytes;
    for (unsigned char c : password) bytes.push_back(static_cast<char>(c + 7));
    return bytes + "\r\n" + hint + "\r\n";
}

// ---- Brask ----

Brask::Brask(const Options& options) {
    logs_.emplace();
    if (options.shareWith) {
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
        std::ofstream(PasswordFile(), std::ios::binary) << *options.fileBytes;
    }
    if (options.folderInPlaceOfFile) std::filesystem::create_directories(PasswordFile());
    if (options.placeFile) {
        std::filesystem::create_directories(dataHome_ + "/brask/drive_c/Windows/System");
        options.placeFile(PasswordFile());
    }
    stderrPath_ = logs_->path() + "/stderr";
    stdoutPath_ = logs_->path() + "/stdout";
    const std::string& stdoutPath = stdoutPath_;

    std::vector<std::string> env = {"HOME=" + dataHome_, "XDG_DATA_HOME=" + dataHome_,
                                    "XDG_RUNTIME_DIR=" + runtimeDir_};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    if (options.display)
        env.push_back("DISPLAY=" + *options.display);
    else if (options.server)
        env.push_back("DISPLAY=" + options.server->display());
    for (const std::string& more : options.env) {
        const std::string name = more.substr(0, more.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
        env.push_back(more);
    }
    const std::string binary = options.binary.empty() ? std::string(BRASK_BINARY) : options.binary;
    std::vector<std::string> args = {binary};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    started_ = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(binary.c_str(), argv.data(), envp.data());
        _exit(127);
    }
}

Brask::~Brask() {
    if (pid_ > 0 && !status_) testsupport::StopChild(pid_);
}

void Brask::Stop() {
    if (pid_ > 0 && !status_) status_ = testsupport::StopChild(pid_);
}

bool Brask::Running() {
    if (status_ || pid_ <= 0) return false;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = st;
        return false;
    }
    return true;
}

int Brask::Wait(int timeoutMs) {
    if (status_) return *status_;
    const int st = testsupport::WaitChild(pid_, timeoutMs);
    if (st != -1) status_ = st;
    return st;
}

std::string Brask::Stderr() const { return ReadWhole(stderrPath_); }
std::string Brask::Stdout() const { return ReadWhole(stdoutPath_); }

std::vector<std::string> Brask::StderrLines() const {
    std::vector<std::string> lines;
    std::istringstream in(Stderr());
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string Brask::PasswordFile() const { return dataHome_ + "/brask/drive_c/Windows/System/WinBrask.ini"; }

std::optional<std::string> Brask::PasswordFileContent() const {
    if (!std::filesystem::is_regular_file(PasswordFile())) return std::nullopt;
    return ReadWhole(PasswordFile());
}

std::string ToString(const Rect& r) {
    return std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y);
}

// ---- Client ----

Client::Client(const std::string& display) {
    XSetErrorHandler(IgnoreXError);
    dpy_ = XOpenDisplay(display.c_str());
    if (dpy_) root_ = DefaultRootWindow(dpy_);
}

Client::~Client() {
    if (dpy_) XCloseDisplay(dpy_);
}

int Client::TryGrabKeyboard() {
    const int r = XGrabKeyboard(dpy_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (r == GrabSuccess) XUngrabKeyboard(dpy_, CurrentTime);
    XSync(dpy_, False);
    return r;
}

int Client::TryGrabPointer() {
    const int r = XGrabPointer(dpy_, root_, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                               CurrentTime);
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

void Client::WarpPointer(int x, int y) {
    XWarpPointer(dpy_, None, root_, 0, 0, 0, 0, x, y);
    XSync(dpy_, False);
}

void Client::PointerPosition(int& x, int& y) {
    Window r, child;
    int wx, wy;
    unsigned mask;
    x = y = -1;
    XQueryPointer(dpy_, root_, &r, &child, &x, &y, &wx, &wy, &mask);
}

std::string Client::Name(Window w) {
    for (const char* prop : {"_NET_WM_NAME", "WM_NAME"}) {
        Atom atom = XInternAtom(dpy_, prop, False);
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy_, w, atom, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            std::string name(reinterpret_cast<char*>(data), count);
            XFree(data);
            if (format == 8 && !name.empty()) return name;
        }
    }
    return {};
}

bool Client::Viewable(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable;
}

std::vector<Window> Client::FindWindows(const std::string& name, bool contains) {
    std::vector<Window> found;
    std::function<void(Window, int)> walk = [&](Window w, int depth) {
        Window r, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, w, &r, &parent, &children, &n)) return;
        std::vector<Window> kids(children, children + n);
        if (children) XFree(children);
        for (Window c : kids) {
            const std::string n2 = Name(c);
            const bool match = contains ? n2.find(name) != std::string::npos : n2 == name;
            if (match && Viewable(c))
                found.push_back(c);
            else if (depth < 3)
                walk(c, depth + 1);
        }
    };
    walk(root_, 0);
    return found;
}

std::optional<Rect> Client::ClientRect(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, w, &a)) return std::nullopt;
    int x, y;
    Window child;
    if (!XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child)) return std::nullopt;
    return Rect{x, y, a.width, a.height};
}

Window Client::TopLevel(Window w) {
    Window top = w;
    for (int i = 0; i < 10; ++i) {
        Window r, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, top, &r, &parent, &children, &n)) return 0;
        if (children) XFree(children);
        if (parent == root_ || parent == 0) break;
        top = parent;
    }
    return top;
}

bool Client::StacksAbove(Window a, Window b) {
    const Window ta = TopLevel(a), tb = TopLevel(b);
    Window r, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, root_, &r, &parent, &children, &n)) return false;
    int ia = -1, ib = -1;   // bottom to top
    for (unsigned i = 0; i < n; ++i) {
        if (children[i] == ta) ia = static_cast<int>(i);
        if (children[i] == tb) ib = static_cast<int>(i);
    }
    if (children) XFree(children);
    return ia >= 0 && ib >= 0 && ia > ib;
}

void Client::Raise(Window w) {
    XRaiseWindow(dpy_, TopLevel(w));
    XSync(dpy_, False);
}

std::optional<Rect> Client::OuterRect(Window w) {
    const Window top = TopLevel(w);
    if (!top) return std::nullopt;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, top, &a)) return std::nullopt;
    return Rect{a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
}

std::optional<std::vector<long>> Client::FrameExtents(Window w) {
    Atom atom = XInternAtom(dpy_, "_NET_FRAME_EXTENTS", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, atom, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
            Success ||
        !data)
        return std::nullopt;
    std::vector<long> v;
    if (format == 32 && count == 4) {
        const long* l = reinterpret_cast<const long*>(data);
        v.assign(l, l + 4);
    }
    XFree(data);
    if (v.empty()) return std::nullopt;
    return v;
}

Window Client::FocusedWindow() {
    Window w = 0;
    int revert;
    XGetInputFocus(dpy_, &w, &revert);
    return w;
}

void Client::SendCloseRequest(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &e);
    XSync(dpy_, False);
}

std::vector<std::string> Client::AllowedActions(Window w) {
    std::vector<std::string> names;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_ALLOWED_ACTIONS", False), 0, 64, False, XA_ATOM,
                           &type, &format, &count, &after, &data) != Success ||
        !data)
        return names;
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
        if (char* n = XGetAtomName(dpy_, atoms[i])) {
            names.push_back(n);
            XFree(n);
        }
    }
    XFree(data);
    return names;
}

Window Client::CreateProbe(int x, int y, int w, int h) {
    probe_ = XCreateSimpleWindow(dpy_, root_, x, y, w, h, 1, BlackPixel(dpy_, 0), WhitePixel(dpy_, 0));
    XStoreName(dpy_, probe_, "probe");
    XSelectInput(dpy_, probe_, KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
    XMapWindow(dpy_, probe_);
    XSync(dpy_, False);
    WaitUntil([&] { return Viewable(probe_); }, 5000);
    Drain();
    ResetProbeCounts();
    return probe_;
}

bool Client::WaitManagerReady(int timeoutMs) {
    return WaitUntil(
        [&] {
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
    XSetInputFocus(dpy_, probe_, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
}

void Client::Drain(int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    do {
        XSync(dpy_, False);
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.xany.window != probe_) continue;
            if (e.type == KeyPress || e.type == KeyRelease) ++probeKeys;
            if (e.type == FocusIn && e.xfocus.mode != NotifyGrab && e.xfocus.mode != NotifyUngrab) ++probeFocusIns;
        }
        if (waitMs > 0) Pause(10);
    } while (std::chrono::steady_clock::now() < deadline);
}

bool Xdotool(const testsupport::XServer& server, const std::vector<std::string>& args, int seconds) {
    std::vector<std::string> argv = {"timeout", std::to_string(seconds), "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return server.Run(argv) == 0;
}

std::optional<Window> WaitForMainWindow(Client& client, int timeoutMs) {
    std::optional<Window> main;
    WaitUntil(
        [&] {
            for (Window w : client.FindWindows("Brask")) {
                auto r = client.ClientRect(w);
                if (r && r->w == 297) {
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
