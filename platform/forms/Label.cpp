// Labels: the caption on the screen at once, auto-size, colours, the click.
#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>

#include "platform/forms/FormsPrivate.h"

namespace forms {

namespace detail {

// Shows a form's label through a QLabel and keeps the widget in step with the Label's caption,
// colours and underline. A left press followed by a left release inside the widget runs the
// Label's Click handler. The setters return early unless alive() holds. Caption and underline
// changes both pass through FitLabel, so an auto-sized label takes the size of its new text, and
// Width() then reads that size back from the widget.
LabelWidget::LabelWidget(Label* c, FormPrivate* d) : QLabel(nullptr), c(c), d(d) {
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::NoFocus);
    setContentsMargins(0, 0, 0, 0);
    setIndent(0);
}

void LabelWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) pressed = true;
    QLabel::mousePressEvent(e);
}

void LabelWidget::mouseReleaseEvent(QMouseEvent* e) {
    const bool click = pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    if (e->button() == Qt::LeftButton) pressed = false;
    QLabel::mouseReleaseEvent(e);
    if (click && d->alive() && c->Click) {
        // Runs a copy, so a handler that assigns a new Click does not destroy the function it is
        // running in.
        auto handler = c->Click;
        handler();
    }
}

}  // namespace detail

namespace {

void FitLabel(QLabel* l, bool autoSize) {
    if (!autoSize) return;
    const QFontMetrics fm(l->font());
    l->resize(fm.horizontalAdvance(l->text()), fm.height());
}

}  // namespace

void Label::SetCaption(const std::string& caption) {
    // The caption it already shows: nothing to lay out or paint again.
    if (!alive() || (captionApplied_ && caption == caption_)) return;
    captionApplied_ = true;
    caption_ = caption;
    auto* l = static_cast<QLabel*>(widget_);
    // Taken before the text changes: if the label shrinks from 80 to 50 pixels, the parent must
    // also repaint the 30 it uncovers.
    const QRect before = l->geometry();
    l->setText(Q(caption));
    FitLabel(l, autoSize_);
    // On the screen at once, even if the program blocks next.
    if (QWidget* parent = l->parentWidget(); parent && parent->isVisible())
        parent->repaint(before.united(l->geometry()));
    if (l->isVisible()) l->repaint();
    detail::FlushDisplay();
}

// The caption is drawn in the colour asked for where it reads on what is
// behind it, and in a readable one where not (ReadableText).
void Label::SetForeColor(OleColor colour) {
    if (!alive()) return;
    foreColor_ = colour;
    QPalette pal = widget_->palette();
    pal.setColor(QPalette::WindowText, ReadableText(colour, BackgroundBehind(widget_)));
    widget_->setPalette(pal);
    widget_->update();
}

void Label::SetBackColor(OleColor colour) {
    if (!alive()) return;
    FillBackground(widget_, colour);
    SetForeColor(foreColor_);
}

void Label::SetFontUnderline(bool underline) {
    if (!alive()) return;
    QFont f = widget_->font();
    f.setUnderline(underline);
    widget_->setFont(f);
    FitLabel(static_cast<QLabel*>(widget_), autoSize_);
}

bool Label::FontUnderline() const { return widget_->font().underline(); }

int Label::Width() const { return autoSize_ && widget_ ? widget_->width() * TwipsPerPixel : width_; }

}  // namespace forms
