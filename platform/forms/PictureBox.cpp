// Picture boxes: a never-shown window whose handle takes posted messages.

#include "platform/forms/FormsPrivate.h"

namespace forms {

namespace detail {

PictureWidget::PictureWidget(PictureBox* c, FormPrivate* d) : QWidget(nullptr), c(c), d(d) {
    // A native window gives the widget a handle for posted messages, though it stays off the
    // screen.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DontShowOnScreen);
}

bool PictureWidget::event(QEvent* e) {
    if (e->type() == WindowMessageEvent::eventType()) {
        auto* m = static_cast<WindowMessageEvent*>(e);
        if (d->alive() && m->message == 512 /* WM_MOUSEMOVE */ && c->MouseMove) {
            // The handler runs from a copy, since it may reassign MouseMove while it runs.
            auto handler = c->MouseMove;
            // Only the low 16 bits of lParam count: 5 there reports 5 * TwipsPerPixel.
            handler(0, 0, (m->lParam & 0xFFFF) * TwipsPerPixel, 0);
        }
        return true;
    }
    return QWidget::event(e);
}

}  // namespace detail

void PictureBox::destroyOwnWindow() {
    detail::UnregisterHandle(hwnd_);
    delete widget_;
    // A second call then deletes nothing.
    widget_ = nullptr;
}

}  // namespace forms
