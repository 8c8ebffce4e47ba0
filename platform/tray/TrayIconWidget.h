// The icon's own small window: docked into a desktop's tray (XEmbed), or a
// window of its own where there is no notification area (on X11 on top in
// a corner of the screen).  It paints the image and reports what the mouse did
// on it, each press once.
#pragma once

#include <QIcon>
#include <QWidget>
#include <Qt>

namespace tray {

class TrayIconWidget : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Docked, Corner };
    TrayIconWidget(Kind kind, bool translucent);

    void SetImage(const QIcon& icon);

signals:
    void PointerMoved();
    // timeMs: the server's time of the press.
    void ButtonPressed(Qt::MouseButton button, qint64 timeMs);
    void ButtonReleased(Qt::MouseButton button);
    // The window was given less than its minimum size.
    void ShrunkBelowMinimum();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

private:
    bool translucent_;
    QIcon icon_;
    quint64 lastPressStamp_ = ~quint64(0);
    Qt::MouseButton lastPressButton_ = Qt::NoButton;
};

}  // namespace tray
