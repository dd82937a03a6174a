#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace orvella::bench {

// How long the event loop of this thread could not react: the longest lateness of a heartbeat timer
// since the meter was made or last reset, the wait for the tick due now included.
class StallMeter {
public:
    explicit StallMeter(int periodMs = 5) : m_periodMs(periodMs) {
        m_tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, lateness());
            m_sinceTick.restart();
        });
        m_tick.start(periodMs);
        m_sinceTick.start();
    }
    void reset() {
        m_longest = 0;
        m_sinceTick.restart();
    }
    double longestMs() const { return std::max(m_longest, lateness()); }

private:
    double lateness() const { return double(m_sinceTick.nsecsElapsed()) / 1e6 - m_periodMs; }

    int m_periodMs;
    QTimer m_tick;
    QElapsedTimer m_sinceTick;
    double m_longest = 0;
};

} // namespace orvella::bench
