// The reference for the typing benchmark: a bare Qt window holding one
// QLineEdit as wide as the lock window's password field (3220 twips, 215
// pixels), in Password echo mode, with the focus.  Once the window is
// viewable it grabs the keyboard on its window (on Qt's connection, owner
// events), as a locker does, so that bench_typing sees it hold the keyboard.
//
//   bench_typing_field [--field qt|masked]
//
// qt (the default) is Qt's own QLineEdit in Password echo mode; masked is the
// form layer's masked line edit (platform/forms), masking with "*", alone in
// the same window: the field without the program around it.
//
// On SIGTERM it prints the length of the field's text to stderr and exits,
// so a run can check that every key arrived.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include "platform/forms/MaskedLineEdit.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

volatile std::sig_atomic_t stopping = 0;

void onTerm(int) { stopping = 1; }

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool masked = argc > 2 && std::strcmp(argv[1], "--field") == 0 && std::strcmp(argv[2], "masked") == 0;

    QWidget window;
    window.setFixedSize(297, 120);
    QLineEdit* field = nullptr;
    if (masked) {
        auto* edit = new forms::detail::MaskedLineEdit(&window);
        edit->setMask(u'*');
        field = edit;
    } else {
        field = new QLineEdit(&window);
        field->setEchoMode(QLineEdit::Password);
    }
    field->setGeometry(5, 32, 215, 25);
    window.show();
    window.activateWindow();
    field->setFocus();

    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        std::fprintf(stderr, "bench_typing_field: needs the xcb platform\n");
        return 2;
    }
    xcb_connection_t* c = x11->connection();
    const auto win = static_cast<xcb_window_t>(window.winId());
    QTimer grab;
    QObject::connect(&grab, &QTimer::timeout, [&] {
        auto* r = xcb_grab_keyboard_reply(
            c, xcb_grab_keyboard(c, 1, win, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        const bool held = r && r->status == XCB_GRAB_STATUS_SUCCESS;
        free(r);
        if (held) grab.stop();
    });
    grab.start(5);

    std::signal(SIGTERM, onTerm);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!stopping) return;
        std::fprintf(stderr, "field_length=%lld\n", static_cast<long long>(field->text().size()));
        app.quit();
    });
    watch.start(100);
    return app.exec();
}
