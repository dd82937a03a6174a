#pragma once

// Watches one send through the main window: when the active tab's result arrives, when the response
// body is first painted showing it, and the longest stall of the event loop in between (a late tick of
// a 10 ms timer).

#include "state/app_state.h"
#include "ui/response/foldable_text.h"
#include "ui/response/response_view.h"
#include "ui/response/text_rows_view.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <algorithm>

namespace orvella::bench {

class SendPaintWatch : public QObject {
public:
    SendPaintWatch(AppState& state, ResponseView& pane) : m_state(state), m_pane(pane) {
        for (FoldableText* body : {pane.prettyBody(), pane.rawBody()})
            body->view()->viewport()->installEventFilter(this);
        QObject::connect(&state, &AppState::changed, this, [this] {
            const RequestTabPtr& tab = m_state.activeTab();
            if (m_arrived < 0 && tab && !tab->sending && (tab->result || tab->error))
                m_arrived = m_clock.nsecsElapsed();
        });
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, this,
                         [this] { m_longestStall = std::max(m_longestStall, m_sinceTick.restart() - 10); });
    }

    // Call just before the click on Send.
    void start() {
        m_arrived = m_painted = -1;
        m_longestStall = 0;
        m_clock.start();
        m_sinceTick.start();
        m_ticker.start(10);
    }
    bool painted() const { return m_painted >= 0; }
    // Nanoseconds from start(); -1 until it happened.
    qint64 arrived() const { return m_arrived; }
    qint64 paintedAt() const { return m_painted; }
    qint64 longestStallMs() const { return m_longestStall; }
    qint64 elapsedMs() const { return m_clock.elapsed(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || m_arrived < 0 || m_painted >= 0 || !showsResult())
            return false;
        // The paint itself is part of the wait.
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        watched->installEventFilter(this);
        m_painted = m_clock.nsecsElapsed();
        // The tick due meanwhile is late by as much.
        m_longestStall = std::max(m_longestStall, m_sinceTick.elapsed() - 10);
        m_ticker.stop();
        return true;
    }

private:
    bool showsResult() const {
        const RequestTabPtr& tab = m_state.activeTab();
        if (!tab || !tab->result)
            return false;
        const bool pretty = m_state.prettyPrint();
        const QString& shown = pretty ? tab->formattedBody.value_or(tab->result->body) : tab->result->body;
        return (pretty ? m_pane.prettyBody() : m_pane.rawBody())->holds(shown);
    }

    AppState& m_state;
    ResponseView& m_pane;
    QElapsedTimer m_clock;
    qint64 m_arrived = -1;
    qint64 m_painted = -1;
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_longestStall = 0;
};

} // namespace orvella::bench
