// A single-line edit field that can mask its text and, while masked, lays
// out only the mask characters it shows.
//
// A QLineEdit in Password echo mode lays out and measures the whole masked
// text again on every change and every paint, so a key costs more the longer
// the text.  Masked, this field keeps the QLineEdit underneath in NoEcho mode
// (text, cursor, selection, validation, undo, paste and the keys that need no
// layout stay Qt's) and draws the masks itself: one mask for each UTF-16 unit,
// all of one width, so it needs only the handful that fit.  What NoEcho would
// lose it does itself: the caret and its blinking, the horizontal scrolling,
// the caret keys and Delete, the mouse, and an accessible text of masks.
// Clear, it is a plain QLineEdit.
//
// Every buffer of its text that Qt lets go (on each change, on a new text,
// when the field goes) is overwritten first: the field keeps a reference to
// the buffer it last saw, so Qt's change copies the text instead of editing
// it in place, and the old copy is ours to wipe once no one else (Qt's own
// bookkeeping of the change, another widget given the same text) holds it.
// The buffer in use is locked into RAM where the system allows.
//
// That rests on what Qt's QLineEdit and QString do, not on anything Qt
// promises; tests/forms/MaskedLineEditTest.cpp checks each on every Qt the
// project builds with (6.4 and 6.8), so that a Qt that does otherwise
// fails there, not silently here:
//  1. QLineEdit::text() hands out the QString it keeps: two calls share one
//     buffer, so the field's reference is to the very buffer in use.
//  2. A change of the text (a key, setText, clear) while another reference
//     shares the buffer writes a new buffer (copy on write) and leaves the
//     old one's characters as they were.
//  3. Once the change is over and the event loop has run, Qt holds no
//     reference to the old buffer: ours is the only one (isDetached()).
//  4. A shared buffer's count of references is QArrayData's ref_, read by
//     the destructor (through the private data_ptr()) to tell whether only
//     the field and Qt's line edit read the text in use.
#pragma once

#include <QBasicTimer>
#include <QLineEdit>

#include <vector>

namespace forms::detail {

class MaskedLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit MaskedLineEdit(QWidget* parent = nullptr);
    ~MaskedLineEdit() override;

    // setText, and the buffer of the text replaced is wiped even when the new
    // text is the same.
    void replaceText(const QString& text) {
        setText(text);
        textReplaced();
    }

    // 0 shows the text in clear; any other character masks every character.
    // Setting the mask the field already has changes nothing.
    void setMask(char16_t mask);
    char16_t mask() const { return mask_; }
    bool masked() const { return mask_ != 0; }

    // What the field shows of its text now: the masks of the scrolled-to
    // part while masked (the first and last possibly cut by the edges),
    // the display text when clear.
    QString shownText() const;
    // Masked: the character position nearest to x (widget coordinates), and
    // the rectangle of the mask at a position, as the last paint placed them.
    int positionAt(int x) const;
    QRect maskRect(int position) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    struct Line {
        QRect clip;         // the contents rectangle
        QRect line;         // where the masks go: left edge and height of a line
        qreal advance = 1;  // width of one mask
    };
    Line line() const;
    // The scroll offset in pixels that keeps the caret in view, from the
    // offset of the last paint.
    int scrollFor(const Line& l) const;
    // The masks [first, last) that a paint at that scroll offset draws.
    void shownRange(const Line& l, int scroll, int& first, int& last) const;
    // The position one character after (step 1) or before (-1) pos; a
    // surrogate pair counts as one character.
    int step(int pos, int direction) const;
    // Moves the caret one character, extending the selection when mark.
    void moveCaret(int direction, bool mark);
    void deleteTo(int end);
    bool maskedKey(QKeyEvent* e);
    void changed();
    // Wipes the buffer of the text last seen once Qt no longer uses it, and
    // holds the one in use.
    void textReplaced();
    // Keeps an old buffer of the text until nobody else shares it, then
    // wipes it.
    void retire(QString& old);
    void wipeRetired();
    void restartBlink();

    char16_t mask_ = 0;
    mutable int hscroll_ = 0;  // pixels of text scrolled off the left edge
    int dragAnchor_ = -1;      // where a left-button drag started
    bool caretOn_ = false;
    QBasicTimer blink_;
    QString held_;                  // shares the buffer of the text in use
    std::vector<QString> retired_;  // old buffers still shared with others
};

}  // namespace forms::detail
