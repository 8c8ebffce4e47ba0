// The form's own frame: a thin raised border round the window and the title
// bar with the caption, no button and no window menu; where the client area
// lies inside it.
#include <QPainter>
#include <qdrawutil.h>

#include <algorithm>

#include "platform/forms/FormsPrivate.h"

namespace forms {

namespace detail {

WindowFrameWidget::WindowFrameWidget(QWidget* window) : QWidget(window) { setFocusPolicy(Qt::NoFocus); }

void WindowFrameWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette pal = palette();
    p.fillRect(rect(), ToQColor(SystemColour(COLOR_BTNFACE)));
    qDrawWinPanel(&p, rect(), pal, false);

    // The title bar fills the frame above the client area, inside the
    // border, but for one line of button face above the client area.
    const int side = Px(Form::FrameSide);
    const QRect bar(side, side, width() - 2 * side, Px(Form::FrameTop) - side - 1);
    const bool active = window()->isActiveWindow();
    p.fillRect(bar, ToQColor(SystemColour(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION)));
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(ToQColor(SystemColour(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT)));
    const QRect text = bar.adjusted(side, 0, -side, 0);
    p.drawText(text, Qt::AlignCenter | Qt::TextSingleLine,
               QFontMetrics(bold).elidedText(window()->windowTitle(), Qt::ElideRight, text.width()));
}

}  // namespace detail

void FormPrivate::setOuterHeightPx(int px) {
    const int outerWidth = Px(clientWidth + 2 * Form::FrameSide);
    const int outerHeight = std::max(1, px);
    window->setFixedSize(outerWidth, outerHeight);
    windowFrame->setGeometry(0, 0, outerWidth, outerHeight);
    client->setGeometry(Px(Form::FrameSide), Px(Form::FrameTop), Px(clientWidth),
                        std::max(0, outerHeight - Px(Form::FrameTop) - Px(Form::FrameBottom)));
}

}  // namespace forms
