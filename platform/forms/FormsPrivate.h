// Internals of the form-controls layer: the Qt widgets behind the controls,
// the form's private state and what the layer's files share.  Only
// platform/forms includes this.
#pragma once

#include <QClipboard>
#include <QCursor>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QValidator>
#include <QWidget>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/forms/Forms.h"
#include "platform/forms/MaskedLineEdit.h"

namespace forms {

inline int Px(int twips) { return static_cast<int>(std::lround(twips / double(TwipsPerPixel))); }
inline QString Q(const std::string& s) { return QString::fromStdString(s); }
QColor ToQColor(OleColor colour);
// A background colour of its own: the widget paints its Window role.
void FillBackground(QWidget* w, OleColor colour);
// The contrast of two colours, as WCAG counts it: 1 (the same) to 21 (black
// on white).
double Contrast(const QColor& a, const QColor& b);
// A text of colour fore on background: fore itself when it stands out by at
// least kLeastTextContrast; else, for a system colour, the theme's text
// colour that stands out most; else (a fixed colour) the same hue, lighter
// or darker, until it does.
inline constexpr double kLeastTextContrast = 3.0;
QColor ReadableText(OleColor fore, const QColor& background);
// What shows behind a widget: its own background when it paints one, else
// the nearest ancestor's that does, else the application's window colour.
QColor BackgroundBehind(const QWidget* w);

// Windows virtual-key code and shift mask (1 shift, 2 ctrl, 4 alt) of a Qt key event.
int VirtualKey(int qtKey, Qt::KeyboardModifiers mods);
int VirtualKey(const QKeyEvent* e);
int ShiftMask(Qt::KeyboardModifiers mods);
int ButtonMask(Qt::MouseButtons buttons);
inline bool IsEnter(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

struct Picture::Impl {
    std::uint32_t handle = 0;
    QIcon icon;
    QCursor cursor;
    bool isCursor = false;
};

namespace detail {

// Window handles known to the layer (Handles.cpp).
void RegisterHandle(std::uint32_t hwnd, QWidget* widget, Form* form, PictureBox* picture);
void UnregisterHandle(std::uint32_t hwnd);
// Sends what is queued for the X server now (Application.cpp).
void FlushDisplay();
// The forms the message loop waits for (MessageLoop.cpp).
void FormOpened(Form* form);
void FormClosed(Form* form);     // quits the loop when no open form is left
void FormForgotten(Form* form);  // a form destroyed without Close
const std::set<Form*>& OpenForms();
// Screen readers take a form for a frame (Accessibility.cpp).
void InstallFormAccessibility();
// Tells the window manager what the installed writer says of the form's
// window (Form.cpp); nothing when none is installed.
void TellWindowManager(QWidget* window);

class FormWindow : public QWidget {
public:
    explicit FormWindow(FormPrivate* d);
    FormPrivate* d;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    void showAgainIfMinimised();
    void backToPlace();
};

// The form's own frame, under the client area (FormFrame.cpp): a thin raised
// border and the title bar, the caption centred on it in the title colours
// (active or inactive, as the window is).  A press on it does nothing.
class WindowFrameWidget : public QWidget {
public:
    explicit WindowFrameWidget(QWidget* window);

protected:
    void paintEvent(QPaintEvent* e) override;
};

class ButtonWidget : public QPushButton {
public:
    ButtonWidget(CommandButton* c, FormPrivate* d);
    CommandButton* c;
    FormPrivate* d;
    QColor backColour;  // invalid: the style's own look

protected:
    bool event(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

class EditWidget;

// Blocks insertions that would pass the maximum length; never cuts text that
// was set from code.
class LengthValidator : public QValidator {
public:
    explicit LengthValidator(EditWidget* edit) : QValidator(nullptr), edit_(edit) {}
    State validate(QString& input, int& pos) const override;

private:
    EditWidget* edit_;
};

class EditWidget : public MaskedLineEdit {
public:
    EditWidget(TextBox* c, FormPrivate* d);
    TextBox* c;
    FormPrivate* d;
    int maxLength = 0;
    int lastLength = 0;  // length of the text before the change being validated
    LengthValidator validator;
    // The mask and, with it, the input method: on only for a clear field
    // whose IME mode leaves it to the system.
    void applyMask(char16_t ch, int imeMode);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    // Every paste (the keys, the middle button, the context menu) goes here:
    // a single-line field takes the text up to its first line break, and no
    // more than the maximum length leaves room for.
    void pasteFrom(QClipboard::Mode mode);
};

class LabelWidget : public QLabel {
public:
    LabelWidget(Label* c, FormPrivate* d);
    Label* c;
    FormPrivate* d;
    bool pressed = false;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};

// The never-shown window of a picture box: its handle receives posted window
// messages.
class PictureWidget : public QWidget {
public:
    PictureWidget(PictureBox* c, FormPrivate* d);
    PictureBox* c;
    FormPrivate* d;

protected:
    bool event(QEvent* e) override;
};

// A popup menu whose entries are chosen with the left button only
// (TPM_LEFTBUTTON), or with the right one too (TPM_RIGHTBUTTON).  The
// keyboard chooses either way.
class PopupMenuWidget : public QMenu {
public:
    // Its window says it is a popup menu, as the panels' own menus do.
    PopupMenuWidget(bool rightButtonToo, QWidget* parent);
    bool rightButtonToo() const { return rightButtonToo_; }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool rightButtonToo_;
};

// A window message posted through the Qt event queue.
class WindowMessageEvent : public QEvent {
public:
    static QEvent::Type eventType();
    WindowMessageEvent(std::uint32_t m, std::uint32_t w, std::int32_t l)
        : QEvent(eventType()), message(m), wParam(w), lParam(l) {}
    std::uint32_t message, wParam;
    std::int32_t lParam;
};

}  // namespace detail

struct FormPrivate {
    Form* q = nullptr;
    std::string name;
    int clientWidth = 0, clientHeight = 0;  // design, twips
    int outerHeight = 0;                    // last set, twips
    std::string caption;
    detail::FormWindow* window = nullptr;              // the outer rectangle on the screen
    detail::WindowFrameWidget* windowFrame = nullptr;  // border and title bar
    QWidget* client = nullptr;                         // the client area: every control's parent
    std::vector<std::unique_ptr<Control>> controls;
    std::vector<std::unique_ptr<Menu>> menus;
    Control* active = nullptr;
    CommandButton* defaultButton = nullptr;
    bool keyPreview = false;
    bool closed = false;
    bool closing = false;  // inside Close(): the window may close
    bool destroying = false;
    int silent = 0;  // Qt's own focus moves are recorded without GotFocus
    Picture icon;
    QPointer<QMenu> lastPopup;
    const QEvent* leafKey = nullptr;  // a key event first seen by a control
    std::uint32_t hwnd = 0;
    // Where the window belongs: its outer top-left corner on the screen, in
    // Qt's pixels, as the program last placed it; none before that.
    std::optional<QPoint> place;

    bool alive() const { return !closed && !destroying; }
    Control* controlFor(const QWidget* w) const;
    // A focus-in reported by Qt on control c.
    void focusArrived(Control* c, Qt::FocusReason reason);
    void runGotFocus(Control* c);
    // After an operation during which Qt may move the focus by itself.
    void syncActiveSilently();
    // Key preview; false when the key must be dropped (the form closed).
    bool previewKey(const QKeyEvent* e);
    bool previewKey(int keyCode, int shift);
    // Enter: clicks the focused button, if any, or else the default button;
    // true when consumed.
    bool enterKey(CommandButton* focusedButton);
    void rebuildTabOrder();
    // The window outer px high (at least 1), the client area what the frame
    // leaves of it (FormFrame.cpp).
    void setOuterHeightPx(int px);
    // Puts the window at p and keeps it there.
    void placeAt(const QPoint& p);
};

}  // namespace forms
