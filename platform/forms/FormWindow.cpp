// The form's own window: key preview and Enter before any control, no close
// but the program's, never minimised, never moved, its title bar kept up to
// date.
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QTimer>

#include "platform/forms/FormsPrivate.h"

namespace forms {

namespace detail {

FormWindow::FormWindow(FormPrivate* d) : QWidget(nullptr), d(d) {}

bool FormWindow::event(QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (ke == d->leafKey) {  // passed on by a control: already seen
            d->leafKey = nullptr;
            return QWidget::event(e);
        }
        d->leafKey = nullptr;
        if (!d->previewKey(ke) || (IsEnter(ke) && d->enterKey(nullptr))) {
            e->accept();
            return true;
        }
    } else if (e->type() == WindowMessageEvent::eventType()) {
        return true;
    }
    return QWidget::event(e);
}

void FormWindow::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // The title bar shows the caption, in the colours of an active window or
    // an inactive one.
    if ((e->type() == QEvent::WindowTitleChange || e->type() == QEvent::ActivationChange) && d->windowFrame)
        d->windowFrame->update();
    // A form cannot be minimised; a window manager that iconifies it anyway
    // (some ignore the hints) has it back as soon as the event loop runs.
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        QTimer::singleShot(0, this, [this] { showAgainIfMinimised(); });
}

void FormWindow::showAgainIfMinimised() {
    // Only while the program shows the form: a hidden form stays hidden.
    if (!d->alive() || !isVisible() || !(windowState() & Qt::WindowMinimized)) return;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// A form stays where the program put it: a window manager, a pager or any
// other client that moves it has it back as soon as the event loop runs.
void FormWindow::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    if (d->place && geometry().topLeft() != *d->place) QTimer::singleShot(0, this, [this] { backToPlace(); });
}

void FormWindow::backToPlace() {
    if (d->alive() && d->place && geometry().topLeft() != *d->place) setGeometry(QRect(*d->place, size()));
}

void FormWindow::closeEvent(QCloseEvent* e) {
    if (d->closing)
        e->accept();
    else
        e->ignore();
}

}  // namespace detail

}  // namespace forms
