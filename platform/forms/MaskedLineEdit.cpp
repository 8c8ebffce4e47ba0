// The masked line edit: Qt's editing underneath, the masks drawn here.
#include "platform/forms/MaskedLineEdit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QValidator>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace forms::detail {

namespace {

// The margins QLineEdit keeps between its contents rectangle and the text.
constexpr int HorizontalMargin = 2;
constexpr int VerticalMargin = 1;

// What a screen reader gets of a masked field: its masks, never its text.
class MaskedAccessible : public QAccessibleWidget,
                         public QAccessibleTextInterface,
                         public QAccessibleEditableTextInterface {
public:
    explicit MaskedAccessible(MaskedLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    MaskedLineEdit* edit() const { return static_cast<MaskedLineEdit*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override {
        // With several base classes each interface sits at its own address inside the object, so
        // the cast must come before the conversion to void*. Returning plain this would hand Qt
        // the wrong pointer.
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override {
        // The value is as many masks as the text has UTF-16 units, so a reader learns the length
        // and nothing more.
        if (t == QAccessible::Value) return text(0, characterCount());
        return QAccessibleWidget::text(t);
    }

    void setText(QAccessible::Text t, const QString& value) override {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, value);
            return;
        }
        // validate() may rewrite the string and the position it is given, so it works on a copy,
        // and the copy is what the field receives. Anything short of Acceptable leaves the field
        // as it was.
        QString accepted = value;
        int pos = 0;
        if (const QValidator* v = edit()->validator(); v && v->validate(accepted, pos) != QValidator::Acceptable)
            return;
        edit()->setText(accepted);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (edit()->isReadOnly())
            s.readOnly = true;
        else
            s.editable = true;
        s.passwordEdit = true;
        s.selectableText = true;
        return s;
    }

    // The text interface, over the masks.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // A line edit has at most one selection, so only index 0 means anything; other indexes
        // report an empty range.
        if (index == 0 && edit()->hasSelectedText()) {
            *start = edit()->selectionStart();
            *end = edit()->selectionEnd();
        }
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) edit()->deselect();
    }
    void setSelection(int index, int start, int end) override {
        // The interface passes an exclusive end, the line edit wants a length: 2 to 5 becomes
        // start 2, length 3.
        if (index == 0) edit()->setSelection(start, end - start);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int start, int end) const override {
        const int n = characterCount();
        // Out-of-range requests are cut to the text: with 8 characters, 3 to 100 yields 5 masks.
        // Clamping end against start keeps the length from going negative.
        start = std::clamp(start, 0, n);
        end = std::clamp(end, start, n);
        return QString(end - start, QChar(edit()->mask()));
    }
    int characterCount() const override { return static_cast<int>(edit()->text().size()); }
    QRect characterRect(int offset) const override {
        QRect r = edit()->maskRect(offset);
        // Screen readers work in screen coordinates, maskRect() in those of the widget.
        r.moveTopLeft(edit()->mapToGlobal(r.topLeft()));
        return r;
    }
    int offsetAtPoint(const QPoint& point) const override {
        return edit()->positionAt(edit()->mapFromGlobal(point).x());
    }
    // The scroll offset follows the caret, so moving the caret to the end of the range brings that
    // end into view at the next paint.
    void scrollToSubstring(int, int end) override { edit()->setCursorPosition(end); }
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return QString();
    }

    // Editing, as Qt's own line edit offers it.
    void deleteText(int start, int end) override {
        // del() removes a selection as a whole, so the range is selected first.
        edit()->setSelection(start, end - start);
        edit()->del();
    }
    void insertText(int offset, const QString& text) override {
        edit()->setCursorPosition(offset);
        edit()->insert(text);
    }
    void replaceText(int start, int end, const QString& text) override {
        // insert() replaces whatever is selected, which makes this one replacement.
        edit()->setSelection(start, end - start);
        edit()->insert(text);
    }
};

// A string's whole buffer: its capacity counts from the start of the
// allocation, and the text may begin further in (Qt leaves room at the front
// after some edits), so the buffer starts that room before the text.
QChar* BufferOf(const QString& s) { return const_cast<QChar*>(s.constData()) - s.data_ptr().freeSpaceAtBegin(); }

// The pages under a string's buffer.
struct Pages {
    std::uintptr_t from = 0, to = 0;
    // Both ranges are half-open, so neighbours that only touch do not overlap, and the empty {0,
    // 0} overlaps nothing.
    bool overlaps(const Pages& o) const { return from < o.to && o.from < to; }
};
Pages PagesOf(const QString& s) {
    if (!s.capacity()) return {};
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(BufferOf(s));
    const auto end = begin + static_cast<std::uintptr_t>(s.capacity()) * sizeof(QChar);
    // Locking works on whole pages, so the start is rounded down and the end up. With 4096-byte
    // pages, a buffer from 4100 to 4300 gives 4096 to 8192.
    return {begin / page * page, (end + page - 1) / page * page};
}

// Overwrites the characters of a string's own (heap) buffer, whoever else
// shares it; a static text (a literal) is left alone.
void WipeBuffer(QString& s) {
    if (!s.data_ptr().isMutable() || !s.capacity()) return;
    // explicit_bzero is not dropped as a dead store, as a memset just before a free may be. The
    // write goes through BufferOf() because QString's own non-const access would detach a shared
    // string and clear the copy instead.
    explicit_bzero(BufferOf(s), static_cast<std::size_t>(s.capacity()) * sizeof(QChar));
}

// Serves masked fields only; a clear one gets Qt's own line-edit interface.
QAccessibleInterface* AccessibleFactory(const QString& key, QObject* object) {
    if (key != QLatin1String(MaskedLineEdit::staticMetaObject.className())) return nullptr;
    auto* edit = qobject_cast<MaskedLineEdit*>(object);
    // Returning null lets Qt go on to the base class and find its standard interface. The choice
    // is made when an interface is created, which is why setMask() discards the old one.
    return edit && edit->masked() ? new MaskedAccessible(edit) : nullptr;
}

}  // namespace

MaskedLineEdit::MaskedLineEdit(QWidget* parent) : QLineEdit(parent) {
    // A function-local static runs its initializer once, so the factory is registered once however
    // many fields are made.
    static const bool factoryInstalled = (QAccessible::installFactory(&AccessibleFactory), true);
    (void)factoryInstalled;
    // NoEcho keeps Qt from repainting what it shows, which is nothing.
    connect(this, &QLineEdit::textChanged, this, &MaskedLineEdit::textReplaced);
    connect(this, &QLineEdit::textChanged, this, &MaskedLineEdit::changed);
    connect(this, &QLineEdit::cursorPositionChanged, this, &MaskedLineEdit::changed);
    connect(this, &QLineEdit::selectionChanged, this, &MaskedLineEdit::changed);
}

MaskedLineEdit::~MaskedLineEdit() {
    // The text in use goes with the field: overwritten before Qt frees it,
    // unless an owner other than the field and Qt's line edit still reads it.
    textReplaced();
    // Two references are expected here, held_ and Qt's own. Waiting for a single one would not
    // work: the QLineEdit part lets go only in its own destructor, which runs after this one.
    if (held_.data_ptr().isMutable() && held_.data_ptr().d_ptr()->ref_.loadRelaxed() <= 2) WipeBuffer(held_);
    QString last = std::exchange(held_, QString());
    retire(last);
}

void MaskedLineEdit::textReplaced() {
    const QString now = text();
    // Comparing addresses, not characters, tells whether the buffer is still the same one. Equal
    // text in a new buffer still means an old buffer to wipe.
    if (now.constData() == held_.constData()) {
        wipeRetired();
        return;
    }
    // held_ must hold the new text before retire() runs, since wipeRetired() takes the pages in
    // use from it.
    QString old = std::exchange(held_, now);
    const Pages fresh = PagesOf(held_);
    // The result of mlock is not checked: where locking is refused, the field works on with
    // unlocked pages.
    if (fresh.to > fresh.from && held_.data_ptr().isMutable())
        ::mlock(reinterpret_cast<void*>(fresh.from), fresh.to - fresh.from);
    retire(old);
    // Qt may hold the old text a moment longer (to tell a screen reader what
    // changed); it is wiped once Qt has let go.
    if (!retired_.empty()) QTimer::singleShot(0, this, [this] { wipeRetired(); });
}

void MaskedLineEdit::retire(QString& old) {
    // The string is moved, not copied: a second reference left in the caller would keep
    // isDetached() false and the buffer unwiped.
    if (old.data_ptr().isMutable() && old.capacity()) retired_.push_back(std::move(old));
    old = QString();
    wipeRetired();
}

void MaskedLineEdit::wipeRetired() {
    const Pages current = PagesOf(held_);
    for (auto it = retired_.begin(); it != retired_.end();) {
        // Only a buffer nobody else shares: another field or widget given
        // the same text keeps its own.
        if (!it->isDetached()) {
            ++it;
            continue;
        }
        const Pages pages = PagesOf(*it);
        // Wiping comes before unlocking, so the characters are gone by the time the page may be
        // swapped out, and before erase() frees the buffer.
        WipeBuffer(*it);
        // Locks on a page do not add up: one munlock undoes them all. A page that the text in use
        // also touches therefore stays locked.
        if (pages.to > pages.from && !pages.overlaps(current))
            ::munlock(reinterpret_cast<void*>(pages.from), pages.to - pages.from);
        it = retired_.erase(it);
    }
}

void MaskedLineEdit::setMask(char16_t mask) {
    if (mask == mask_) return;
    const bool wasMasked = masked();
    mask_ = mask;
    // Going from one mask character to another needs only the repaint below; the echo mode changes
    // just between clear and masked.
    if (masked() != wasMasked) {
        setEchoMode(masked() ? QLineEdit::NoEcho : QLineEdit::Normal);
        // The offset was worked out for the other way of showing the text, so scrolling starts
        // afresh.
        hscroll_ = 0;
        // A screen reader's next look gets the interface for the new state.
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(this))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
        // A field that already has the focus gets no focusInEvent now, so the caret has to be
        // started here.
        if (masked() && hasFocus()) restartBlink();
    }
    update();
}

MaskedLineEdit::Line MaskedLineEdit::line() const {
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    Line l;
    l.clip = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
    const QFontMetrics fm(font());
    const int height = fm.height();
    int top;
    switch (alignment() & Qt::AlignVertical_Mask) {
    case Qt::AlignBottom: top = l.clip.y() + l.clip.height() - height - VerticalMargin; break;
    case Qt::AlignTop: top = l.clip.y() + VerticalMargin; break;
    // The added 1 rounds an odd gap downwards on the screen: 21 pixels of space and a 16-pixel
    // font give an offset of 3.
    default: top = l.clip.y() + (l.clip.height() - height + 1) / 2; break;
    }
    l.line = QRect(l.clip.x() + HorizontalMargin, top, l.clip.width() - 2 * HorizontalMargin, height);
    // The width is at least 1 because positionAt() and shownRange() divide by it. Without a mask,
    // an asterisk is measured in its place.
    l.advance = std::max<qreal>(1, QFontMetricsF(font()).horizontalAdvance(QChar(mask_ ? mask_ : u'*')));
    return l;
}

int MaskedLineEdit::scrollFor(const Line& l) const {
    // The same rule as Qt's line edit, over masks of one width.
    const int width = l.line.width();
    const int caretX = static_cast<int>(std::lround(cursorPosition() * l.advance));
    // The extra pixel leaves room for the caret after the last mask.
    const int used = static_cast<int>(std::lround(text().size() * l.advance)) + 1;
    int h = hscroll_;
    if (used <= width) {
        const Qt::Alignment a = QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
        // The text fits, so the offset only aligns it, and may be negative: right-aligned, 41 used
        // of 100 gives -58, which moves the masks 58 pixels to the right.
        h = (a & Qt::AlignRight) ? used - width + 1 : (a & Qt::AlignHCenter) ? (used - width) / 2 : 0;
    } else if (caretX - h >= width) {
        // The caret has passed the right edge and is put on the last pixel: at 150 in a width of
        // 100 the offset becomes 51, showing it at 99.
        h = caretX - width + 1;
    } else if (caretX - h < 0 && h < used) {
        h = caretX;
    } else if (used - h < width) {
        // Text was removed and a gap would open on the right, so the end is pulled back: 120 used,
        // width 100 and an old offset of 50 give 21.
        h = used - width + 1;
    } else {
        h = std::max(0, h);
    }
    return h;
}

void MaskedLineEdit::shownRange(const Line& l, int scroll, int& first, int& last) const {
    // Every mask that reaches into the contents rectangle, the margins
    // included, with one more each side for ink that passes its advance.
    const int n = static_cast<int>(text().size());
    const qreal from = scroll - (l.line.x() - l.clip.x());
    const qreal to = scroll + l.line.width() + (l.clip.right() + 1 - (l.line.x() + l.line.width()));
    // With an advance of 10, a width of 100, margins of 2 and an offset of 50, the visible span is
    // 48 to 152. That gives 4 - 1 = 3 and 16 + 1 = 17, so 14 masks are drawn however long the text
    // is.
    first = std::clamp(static_cast<int>(std::floor(from / l.advance)) - 1, 0, n);
    last = std::clamp(static_cast<int>(std::ceil(to / l.advance)) + 1, first, n);
}

QString MaskedLineEdit::shownText() const {
    if (!masked()) return displayText();
    const Line l = line();
    // The offset stays local: asking what is shown must not change the one that the mouse and
    // caret positions rely on.
    const int h = scrollFor(l);
    int first = 0, last = 0;
    shownRange(l, h, first, last);
    return QString(last - first, QChar(mask_));
}

int MaskedLineEdit::positionAt(int x) const {
    const Line l = line();
    const QString t = text();
    const qreal at = (x - l.line.x() + hscroll_) / l.advance;
    // Rounding picks the nearest gap between masks: 26 pixels into the text with an advance of 10
    // is 2.6, so position 3.
    int pos = std::clamp(static_cast<int>(std::lround(at)), 0, static_cast<int>(t.size()));
    // A position inside a surrogate pair would split a character, so it moves to the side the
    // point lies on. With a pair at 2 and 3, a point at 2.8 rounds to 3 and goes back to 2.
    if (pos > 0 && pos < t.size() && t.at(pos).isLowSurrogate() && t.at(pos - 1).isHighSurrogate())
        pos += at >= pos ? 1 : -1;
    return pos;
}

QRect MaskedLineEdit::maskRect(int position) const {
    const Line l = line();
    const qreal x = l.line.x() - hscroll_ + position * l.advance;
    return QRect(static_cast<int>(std::lround(x)), l.line.y(), static_cast<int>(std::lround(l.advance)),
                 l.line.height());
}

void MaskedLineEdit::paintEvent(QPaintEvent* e) {
    if (!masked()) {
        QLineEdit::paintEvent(e);
        return;
    }
    QPainter p(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &p, this);

    const Line l = line();
    // Storing the offset here keeps positionAt() and maskRect() in step with what is on the
    // screen.
    hscroll_ = scrollFor(l);
    p.setClipRect(l.clip);
    int first = 0, last = 0;
    shownRange(l, hscroll_, first, last);
    const qreal left = l.line.x() - hscroll_;
    const int baseline = l.line.y() + QFontMetrics(font()).ascent();
    const QPalette& pal = palette();
    const QChar mask(mask_);

    p.setPen(pal.color(QPalette::Text));
    if (last > first) p.drawText(QPointF(left + first * l.advance, baseline), QString(last - first, mask));
    if (hasSelectedText()) {
        // Clamping to the drawn range keeps a selection of a very long text as cheap to paint as a
        // short one.
        const int from = std::clamp(static_cast<int>(selectionStart()), first, last);
        const int to = std::clamp(static_cast<int>(selectionEnd()), first, last);
        if (to > from) {
            const QRectF band(left + from * l.advance, l.line.y(), (to - from) * l.advance, l.line.height());
            // The highlight covers the masks already drawn, so the selected ones are drawn again
            // on top in their own colour.
            p.fillRect(band, pal.brush(QPalette::Highlight));
            p.setPen(pal.color(QPalette::HighlightedText));
            p.drawText(QPointF(band.left(), baseline), QString(to - from, mask));
        }
    }
    if (caretOn_ && hasFocus() && !isReadOnly()) {
        const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
        const int x = static_cast<int>(std::lround(left + cursorPosition() * l.advance));
        p.fillRect(QRect(x, l.line.y(), std::max(1, width), l.line.height()), pal.color(QPalette::Text));
    }
}

int MaskedLineEdit::step(int pos, int direction) const {
    const QString t = text();
    const int n = static_cast<int>(t.size());
    if (direction > 0) {
        if (pos >= n) return n;
        // With a pair at 1 and 2, a step from 1 lands on 3. An unpaired surrogate counts as one
        // unit.
        return pos + ((t.at(pos).isHighSurrogate() && pos + 1 < n && t.at(pos + 1).isLowSurrogate()) ? 2 : 1);
    }
    if (pos <= 0) return 0;
    return pos - ((t.at(pos - 1).isLowSurrogate() && pos >= 2 && t.at(pos - 2).isHighSurrogate()) ? 2 : 1);
}

void MaskedLineEdit::moveCaret(int direction, bool mark) {
    if (layoutDirection() == Qt::RightToLeft) direction = -direction;
    const int caret = cursorPosition();
    if (!mark) {
        setCursorPosition(step(caret, direction));  // from the caret, as Qt does, selection or not
        return;
    }
    int anchor = caret;
    // The anchor is the end of the selection away from the caret: with 2 to 5 selected and the
    // caret at 5, it is 2.
    if (hasSelectedText()) anchor = caret == selectionStart() ? selectionEnd() : selectionStart();
    const int to = step(caret, direction);
    // The caret has come back to the anchor, so nothing is left selected. Otherwise a negative
    // length is fine: it puts the caret at the lower end.
    if (to == anchor)
        setCursorPosition(to);
    else
        setSelection(anchor, to - anchor);
}

void MaskedLineEdit::deleteTo(int end) {
    const int caret = cursorPosition();
    // Without this, del() would find no selection and remove the character after the caret, for
    // example when deleting to the start with the caret already at 0.
    if (end == caret) return;
    setSelection(caret, end - caret);
    del();
}

// The keys that Qt's line edit carries out through the layout of what it
// shows, which NoEcho leaves empty.  Masked text has no visible words, so
// the word deletions go to the ends, as in Qt's Password mode.
bool MaskedLineEdit::maskedKey(QKeyEvent* e) {
    if (e->matches(QKeySequence::MoveToNextChar))
        moveCaret(1, false);
    else if (e->matches(QKeySequence::MoveToPreviousChar))
        moveCaret(-1, false);
    else if (e->matches(QKeySequence::SelectNextChar))
        moveCaret(1, true);
    else if (e->matches(QKeySequence::SelectPreviousChar))
        moveCaret(-1, true);
    else if (e->matches(QKeySequence::Delete) || e->matches(QKeySequence::DeleteEndOfWord) ||
             e->matches(QKeySequence::DeleteStartOfWord)) {
        // The ignored event can go on to the parent widget, while returning true keeps QLineEdit
        // from handling it as well.
        if (isReadOnly()) {
            e->ignore();
            return true;
        }
        // An existing selection is what goes, whichever of the three deletions was asked for.
        if (hasSelectedText())
            del();
        else if (e->matches(QKeySequence::Delete))
            deleteTo(step(cursorPosition(), 1));
        else if (e->matches(QKeySequence::DeleteEndOfWord))
            deleteTo(static_cast<int>(text().size()));
        else
            deleteTo(0);
    } else {
        // The event is left untouched, so keyPressEvent() can pass it to QLineEdit.
        return false;
    }
    e->accept();
    return true;
}

void MaskedLineEdit::keyPressEvent(QKeyEvent* e) {
    if (masked() && maskedKey(e)) return;
    QLineEdit::keyPressEvent(e);
}

void MaskedLineEdit::mousePressEvent(QMouseEvent* e) {
    if (!masked() || e->button() == Qt::RightButton) {
        QLineEdit::mousePressEvent(e);
        return;
    }
    const int pos = positionAt(static_cast<int>(e->position().x()));
    // Any earlier drag ends here; only a left press below sets a new anchor.
    dragAnchor_ = -1;
    if (e->button() == Qt::LeftButton) {
        int anchor = pos;
        if (e->modifiers() & Qt::ShiftModifier) {
            // Shift extends from the fixed end of the present selection, or from the caret if
            // there is none, as moveCaret() does.
            anchor = cursorPosition();
            if (hasSelectedText()) anchor = anchor == selectionStart() ? selectionEnd() : selectionStart();
        }
        if (anchor == pos)
            setCursorPosition(pos);
        else
            setSelection(anchor, pos - anchor);
        dragAnchor_ = anchor;
    } else {
        setCursorPosition(pos);  // a middle click pastes here on release
    }
    e->accept();
}

void MaskedLineEdit::mouseMoveEvent(QMouseEvent* e) {
    if (!masked()) {
        QLineEdit::mouseMoveEvent(e);
        return;
    }
    if ((e->buttons() & Qt::LeftButton) && dragAnchor_ >= 0) {
        const int pos = positionAt(static_cast<int>(e->position().x()));
        if (pos == dragAnchor_)
            setCursorPosition(pos);
        else
            setSelection(dragAnchor_, pos - dragAnchor_);
    }
    e->accept();
}

void MaskedLineEdit::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!masked() || e->button() != Qt::LeftButton) {
        QLineEdit::mouseDoubleClickEvent(e);
        return;
    }
    // With no anchor, small movements before the button is released do not replace the full
    // selection with a drag.
    dragAnchor_ = -1;
    selectAll();  // masked text has no words: the whole of it
    e->accept();
}

void MaskedLineEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    if (masked()) restartBlink();
}

void MaskedLineEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    blink_.stop();
    caretOn_ = false;
    dragAnchor_ = -1;
    if (masked()) update();
}

void MaskedLineEdit::timerEvent(QTimerEvent* e) {
    // QLineEdit runs timers of its own on the same object, and they must still reach it.
    if (e->timerId() != blink_.timerId()) {
        QLineEdit::timerEvent(e);
        return;
    }
    caretOn_ = !caretOn_;
    // Only the caret's surroundings are repainted; the two extra pixels each side take in a caret
    // wider than a narrow mask.
    update(maskRect(cursorPosition()).adjusted(-2, 0, 2, 0));
}

void MaskedLineEdit::changed() {
    if (!masked()) return;
    if (hasFocus()) restartBlink();
    update();
}

void MaskedLineEdit::restartBlink() {
    // The caret shows at once after a key or click, whatever phase the blinking was in.
    caretOn_ = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // The flash time covers a full on and off cycle, so 1000 ms toggles every 500 ms. Zero means
    // no blinking: the timer stops and the caret stays on.
    if (flash >= 2)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
    update();
}

}  // namespace forms::detail
