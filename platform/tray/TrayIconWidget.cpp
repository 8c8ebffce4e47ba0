#include "platform/tray/TrayIconWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

namespace tray {
namespace {

Qt::WindowFlags FlagsOf(TrayIconWidget::Kind kind) {
    const Qt::WindowFlags docked = Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint;
    return kind == TrayIconWidget::Kind::Corner ? docked | Qt::WindowStaysOnTopHint | Qt::Tool : docked;
}

// The largest image of the icon that fits, unscaled and centred (the classic
// images stay crisp); scaled down when none fits.
void PaintIcon(QPainter& painter, const QIcon& icon, const QRect& area) {
    if (icon.isNull()) return;
    QSize best;
    for (const QSize& s : icon.availableSizes())
        if (s.width() <= area.width() && s.height() <= area.height() && s.width() > best.width()) best = s;
    if (!best.isValid()) {
        const int side = std::min(area.width(), area.height());
        best = QSize(side, side);
    }
    QRect target(QPoint(0, 0), best);
    target.moveCenter(area.center());
    painter.drawPixmap(target, icon.pixmap(best));
}

}  // namespace

TrayIconWidget::TrayIconWidget(Kind kind, bool translucent)
    : QWidget(nullptr, FlagsOf(kind)), translucent_(translucent) {
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_QuitOnClose, false);
    if (translucent_) setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setObjectName(kind == Kind::Corner ? QStringLiteral("TrayCornerIcon") : QStringLiteral("TrayIcon"));
}

void TrayIconWidget::SetImage(const QIcon& icon) {
    icon_ = icon;
    update();
}

void TrayIconWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (translucent_) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        painter.fillRect(rect(), palette().window());
    }
    PaintIcon(painter, icon_, rect());
}

void TrayIconWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (width() < minimumWidth() || height() < minimumHeight()) emit ShrunkBelowMinimum();
}

bool TrayIconWidget::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::Enter:
        // Qt drops a move to the spot where it last saw the pointer, so
        // coming onto the icon counts as a move of its own.
        emit PointerMoved();
        return QWidget::event(e);
    case QEvent::MouseMove: emit PointerMoved(); return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(e);
        // Qt reports a second press both as a press and as a double-click
        // with the same time stamp: one press.
        if (e->type() == QEvent::MouseButtonDblClick && me->timestamp() == lastPressStamp_ &&
            me->button() == lastPressButton_)
            return true;
        lastPressStamp_ = me->timestamp();
        lastPressButton_ = me->button();
        emit ButtonPressed(me->button(), static_cast<qint64>(me->timestamp()));
        return true;
    }
    case QEvent::MouseButtonRelease: emit ButtonReleased(static_cast<QMouseEvent*>(e)->button()); return true;
    default: return QWidget::event(e);
    }
}

}  // namespace tray
