// A tracer for the start of an X client that cannot be changed: loaded with
// LD_PRELOAD, it wraps a few library calls and prints, on stderr, the time of
// each in ms since exec (BENCH_EXEC_NS, set by bench_probe):
//
//   main          the program's main() starts (the libraries are loaded)
//   xcb_connect   an X connection is opened (#1, #2, … in order)
//   fc-fontlist   fontconfig lists the fonts (Qt's font database), and its end
//   create-window the first InputOutput window is created, map the first map
//   grab-keyboard every keyboard grab and its answer (xcb; x-grab-keyboard
//                 for Xlib's)
//   dlopen        the first library loaded by hand, and its end
//   put-image     the first image sent to the server (the first paint)
//   dbus-bus-get  a connection to a D-Bus bus is asked for, and its end
//   fork          a child process is started
//
// Only for measuring; it changes nothing that it wraps.
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/types.h>

namespace {

long long execNs() {
    static long long value = [] {
        const char* s = std::getenv("BENCH_EXEC_NS");
        return s ? std::atoll(s) : 0LL;
    }();
    return value;
}

double sinceExec() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec - execNs()) / 1e6;
}

void mark(const char* what, const char* detail = "") {
    std::fprintf(stderr, "trace %-14s %8.2f ms %s\n", what, sinceExec(), detail);
}

// The wrapped function: next in the global scope, else in its library (one
// that a plugin or the program library loaded privately, such as libxcb-shm
// or fontconfig).
template <typename F>
F next(const char* name, const char* library = nullptr) {
    void* f = dlsym(RTLD_NEXT, name);
    if (!f && library) {
        if (void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD)) f = dlsym(handle, name);
    }
    if (!f) {
        std::fprintf(stderr, "trace: %s not found\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

std::atomic<bool> mapped{false}, created{false}, painted{false};

}  // namespace

extern "C" {

using MainFn = int (*)(int, char**, char**);
static MainFn realMain;

static int tracedMain(int argc, char** argv, char** envp) {
    mark("main");
    return realMain(argc, argv, envp);
}

int __libc_start_main(MainFn main, int argc, char** argv, void (*init)(), void (*fini)(), void (*rtldFini)(),
                      void* stack) {
    using Start = int (*)(MainFn, int, char**, void (*)(), void (*)(), void (*)(), void*);
    realMain = main;
    return next<Start>("__libc_start_main")(tracedMain, argc, argv, init, fini, rtldFini, stack);
}

xcb_connection_t* xcb_connect(const char* display, int* screen) {
    static std::atomic<int> count{0};
    const std::string n = "#" + std::to_string(++count);
    mark("xcb_connect", n.c_str());
    return next<xcb_connection_t* (*)(const char*, int*)>("xcb_connect")(display, screen);
}

FcFontSet* FcFontList(FcConfig* config, FcPattern* p, FcObjectSet* os) {
    mark("fc-fontlist");
    FcFontSet* set =
        next<FcFontSet* (*)(FcConfig*, FcPattern*, FcObjectSet*)>("FcFontList", "libfontconfig.so.1")(config, p, os);
    mark("fc-fontlist-end");
    return set;
}

xcb_void_cookie_t xcb_create_window(xcb_connection_t* c, uint8_t depth, xcb_window_t wid, xcb_window_t parent,
                                    int16_t x, int16_t y, uint16_t width, uint16_t height, uint16_t border,
                                    uint16_t cls, xcb_visualid_t visual, uint32_t mask, const void* values) {
    if (cls != XCB_WINDOW_CLASS_INPUT_ONLY && !created.exchange(true)) mark("create-window");
    using Fn = xcb_void_cookie_t (*)(xcb_connection_t*, uint8_t, xcb_window_t, xcb_window_t, int16_t, int16_t, uint16_t,
                                     uint16_t, uint16_t, uint16_t, xcb_visualid_t, uint32_t, const void*);
    return next<Fn>("xcb_create_window")(c, depth, wid, parent, x, y, width, height, border, cls, visual, mask, values);
}

xcb_void_cookie_t xcb_map_window(xcb_connection_t* c, xcb_window_t w) {
    if (!mapped.exchange(true)) mark("map");
    return next<xcb_void_cookie_t (*)(xcb_connection_t*, xcb_window_t)>("xcb_map_window")(c, w);
}

xcb_grab_keyboard_reply_t* xcb_grab_keyboard_reply(xcb_connection_t* c, xcb_grab_keyboard_cookie_t cookie,
                                                   xcb_generic_error_t** e) {
    using Fn = xcb_grab_keyboard_reply_t* (*)(xcb_connection_t*, xcb_grab_keyboard_cookie_t, xcb_generic_error_t**);
    xcb_grab_keyboard_reply_t* r = next<Fn>("xcb_grab_keyboard_reply")(c, cookie, e);
    static const char* names[] = {"Success", "AlreadyGrabbed", "InvalidTime", "NotViewable", "Frozen"};
    mark("grab-keyboard", r ? (r->status < 5 ? names[r->status] : "?") : "no reply");
    return r;
}

xcb_void_cookie_t xcb_shm_put_image(xcb_connection_t* c, xcb_drawable_t d, xcb_gcontext_t gc, uint16_t tw, uint16_t th,
                                    uint16_t sx, uint16_t sy, uint16_t sw, uint16_t sh, int16_t dx, int16_t dy,
                                    uint8_t depth, uint8_t format, uint8_t send, uint32_t seg, uint32_t offset) {
    if (!painted.exchange(true)) mark("put-image");
    using Fn =
        xcb_void_cookie_t (*)(xcb_connection_t*, xcb_drawable_t, xcb_gcontext_t, uint16_t, uint16_t, uint16_t, uint16_t,
                              uint16_t, uint16_t, int16_t, int16_t, uint8_t, uint8_t, uint8_t, uint32_t, uint32_t);
    return next<Fn>("xcb_shm_put_image", "libxcb-shm.so.0")(c, d, gc, tw, th, sx, sy, sw, sh, dx, dy, depth, format,
                                                            send, seg, offset);
}

// D-Bus: Qt's session bus (the accessibility bridge, the tray); with no
// session bus libdbus may start one (X11 autolaunch), forking dbus-launch.
struct DBusConnection;
struct DBusError;
DBusConnection* dbus_bus_get_private(int type, DBusError* error) {
    mark("dbus-bus-get");
    DBusConnection* r =
        next<DBusConnection* (*)(int, DBusError*)>("dbus_bus_get_private", "libdbus-1.so.3")(type, error);
    mark("dbus-bus-get-end", r ? "connected" : "no bus");
    return r;
}

// Xlib's grab (the first stage's), declared here to keep Xlib's macros out.
int XGrabKeyboard(void* display, unsigned long window, int ownerEvents, int pointerMode, int keyboardMode,
                  unsigned long time) {
    using Fn = int (*)(void*, unsigned long, int, int, int, unsigned long);
    const int r = next<Fn>("XGrabKeyboard")(display, window, ownerEvents, pointerMode, keyboardMode, time);
    static const char* names[] = {"Success", "AlreadyGrabbed", "InvalidTime", "NotViewable", "Frozen"};
    mark("x-grab-keyboard", r >= 0 && r < 5 ? names[r] : "?");
    return r;
}

void* dlopen(const char* file, int flags) {
    static std::atomic<bool> first{true};
    const bool traced = first.exchange(false);
    if (traced) mark("dlopen", file ? file : "");
    void* r = next<void* (*)(const char*, int)>("dlopen")(file, flags);
    if (traced) mark("dlopen-end", r ? "loaded" : "failed");
    return r;
}

pid_t fork() {
    mark("fork");
    return next<pid_t (*)()>("fork")();
}

}  // extern "C"
