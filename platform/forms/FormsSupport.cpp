// The services around the forms: handles, colours, pictures, message boxes,
// the application object and the text helpers.
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <set>

#include "platform/forms/FormsPrivate.h"

// From Xlib, without its macros.
extern "C" char* XDisplayString(Display* display);

namespace forms {

// ---- Handles ------------------------------------------------------------------

namespace {

// Backs the form widgets with a table from window handles to widgets, system colours, Windows key
// codes, pictures kept under numeric handles, message boxes and the application object. The tables
// live in function-local statics, so each is built on first use. A program creates Application,
// opens forms, then calls RunMessageLoop, which returns after FormClosed has removed the last open
// form. Message boxes search that same set of open forms for a parent when no window is active.
struct HandleEntry {
    QPointer<QWidget> widget;
    Form* form = nullptr;
    PictureBox* picture = nullptr;
};

std::map<std::uint32_t, HandleEntry>& Handles() {
    static std::map<std::uint32_t, HandleEntry> handles;
    return handles;
}

bool loopRunning = false;

// Holds plain pointers the set does not own, so a form must leave through FormClosed or
// FormForgotten before it is destroyed, or RealMessageBox would follow a dangling pointer.
std::set<Form*>& OpenForms() {
    static std::set<Form*> forms;
    return forms;
}

// The table shares ownership of each picture, so a handle still resolves after the last Picture
// object that carried it has gone.
std::map<std::uint32_t, std::shared_ptr<Picture::Impl>>& Pictures() {
    static std::map<std::uint32_t, std::shared_ptr<Picture::Impl>> pictures;
    return pictures;
}

// Null without an application object or on another Qt platform such as offscreen. The connection
// belongs to Qt, so callers must not disconnect it.
xcb_connection_t* XcbConnection() {
    if (!qApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

namespace detail {

void RegisterHandle(std::uint32_t hwnd, QWidget* widget, Form* form, PictureBox* picture) {
    if (hwnd)
        Handles()[hwnd] = HandleEntry{widget, form, picture};
}

void UnregisterHandle(std::uint32_t hwnd) { Handles().erase(hwnd); }

// xcb buffers requests; flushing sends them at once without waiting for a reply. Does nothing off
// X11.
void FlushDisplay() {
    if (xcb_connection_t* c = XcbConnection())
        xcb_flush(c);
}

void FormOpened(Form* form) { OpenForms().insert(form); }

void FormClosed(Form* form) {
    auto& open = OpenForms();
    // Only the call that really removed the form may end the loop: a second FormClosed for the
    // same form erases nothing and stops there.
    const bool wasOpen = open.erase(form) > 0;
    // exit() outside the loop would leave Qt's quit flag set and end every
    // nested loop (modal boxes, menus) at once.
    if (wasOpen && open.empty() && loopRunning && QCoreApplication::instance())
        QCoreApplication::exit(0);
}

void FormForgotten(Form* form) { OpenForms().erase(form); }

QEvent::Type WindowMessageEvent::eventType() {
    // registerEventType hands out a new number at each call, so the static keeps one for the whole
    // run; sender and receiver would otherwise disagree on the type.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace detail

bool PostWindowMessage(std::uint32_t hwnd, std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) {
    auto it = Handles().find(hwnd);
    if (it == Handles().end() || !it->second.widget)
        return false;
    // The event must come from the heap because Qt's queue takes ownership and deletes it after
    // delivery. True means queued, not handled.
    QCoreApplication::postEvent(it->second.widget, new detail::WindowMessageEvent(message, wParam, lParam));
    return true;
}

// Works out the outer rectangle in screen pixels by adding the frame around the client widget. A
// client 200 px wide at (100, 100), with a 4 px side and a 23 px top, gives left 96, top 77 and
// right 304; a form Height worth 150 px then puts the bottom at 227. On false the four outputs are
// left untouched.
bool ModelWindowRect(std::uint32_t hwnd, int& left, int& top, int& right, int& bottom) {
    auto it = Handles().find(hwnd);
    if (it == Handles().end() || !it->second.form || !it->second.widget)
        return false;
    Form* form = it->second.form;
    const QPoint client = it->second.widget->mapToGlobal(QPoint(0, 0));
    const int side = Px(Form::FrameSide), above = Px(Form::FrameTop);
    left = client.x() - side;
    top = client.y() - above;
    right = client.x() + it->second.widget->width() + side;
    bottom = top + Px(form->Height());
    return true;
}

QWidget* WidgetForHandle(std::uint32_t hwnd) {
    auto it = Handles().find(hwnd);
    return it == Handles().end() ? nullptr : it->second.widget.data();
}

// ---- Colours ------------------------------------------------------------------

std::uint32_t GetSysColor(int index) {
    // Red goes in the low byte and blue in the third, the order of a Windows COLORREF: (255, 255,
    // 225) becomes 0x00E1FFFF.
    auto fromRgb = [](int r, int g, int b) {
        return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
               (static_cast<std::uint32_t>(b) << 16);
    };
    // The palette needs a GUI application object; before one exists, or under a plain
    // QCoreApplication, the fixed table below answers instead.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const QPalette pal = QGuiApplication::palette();
        QPalette::ColorRole role = QPalette::NoRole;
        switch (index) {
        case COLOR_WINDOW: role = QPalette::Base; break;
        case COLOR_WINDOWTEXT: role = QPalette::Text; break;
        case COLOR_BTNFACE: role = QPalette::Button; break;
        case COLOR_BTNTEXT: role = QPalette::ButtonText; break;
        case COLOR_INFOBK: role = QPalette::ToolTipBase; break;
        case 23 /* COLOR_INFOTEXT */: role = QPalette::ToolTipText; break;
        case 13 /* COLOR_HIGHLIGHT */: role = QPalette::Highlight; break;
        case 14 /* COLOR_HIGHLIGHTTEXT */: role = QPalette::HighlightedText; break;
        default: break;
        }
        if (role != QPalette::NoRole) {
            const QColor c = pal.color(QPalette::Active, role);
            return fromRgb(c.red(), c.green(), c.blue());
        }
    }
    // The classic Windows scheme.
    static const std::map<int, std::uint32_t> classic = {
        {0, fromRgb(192, 192, 192)},  {1, fromRgb(0, 128, 128)},    {2, fromRgb(0, 0, 128)},
        {3, fromRgb(128, 128, 128)},  {4, fromRgb(192, 192, 192)},  {5, fromRgb(255, 255, 255)},
        {6, fromRgb(0, 0, 0)},        {7, fromRgb(0, 0, 0)},        {8, fromRgb(0, 0, 0)},
        {9, fromRgb(255, 255, 255)},  {10, fromRgb(192, 192, 192)}, {11, fromRgb(192, 192, 192)},
        {12, fromRgb(128, 128, 128)}, {13, fromRgb(0, 0, 128)},     {14, fromRgb(255, 255, 255)},
        {15, fromRgb(192, 192, 192)}, {16, fromRgb(128, 128, 128)}, {17, fromRgb(128, 128, 128)},
        {18, fromRgb(0, 0, 0)},       {19, fromRgb(192, 192, 192)}, {20, fromRgb(255, 255, 255)},
        {21, fromRgb(0, 0, 0)},       {22, fromRgb(223, 223, 223)}, {23, fromRgb(0, 0, 0)},
        {24, fromRgb(255, 255, 225)},
    };
    auto it = classic.find(index);
    return it == classic.end() ? 0u : it->second;
}

// The top bit marks a system colour whose index is the low byte: 0x80000005 asks GetSysColor for
// 5. Otherwise the value is the colour itself, and the mask drops its top byte.
std::uint32_t ResolveColour(OleColor colour) {
    if (colour & 0x80000000u)
        return GetSysColor(static_cast<int>(colour & 0xFFu));
    return colour & 0x00FFFFFFu;
}

QColor ToQColor(OleColor colour) {
    const std::uint32_t c = ResolveColour(colour);
    // 0x00FF8000 splits into red 0, green 128 and blue 255.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// ---- Keys ---------------------------------------------------------------------

int ShiftMask(Qt::KeyboardModifiers mods) {
    // Shift with Alt gives 1 | 4 = 5; other modifiers, such as the keypad flag, add nothing.
    return ((mods & Qt::ShiftModifier) ? 1 : 0) | ((mods & Qt::ControlModifier) ? 2 : 0) |
           ((mods & Qt::AltModifier) ? 4 : 0);
}

int ButtonMask(Qt::MouseButtons buttons) {
    return ((buttons & Qt::LeftButton) ? 1 : 0) | ((buttons & Qt::RightButton) ? 2 : 0) |
           ((buttons & Qt::MiddleButton) ? 4 : 0);
}

int VirtualKey(const QKeyEvent* e) { return VirtualKey(e->key(), e->modifiers()); }

int VirtualKey(int key, Qt::KeyboardModifiers mods) {
    // The keypad has to be tested first, since Qt uses the same key values for both blocks: 5
    // gives 0x65 on the keypad but 0x35 on the main row, and an asterisk gives 0x6A here but '8'
    // below. Keypad keys not listed here, such as Enter or the arrows, fall through to the common
    // tables.
    if (mods & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return 0x60 + (key - Qt::Key_0);
        switch (key) {
        case Qt::Key_Asterisk: return 0x6A;
        case Qt::Key_Plus: return 0x6B;
        case Qt::Key_Minus: return 0x6D;
        case Qt::Key_Period: return 0x6E;
        case Qt::Key_Slash: return 0x6F;
        default: break;
        }
    }
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key;   // Qt and the virtual keys share the codes of letters and digits
    // The F keys are consecutive in both sets, so F5 gives 0x70 + 4 = 0x74.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 9;
    case Qt::Key_Clear: return 12;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: case Qt::Key_AltGr: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Print: return 44;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Meta: case Qt::Key_Super_L: return 91;
    case Qt::Key_Super_R: return 92;
    case Qt::Key_Menu: return 93;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    // Shifted digits of the US layout report their digit key.
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 186;
    case Qt::Key_Equal: case Qt::Key_Plus: return 187;
    case Qt::Key_Comma: case Qt::Key_Less: return 188;
    case Qt::Key_Minus: case Qt::Key_Underscore: return 189;
    case Qt::Key_Period: case Qt::Key_Greater: return 190;
    case Qt::Key_Slash: case Qt::Key_Question: return 191;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 222;
    default: break;
    }
    return 0;
}

// ---- Pictures -----------------------------------------------------------------

namespace {

Picture Register(std::shared_ptr<Picture::Impl> impl) {
    static std::uint32_t next = 1;
    impl->handle = next++;
    // The table takes its copy of the pointer before the move below empties impl. Numbering starts
    // at 1, which leaves 0 free to mean no picture.
    Pictures()[impl->handle] = impl;
    Picture p;
    p.impl = std::move(impl);
    return p;
}

}  // namespace

Picture Picture::FromIconResource(const std::string& resourcePath) {
    const QString path = Q(resourcePath);
    // A QIcon made from a missing file is not null, so existence is checked separately.
    if (!QFile::exists(path))
        return Picture();
    auto impl = std::make_shared<Impl>();
    impl->icon = QIcon(path);
    // An icon that offers no sizes is replaced by one built from a pixmap decoded at once; if that
    // fails too, the result is an empty Picture with no handle.
    if (impl->icon.isNull() || impl->icon.availableSizes().isEmpty()) {
        QPixmap pm(path);
        if (pm.isNull())
            return Picture();
        impl->icon = QIcon(pm);
    }
    return Register(std::move(impl));
}

Picture Picture::FromIconResources(const std::vector<std::string>& resourcePaths) {
    auto impl = std::make_shared<Impl>();
    for (const std::string& path : resourcePaths) {
        const QPixmap pm(Q(path));
        // Files that cannot be read are skipped, so three paths with one bad file still give an
        // icon of two pixmaps.
        if (!pm.isNull())
            impl->icon.addPixmap(pm);
    }
    if (impl->icon.isNull())
        return Picture();
    return Register(std::move(impl));
}

Picture Picture::FromCursorResource(const std::string& resourcePath, int hotX, int hotY) {
    QImage image(Q(resourcePath));
    if (image.isNull())
        return Picture();
    // A monochrome pair "x.xbm" + "x_mask.xbm" gives the shape and its mask;
    // any other image carries its mask in its transparent pixels.
    QString path = Q(resourcePath);
    QPixmap pixmap;
    if (path.endsWith(QLatin1String(".xbm"), Qt::CaseInsensitive)) {
        QString maskPath = path.left(path.size() - 4) + QLatin1String("_mask.xbm");
        QImage mask(maskPath);
        QImage argb(image.size(), QImage::Format_ARGB32);
        const QImage shape = image.convertToFormat(QImage::Format_Mono);
        const QImage m = mask.isNull() ? QImage() : mask.convertToFormat(QImage::Format_Mono);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const bool black = qGray(shape.pixel(x, y)) < 128;
                // Black in the mask means opaque; without a mask only the black pixels of the
                // shape show.
                const bool opaque = m.isNull() ? black : qGray(m.pixel(x, y)) < 128;
                // A white shape pixel under a black mask pixel becomes 0xFFFFFFFF, opaque white,
                // while a pixel under a white mask pixel becomes 0, fully transparent.
                argb.setPixel(x, y, opaque ? (black ? 0xFF000000u : 0xFFFFFFFFu) : 0u);
            }
        pixmap = QPixmap::fromImage(argb);
    } else {
        pixmap = QPixmap::fromImage(image.convertToFormat(QImage::Format_ARGB32));
    }
    auto impl = std::make_shared<Impl>();
    impl->cursor = QCursor(pixmap, hotX, hotY);
    impl->icon = QIcon(pixmap);
    impl->isCursor = true;
    return Register(std::move(impl));
}

std::uint32_t Picture::Handle() const { return impl ? impl->handle : 0; }

QIcon Picture::ToIcon() const { return impl ? impl->icon : QIcon(); }

// A picture made as an icon, or an empty one, gives Qt's default cursor.
QCursor Picture::ToCursor() const { return impl && impl->isCursor ? impl->cursor : QCursor(); }

Picture PictureFromHandle(std::uint32_t handle) {
    auto it = Pictures().find(handle);
    if (it == Pictures().end())
        return Picture();
    Picture p;
    p.impl = it->second;
    return p;
}

// ---- Message boxes ----------------------------------------------------------------

namespace {

std::string& Title() {
    static std::string title;
    return title;
}

MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

void RealMessageBox(const MessageBoxCall& call) {
    // The box belongs to the active form, or else to a visible one.
    QPointer<QWidget> parent = QApplication::activeWindow();
    if (!parent)
        for (Form* form : OpenForms())
            if (!form->Closed() && form->Visible()) parent = form->widget();
    QMessageBox box(QMessageBox::NoIcon, Q(call.title), Q(call.text), QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QMessageBox::Ok);
    // exec() runs a nested event loop, so the caller waits while timers, repaints and posted
    // window messages are still delivered.
    box.exec();
    // Without a window manager nobody gives the focus back when the box
    // goes: the form takes it again itself.
    if (parent && parent->isVisible()) {
        parent->raise();
        parent->activateWindow();
    }
}

}  // namespace

void SetAppTitle(const std::string& title) { Title() = title; }
const std::string& AppTitle() { return Title(); }

// An empty title falls back to AppTitle(). An installed handler takes the place of the real box
// entirely.
void MsgBox(const std::string& text, const std::string& title) {
    MessageBoxCall call{text, title.empty() ? AppTitle() : title};
    MessageBoxHandler handler = Handler();   // a copy: the handler may replace itself
    if (handler)
        handler(call);
    else
        RealMessageBox(call);
}

// Returns the handler it replaces so the caller can put it back; installing an empty one brings
// the real box back.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    MessageBoxHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

// ---- Application ------------------------------------------------------------------

struct Application::Impl {
    // Stays null when an application object already existed, so that object is not destroyed with
    // this one.
    std::unique_ptr<QApplication> app;
    bool ok = false;
    std::string error;
};

// Leaves the outcome in ok() and error(). QApplication keeps argc by reference, so it and argv
// must outlive this object.
Application::Application(int& argc, char** argv) : impl(std::make_unique<Impl>()) {
    if (QCoreApplication::instance()) {
        impl->ok = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
        if (!impl->ok)
            impl->error = "another kind of application object exists";
    } else {
        // Qt aborts the process when its platform cannot start: look first.
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        // The variable may carry options after the platform name, hence the prefix test; a value
        // such as "offscreen" skips the probe.
        const bool needsX = platform.isEmpty() || platform.startsWith("xcb");
        if (needsX && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            const QByteArray display = qgetenv("DISPLAY");
            if (display.isEmpty()) {
                impl->error = "no display: DISPLAY is not set";
            } else {
                xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
                // xcb_connect returns an object even when it fails, so the error has to be asked
                // for, and a failed connection still needs xcb_disconnect.
                if (!c || xcb_connection_has_error(c))
                    impl->error = "cannot open display " + display.toStdString();
                if (c)
                    xcb_disconnect(c);
            }
        }
        if (impl->error.empty()) {
            impl->app = std::make_unique<QApplication>(argc, argv);
            impl->ok = true;
        }
    }
    // Closing the last window must not end the loop by itself; FormClosed does that through
    // exit().
    if (impl->ok)
        QGuiApplication::setQuitOnLastWindowClosed(false);
}

Application::~Application() = default;
bool Application::ok() const { return impl->ok; }
const std::string& Application::error() const { return impl->error; }

bool Application::OnX11() const { return impl->ok && XcbConnection() != nullptr; }

std::string Application::DisplayName() const {
    if (!OnX11())
        return std::string();
    // The name comes from the connection Qt really opened; the environment variable below serves
    // only when Qt gives no Xlib display.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->display())
        return XDisplayString(x11->display());
    return qEnvironmentVariable("DISPLAY").toStdString();
}

int RunMessageLoop() {
    // With no open form there would be no last close to call exit(), and exec() would keep
    // waiting.
    if (!QCoreApplication::instance() || OpenForms().empty())
        return 0;
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // FormClosed calls exit() only while this is set, so it must cover exactly the time spent in
    // exec().
    loopRunning = true;
    QCoreApplication::exec();
    loopRunning = false;
    return 0;
}

// ---- Text -----------------------------------------------------------------------

int Len(const std::string& utf8) { return static_cast<int>(Q(utf8).size()); }

}  // namespace forms
