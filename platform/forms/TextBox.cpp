// Text fields: KeyPress before the character lands, KeyUp, the mask, the
// maximum length, every paste, the selection.
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/forms/FormsPrivate.h"

namespace forms {

namespace {

// The character code a key yields for KeyPress, or -1 for a key without one.
int AsciiFor(const QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (mods & (Qt::AltModifier | Qt::MetaModifier)) return -1;
    const bool ctrl = mods & Qt::ControlModifier;
    switch (e->key()) {
    // Ctrl+Backspace has no code, so it reaches the base editor without a KeyPress.
    case Qt::Key_Backspace: return ctrl ? -1 : 8;
    case Qt::Key_Return:
    case Qt::Key_Enter: return ctrl ? -1 : 13;
    case Qt::Key_Escape: return 27;
    default: break;
    }
    // Ctrl+letter gives 1 to 26: Ctrl+A is 1, Ctrl+V is 22.
    if (ctrl) return (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) ? e->key() - Qt::Key_A + 1 : -1;
    const QString text = e->text();
    // A character beyond the basic plane starts with a surrogate and does not fit one code, so it
    // is typed without a KeyPress.
    if (!text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSurrogate()) return text.at(0).unicode();
    return -1;
}

}  // namespace

namespace detail {

// Text already over the limit may stay or shrink, but not grow. With maxLength 5 and 8 characters
// set by the program, deleting one (7) is accepted and typing a ninth is refused. A maxLength of 0
// means no limit.
QValidator::State LengthValidator::validate(QString& input, int&) const {
    if (edit_->maxLength > 0 && input.size() > edit_->maxLength && input.size() > edit_->lastLength) return Invalid;
    return Acceptable;
}

EditWidget::EditWidget(TextBox* c, FormPrivate* d) : MaskedLineEdit(nullptr), c(c), d(d), validator(this) {
    setValidator(&validator);
    setFocusPolicy(Qt::StrongFocus);
    // Runs after validation, so the validator compares each edit with the length before it.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) { lastLength = t.size(); });
}

void EditWidget::applyMask(char16_t ch, int imeMode) {
    setMask(ch);
    if (ch)
        setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                            Qt::ImhNoAutoUppercase);
    else
        setInputMethodHints(Qt::ImhNone);
    // Input methods work only in an unmasked field whose mode allows them; a mask turns them off
    // whatever imeMode says.
    setAttribute(Qt::WA_InputMethodEnabled, !ch && imeMode == vbIMEModeNoControl);
}

bool EditWidget::event(QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        d->leafKey = ke;
        // The preview comes first, and enterKey is asked only if it lets the key pass. A key taken
        // by either one never reaches keyPressEvent, so it raises no KeyPress here.
        if (!d->previewKey(ke) || (IsEnter(ke) && d->enterKey(nullptr))) {
            d->leafKey = nullptr;
            e->accept();
            return true;
        }
        const bool r = QLineEdit::event(e);
        // An ignored key goes on to the parent widget, so leafKey stays set for it.
        if (e->isAccepted()) d->leafKey = nullptr;
        return r;
    }
    return QLineEdit::event(e);
}

// Takes a key in a fixed order: KeyPress first, then a replaced character, then paste, then
// ordinary editing. The handler can thus cancel or change a key before the text does.
void EditWidget::keyPressEvent(QKeyEvent* e) {
    if (!d->alive()) {
        e->accept();
        return;
    }
    const Qt::KeyboardModifiers mods = e->modifiers();
    if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier)) {
        e->ignore();  // an access key that no control took: nothing is typed
        return;
    }
    const int code = AsciiFor(e);
    if (code >= 0) {
        int keyAscii = code;
        if (c->KeyPress) {
            // Copied because the handler may reassign KeyPress or close the form while it runs;
            // alive() is asked again afterwards for the same reason.
            auto handler = c->KeyPress;
            handler(keyAscii);
        }
        // A handler that sets the code to 0 cancels the key.
        if (!d->alive() || keyAscii == 0) {
            e->accept();
            return;
        }
        // The handler chose another character: 97 changed to 65 types "A". The key is sent on as a
        // new event, since the old one still carries the original text.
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
                e->accept();
                return;
            }
            // Without modifiers, so that a code that came from Ctrl+letter is typed as text and
            // not taken as a shortcut.
            QKeyEvent replaced(QEvent::KeyPress, key, Qt::NoModifier, text, e->isAutoRepeat());
            MaskedLineEdit::keyPressEvent(&replaced);
            // event() reads the acceptance of the original event to decide about leafKey.
            e->setAccepted(replaced.isAccepted());
            return;
        }
    }
    // Ctrl+V has already passed KeyPress as 22, so a handler can block it; Shift+Insert has no
    // code and comes straight here.
    if (e->matches(QKeySequence::Paste)) {  // Ctrl+V, Shift+Insert
        pasteFrom(QClipboard::Clipboard);
        e->accept();
        return;
    }
    MaskedLineEdit::keyPressEvent(e);
}

void EditWidget::pasteFrom(QClipboard::Mode mode) {
    if (isReadOnly()) return;
    QString clip = QGuiApplication::clipboard()->text(mode);
    // A single-line field takes the clipboard only up to its first line break.
    const int lineEnd = clip.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (lineEnd >= 0) clip.truncate(lineEnd);
    if (maxLength > 0) {
        // The selection is about to be replaced, so its length counts as free: limit 10, 8
        // characters, 3 selected leave room for 5. Trimming comes before insert(), as the
        // validator would refuse an overlong insertion whole.
        const int room = maxLength - (text().size() - selectedText().size());
        if (room <= 0) return;
        clip = clip.left(room);
    }
    insert(clip);
}

void EditWidget::mouseReleaseEvent(QMouseEvent* e) {
    // The middle button pastes the selection where it was pressed, as the
    // X desktop does; through pasteFrom like every other paste.
    if (e->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        if (d->alive() && !isReadOnly()) {
            // Otherwise insert() would replace the selected text instead of adding at the cursor.
            deselect();
            pasteFrom(QClipboard::Selection);
        }
        // Accepted even when nothing was pasted, and kept from QLineEdit, whose own middle-button
        // paste would bypass pasteFrom.
        e->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}

void EditWidget::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = createStandardContextMenu();
    if (!menu) return;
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
    // Auto-repeat sends releases while the key is still down; skipping them gives one KeyUp for
    // each real release.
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

}  // namespace detail

void TextBox::SetText(const std::string& text) {
    if (!alive()) return;
    auto* e = static_cast<detail::EditWidget*>(widget_);
    const QString t = Q(text);
    // Set before the text changes, so the validator accepts a program's text even if it is longer
    // than maxLength.
    e->lastLength = t.size();
    e->replaceText(t);
    e->setCursorPosition(0);
}

namespace {
// The field's text in UTF-8; the conversion's own buffer is wiped.
template <typename Into>
Into Utf8Of(const QWidget* widget) {
    QByteArray utf8 = static_cast<const QLineEdit*>(widget)->text().toUtf8();
    Into text(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    // A plain memset could be optimized away, as the buffer is not read again.
    explicit_bzero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return text;
}
}  // namespace

std::string TextBox::Text() const { return Utf8Of<std::string>(widget_); }

rt::SecretText TextBox::PrivateText() const { return Utf8Of<rt::SecretText>(widget_); }

void TextBox::SetPasswordChar(char16_t ch) {
    if (!alive() || ch == passwordChar_) return;
    passwordChar_ = ch;
    // The mask and the IME mode jointly decide the input method state, so both setters pass both
    // values.
    static_cast<detail::EditWidget*>(widget_)->applyMask(passwordChar_, imeMode_);
}

void TextBox::SetIMEMode(int mode) {
    if (!alive()) return;
    // Any mode other than disable is stored as no control.
    imeMode_ = mode == vbIMEModeDisable ? vbIMEModeDisable : vbIMEModeNoControl;
    static_cast<detail::EditWidget*>(widget_)->applyMask(passwordChar_, imeMode_);
}

void TextBox::SetMaxLength(int length) {
    if (!alive()) return;
    // Negative lengths become 0, no limit. Text already in the field is not cut.
    maxLength_ = std::max(0, length);
    static_cast<detail::EditWidget*>(widget_)->maxLength = maxLength_;
}

void TextBox::SetSelStart(int start) {
    if (!alive()) return;
    auto* e = static_cast<QLineEdit*>(widget_);
    // Moving the cursor also drops the selection, so set the start before the length.
    e->setCursorPosition(std::clamp(start, 0, static_cast<int>(e->text().size())));
}

void TextBox::SetSelLength(int length) {
    if (!alive()) return;
    auto* e = static_cast<QLineEdit*>(widget_);
    const int start = SelStart();
    // Clamped to what follows the start: 10 characters, start 7 and length 20 select 3.
    const int n = std::clamp(length, 0, static_cast<int>(e->text().size()) - start);
    if (n == 0)
        e->setCursorPosition(start);
    else
        e->setSelection(start, n);
}

int TextBox::SelStart() const {
    auto* e = static_cast<QLineEdit*>(widget_);
    // With a selection the cursor may stand at its end, so the start is taken from the selection
    // itself.
    return e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
}

// Counts UTF-16 units, as the other positions and lengths here do.
int TextBox::SelLength() const { return static_cast<int>(static_cast<QLineEdit*>(widget_)->selectedText().size()); }

std::string TextBox::SelText() const { return static_cast<QLineEdit*>(widget_)->selectedText().toStdString(); }

}  // namespace forms
