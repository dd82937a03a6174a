#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace orvella::bench {

// Runs the event loop until `done()` holds or `limitMs` passed; whether it holds. Between events the
// thread sleeps as the program's own loop does, woken at least every `pollMs` to look at the clock:
// processEvents with a time limit never sleeps, so the thread would spin on a core and its CPU time
// would count against the program.
template <typename Done> bool waitUntil(Done done, qint64 limitMs, int pollMs = 10) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(pollMs);
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// Runs the event loop for `ms` milliseconds, sleeping between events as waitUntil does.
inline void runLoopFor(qint64 ms, int pollMs = 10) {
    waitUntil([] { return false; }, ms, pollMs);
}

} // namespace orvella::bench
