// The reference for the benchmark: a bare Qt Widgets window with one field
// and one button, and variants of it that take the keyboard at different
// moments of the start, to see what a Qt program can reach.
//
//   bench_bare_qt [--mode MODE] [--trace] [--flash MS]
//
// MODE:
//   plain     the window only, no grab (the memory and wake-up reference)
//   shown     after show(): keyboard grab on the window, on Qt's connection,
//             retried from the event loop while NotViewable (the way a locker that
//             grabs "as soon as it is shown" does it)
//   app-root  right after the QApplication is built: keyboard grab on the
//             root window on Qt's connection; once the window is viewable
//             the same client grabs again on the window (which only moves
//             its grab, no gap) and sets the input focus.  Keys that reach
//             the root meanwhile are kept by a native event filter and sent
//             to the window, in their order, once it holds the keyboard.
//   raw       the first thing in main(), before the QApplication: a raw xcb
//             connection grabs the keyboard on the root; after the
//             QApplication is built the raw connection lets go and Qt's
//             takes the root at once (a gap of one round trip), then as
//             app-root.  Keys the raw connection got are counted (their
//             replay into Qt is not done here).
//   handoff   run under bench_holder, which holds the keyboard from its first
//             millisecond: right after the QApplication is built, ask the
//             holder to let go, grab the root on Qt's connection at once,
//             then as app-root; the keys the holder got are replayed into
//             the window (sent to it as events) once it holds the keyboard.
//   nowidget  grab on the root right after the QApplication and exit
//             (how far the start of Qt itself goes)
//
// --flash sets the caret's flash time (0: a caret that does not blink).
// --trace prints the phase times to stderr, in ms since exec when the
// environment carries BENCH_EXEC_NS (set by bench_probe), else since main.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

bool tracing = false;
long long execNs = 0;

long long monoNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void phase(const char* name) {
    if (!tracing) return;
    std::fprintf(stderr, "phase %-10s %8.2f ms\n", name, (monoNs() - execNs) / 1e6);
}

// Status of a keyboard grab, or -1 when the request failed.
int grabKeyboard(xcb_connection_t* c, xcb_window_t w, bool ownerEvents) {
    auto cookie = xcb_grab_keyboard(c, ownerEvents, w, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    auto* reply = xcb_grab_keyboard_reply(c, cookie, nullptr);
    if (!reply) return -1;
    const int status = reply->status;
    free(reply);
    return status;
}

xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// The keys typed before the window holds the keyboard.  Until then every key
// event that reaches Qt's connection (on the root, where the early grab
// sends it) is kept; once the window holds the keyboard they are sent to it,
// in their order, after those the holder handed over.  Real keys that arrive
// while sent ones are still on their way are sent after them, so the order
// is the order of typing.
class EarlyKeys : public QAbstractNativeEventFilter {
public:
    xcb_connection_t* c = nullptr;
    xcb_window_t target = 0;
    bool ready = false;
    int pending = 0;
    int replayed = 0;
    std::vector<xcb_generic_event_t> held;

    void resend(xcb_generic_event_t e) {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(&e);
        k->response_type &= 0x7f;
        k->event = target;
        k->child = XCB_NONE;
        xcb_send_event(c, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        ++pending;
        ++replayed;
    }
    void start(xcb_window_t window) {
        target = window;
        ready = true;
        for (const auto& e : held) resend(e);
        held.clear();
        xcb_flush(c);
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* e = static_cast<xcb_generic_event_t*>(message);
        const int t = e->response_type & ~0x80;
        if (t != XCB_KEY_PRESS && t != XCB_KEY_RELEASE) return false;
        if (tracing) {
            auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
            std::fprintf(stderr, "key %s %u %s%s %s %.2f ms\n", t == XCB_KEY_PRESS ? "press" : "release", k->detail,
                         k->event == target ? "window" : "other", (e->response_type & 0x80) ? " sent" : "",
                         !ready                                                              ? "held"
                         : (pending > 0 || k->event != target) && !(e->response_type & 0x80) ? "resent"
                                                                                             : "passed",
                         (monoNs() - execNs) / 1e6);
        }
        if (e->response_type & 0x80) {
            if (pending > 0) --pending;
            return false;
        }
        if (!ready) {
            held.push_back(*e);
            return true;
        }
        // Keys that the early grab sent to the root but that Qt reads only
        // now, and keys behind sent ones, go the same way.
        if (pending > 0 || reinterpret_cast<xcb_key_press_event_t*>(e)->event != target) {
            resend(*e);
            xcb_flush(c);
            return true;
        }
        return false;
    }
};

class Field : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void paintEvent(QPaintEvent* e) override {
        if (!painted) {
            painted = true;
            phase("paint");
        }
        QLineEdit::paintEvent(e);
    }

private:
    bool painted = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (const char* s = std::getenv("BENCH_EXEC_NS")) execNs = std::atoll(s);
    if (!execNs) execNs = monoNs();
    std::string mode = "plain";
    int flashMs = -1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--trace"))
            tracing = true;
        else if (!std::strcmp(argv[i], "--flash") && i + 1 < argc)
            flashMs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--mode") && i + 1 < argc)
            mode = argv[++i];
    }
    phase("main");

    xcb_connection_t* raw = nullptr;
    if (mode == "raw") {
        raw = xcb_connect(nullptr, nullptr);
        const xcb_window_t rawRoot = rootOf(raw);
        for (int tries = 0; tries < 2000; ++tries) {
            const int st = grabKeyboard(raw, rawRoot, false);
            if (st == XCB_GRAB_STATUS_SUCCESS) break;
            QElapsedTimer t;
            t.start();
            while (t.nsecsElapsed() < 500000) {}
        }
        phase("raw-grab");
    }

    QApplication app(argc, argv);
    phase("qapp");
    if (flashMs >= 0) QApplication::setCursorFlashTime(flashMs);
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) {
        std::fprintf(stderr, "bench_bare_qt: not on the xcb platform\n");
        return 1;
    }
    const xcb_window_t root = rootOf(c);

    EarlyKeys filter;
    filter.c = c;
    bool rootHeld = false;
    if (mode == "handoff") {
        const char* fdText = std::getenv("BENCH_HOLDER_FD");
        const int fd = fdText ? std::atoi(fdText) : -1;
        if (fd < 0) {
            std::fprintf(stderr, "bench_bare_qt: handoff needs bench_holder\n");
            return 1;
        }
        const long long asked = monoNs();
        char one = 1;
        if (write(fd, &one, 1) != 1) return 1;
        xcb_generic_event_t e;
        while (read(fd, &e, sizeof e) == static_cast<ssize_t>(sizeof e)) filter.held.push_back(e);
        close(fd);
        const long long released = monoNs();
        int tries = 0;
        while (!rootHeld && tries++ < 20000) rootHeld = grabKeyboard(c, root, false) == XCB_GRAB_STATUS_SUCCESS;
        if (tracing)
            std::fprintf(stderr,
                         "handoff: holder let go %.3f ms after the ask, Qt held it %.3f ms later (%d tries), %zu key "
                         "events handed\n",
                         (released - asked) / 1e6, (monoNs() - released) / 1e6, tries, filter.held.size());
        phase("root-grab");
        app.installNativeEventFilter(&filter);
    }
    if (mode == "raw" || mode == "app-root" || mode == "nowidget") {
        if (raw) {
            int held = 0;
            while (xcb_generic_event_t* e = xcb_poll_for_event(raw)) {
                const int t = e->response_type & ~0x80;
                if (t == XCB_KEY_PRESS || t == XCB_KEY_RELEASE) ++held;
                free(e);
            }
            xcb_ungrab_keyboard(raw, XCB_CURRENT_TIME);
            free(xcb_get_input_focus_reply(raw, xcb_get_input_focus(raw), nullptr));
            if (tracing) std::fprintf(stderr, "raw connection got %d key events\n", held);
        }
        for (int tries = 0; tries < 2000 && !rootHeld; ++tries) {
            rootHeld = grabKeyboard(c, root, false) == XCB_GRAB_STATUS_SUCCESS;
            if (!rootHeld) {
                QElapsedTimer t;
                t.start();
                while (t.nsecsElapsed() < 500000) {}
            }
        }
        if (raw) xcb_disconnect(raw);
        phase("root-grab");
        if (mode == "nowidget") return 0;
        app.installNativeEventFilter(&filter);
    }

    QWidget window;
    window.setWindowTitle("Bare");
    auto* layout = new QHBoxLayout(&window);
    auto* field = new Field(&window);
    auto* button = new QPushButton("&Ok", &window);
    button->setDefault(true);
    layout->addWidget(field);
    layout->addWidget(button);
    field->setFocus();
    // Enter (clicking the button, as a default button would in a dialog)
    // reports what the field got, for the check
    // that no key typed during the start is lost.
    QObject::connect(button, &QPushButton::clicked, [field] {
        std::printf("text=%s\n", field->text().toUtf8().constData());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    QObject::connect(field, &QLineEdit::returnPressed, button, &QPushButton::click);
    phase("widgets");

    window.show();
    phase("show");
    const xcb_window_t win = static_cast<xcb_window_t>(window.winId());

    if (mode == "plain") {
        QTimer::singleShot(0, [] { phase("loop"); });
        return app.exec();
    }

    // The grab on the window (a move of the root grab in app-root and raw).
    QTimer retry;
    retry.setTimerType(Qt::PreciseTimer);
    auto attempt = [&]() {
        const int st = grabKeyboard(c, win, true);
        if (st == XCB_GRAB_STATUS_SUCCESS) {
            retry.stop();
            xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, win, XCB_CURRENT_TIME);
            xcb_flush(c);
            window.activateWindow();
            if (rootHeld) filter.start(win);
            phase("grab");
            return true;
        }
        return false;
    };
    QObject::connect(&retry, &QTimer::timeout, attempt);
    if (!attempt()) retry.start(0);  // NotViewable until the server maps it
    QTimer::singleShot(0, [] { phase("loop"); });
    const int rc = app.exec();
    if (tracing && filter.replayed) std::fprintf(stderr, "keys replayed into the window: %d\n", filter.replayed);
    return rc;
}
