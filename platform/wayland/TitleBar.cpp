/*
 * Makes a picture of a window with a classic raised frame around it. WindowPicture grabs the
 * client area and, if Framed says the window has a frame, paints the border, caption bar, icon and
 * title on a larger image and puts the client area inside the margins from FrameMargins.
 */
#include "platform/wayland/TitleBar.h"

#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QWidget>

#include "platform/forms/Forms.h"

namespace wayland {
namespace {

// A twip is 1/1440 inch, so at 96 dots per inch a pixel is 1440 / 96 = 15.
constexpr int kTwipsPerPixel = 15;
const QColor kActiveCaption(0, 0, 128);
const QColor kCaptionText(255, 255, 255);
const QColor kFace(192, 192, 192);
const QColor kLight(255, 255, 255);
const QColor kShadow(128, 128, 128);
const QColor kDark(0, 0, 0);

// The light lines stop a pixel short of the corners that the dark lines then take; the shadow runs
// one pixel inside the dark edge.
void DrawRaisedBorder(QPainter& p, const QRect& r) {
    p.setPen(kLight);
    p.drawLine(r.topLeft(), r.topRight() - QPoint(1, 0));
    p.drawLine(r.topLeft(), r.bottomLeft() - QPoint(0, 1));
    p.setPen(kDark);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(kShadow);
    p.drawLine(r.bottomLeft() + QPoint(1, -1), r.bottomRight() - QPoint(1, 1));
    p.drawLine(r.topRight() + QPoint(-1, 1), r.bottomRight() - QPoint(1, 1));
}

}  // namespace

QMargins FrameMargins() {
    return QMargins(forms::Form::FrameSide / kTwipsPerPixel, forms::Form::FrameTop / kTwipsPerPixel,
                    forms::Form::FrameSide / kTwipsPerPixel, forms::Form::FrameBottom / kTwipsPerPixel);
}

// Compares the exact window type, so popups, tooltips and tool windows get no frame.
bool Framed(const QWidget* window) {
    const Qt::WindowType type = window->windowType();
    return (type == Qt::Window || type == Qt::Dialog) && !(window->windowFlags() & Qt::FramelessWindowHint);
}

QImage WindowPicture(QWidget* window) {
    const QImage client = window->grab().toImage();
    if (!Framed(window)) return client;
    const QMargins m = FrameMargins();
    QImage framed(client.width() + m.left() + m.right(), client.height() + m.top() + m.bottom(),
                  QImage::Format_ARGB32_Premultiplied);
    framed.fill(kFace);
    QPainter p(&framed);
    DrawRaisedBorder(p, framed.rect());
    // The title bar: one pixel inside the border, above the client area.
    const QRect bar(m.left(), 2, framed.width() - m.left() - m.right(), m.top() - 3);
    // With a top margin of 23, say, the bar covers rows 2 to 21 and row 22 stays face-coloured
    // above the client area.
    p.fillRect(bar, kActiveCaption);
    int textLeft = bar.left() + 2;
    const QIcon icon = window->windowIcon();
    if (!icon.isNull()) {
        // In a bar 20 high this gives min(16, 18) = 16, set 2 pixels down; a lower bar shrinks the
        // icon.
        const int size = std::min(16, bar.height() - 2);
        icon.paint(&p, QRect(bar.left() + 2, bar.top() + (bar.height() - size) / 2, size, size));
        textLeft += size + 3;
    }
    QFont font = window->font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(kCaptionText);
    p.drawText(QRect(textLeft, bar.top(), bar.right() - textLeft, bar.height()), Qt::AlignVCenter | Qt::AlignLeft,
               window->windowTitle());
    p.drawImage(m.left(), m.top(), client);
    return framed;
}

}  // namespace wayland
