#pragma once

#include <QDeadlineTimer>
#include <QFuture>
#include <QTest>

#include <chrono>

namespace orvella::test {

// Runs the event loop until the future is finished or the limit passes; true when it finished.
// Never block on a future of this thread's event loop with waitForFinished: it would never finish.
template <typename T>
bool awaitFuture(const QFuture<T>& future, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const QDeadlineTimer deadline(limit);
    while (!future.isFinished() && !deadline.hasExpired())
        QTest::qWait(1);
    return future.isFinished();
}

// Runs the event loop until the condition holds or the limit passes; the condition's last value.
template <typename Condition>
bool awaitTrue(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const QDeadlineTimer deadline(limit);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(1);
    return condition();
}

} // namespace orvella::test
