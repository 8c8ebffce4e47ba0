// The application object and the X connection Qt runs on.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <string>
#include <vector>

#include "platform/forms/FormsPrivate.h"

// From Xlib, without its macros.
extern "C" char* XDisplayString(Display* display);

namespace forms {

namespace {

// The selections the program owns (a text selected or copied in a field) go
// with it.  Qt would otherwise offer them to the desktop's clipboard manager
// on the way out and wait for it to take them, up to 5 s, and a text of the
// lock window has no place in the manager's history.
void LetGoOfSelections() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->ownsSelection()) clipboard->clear(QClipboard::Selection);
    if (clipboard->ownsClipboard()) clipboard->clear(QClipboard::Clipboard);
}

xcb_connection_t* XcbConnection() {
    if (!qApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

namespace detail {

void FlushDisplay() {
    if (xcb_connection_t* c = XcbConnection()) xcb_flush(c);
}

}  // namespace detail

struct Application::Impl {
    // The command line Qt is given, which it keeps for as long as it runs:
    // the caller's, then the platform's option.
    std::vector<std::string> words;
    std::vector<char*> argv;
    int argc = 0;
    std::unique_ptr<QApplication> app;
    bool ok = false;
    std::string error;

    void CommandLine(int argcGiven, char** argvGiven, const std::string& platform) {
        words.assign(argvGiven, argvGiven + argcGiven);
        if (!platform.empty()) words.insert(words.end(), {"-platform", platform});
        for (std::string& word : words) argv.push_back(word.data());
        argc = static_cast<int>(argv.size());
        argv.push_back(nullptr);
    }
};

Application::Application(int& argc, char** argv, DisplayCheck check, const std::string& platformGiven)
    : impl(std::make_unique<Impl>()) {
    if (QCoreApplication::instance()) {
        impl->ok = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
        if (!impl->ok) impl->error = "another kind of application object exists";
    } else {
        // Qt aborts the process when its platform cannot start: look first.
        const QByteArray platform =
            platformGiven.empty() ? qgetenv("QT_QPA_PLATFORM") : QByteArray::fromStdString(platformGiven);
        const bool needsX = platform.isEmpty() || platform.startsWith("xcb");
        if (needsX && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            const QByteArray display = qgetenv("DISPLAY");
            if (display.isEmpty()) {
                impl->error = "no display: DISPLAY is not set";
            } else if (check == DisplayCheck::TryToOpen) {
                // A connection of its own, only to see that it opens.
                xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
                if (!c || xcb_connection_has_error(c)) impl->error = "cannot open display " + display.toStdString();
                if (c) xcb_disconnect(c);
            }
        }
        if (impl->error.empty()) {
            impl->CommandLine(argc, argv, platformGiven);
            impl->app = std::make_unique<QApplication>(impl->argc, impl->argv.data());
            impl->ok = true;
        }
    }
    if (impl->ok) QGuiApplication::setQuitOnLastWindowClosed(false);
}

Application::~Application() {
    if (impl->app) LetGoOfSelections();
}
bool Application::ok() const { return impl->ok; }
const std::string& Application::error() const { return impl->error; }

bool Application::OnX11() const { return impl->ok && XcbConnection() != nullptr; }

std::string Application::DisplayName() const {
    if (!OnX11()) return std::string();
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->display()) return XDisplayString(x11->display());
    return qEnvironmentVariable("DISPLAY").toStdString();
}

}  // namespace forms
