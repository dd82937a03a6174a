#pragma once

// Watches one send through the main window: when the active tab's result arrives, when the response
// body is first painted showing it (its start, while a long text is still being decoded, formatted or
// laid out), when it is painted whole, and the longest stall of the event loop until then (a late tick
// of a 10 ms timer). Each stall over 50 ms is kept with the monotonic time it ended at, so that a profile
// recorded with `perf record -k mono` can be cut to the UI thread's samples inside it.

#include "state/app_state.h"
#include "ui/response/response_view.h"
#include "ui/text/foldable_text.h"
#include "ui/text/text_rows_view.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <vector>

namespace orvella::bench {

class SendPaintWatch : public QObject {
public:
    SendPaintWatch(AppState& state, ResponseView& pane) : m_state(state), m_pane(pane) {
        for (FoldableText* body : {pane.prettyBody(), pane.rawBody()})
            body->view()->viewport()->installEventFilter(this);
        QObject::connect(&state, &AppState::changed, this, [this] {
            const RequestTabPtr& tab = m_state.activeTab();
            // The response is in the tab, or its start while its body is formatted.
            if (m_arrived < 0 && tab && (tab->arriving || (!tab->sending && (tab->result || tab->error))))
                m_arrived = m_clock.nsecsElapsed();
        });
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, this,
                         [this] { noteLateness(m_sinceTick.restart() - 10); });
    }

    // Call just before the click on Send.
    void start() {
        m_arrived = m_painted = m_whole = -1;
        m_longestStall = 0;
        m_stalls.clear();
        m_clock.start();
        m_sinceTick.start();
        m_ticker.start(10);
    }
    bool painted() const { return m_painted >= 0; }
    bool paintedWhole() const { return m_whole >= 0; }
    // Nanoseconds from start(); -1 until it happened.
    qint64 arrived() const { return m_arrived; }
    qint64 paintedAt() const { return m_painted; }
    qint64 paintedWholeAt() const { return m_whole; }
    qint64 longestStallMs() const { return m_longestStall; }
    qint64 elapsedMs() const { return m_clock.elapsed(); }

    // A stall: how long the loop was late, and when it ended: the monotonic time in seconds, and
    // milliseconds from start().
    struct Stall {
        qint64 ms;
        double endedAt;
        qint64 sinceStart;
    };
    const std::vector<Stall>& stalls() const { return m_stalls; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || m_arrived < 0 || m_whole >= 0)
            return false;
        const Showing shows = showing();
        if (shows == Showing::nothing || (shows == Showing::start && m_painted >= 0))
            return false;
        // The paint itself is part of the wait.
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        watched->installEventFilter(this);
        const qint64 now = m_clock.nsecsElapsed();
        if (m_painted < 0)
            m_painted = now;
        if (shows == Showing::whole) {
            m_whole = now;
            // The tick due meanwhile is late by as much.
            noteLateness(m_sinceTick.elapsed() - 10);
            m_ticker.stop();
        }
        return true;
    }

private:
    void noteLateness(qint64 ms) {
        m_longestStall = std::max(m_longestStall, ms);
        if (ms <= 50)
            return;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        m_stalls.push_back({ms, double(now.tv_sec) + double(now.tv_nsec) / 1e9, m_clock.elapsed()});
    }

    enum class Showing { nothing, start, whole };

    // What the shown body holds of the answer: the whole text, or its start while the rest is laid out.
    Showing showing() const {
        const RequestTabPtr& tab = m_state.activeTab();
        if (tab && tab->sending && tab->arriving) {
            // The start of the text, shown while the whole is decoded and formatted.
            const bool pretty = m_state.prettyPrint();
            const QString start =
                (pretty ? m_pane.prettyBody() : m_pane.rawBody())->view()->model().text().toString();
            const QString arriving =
                (pretty ? tab->arriving->formattedStart : tab->arriving->result.body).toString();
            return !start.isEmpty() && arriving.startsWith(start) ? Showing::start : Showing::nothing;
        }
        if (!tab || !tab->result)
            return Showing::nothing;
        const bool pretty = m_state.prettyPrint();
        const PackedText shown = pretty ? tab->formattedBody.value_or(tab->result->body) : tab->result->body;
        const FoldableText* body = pretty ? m_pane.prettyBody() : m_pane.rawBody();
        if (body->holds(shown))
            return Showing::whole;
        const PackedText& start = body->view()->model().text();
        return body->holdsOrPrepares(shown) && !start.isEmpty() &&
                       shown.mid(0, start.size()) == start.toString()
                   ? Showing::start
                   : Showing::nothing;
    }

    AppState& m_state;
    ResponseView& m_pane;
    QElapsedTimer m_clock;
    qint64 m_arrived = -1;
    qint64 m_painted = -1;
    qint64 m_whole = -1;
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_longestStall = 0;
    std::vector<Stall> m_stalls;
};

} // namespace orvella::bench
