/*
 * Polls against deadlines on the steady clock, so a change of the system time cannot stretch or
 * cut a wait. The three public waits share Step, which keeps Qt running between looks.
 */
#include "support/Wait.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <thread>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Handles what Qt has for this thread (deferred deletes included), then
// sleeps for the rest of ms.
void Step(int ms) {
    // Taken before the events are handled, so their time counts towards the step.
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    if (QCoreApplication* app = QCoreApplication::instance(); app && app->thread() == QThread::currentThread()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // processEvents alone leaves deleteLater objects alive when no event loop runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::this_thread::sleep_until(until);
}

}  // namespace

bool WaitUntil(const std::function<bool()>& cond, int timeoutMs, int stepMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The last look counts a condition that came true during the final step.
        if (left <= 0) return cond();
        // With 25 ms and steps of 10, the last step shrinks to about 5.
        Step(static_cast<int>(std::min<long long>(stepMs, left)));
    }
    return true;
}

bool StaysTrueFor(const std::function<bool()>& cond, int ms, int stepMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (!cond()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Tested after cond, so even ms = 0 looks once.
        if (left <= 0) return true;
        Step(static_cast<int>(std::min<long long>(stepMs, left)));
    }
}

void Pause(int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (auto left = ms; left > 0;
         left =
             static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()))
        Step(std::min(left, 10));
}

}  // namespace testsupport
