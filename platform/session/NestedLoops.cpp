#include "platform/session/NestedLoops.h"

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace session {
namespace {

int LoopLevel() { return QThread::currentThread()->loopLevel(); }

void PollUntilBelow(QPointer<QObject> context, int level, std::function<void()> action) {
    QTimer::singleShot(50, context.data(), [context, level, action = std::move(action)]() mutable {
        if (!context) return;
        // A timer that fires from a loop below the one we waited on means
        // that loop has returned and the handler that ran it has finished.
        if (LoopLevel() < level)
            action();
        else
            PollUntilBelow(context, level, std::move(action));
    });
}

}  // namespace

bool InsideNestedLoop() { return LoopLevel() > 1; }

void ClosePopups() {
    // Each close ends one menu's loop; a submenu's parent is the next.
    for (int guard = 0; guard < 16; ++guard) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup) return;
        popup->close();
    }
}

void AfterNestedLoop(QObject* context, std::function<void()> action) {
    const int level = LoopLevel();
    if (level <= 1) {
        action();
        return;
    }
    PollUntilBelow(QPointer<QObject>(context), level, std::move(action));
}

}  // namespace session
