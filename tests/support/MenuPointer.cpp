#include "support/MenuPointer.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>

#include "support/Wait.h"

namespace testsupport {

namespace {

// More than the six motions after which Qt takes the pointer for moved, one
// pixel apart, so that every one stays on an entry a few pixels wide.
constexpr int kMotions = 8;

// Whether a motion to the point has reached the application.
class MotionWatch : public QObject {
public:
    explicit MotionWatch(QPoint global) : global_(global) { QCoreApplication::instance()->installEventFilter(this); }
    bool seen() const { return seen_; }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseMove && static_cast<QMouseEvent*>(e)->globalPosition().toPoint() == global_)
            seen_ = true;
        return false;
    }

private:
    QPoint global_;
    bool seen_ = false;
};

}  // namespace

void GlideOnto(QMenu* menu, QPoint at) {
    for (int left = kMotions; left >= 0; --left) QTest::mouseMove(menu, at - QPoint(left, 0));
}

void ClickEntry(QMenu* menu, QAction* entry, Qt::MouseButton button) {
    const QPoint at = menu->actionGeometry(entry).center();
    GlideOnto(menu, at);
    QTest::mouseClick(menu, button, {}, at);
}

bool PointerSeenAt(QPoint global, const std::function<bool()>& move) {
    MotionWatch watch(global);
    return move() && WaitUntil([&] { return watch.seen(); });
}

}  // namespace testsupport
