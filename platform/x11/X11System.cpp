#include "platform/x11/X11System.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <vector>
#include <algorithm>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <fcntl.h>
#include <xcb/xcb.h>

#include "platform/forms/Forms.h"
#include "platform/x11/TrayHost.h"

// Xlib last: its macros must not meet the Qt headers.
#include <X11/Xlib.h>

extern char** environ;

namespace win32 {
namespace {

using Clock = std::chrono::steady_clock;

// Where a request's error goes instead of Qt's event queue (which would print
// it): a handle that names no window is an answer here, not a fault.
xcb_generic_error_t** Quiet() {
    static xcb_generic_error_t* error = nullptr;
    free(error);
    error = nullptr;
    return &error;
}

const char* GrabStatusName(int status) {
    switch (status) {
    case XCB_GRAB_STATUS_SUCCESS: return "Success";
    case XCB_GRAB_STATUS_ALREADY_GRABBED: return "AlreadyGrabbed";
    case XCB_GRAB_STATUS_INVALID_TIME: return "InvalidTime";
    case XCB_GRAB_STATUS_NOT_VIEWABLE: return "NotViewable";
    case XCB_GRAB_STATUS_FROZEN: return "Frozen";
    }
    return "no answer";
}

// An active grab that must hold while it is wanted: tried at once, then for
// about a second in the call, then from a timer until it holds.  One line on
// stderr when the wait passes a second, one more when it finally holds.
struct Hold {
    const char* what = "";
    std::function<int()> attempt;        // one try; the X grab status, -1 for no answer
    std::function<void(bool fresh)> taken;

    bool wanted = false;
    bool held = false;
    bool failing = false;
    bool reported = false;
    int lastStatus = XCB_GRAB_STATUS_SUCCESS;
    Clock::time_point failingSince;
    QTimer timer;

    Hold() {
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [this] { Take(false); });
    }

    void Take(bool waitInCall) {
        if (!wanted) {
            timer.stop();
            return;
        }
        auto start = Clock::now();
        if (!failing) failingSince = start;
        for (;;) {
            int status = attempt();
            if (status == XCB_GRAB_STATUS_SUCCESS) {
                bool fresh = !held;
                held = true;
                failing = false;
                timer.stop();
                if (reported) {
                    std::fprintf(stderr, "x11: the %s is held now\n", what);
                    reported = false;
                }
                if (taken) taken(fresh);
                return;
            }
            lastStatus = status;
            if (!waitInCall || Clock::now() - start >= std::chrono::seconds(1)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        held = false;
        failing = true;
        if (!reported && Clock::now() - failingSince >= std::chrono::seconds(1)) {
            std::fprintf(stderr, "x11: cannot hold the %s yet (%s: %s); still trying\n", what,
                         GrabStatusName(lastStatus),
                         lastStatus == XCB_GRAB_STATUS_ALREADY_GRABBED ? "another program holds it"
                                                                       : "the window is not on the screen");
            std::fflush(stderr);
            reported = true;
        }
        if (!timer.isActive()) timer.start();
    }

    void Drop() {
        wanted = false;
        held = false;
        failing = false;
        reported = false;
        timer.stop();
    }
};

}  // namespace

struct X11SystemPrivate : public QObject, public QAbstractNativeEventFilter {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t netWmState = 0, netWmStateAbove = 0, netFrameExtents = 0, netActiveWindow = 0, wmSelection = 0;

    HWND lockHandle = 0;
    bool screenSaver = false;
    bool aboveSet = false;
    xcb_window_t aboveWindow = 0;
    xcb_window_t watchedWindow = 0;
    Hold keyboard;
    Hold pointer;
    RECT confineRect;
    xcb_window_t confineWindow = 0;
    bool regrabQueued = false;
    // The early hold: the keyboard taken on the root before the lock window
    // exists, and the keys it brought, kept until the lock window holds the
    // keyboard and can take them, in their order.
    bool early = false;
    bool replaying = false;
    int replayPending = 0;
    std::vector<xcb_generic_event_t> earlyKeys;
    struct {
        xcb_window_t window = 0;
        int width = 0, height = 0;
    } gaveUp;
    std::unique_ptr<TrayHost> tray;

    X11SystemPrivate() {
        keyboard.what = "keyboard";
        pointer.what = "pointer";
        if (auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
            c = x11->connection();
            int screen = x11->display() ? XDefaultScreen(x11->display()) : 0;
            auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
            for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
            root = it.data ? it.data->root : 0;
            netWmState = Atom("_NET_WM_STATE");
            netWmStateAbove = Atom("_NET_WM_STATE_ABOVE");
            netFrameExtents = Atom("_NET_FRAME_EXTENTS");
            netActiveWindow = Atom("_NET_ACTIVE_WINDOW");
            wmSelection = Atom("WM_S" + std::to_string(screen));
            qApp->installNativeEventFilter(this);
            qApp->installEventFilter(this);
        }
        keyboard.attempt = [this] { return GrabKeyboard(); };
        keyboard.taken = [this](bool fresh) {
            if (early) StartReplay();
            if (fresh) RaiseAndFocus();
        };
        pointer.attempt = [this] { return GrabPointer(); };
    }

    ~X11SystemPrivate() override {
        if (qApp) {
            qApp->removeNativeEventFilter(this);
            qApp->removeEventFilter(this);
        }
        if (c) {
            if (keyboard.wanted) xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
            if (pointer.wanted) xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
            if (confineWindow) xcb_destroy_window(c, confineWindow);
            xcb_flush(c);
        }
    }

    xcb_atom_t Atom(const std::string& name) {
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.c_str()), Quiet());
        xcb_atom_t atom = reply ? reply->atom : 0;
        free(reply);
        return atom;
    }

    // The X window behind a handle: a form's or control's top-level window,
    // or the handle itself taken as an X window.
    xcb_window_t NativeWindow(HWND hWnd) const {
        if (!hWnd) return 0;
        if (QWidget* widget = forms::WidgetForHandle(hWnd)) return static_cast<xcb_window_t>(widget->window()->winId());
        return hWnd;
    }
    xcb_window_t LockNative() const { return NativeWindow(lockHandle); }

    bool WindowManagerRunning() {
        if (!wmSelection) return false;
        auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, wmSelection), Quiet());
        bool running = reply && reply->owner != XCB_NONE;
        free(reply);
        return running;
    }

    RECT RootRect() {
        RECT r{};
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, root), Quiet());
        if (g) r = RECT{0, 0, g->width, g->height};
        free(g);
        return r;
    }

    bool Viewable(xcb_window_t w) {
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), Quiet());
        bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        return viewable;
    }

    // The frame a window manager put around w: left, right, top, bottom.
    bool FrameExtents(xcb_window_t w, std::uint32_t extents[4]) {
        if (!netFrameExtents) return false;
        auto* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, netFrameExtents, XCB_ATOM_CARDINAL, 0, 4), Quiet());
        bool ok = p && p->format == 32 && xcb_get_property_value_length(p) >= 16;
        if (ok) {
            auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(p));
            for (int i = 0; i < 4; ++i) extents[i] = v[i];
        }
        free(p);
        return ok;
    }

    // The outermost ancestor of w below the root (w itself when not reparented).
    xcb_window_t TopAncestor(xcb_window_t w) {
        xcb_window_t current = w;
        for (int depth = 0; depth < 16; ++depth) {
            auto* t = xcb_query_tree_reply(c, xcb_query_tree(c, current), Quiet());
            if (!t) break;
            xcb_window_t parent = t->parent;
            free(t);
            if (parent == root || parent == XCB_NONE) break;
            current = parent;
        }
        return current;
    }

    // The outer rectangle of w on the root, its X border included.
    bool OuterOnRoot(xcb_window_t w, RECT& r) {
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), Quiet());
        auto* t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), Quiet());
        bool ok = g && t;
        if (ok) {
            int bw = g->border_width;
            r = RECT{t->dst_x - bw, t->dst_y - bw, t->dst_x + g->width + bw, t->dst_y + g->height + bw};
        }
        free(g);
        free(t);
        return ok;
    }

    QWindow* QtWindow(xcb_window_t w) const {
        for (QWindow* window : QGuiApplication::allWindows())
            if (window->handle() && static_cast<xcb_window_t>(window->winId()) == w) return window;
        return nullptr;
    }

    bool ServerSize(xcb_window_t w, int& width, int& height) {
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), Quiet());
        if (g) {
            width = g->width;
            height = g->height;
        }
        free(g);
        return g != nullptr;
    }

    // Under a window manager a window is framed a little after show(), and a
    // size the program set is applied a little after it asked: wait for both
    // (bounded), asking the server only; no event is handled meanwhile.  A
    // wait that ran out is not repeated for the same window and size.
    void WaitForWindowManager(xcb_window_t w) {
        QWindow* window = QtWindow(w);
        if (!window || !window->isVisible() || !WindowManagerRunning()) return;
        const qreal ratio = window->devicePixelRatio();
        const int wantW = qRound(window->width() * ratio), wantH = qRound(window->height() * ratio);
        if (gaveUp.window == w && gaveUp.width == wantW && gaveUp.height == wantH) return;
        auto settled = [&] {
            std::uint32_t extents[4];
            int width = 0, height = 0;
            return FrameExtents(w, extents) && Viewable(w) && ServerSize(w, width, height) && width == wantW &&
                   height == wantH;
        };
        auto deadline = Clock::now() + std::chrono::milliseconds(1000);
        while (!settled()) {
            if (Clock::now() >= deadline) {
                gaveUp = {w, wantW, wantH};
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    bool WindowRect(HWND hWnd, RECT& r) {
        if (hWnd == root) {
            r = RootRect();
            return true;
        }
        xcb_window_t w = hWnd;
        if (QWidget* widget = forms::WidgetForHandle(hWnd)) {
            if (!widget->isWindow()) {
                QPoint origin = widget->mapToGlobal(QPoint(0, 0));
                r = RECT{origin.x(), origin.y(), origin.x() + widget->width(), origin.y() + widget->height()};
                return true;
            }
            w = static_cast<xcb_window_t>(widget->winId());
        }
        WaitForWindowManager(w);
        if (!OuterOnRoot(w, r)) return false;
        std::uint32_t e[4];
        if (FrameExtents(w, e)) {
            r.left -= static_cast<std::int32_t>(e[0]);
            r.right += static_cast<std::int32_t>(e[1]);
            r.top -= static_cast<std::int32_t>(e[2]);
            r.bottom += static_cast<std::int32_t>(e[3]);
        } else if (xcb_window_t frame = TopAncestor(w); frame != w) {
            OuterOnRoot(frame, r);
        }
        return true;
    }

    int GrabKeyboard() {
        xcb_window_t w = LockNative();
        if (!w) w = root;   // no lock window: the keys of our own windows still reach them
        return GrabKeyboardOn(w);
    }

    // One keyboard grab on w, owner events on; the X grab status, -1 for no answer.
    int GrabKeyboardOn(xcb_window_t w) {
        auto* reply = xcb_grab_keyboard_reply(
            c, xcb_grab_keyboard(c, 1, w, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), Quiet());
        int status = reply ? reply->status : -1;
        free(reply);
        return status;
    }

    void PlaceConfineWindow() {
        RECT screen = RootRect();
        RECT r{std::max(confineRect.left, screen.left), std::max(confineRect.top, screen.top),
               std::min(confineRect.right, screen.right), std::min(confineRect.bottom, screen.bottom)};
        int width = std::max(1, r.right - r.left), height = std::max(1, r.bottom - r.top);
        if (!confineWindow) {
            confineWindow = xcb_generate_id(c);
            std::uint32_t values[] = {1};
            xcb_create_window(c, 0, confineWindow, root, r.left, r.top, width, height, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
        }
        std::uint32_t geometry[] = {static_cast<std::uint32_t>(r.left), static_cast<std::uint32_t>(r.top),
                                    static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                    XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, confineWindow,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                             geometry);
        xcb_map_window(c, confineWindow);
    }

    int GrabPointer() {
        xcb_window_t w = LockNative();
        if (!w) w = confineWindow;
        return GrabPointerOn(w);
    }

    // One pointer grab on w, confined to the confinement window.
    int GrabPointerOn(xcb_window_t w) {
        const std::uint16_t mask =
            XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
        auto* reply = xcb_grab_pointer_reply(c,
                                             xcb_grab_pointer(c, 1, w, mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                              confineWindow, XCB_NONE, XCB_CURRENT_TIME),
                                             Quiet());
        int status = reply ? reply->status : -1;
        free(reply);
        return status;
    }

    void SendToRoot(xcb_window_t window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1, std::uint32_t d2) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = type;
        event.data.data32[0] = d0;
        event.data.data32[1] = d1;
        event.data.data32[2] = d2;
        event.data.data32[3] = 1;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    }

    // The lock window on top of all others and focused, with or without a
    // window manager.
    void RaiseAndFocus() {
        xcb_window_t w = LockNative();
        if (!w) return;
        WatchVisibility(w);
        if (WindowManagerRunning()) {
            if (netWmState && netWmStateAbove) {
                SendToRoot(w, netWmState, 1 /* add */, netWmStateAbove, 0);
                aboveSet = true;
                aboveWindow = w;
            }
            if (netActiveWindow) SendToRoot(w, netActiveWindow, 2 /* pager: always obeyed */, XCB_CURRENT_TIME, 0);
        }
        std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, above);
        // Checked, so that a window the server cannot focus gives no stray error.
        free(xcb_request_check(c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME)));
        xcb_flush(c);
    }

    // Visibility changes of the lock window tell when another window covers
    // it; added to the events Qt already asked for.
    void WatchVisibility(xcb_window_t w) {
        if (w == watchedWindow) return;
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), Quiet());
        if (!a) return;
        std::uint32_t mask[] = {a->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE};
        free(a);
        xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, mask);
        watchedWindow = w;
    }

    // Whether a window of another program lies over w (our own popups and
    // dialogs may).
    bool CoveredByOthers(xcb_window_t w) {
        xcb_window_t top = TopAncestor(w);
        RECT mine;
        if (!OuterOnRoot(top, mine)) return false;
        std::vector<xcb_window_t> ours{confineWindow};
        for (QWindow* window : QGuiApplication::allWindows())
            if (window->handle() && window->isVisible())
                ours.push_back(TopAncestor(static_cast<xcb_window_t>(window->winId())));
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), Quiet());
        if (!tree) return false;
        std::vector<xcb_window_t> children(xcb_query_tree_children(tree),
                                           xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
        free(tree);
        bool above = false, covered = false;
        for (xcb_window_t child : children) {   // bottom to top
            if (child == top) {
                above = true;
                continue;
            }
            if (!above || std::find(ours.begin(), ours.end(), child) != ours.end()) continue;
            auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, child), Quiet());
            bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
            free(a);
            RECT r;
            if (shown && OuterOnRoot(child, r) && r.left < mine.right && mine.left < r.right && r.top < mine.bottom &&
                mine.top < r.bottom) {
                covered = true;
                break;
            }
        }
        return covered;
    }

    void ClearAbove() {
        if (!aboveSet) return;
        SendToRoot(aboveWindow, netWmState, 0 /* remove */, netWmStateAbove, 0);
        aboveSet = false;
        xcb_flush(c);
    }

    void HoldEarly() { early = GrabKeyboardOn(root) == XCB_GRAB_STATUS_SUCCESS; }

    // One kept key to the lock window, as a sent event: Qt reads sent key
    // events like real ones.
    void Resend(xcb_generic_event_t e) {
        const xcb_window_t w = LockNative();
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(&e);
        k->response_type &= 0x7f;
        k->event = w;
        k->child = XCB_NONE;
        xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        ++replayPending;
    }

    void StartReplay() {
        if (replaying || !LockNative()) return;
        replaying = true;
        for (const auto& e : earlyKeys) Resend(e);
        earlyKeys.clear();
        xcb_flush(c);
    }

    void EndEarly() {
        if (!early || screenSaver) return;
        // The start did not lock: the kept keys go to the window, the
        // keyboard is let go.
        StartReplay();
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        Sync();
    }

    // Keys while the early hold lasts.  Until the lock window holds the
    // keyboard they are kept; then they are handed over, and real keys that
    // arrive before the last handed-over one has come back go the same way,
    // so that nothing is reordered.  True: the event is taken care of here.
    bool EarlyKey(xcb_generic_event_t* event) {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(event);
        if (event->response_type & 0x80) {   // one we sent: through to Qt
            if (replayPending > 0) --replayPending;
            return false;
        }
        if (!replaying) {
            // A key already reported to one of our windows (a message box
            // shown during the start has the focus) is Qt's as it is.
            if (k->event != root) return false;
            earlyKeys.push_back(*event);
            return true;
        }
        if (replayPending > 0 || k->event == root) {
            Resend(*event);
            xcb_flush(c);
            return true;
        }
        early = false;   // all handed over
        return false;
    }

    void SetScreenSaver(bool on) {
        screenSaver = on;
        if (on) {
            keyboard.wanted = true;
            keyboard.Take(true);
        } else {
            bool had = keyboard.wanted || early;
            keyboard.Drop();
            if (had) xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
            early = false;   // after the first unlock the start is long over
            ClearAbove();
            Sync();
        }
    }

    void Confine(const RECT& r) {
        confineRect = r;
        PlaceConfineWindow();
        pointer.wanted = true;
        pointer.Take(true);
    }

    void ReleasePointer() {
        bool had = pointer.wanted;
        pointer.Drop();
        if (had) xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        if (confineWindow) xcb_unmap_window(c, confineWindow);
        Sync();
    }

    // A round trip: when it returns, the server has carried out every request
    // made before, so another program sees the keyboard or pointer free.
    void Sync() { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), Quiet())); }

    // The lock window left the screen while the flag is set: its grabs went
    // with it.  The keyboard and the pointer are held on the root and the
    // confinement window meanwhile, so that no other client gets them, and
    // the holds move back onto the window once it is viewable again.  A
    // window that somebody else took off the screen (another client
    // unmapping it, a window manager iconifying it) is put back at once.
    void LockWindowUnmapped(xcb_window_t w) {
        GrabKeyboardOn(root);
        if (pointer.wanted && confineWindow) GrabPointerOn(confineWindow);
        keyboard.held = false;
        pointer.held = false;
        QWindow* window = QtWindow(w);
        if (window && window->isVisible()) xcb_map_window(c, w);
        xcb_flush(c);
        if (keyboard.wanted) keyboard.Take(false);
        if (pointer.wanted) pointer.Take(false);
    }

    // Something dropped our grabs (a popup closing ungrabs keyboard and
    // pointer unconditionally): take them again once the event at hand is
    // done, unless a popup is still open and Qt holds them for it.
    void QueueRegrab() {
        if (regrabQueued || !(keyboard.wanted || pointer.wanted)) return;
        regrabQueued = true;
        QTimer::singleShot(0, this, [this] {
            regrabQueued = false;
            if (QApplication::activePopupWidget()) return;
            if (keyboard.wanted) keyboard.Take(false);
            if (pointer.wanted) pointer.Take(false);
        });
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const int type = event->response_type & 0x7f;
        if (early && (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) && EarlyKey(event)) return true;
        switch (type) {
        case XCB_FOCUS_OUT:
            if (reinterpret_cast<xcb_focus_out_event_t*>(event)->mode == XCB_NOTIFY_MODE_UNGRAB) QueueRegrab();
            break;
        case XCB_UNMAP_NOTIFY: {
            auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
            if (screenSaver && u->window == LockNative()) LockWindowUnmapped(u->window);
            break;
        }
        case XCB_VISIBILITY_NOTIFY: {
            auto* v = reinterpret_cast<xcb_visibility_notify_event_t*>(event);
            if (screenSaver && keyboard.held && v->state != XCB_VISIBILITY_UNOBSCURED && v->window == LockNative() &&
                CoveredByOthers(v->window)) {
                std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
                xcb_configure_window(c, v->window, XCB_CONFIG_WINDOW_STACK_MODE, above);
                xcb_flush(c);
            }
            break;
        }
        }
        return false;
    }

    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Hide && object->isWidgetType() &&
            static_cast<QWidget*>(object)->windowType() == Qt::Popup)
            QueueRegrab();
        return false;
    }
};

X11System::X11System() : d(std::make_unique<X11SystemPrivate>()) {}

X11System::~X11System() = default;

void X11System::HoldKeyboardEarly() {
    if (d->c) d->HoldEarly();
}

void X11System::EndEarlyHold() {
    if (d->c) d->EndEarly();
}

BOOL X11System::SystemParametersInfoA(UINT uiAction, UINT uiParam, void* pvParam, UINT) {
    if (uiAction != SPI_SETSCREENSAVERRUNNING) return FALSE;
    if (pvParam) *static_cast<BOOL*>(pvParam) = d->screenSaver ? TRUE : FALSE;
    if (!d->c) {
        d->screenSaver = uiParam != 0;
        return FALSE;
    }
    d->SetScreenSaver(uiParam != 0);
    return TRUE;
}

BOOL X11System::GetWindowRect(HWND hWnd, RECT* rect) {
    if (!rect || !d->c) return FALSE;
    RECT r;
    if (!d->WindowRect(hWnd, r)) return FALSE;
    *rect = r;
    return TRUE;
}

HWND X11System::GetDesktopWindow() { return d->root; }

BOOL X11System::ClipCursor(const RECT* rect) {
    if (!d->c) return FALSE;
    if (!rect || *rect == d->RootRect())
        d->ReleasePointer();
    else
        d->Confine(*rect);
    return TRUE;
}

BOOL X11System::Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) {
    if (!data) return FALSE;
    if (!d->tray) d->tray = CreateX11TrayHost();
    return d->tray->Notify(message, *data);
}

HINSTANCE X11System::ShellExecuteA(HWND, const char*, const char* file, const char*, const char*, int) {
    constexpr HINSTANCE started = 42;
    constexpr HINSTANCE notFound = 2;
    if (!file || !*file) return notFound;
    std::string target(file);
    char program[] = "xdg-open";
    char* argv[] = {program, target.data(), nullptr};

    // Everything the child needs is made here: after fork only the spawn runs.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
    flags |= POSIX_SPAWN_SETSID;
#endif
    posix_spawnattr_setflags(&attr, flags);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        posix_spawnattr_destroy(&attr);
        return notFound;
    }
    // A double fork: the opener is the child of a child that ends at once, so
    // it never becomes our zombie and nobody has to wait for the browser.
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        pid_t opener;
        int error = posix_spawnp(&opener, program, nullptr, &attr, argv, environ);
        (void)!write(fds[1], &error, sizeof error);
        _exit(0);
    }
    close(fds[1]);
    posix_spawnattr_destroy(&attr);
    int error = -1;
    if (child > 0) {
        ssize_t n;
        do n = read(fds[0], &error, sizeof error);
        while (n < 0 && errno == EINTR);
        if (n != sizeof error) error = -1;
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    close(fds[0]);
    return error == 0 ? started : notFound;
}

void X11System::Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void X11System::SetLockWindow(HWND hWnd) { d->lockHandle = hWnd; }

bool X11System::KeyboardHeld() const { return d->keyboard.held; }

bool X11System::PointerConfined() const { return d->pointer.held; }

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace win32
