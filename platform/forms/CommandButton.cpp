// Command buttons: the caption and its access key, Enter and clicks, a
// background of their own.
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <QStyleOptionButton>
#include <qdrawutil.h>

#include "platform/forms/FormsPrivate.h"

namespace forms {

namespace {

// The caption as the user reads it: "&" marks dropped, "&&" a literal "&".
QString PlainCaption(const std::string& caption) {
    // "Save && E&xit" comes out as "Save & Exit", and a lone "&" at the end is dropped.
    const QString s = Q(caption);
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        if (s.at(i) == u'&') {
            // A pair adds its "&" here; the step below then lands on the second one, which the
            // next test keeps from being added again.
            if (i + 1 < s.size() && s.at(i + 1) == u'&') out += u'&';
            ++i;
            if (i < s.size() && s.at(i) != u'&') out += s.at(i);
            continue;
        }
        out += s.at(i);
    }
    return out;
}

}  // namespace

namespace detail {

// Auto-default is off because event() handles Enter itself. Mouse tracking brings move events even
// with no button held down.
ButtonWidget::ButtonWidget(CommandButton* c, FormPrivate* d) : QPushButton(nullptr), c(c), d(d) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { this->c->PerformClick(); });
}

bool ButtonWidget::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(e);
        // Set before the preview and cleared once the key is dealt with. If the button leaves the
        // key unaccepted it stays set while Qt passes the same event on to the parent.
        d->leafKey = ke;
        // Enter never reaches QPushButton: after the preview it goes to enterKey, provided the
        // form is still alive. Any other key that previewKey turns down stops here.
        if (!d->previewKey(ke) || IsEnter(ke)) {
            d->leafKey = nullptr;
            if (IsEnter(ke) && d->alive()) d->enterKey(c);
            e->accept();
            return true;
        }
        const bool r = QPushButton::event(e);
        if (e->isAccepted()) d->leafKey = nullptr;
        return r;
    }
    case QEvent::Shortcut: {
        // The access key: a synchronous click, where Qt would animate one.
        auto* se = static_cast<QShortcutEvent*>(e);
        if (!d->alive()) return true;
        // Qt sends a shortcut event in place of the key press, so the preview has to happen here,
        // with the key and modifiers rebuilt from the sequence's first combination.
        if (!se->key().isEmpty()) {
            const QKeyCombination k = se->key()[0];
            if (!d->previewKey(VirtualKey(k.key(), k.keyboardModifiers()), ShiftMask(k.keyboardModifiers())))
                return true;
        }
        if (!c->CanTakeFocus()) return true;
        c->SetFocus();
        // An access key shared by several widgets only moves the focus. The form is tested again
        // because code run by the preview or the focus change may have ended it.
        if (!se->isAmbiguous() && d->alive()) c->PerformClick();
        return true;
    }
    default: return QPushButton::event(e);
    }
}

void ButtonWidget::focusInEvent(QFocusEvent* e) {
    QPushButton::focusInEvent(e);
    d->focusArrived(c, e->reason());
}

void ButtonWidget::mouseMoveEvent(QMouseEvent* e) {
    QPushButton::mouseMoveEvent(e);
    if (d->alive() && c->MouseMove) {
        // The copy keeps the callable alive while it runs, even if it replaces or clears
        // MouseMove.
        auto handler = c->MouseMove;
        const QPointF p = e->position();
        handler(ButtonMask(e->buttons()), ShiftMask(e->modifiers()), static_cast<int>(p.x() * TwipsPerPixel),
                static_cast<int>(p.y() * TwipsPerPixel));
    }
}

void ButtonWidget::paintEvent(QPaintEvent* e) {
    // The colour is invalid until SetBackColor is called; up to then the desktop style draws the
    // whole button.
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
    if (isDown()) opt.rect.translate(1, 1);
    // Only the label is drawn by the style, since its full button drawing would cover the fill.
    // The one-pixel shift above makes the caption sink with the pressed frame.
    style()->drawControl(QStyle::CE_PushButtonLabel, &opt, &p, this);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(4, 4, -4, -4);
        focus.backgroundColor = backColour;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

}  // namespace detail

void CommandButton::SetCaption(const std::string& caption) {
    if (!alive()) return;
    caption_ = caption;
    auto* b = static_cast<QPushButton*>(widget_);
    b->setText(Q(caption));
    // The accessible name drops the access key marks, so a screen reader gets the caption as it is
    // read on screen.
    b->setAccessibleName(PlainCaption(caption));
}

void CommandButton::SetBackColor(OleColor colour) {
    if (!alive()) return;
    auto* b = static_cast<detail::ButtonWidget*>(widget_);
    // paintEvent tests and fills with this field; the palette entry gives the style the same
    // colour. ToQColor's result is valid, so from here on the button is drawn the classic way.
    b->backColour = ToQColor(colour);
    QPalette pal = b->palette();
    pal.setColor(QPalette::Button, b->backColour);
    b->setPalette(pal);
    b->update();
}

// Both the clicked signal and the access key end up here. The handler is copied first, so it can
// safely reassign Click while running.
void CommandButton::PerformClick() {
    if (alive() && Click) {
        auto handler = Click;
        handler();
    }
}

}  // namespace forms
