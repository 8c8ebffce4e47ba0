// Work that waits for a form's first frame: an event filter on the form's
// window hears its first paint and runs the work from the loop right after,
// once the frame has gone to the screen; a timer runs it anyway when no
// paint comes.
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "platform/forms/FormsPrivate.h"

namespace forms {
namespace {

class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget* window, std::function<void()> done, int withinMs)
        : QObject(window), done_(std::move(done)) {
        window->installEventFilter(this);
        QTimer::singleShot(withinMs, this, [this] { Run(); });
    }

    bool eventFilter(QObject*, QEvent* e) override {
        // Queued: it runs once this paint has been drawn and shown.
        if (e->type() == QEvent::Paint) QTimer::singleShot(0, this, [this] { Run(); });
        return false;
    }

private:
    void Run() {
        if (!done_) return;
        auto done = std::move(done_);
        done_ = nullptr;
        deleteLater();
        done();
    }

    std::function<void()> done_;
};

}  // namespace

void AfterFirstPaint(Form& form, std::function<void()> done, int withinMs) {
    QWidget* window = form.widget();
    if (!window) {
        QTimer::singleShot(0, std::move(done));
        return;
    }
    new FirstPaintWatch(window, std::move(done), withinMs);
}

}  // namespace forms
