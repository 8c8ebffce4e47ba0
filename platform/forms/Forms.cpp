// The form and its controls over Qt widgets.
#include <QApplication>
#include <QContextMenuEvent>
#include <QFont>
#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <qdrawutil.h>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcutEvent>
#include <QTimer>

#include <algorithm>

#include "platform/forms/FormsPrivate.h"
#include "platform/x11/WindowManagerHints.h"

namespace forms {

namespace {

// The caption as the user reads it: "&" marks dropped, "&&" a literal "&".
QString PlainCaption(const std::string& caption) {
    const QString s = Q(caption);
    QString out;
    // For "&Save" the mark is skipped and "Save" remains; a lone "&" at the end is dropped.
    for (int i = 0; i < s.size(); ++i) {
        if (s.at(i) == u'&') {
            // In "A&&B" the first "&" adds a literal one. The index then moves to the second,
            // which the test below does not add, and the loop goes on with "B", giving "A&B".
            if (i + 1 < s.size() && s.at(i + 1) == u'&')
                out += u'&';
            ++i;
            if (i < s.size() && s.at(i) != u'&')
                out += s.at(i);
            continue;
        }
        out += s.at(i);
    }
    return out;
}

// A custom pointer without a picture falls through to unsetCursor, so the widget shows its
// parent's cursor, as it does for any other value not handled here.
void ApplyPointer(QWidget* w, int pointer, const Picture& icon) {
    if (pointer == vbCustom && !icon.IsNull())
        w->setCursor(icon.ToCursor());
    else if (pointer == vbArrow)
        w->setCursor(Qt::ArrowCursor);
    else
        w->unsetCursor();
}

bool IsEnter(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

// The character code a key yields for KeyPress, or -1 for a key without one.
int AsciiFor(const QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers();
    // Alt and Meta combinations have no character code, so KeyPress does not run for them.
    if (mods & (Qt::AltModifier | Qt::MetaModifier))
        return -1;
    const bool ctrl = mods & Qt::ControlModifier;
    switch (e->key()) {
    // Ctrl with Backspace or Enter yields no code, while Escape gives 27 with or without Ctrl.
    case Qt::Key_Backspace: return ctrl ? -1 : 8;
    case Qt::Key_Return: case Qt::Key_Enter: return ctrl ? -1 : 13;
    case Qt::Key_Escape: return 27;
    default: break;
    }
    // Ctrl with a letter gives its place in the alphabet: Ctrl+A is 1, Ctrl+V is 22, Ctrl+Z is 26.
    // Other Ctrl keys give none.
    if (ctrl)
        return (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) ? e->key() - Qt::Key_A + 1 : -1;
    const QString text = e->text();
    // Just the first UTF-16 unit is used, and half of a surrogate pair is refused because it is
    // not a character by itself.
    if (!text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSurrogate())
        return text.at(0).unicode();
    return -1;
}

}  // namespace

// ---- Widgets ------------------------------------------------------------------

namespace detail {

// There is no parent, so this is a top-level window; the form's destructor deletes it.
FormWindow::FormWindow(FormPrivate* d) : QWidget(nullptr), d(d) {}

// Keys reach the window either directly, when no control has the focus, or passed up from a
// control that ignored them. leafKey tells the two apart: the control stores the event's address
// there before its own preview, and Qt hands the same event object to the parents.
bool FormWindow::event(QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (ke == d->leafKey) {   // passed on by a control: already seen
            d->leafKey = nullptr;
            return QWidget::event(e);
        }
        // A key that does not match is new. The old address is cleared so that a later event which
        // happens to reuse it is not taken for one already seen.
        d->leafKey = nullptr;
        // previewKey returns false when the form is no longer alive after the handler, and the key
        // is then swallowed. Enter goes on to Qt if there is no default button that can take
        // focus.
        if (!d->previewKey(ke) || (IsEnter(ke) && d->enterKey(nullptr))) {
            e->accept();
            return true;
        }
    } else if (e->type() == WindowMessageEvent::eventType()) {
        // Window messages posted to the form end here without effect.
        return true;
    }
    return QWidget::event(e);
}

void FormWindow::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // A form cannot be minimised; a window manager that iconifies it anyway
    // (some ignore the hints) has it back as soon as the event loop runs.
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        QTimer::singleShot(0, this, [this] { showAgainIfMinimised(); });
}

// This runs later from the event loop, so the state that caused the call has to be checked again.
void FormWindow::showAgainIfMinimised() {
    // Only while the program shows the form: a hidden form stays hidden.
    if (!d->alive() || !isVisible() || !(windowState() & Qt::WindowMinimized))
        return;
    // Just the minimised bit is removed; any other window state is kept.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// closing is set for the duration of Form::Close(), so a close request from the window manager or
// the user is ignored.
void FormWindow::closeEvent(QCloseEvent* e) {
    if (d->closing)
        e->accept();
    else
        e->ignore();
}

ButtonWidget::ButtonWidget(CommandButton* c, FormPrivate* d) : QPushButton(nullptr), c(c), d(d) {
    // Tracking makes Qt report moves with no button held, which MouseMove needs.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Enter is routed through enterKey instead of Qt's automatic default buttons.
    setAutoDefault(false);
    // Mouse clicks and the Space key arrive through this signal; Enter and the access key call
    // PerformClick without it.
    connect(this, &QPushButton::clicked, this, [this] { this->c->PerformClick(); });
}

bool ButtonWidget::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(e);
        // Recorded before the preview, so that the form's window recognises the event if this
        // button lets it through.
        d->leafKey = ke;
        // Enter clicks the focused button itself, not the default one. Both cases stop the event
        // here, so leafKey is cleared, and the click is skipped if the KeyDown handler ended the
        // form.
        if (!d->previewKey(ke) || IsEnter(ke)) {
            d->leafKey = nullptr;
            if (IsEnter(ke) && d->alive())
                d->enterKey(c);
            e->accept();
            return true;
        }
        const bool r = QPushButton::event(e);
        // An accepted key goes no further, so the mark is removed. An ignored one travels on to
        // the window, and the mark must stay until then.
        if (e->isAccepted())
            d->leafKey = nullptr;
        return r;
    }
    case QEvent::Shortcut: {
        // The access key: a synchronous click, where Qt would animate one.
        auto* se = static_cast<QShortcutEvent*>(e);
        if (!d->alive())
            return true;
        // Qt delivers an access key as a Shortcut event in place of a key press, so KeyDown is
        // given the key and modifiers taken from the shortcut's sequence.
        if (!se->key().isEmpty()) {
            const QKeyCombination k = se->key()[0];
            if (!d->previewKey(VirtualKey(k.key(), k.keyboardModifiers()), ShiftMask(k.keyboardModifiers())))
                return true;
        }
        // A button that is hidden or disabled, by itself or through its frame, consumes the key
        // without any effect.
        if (!c->CanTakeFocus())
            return true;
        c->SetFocus();
        // When two controls share the access key the focus moves but nothing is clicked. alive()
        // is asked again because SetFocus may have run a GotFocus handler that closed the form.
        if (!se->isAmbiguous() && d->alive())
            c->PerformClick();
        return true;
    }
    default:
        return QPushButton::event(e);
    }
}

void ButtonWidget::focusInEvent(QFocusEvent* e) {
    QPushButton::focusInEvent(e);
    // The reason is passed on because focusArrived does not treat activation or a closing popup as
    // a move of focus.
    d->focusArrived(c, e->reason());
}

void ButtonWidget::mouseMoveEvent(QMouseEvent* e) {
    QPushButton::mouseMoveEvent(e);
    if (d->alive() && c->MouseMove) {
        auto handler = c->MouseMove;
        const QPointF p = e->position();
        // The position is relative to the button, in twips; the cast drops any fraction.
        handler(ButtonMask(e->buttons()), ShiftMask(e->modifiers()), static_cast<int>(p.x() * TwipsPerPixel),
                static_cast<int>(p.y() * TwipsPerPixel));
    }
}

void ButtonWidget::paintEvent(QPaintEvent* e) {
    // Until SetBackColor gives a valid colour, the style paints the button.
    if (!backColour.isValid()) {
        QPushButton::paintEvent(e);
        return;
    }
    // A classic raised button filled with its own colour.
    QPainter p(this);
    const QBrush fill(backColour);
    qDrawWinButton(&p, rect(), palette(), isDown(), &fill);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // The label moves one pixel right and down while the button is pressed, to follow the sunken
    // border.
    if (isDown())
        opt.rect.translate(1, 1);
    style()->drawControl(QStyle::CE_PushButtonLabel, &opt, &p, this);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The focus rectangle sits four pixels inside the button's edge.
        focus.rect = rect().adjusted(4, 4, -4, -4);
        focus.backgroundColor = backColour;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

// A limit of 0 means none. Text already over the limit may stay or shrink but not grow: with a
// limit of 5 and a program-set text of 8 characters, deleting one gives 7, which is not above
// lastLength 8 and is accepted; typing one more gives 8 against lastLength 7 and is refused.
QValidator::State LengthValidator::validate(QString& input, int&) const {
    if (edit_->maxLength > 0 && input.size() > edit_->maxLength && input.size() > edit_->lastLength)
        return Invalid;
    return Acceptable;
}

EditWidget::EditWidget(TextBox* c, FormPrivate* d) : MaskedLineEdit(nullptr), c(c), d(d), validator(this) {
    setValidator(&validator);
    setFocusPolicy(Qt::StrongFocus);
    // lastLength follows every change of the text, so the validator compares new input with the
    // length just before it.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) { lastLength = t.size(); });
}

// The mask and the IME mode are applied together because both decide whether input methods are on.
void EditWidget::applyMask(char16_t ch, int imeMode) {
    setMask(ch);
    if (ch)
        setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                            Qt::ImhNoAutoUppercase);
    else
        setInputMethodHints(Qt::ImhNone);
    // Input methods work only in an unmasked box whose mode is vbIMEModeNoControl; a mask
    // character switches them off whatever the mode.
    setAttribute(Qt::WA_InputMethodEnabled, !ch && imeMode == vbIMEModeNoControl);
}

bool EditWidget::event(QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        d->leafKey = ke;
        // A text box passes null, so Enter clicks the default button. If no such button can take
        // focus, Enter stays in the box and reaches KeyPress as 13.
        if (!d->previewKey(ke) || (IsEnter(ke) && d->enterKey(nullptr))) {
            d->leafKey = nullptr;
            e->accept();
            return true;
        }
        // QLineEdit::event calls keyPressEvent below, where the KeyPress handler runs, so KeyDown
        // comes before KeyPress.
        const bool r = QLineEdit::event(e);
        if (e->isAccepted())
            d->leafKey = nullptr;
        return r;
    }
    return QLineEdit::event(e);
}

// Runs KeyPress for keys with a character code, then acts on the value the handler leaves: 0
// cancels the key, an unchanged value lets the original event go on, and a different one is typed
// in its place.
void EditWidget::keyPressEvent(QKeyEvent* e) {
    if (!d->alive()) {
        e->accept();
        return;
    }
    const Qt::KeyboardModifiers mods = e->modifiers();
    if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier)) {
        e->ignore();   // an access key that no control took: nothing is typed
        return;
    }
    const int code = AsciiFor(e);
    if (code >= 0) {
        int keyAscii = code;
        if (c->KeyPress) {
            auto handler = c->KeyPress;
            handler(keyAscii);
        }
        // The handler may have closed the form, in which case nothing more must be typed.
        if (!d->alive() || keyAscii == 0) {
            e->accept();
            return;
        }
        // If the handler turns "a" (97) into 65, the replacement event carries the text "A" and an
        // unknown key, so the line edit inserts "A". Codes 8, 13 and 27 need their real key,
        // because the line edit acts on those by key and not by text.
        if (keyAscii != code) {
            int key = Qt::Key_unknown;
            QString text(QChar(static_cast<char16_t>(keyAscii)));
            if (keyAscii == 8)
                key = Qt::Key_Backspace;
            else if (keyAscii == 13)
                key = Qt::Key_Return;
            else if (keyAscii == 27)
                key = Qt::Key_Escape;
            else if (keyAscii < 32 || keyAscii > 0xFFFF) {
                // Other control codes, negative values and values above one UTF-16 unit cannot be
                // typed, so the key is dropped.
                e->accept();
                return;
            }
            // The original modifiers are left out; with Ctrl still set the line edit could take
            // the new character for a shortcut.
            QKeyEvent replaced(QEvent::KeyPress, key, Qt::NoModifier, text, e->isAutoRepeat());
            MaskedLineEdit::keyPressEvent(&replaced);
            // The original event must carry the result, because its accepted flag decides whether
            // Qt passes the key on to the parents.
            e->setAccepted(replaced.isAccepted());
            return;
        }
    }
    // Ctrl+V has already been through KeyPress as 22, so a handler that sets 0 also stops the
    // paste.
    if (e->matches(QKeySequence::Paste)) {   // Ctrl+V, Shift+Insert
        pasteFrom(QClipboard::Clipboard);
        e->accept();
        return;
    }
    MaskedLineEdit::keyPressEvent(e);
}

// Trims the clipboard text before inserting it. The validator would refuse an overlong paste as a
// whole, whereas this keeps the part that fits.
void EditWidget::pasteFrom(QClipboard::Mode mode) {
    if (isReadOnly())
        return;
    QString clip = QGuiApplication::clipboard()->text(mode);
    // Only the first line is pasted; text that starts with a line break leaves an empty string.
    const int lineEnd = clip.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (lineEnd >= 0)
        clip.truncate(lineEnd);
    if (maxLength > 0) {
        // Selected text is about to be replaced, so it counts as free room: with a limit of 10, 8
        // characters present and 3 of them selected, 10 - (8 - 3) = 5 characters fit. The result
        // can be negative when the program set a longer text.
        const int room = maxLength - (text().size() - selectedText().size());
        if (room <= 0)
            return;
        clip = clip.left(room);
    }
    // insert() replaces the selection, even when the trimmed text is empty.
    insert(clip);
}

void EditWidget::mouseReleaseEvent(QMouseEvent* e) {
    // The middle button pastes the selection where it was pressed, as the
    // X desktop does; through pasteFrom like every other paste.
    if (e->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        if (d->alive() && !isReadOnly()) {
            // Without this the paste would replace the selected text instead of adding to it.
            deselect();
            pasteFrom(QClipboard::Selection);
        }
        // The event is kept from QLineEdit, whose own middle-button paste would insert the text a
        // second time.
        e->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}

void EditWidget::contextMenuEvent(QContextMenuEvent* e) {
    // The loop below finds the Paste action by its connection: disconnect() returns true just
    // where one existed, so the search does not depend on the action's translated text. Both
    // connection styles are tried.
    QMenu* menu = createStandardContextMenu();
    if (!menu)
        return;
    // The menu's Paste goes through pasteFrom too.
    for (QAction* action : menu->actions())
        if (QObject::disconnect(action, &QAction::triggered, this, &QLineEdit::paste) ||
            QObject::disconnect(action, SIGNAL(triggered()), this, SLOT(paste())))
            connect(action, &QAction::triggered, this, [this] { pasteFrom(QClipboard::Clipboard); });
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void EditWidget::keyReleaseEvent(QKeyEvent* e) {
    // A held key sends repeated releases; those are skipped, so KeyUp runs once, for the real
    // release.
    if (!e->isAutoRepeat() && d->alive() && c->KeyUp) {
        auto handler = c->KeyUp;
        handler(VirtualKey(e), ShiftMask(e->modifiers()));
    }
    QLineEdit::keyReleaseEvent(e);
}

void EditWidget::focusInEvent(QFocusEvent* e) {
    MaskedLineEdit::focusInEvent(e);
    d->focusArrived(c, e->reason());
}

LabelWidget::LabelWidget(Label* c, FormPrivate* d) : QLabel(nullptr), c(c), d(d) {
    // Plain text keeps a caption that looks like markup from being rendered as rich text.
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::NoFocus);
    setContentsMargins(0, 0, 0, 0);
    // With no margins or indent the text starts at the widget's edge, which matches FitLabel's
    // size of exactly the text.
    setIndent(0);
}

void LabelWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        pressed = true;
    QLabel::mousePressEvent(e);
}

void LabelWidget::mouseReleaseEvent(QMouseEvent* e) {
    // A click needs the left button both pressed and released inside the label. The result is
    // worked out before pressed is reset, and the handler runs last, after Qt has finished with
    // the event.
    const bool click = pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    if (e->button() == Qt::LeftButton)
        pressed = false;
    QLabel::mouseReleaseEvent(e);
    if (click && d->alive() && c->Click) {
        auto handler = c->Click;
        handler();
    }
}

void PopupMenuWidget::mouseReleaseEvent(QMouseEvent* e) {
    // The right button chooses an entry only if the popup was created with TPM_RIGHTBUTTON.
    const bool chooses = e->button() == Qt::LeftButton || (rightButtonToo_ && e->button() == Qt::RightButton);
    if (!chooses) {
        e->accept();   // the menu stays open and nothing is chosen
        return;
    }
    QMenu::mouseReleaseEvent(e);
}

PictureWidget::PictureWidget(PictureBox* c, FormPrivate* d) : QWidget(nullptr), c(c), d(d) {
    // The first attribute gives the widget a native window and thus an id to register; the second
    // keeps it off the screen even if it is shown.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DontShowOnScreen);
}

// Turns a window message into a MouseMove call: the low 16 bits of lParam, converted to twips, go
// in the x position, and button, shift and y are 0. All other window messages are consumed without
// effect.
bool PictureWidget::event(QEvent* e) {
    if (e->type() == WindowMessageEvent::eventType()) {
        auto* m = static_cast<WindowMessageEvent*>(e);
        if (d->alive() && m->message == 512 /* WM_MOUSEMOVE */ && c->MouseMove) {
            auto handler = c->MouseMove;
            handler(0, 0, (m->lParam & 0xFFFF) * TwipsPerPixel, 0);
        }
        return true;
    }
    return QWidget::event(e);
}

}  // namespace detail

// ---- The form's focus and key logic --------------------------------------------

Control* FormPrivate::controlFor(const QWidget* w) const {
    // Only a control's own widget matches; for any other widget, such as a child inside one, the
    // result is null.
    if (!w)
        return nullptr;
    for (const auto& c : controls)
        if (c->widget_ == w)
            return c.get();
    return nullptr;
}

void FormPrivate::focusArrived(Control* c, Qt::FocusReason reason) {
    if (!alive() || !c)
        return;
    // SetFocus records the control before it moves Qt's focus, so the focus-in it causes ends here
    // and GotFocus does not run twice.
    if (c == active)
        return;
    // Activation only gives back the focus the window had (or Qt's choice for
    // a window that had none): not a move of the program's or the user's.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    if (silent > 0) {
        active = c;   // Qt's own move: recorded without an event
        return;
    }
    // Recorded before the handler runs, so the handler sees this control as active and may itself
    // move the focus.
    active = c;
    runGotFocus(c);
}

void FormPrivate::runGotFocus(Control* c) {
    if (alive() && c->GotFocus) {
        auto handler = c->GotFocus;   // a copy: the handler may replace itself
        handler();
    }
}

// Called after a silent change to catch up with wherever Qt put the focus. The active control
// becomes null if the focus is nowhere or on a widget that is no control.
void FormPrivate::syncActiveSilently() {
    // A window remembers its focus widget while it is inactive, so this works for a form in the
    // background too.
    QWidget* focus = window->focusWidget();
    if (active && active->widget_ == focus)
        return;
    active = controlFor(focus);
}

bool FormPrivate::previewKey(const QKeyEvent* e) { return previewKey(VirtualKey(e), ShiftMask(e->modifiers())); }

// The result says whether the key may go on: false means the form was not alive before the handler
// or is not after it, and callers then swallow the key.
bool FormPrivate::previewKey(int keyCode, int shift) {
    if (!alive())
        return false;
    if (keyPreview && q->KeyDown) {
        auto handler = q->KeyDown;
        handler(keyCode, shift);
    }
    return alive();
}

bool FormPrivate::enterKey(CommandButton* focusedButton) {
    if (focusedButton) {
        focusedButton->PerformClick();
        return true;
    }
    // A default button that is hidden or disabled is not clicked, and false lets the caller handle
    // Enter as an ordinary key.
    if (defaultButton && defaultButton->CanTakeFocus()) {
        defaultButton->PerformClick();
        return true;
    }
    return false;
}

void FormPrivate::rebuildTabOrder() {
    std::vector<Control*> chain;
    for (const auto& c : controls)
        if (c->takesFocus())
            chain.push_back(c.get());
    // The stable sort keeps controls with equal TabIndex in the order they were added.
    std::stable_sort(chain.begin(), chain.end(),
                     [](const Control* a, const Control* b) { return a->TabIndex() < b->TabIndex(); });
    // setTabOrder places one widget right after another, so the pairs must go from first to last.
    // Controls added with indexes 2, 0 and 1 are linked as 0 to 1, then 1 to 2.
    for (size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1]->widget(), chain[i]->widget());
}

// The fixed size keeps the user from resizing the form, and a height of zero or less becomes one
// pixel.
void FormPrivate::setClientHeightPx(int px) { window->setFixedSize(Px(clientWidth), std::max(1, px)); }

// ---- Control ----------------------------------------------------------------------

Control::Control(Form* form, std::string name, int tabIndex, int left, int top, int width, int height)
    : form_(form), name_(std::move(name)), tabIndex_(tabIndex), left_(left), top_(top), width_(width),
      height_(height) {}

Control::~Control() = default;

void Control::attach(QWidget* widget, QWidget* parent) {
    widget_ = widget;
    widget->setObjectName(Q(name_));
    if (parent)
        widget->setParent(parent);
    // Set after setParent, which moves the widget to (0, 0) and hides it; hence also the show()
    // below.
    widget->setGeometry(Px(left_), Px(top_), Px(width_), Px(height_));
    if (parent)
        widget->show();
}

bool Control::alive() const { return form_ && form_->d->alive(); }

void Control::SetVisible(bool visible) {
    if (!alive() || !showsOnScreen())
        return;
    FormPrivate* d = form_->d.get();
    // Qt moves the focus at once when a focused widget is hidden. While the counter is above zero,
    // focusArrived records such a move without running GotFocus. It is a counter and not a flag so
    // that silent changes can nest.
    ++d->silent;
    widget_->setVisible(visible);
    --d->silent;
    d->syncActiveSilently();
}

bool Control::Visible() const { return widget_ && !widget_->isHidden(); }

void Control::SetEnabled(bool enabled) {
    if (!alive())
        return;
    FormPrivate* d = form_->d.get();
    // Disabling a focused widget also makes Qt move the focus, so this is as silent as SetVisible.
    ++d->silent;
    widget_->setEnabled(enabled);
    --d->silent;
    d->syncActiveSilently();
}

// WA_ForceDisabled is set on a widget that was disabled itself, so a control inside a disabled
// frame still reports its own setting.
bool Control::Enabled() const { return widget_ && !widget_->testAttribute(Qt::WA_ForceDisabled); }

bool Control::CanTakeFocus() const {
    if (!widget_ || !takesFocus())
        return false;
    const QWidget* top = form_->d->window;
    // Every level up to the form's window is checked, because a hidden or disabled frame blocks
    // the controls in it. The window itself is left out, so focus can be set before the form is
    // shown.
    for (const QWidget* w = widget_; w && w != top; w = w->parentWidget())
        if (w->isHidden() || w->testAttribute(Qt::WA_ForceDisabled))
            return false;
    return true;
}

void Control::SetFocus() {
    if (!alive() || !CanTakeFocus())
        return;
    FormPrivate* d = form_->d.get();
    // The control is already active, so Qt's focus is set again but GotFocus does not run.
    if (d->active == this) {
        widget_->setFocus(Qt::OtherFocusReason);
        return;
    }
    d->active = this;
    widget_->setFocus(Qt::OtherFocusReason);   // its focus-in, if any, finds this recorded
    d->runGotFocus(this);
}

void Control::SetAccessibleName(const std::string& name) {
    if (alive())
        widget_->setAccessibleName(Q(name));
}

bool Control::HasFocus() const { return form_ && form_->d->active == this; }


// ---- CommandButton ---------------------------------------------------------------

void CommandButton::SetCaption(const std::string& caption) {
    if (!alive())
        return;
    caption_ = caption;
    auto* b = static_cast<QPushButton*>(widget_);
    b->setText(Q(caption));
    // The button text keeps its "&", from which Qt makes the access key; the accessible name is
    // the caption without the marks.
    b->setAccessibleName(PlainCaption(caption));
}

void CommandButton::SetBackColor(OleColor colour) {
    if (!alive())
        return;
    auto* b = static_cast<detail::ButtonWidget*>(widget_);
    // A valid backColour switches paintEvent to the classic drawing. The palette is changed as
    // well, since the style reads it when it draws the label.
    b->backColour = ToQColor(colour);
    QPalette pal = b->palette();
    pal.setColor(QPalette::Button, b->backColour);
    b->setPalette(pal);
    b->update();
}

void Control::SetMousePointer(int pointer) {
    if (!alive())
        return;
    mousePointer_ = pointer;
    ApplyPointer(widget_, mousePointer_, mouseIcon_);
}

void Control::SetMouseIcon(const Picture& picture) {
    if (!alive())
        return;
    mouseIcon_ = picture;
    ApplyPointer(widget_, mousePointer_, mouseIcon_);
}

// Mouse, Space, Enter and access key all end here. It does not check whether the button is
// enabled, so a program's call runs the handler even on a disabled button.
void CommandButton::PerformClick() {
    if (alive() && Click) {
        auto handler = Click;
        handler();
    }
}

// ---- TextBox ----------------------------------------------------------------------

void TextBox::SetText(const std::string& text) {
    if (!alive())
        return;
    auto* e = static_cast<detail::EditWidget*>(widget_);
    const QString t = Q(text);
    // Set before setText so that the validator accepts a program's text even if it is longer than
    // MaxLength.
    e->lastLength = t.size();
    e->setText(t);
    e->setCursorPosition(0);
}

std::string TextBox::Text() const { return static_cast<QLineEdit*>(widget_)->text().toStdString(); }

void TextBox::SetPasswordChar(char16_t ch) {
    if (!alive() || ch == passwordChar_)
        return;
    passwordChar_ = ch;
    static_cast<detail::EditWidget*>(widget_)->applyMask(passwordChar_, imeMode_);
}

void TextBox::SetIMEMode(int mode) {
    if (!alive())
        return;
    // Every mode except vbIMEModeDisable is treated as vbIMEModeNoControl.
    imeMode_ = mode == vbIMEModeDisable ? vbIMEModeDisable : vbIMEModeNoControl;
    static_cast<detail::EditWidget*>(widget_)->applyMask(passwordChar_, imeMode_);
}

void TextBox::SetMaxLength(int length) {
    if (!alive())
        return;
    // Negative values become 0, which means no limit. Text already in the box is not cut.
    maxLength_ = std::max(0, length);
    static_cast<detail::EditWidget*>(widget_)->maxLength = maxLength_;
}

void TextBox::SetSelStart(int start) {
    if (!alive())
        return;
    auto* e = static_cast<QLineEdit*>(widget_);
    // Setting the cursor also clears any selection, so a caller sets SelStart before SelLength.
    e->setCursorPosition(std::clamp(start, 0, static_cast<int>(e->text().size())));
}

void TextBox::SetSelLength(int length) {
    if (!alive())
        return;
    auto* e = static_cast<QLineEdit*>(widget_);
    const int start = SelStart();
    // The length is cut at the end of the text: with 10 characters and a start of 7, a length of 5
    // becomes 3.
    const int n = std::clamp(length, 0, static_cast<int>(e->text().size()) - start);
    if (n == 0)
        e->setCursorPosition(start);
    else
        e->setSelection(start, n);
}

int TextBox::SelStart() const {
    auto* e = static_cast<QLineEdit*>(widget_);
    // The cursor may stand at either end of a selection, so the start has to come from the
    // selection itself.
    return e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
}

int TextBox::SelLength() const { return static_cast<int>(static_cast<QLineEdit*>(widget_)->selectedText().size()); }

std::string TextBox::SelText() const { return static_cast<QLineEdit*>(widget_)->selectedText().toStdString(); }

// ---- Label ------------------------------------------------------------------------

namespace {

// Sizes the label to its text on a single line, which is why an autosize label has word wrap off.
void FitLabel(QLabel* l, bool autoSize) {
    if (!autoSize)
        return;
    const QFontMetrics fm(l->font());
    l->resize(fm.horizontalAdvance(l->text()), fm.height());
}

}  // namespace

void Label::SetCaption(const std::string& caption) {
    // The caption it already shows: nothing to lay out or paint again.
    if (!alive() || (captionApplied_ && caption == caption_))
        return;
    // The flag lets the first call through even if the caption equals the initial value of
    // caption_.
    captionApplied_ = true;
    caption_ = caption;
    auto* l = static_cast<QLabel*>(widget_);
    // The old rectangle is kept because an autosize label may shrink; the parent then repaints the
    // old and new areas together, so nothing of the longer text remains.
    const QRect before = l->geometry();
    l->setText(Q(caption));
    FitLabel(l, autoSize_);
    // On the screen at once, even if the program blocks next.
    if (QWidget* parent = l->parentWidget(); parent && parent->isVisible())
        parent->repaint(before.united(l->geometry()));
    if (l->isVisible())
        l->repaint();
    detail::FlushDisplay();
}

void Label::SetForeColor(OleColor colour) {
    if (!alive())
        return;
    foreColor_ = colour;
    QPalette pal = widget_->palette();
    pal.setColor(QPalette::WindowText, ToQColor(colour));
    widget_->setPalette(pal);
    widget_->update();
}

void Label::SetBackColor(OleColor colour) {
    if (!alive())
        return;
    FillBackground(widget_, colour);
}

void Label::SetFontUnderline(bool underline) {
    if (!alive())
        return;
    QFont f = widget_->font();
    f.setUnderline(underline);
    widget_->setFont(f);
    // A new font can change the text's measurements, so an autosize label is fitted again.
    FitLabel(static_cast<QLabel*>(widget_), autoSize_);
}

bool Label::FontUnderline() const { return widget_->font().underline(); }

// An autosize label reports its current width on the screen; any other reports the width it was
// created with.
int Label::Width() const { return autoSize_ && widget_ ? widget_->width() * TwipsPerPixel : width_; }

// ---- Frame ------------------------------------------------------------------------

void Frame::SetBackColor(OleColor colour) {
    if (!alive())
        return;
    FillBackground(widget_, colour);
}

void Frame::ZOrderTop() {
    // The frame rises above its siblings in the same parent, not above other windows.
    if (alive())
        widget_->raise();
}

// ---- Menu -------------------------------------------------------------------------

Menu::Menu(std::string name, std::string caption, bool enabled)
    : name_(std::move(name)), caption_(std::move(caption)), enabled_(enabled) {}

std::unique_ptr<Menu> Menu::Separator(std::string name) {
    auto m = std::make_unique<Menu>(std::move(name), "-");
    // BuildMenu goes by this flag, not by the "-" caption.
    m->separator_ = true;
    return m;
}

Menu* Menu::Add(std::unique_ptr<Menu> child) {
    children_.push_back(std::move(child));
    // The parent owns the child. The pointer stays valid as more children are added, since the
    // vector moves the unique_ptr and not the menu.
    return children_.back().get();
}

// Searches this menu first and then each child's whole subtree, so with duplicate names the first
// in that order wins.
Menu* Menu::Find(const std::string& name) {
    if (name_ == name)
        return this;
    for (auto& c : children_)
        if (Menu* m = c->Find(name))
            return m;
    return nullptr;
}

// ---- Form -------------------------------------------------------------------------

Form::Form(std::string name, int clientWidth, int clientHeight) : d(std::make_unique<FormPrivate>()) {
    d->q = this;
    d->name = std::move(name);
    d->clientWidth = clientWidth;
    d->clientHeight = clientHeight;
    d->outerHeight = clientHeight + FrameTop + FrameBottom;
    d->caption = d->name;
    d->window = new detail::FormWindow(d.get());
    d->window->setObjectName(Q(d->name));
    // The window manager draws the frame here, so the Qt window is the client area alone. That is
    // why SetHeight takes the frame off, and Left, Top and CentreOnScreen allow for it.
    d->window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    d->window->setFixedSize(Px(clientWidth), std::max(1, Px(clientHeight)));
    d->window->setWindowTitle(Q(d->caption));
    // A classic form's default font, for the controls that set none.
    {
        const Font classic;
        QFont font(Q(classic.name));
        font.setPointSizeF(classic.size);
        d->window->setFont(font);
    }
    detail::InstallFormAccessibility();
    // winId() creates the native window, so the flags and the fixed size are in place before it
    // exists.
    d->hwnd = static_cast<std::uint32_t>(d->window->winId());
    detail::RegisterHandle(d->hwnd, d->window, this, nullptr);
    x11::KeepFixedWindowHints(d->window);
    CentreOnScreen();
    // Closing the last visible form must not end the event loop.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    detail::FormOpened(this);
}

// Popup and separate control windows go first, because the form's window is not their parent. The
// handle is unregistered while its window still exists. After the window has deleted its child
// widgets, the controls' pointers are cleared before the controls are destroyed.
Form::~Form() {
    d->destroying = true;
    detail::FormForgotten(this);
    delete d->lastPopup.data();
    for (auto& c : d->controls)
        c->destroyOwnWindow();
    detail::UnregisterHandle(d->hwnd);
    delete d->window;
    d->window = nullptr;
    for (auto& c : d->controls)
        c->widget_ = nullptr;
    d->active = nullptr;
    d->controls.clear();
}

const std::string& Form::Name() const { return d->name; }

namespace {

QWidget* ParentWidget(FormPrivate* d, Frame* parent) { return parent ? parent->container() : d->window; }

}  // namespace

CommandButton* Form::AddCommandButton(const std::string& name, Frame* parent, int left, int top, int width,
                                      int height, const std::string& caption, int tabIndex) {
    auto* c = new CommandButton(this, name, tabIndex, left, top, width, height);
    // The form's list owns the control from here on; the returned pointer is for use, not for
    // deleting.
    d->controls.emplace_back(c);
    c->attach(new detail::ButtonWidget(c, d.get()), ParentWidget(d.get(), parent));
    c->SetCaption(caption);
    d->rebuildTabOrder();
    return c;
}

TextBox* Form::AddTextBox(const std::string& name, Frame* parent, int left, int top, int width, int height,
                          const std::string& text, int tabIndex) {
    auto* c = new TextBox(this, name, tabIndex, left, top, width, height);
    d->controls.emplace_back(c);
    auto* w = new detail::EditWidget(c, d.get());
    c->attach(w, ParentWidget(d.get(), parent));
    c->SetText(text);
    d->rebuildTabOrder();
    return c;
}

Label* Form::AddLabel(const std::string& name, Frame* parent, int left, int top, int width, int height,
                      const std::string& caption, int tabIndex, Label::Align align, bool autoSize, bool wordWrap,
                      const Font* font) {
    auto* c = new Label(this, name, tabIndex, left, top, width, height);
    d->controls.emplace_back(c);
    auto* w = new detail::LabelWidget(c, d.get());
    // Set before SetCaption, which reads it to decide whether to fit the label to its text.
    c->autoSize_ = autoSize;
    w->setWordWrap(wordWrap && !autoSize);
    Qt::Alignment a = Qt::AlignTop;
    a |= align == Label::Align::Center ? Qt::AlignHCenter : align == Label::Align::Right ? Qt::AlignRight : Qt::AlignLeft;
    w->setAlignment(a);
    if (font) {
        QFont f(Q(font->name));
        f.setPointSizeF(font->size);
        f.setItalic(font->italic);
        f.setBold(font->bold);
        f.setUnderline(font->underline);
        w->setFont(f);
    }
    c->attach(w, ParentWidget(d.get(), parent));
    c->SetForeColor(c->foreColor_);
    // Comes after the font, so that an autosize label is measured with the font it will show.
    c->SetCaption(caption);
    return c;
}

Frame* Form::AddFrame(const std::string& name, Frame* parent, int left, int top, int width, int height,
                      int tabIndex) {
    auto* c = new Frame(this, name, tabIndex, left, top, width, height);
    d->controls.emplace_back(c);
    auto* w = new QWidget(nullptr);
    // A frame takes no focus itself; it serves as the parent for other controls.
    w->setFocusPolicy(Qt::NoFocus);
    c->attach(w, ParentWidget(d.get(), parent));
    return c;
}

// The widget has no parent to delete it, so it is deleted here, after its handle has been
// unregistered.
void PictureBox::destroyOwnWindow() {
    detail::UnregisterHandle(hwnd_);
    delete widget_;
    widget_ = nullptr;
}

PictureBox* Form::AddPictureBox(const std::string& name, Frame*, int left, int top, int width, int height,
                                int tabIndex) {
    auto* c = new PictureBox(this, name, tabIndex, left, top, width, height);
    d->controls.emplace_back(c);
    auto* w = new detail::PictureWidget(c, d.get());
    // With no parent, attach sets the geometry but does not show the widget; the frame argument is
    // ignored.
    c->attach(w, nullptr);
    c->hwnd_ = static_cast<std::uint32_t>(w->winId());
    detail::RegisterHandle(c->hwnd_, w, nullptr, c);
    return c;
}

Control* Form::FindControl(const std::string& name) const {
    // With duplicate names the control added first is returned.
    for (const auto& c : d->controls)
        if (c->Name() == name)
            return c.get();
    return nullptr;
}

std::vector<Control*> Form::Controls() const {
    std::vector<Control*> out;
    for (const auto& c : d->controls)
        out.push_back(c.get());
    return out;
}

void Form::SetCaption(const std::string& caption) {
    if (!d->alive())
        return;
    d->caption = caption;
    d->window->setWindowTitle(Q(caption));
}

const std::string& Form::Caption() const { return d->caption; }

void Form::Show() {
    if (!d->alive())
        return;
    d->window->show();
    d->window->raise();
    d->window->activateWindow();
    // The hints are applied again each time the form is shown, after the window has been mapped.
    x11::KeepFixedWindowHints(d->window);
}

void Form::Hide() {
    if (d->alive())
        d->window->hide();
}

// The null test covers the time after the destructor has deleted the window.
bool Form::Visible() const { return d->window && d->window->isVisible(); }

void Form::SetHeight(int outerTwips) {
    if (!d->alive())
        return;
    // Height() returns this outer value, while the window gets what is left after the title bar
    // and borders.
    d->outerHeight = outerTwips;
    d->setClientHeightPx(Px(outerTwips - FrameTop - FrameBottom));
}

int Form::Height() const { return d->outerHeight; }
int Form::Width() const { return d->clientWidth + 2 * FrameSide; }
// The geometry gives the client area's corner, so the frame's side is taken off to get the outer
// edge.
int Form::Left() const { return d->window->geometry().x() * TwipsPerPixel - FrameSide; }
int Form::Top() const { return d->window->geometry().y() * TwipsPerPixel - FrameTop; }

void Form::CentreOnScreen() {
    if (!d->alive())
        return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect s = screen->geometry();
    const int outerW = Px(d->clientWidth + 2 * FrameSide);
    const int outerH = Px(d->clientHeight + FrameTop + FrameBottom);
    const int left = s.x() + (s.width() - outerW) / 2;
    const int top = s.y() + (s.height() - outerH) / 2;
    // left and top are the outer corner, but setGeometry places the client area, so the frame's
    // side and top are added. An outer width of 400 on a screen 1920 wide starting at 0 gives left
    // = 760, and the client area begins Px(FrameSide) further right.
    d->window->setGeometry(QRect(QPoint(left + Px(FrameSide), top + Px(FrameTop)), d->window->size()));
}

void Form::SetBackColor(OleColor colour) {
    if (!d->alive())
        return;
    FillBackground(d->window, colour);
}

void Form::SetIcon(const Picture& icon) {
    if (!d->alive())
        return;
    d->icon = icon;
    d->window->setWindowIcon(icon.ToIcon());
}

const Picture& Form::Icon() const { return d->icon; }

void Form::SetKeyPreview(bool on) {
    if (d->alive())
        d->keyPreview = on;
}

bool Form::KeyPreview() const { return d->keyPreview; }

void Form::SetDefaultButton(CommandButton* button) {
    if (!d->alive())
        return;
    // The previous button must give up its default mark first; a null button leaves the form with
    // none.
    if (d->defaultButton)
        static_cast<QPushButton*>(d->defaultButton->widget())->setDefault(false);
    d->defaultButton = button;
    if (button)
        static_cast<QPushButton*>(button->widget())->setDefault(true);
}

CommandButton* Form::DefaultButton() const { return d->defaultButton; }
Control* Form::ActiveControl() const { return d->active; }
std::uint32_t Form::hWnd() const { return d->hwnd; }

namespace {

// Fills the popup recursively from the menu tree. Hidden entries are skipped together with
// everything below them, and an entry with children becomes a submenu that has no click of its
// own.
void BuildMenu(detail::PopupMenuWidget* popup, Menu& menu, Menu*& chosen) {
    for (const auto& child : menu.Children()) {
        Menu* entry = child.get();
        if (!entry->Visible())
            continue;
        if (entry->IsSeparator()) {
            popup->addSeparator();
        } else if (!entry->Children().empty()) {
            // The submenu belongs to its parent popup and inherits its rule for the right button,
            // so one delete of the top popup removes them all.
            auto* sub = new detail::PopupMenuWidget(popup->rightButtonToo(), popup);
            sub->setTitle(Q(entry->Caption()));
            popup->addMenu(sub);
            sub->setObjectName(Q(entry->Name()));
            sub->menuAction()->setEnabled(entry->Enabled());
            BuildMenu(sub, *entry, chosen);
        } else {
            QAction* action = popup->addAction(Q(entry->Caption()));
            action->setObjectName(Q(entry->Name()));
            action->setEnabled(entry->Enabled());
            // Choosing an entry just records it. chosen refers to the local variable in PopupMenu,
            // which runs the Click handler after the menu has closed.
            QObject::connect(action, &QAction::triggered, popup, [&chosen, entry] { chosen = entry; });
        }
    }
}

}  // namespace

void Form::PopupMenu(Menu& menu, unsigned flags) {
    if (!d->alive())
        return;
    // The last popup is kept after it closes, so lastPopup() can still return it, and it is
    // deleted when the next one is made or the form goes.
    delete d->lastPopup.data();
    auto* popup = new detail::PopupMenuWidget((flags & TPM_RIGHTBUTTON) != 0, nullptr);
    popup->setObjectName(Q(menu.Name()));
    Menu* chosen = nullptr;
    BuildMenu(popup, menu, chosen);
    d->lastPopup = popup;
    QPoint at = QCursor::pos();
    // The popup has not been shown yet, so its width comes from the size hint. With the pointer at
    // 500 and a width of 120, centring starts the menu at 440 and right alignment at 380.
    const int width = popup->sizeHint().width();
    if (flags & TPM_CENTERALIGN)
        at.rx() -= width / 2;
    else if (flags & TPM_RIGHTALIGN)
        at.rx() -= width;
    // exec() runs its own event loop until the menu closes. The form may be closed or the entry
    // disabled in that time, so both are checked before Click runs.
    popup->exec(at);
    if (chosen && chosen->Enabled() && d->alive() && chosen->Click) {
        auto handler = chosen->Click;
        handler();
    }
}

Menu* Form::AddMenu(std::unique_ptr<Menu> menu) {
    d->menus.push_back(std::move(menu));
    // The form owns the menu, and the returned pointer stays valid as more menus are added.
    return d->menus.back().get();
}

Menu* Form::FindMenu(const std::string& name) const {
    // Menus are searched in the order they were added, each with its whole subtree.
    for (const auto& m : d->menus)
        if (Menu* found = m->Find(name))
            return found;
    return nullptr;
}

void Form::Close() {
    if (d->closed || d->destroying)
        return;
    // closeEvent accepts only while this is set. The hide() that follows puts the window off the
    // screen whatever came of close().
    d->closing = true;
    d->window->close();
    d->window->hide();
    d->closing = false;
    // Set before FormClosed is called, so a second Close() from there returns at the first test.
    d->closed = true;
    detail::FormClosed(this);
}

bool Form::Closed() const { return d->closed; }
QWidget* Form::widget() const { return d->window; }
QMenu* Form::lastPopup() const { return d->lastPopup.data(); }

}  // namespace forms
