// Shows a generated pretty-printed JSON response of about 50 MB in the response pane and prints how
// long the first screen, folding everything, opening everything, searching a common word and
// scrolling take, the slowest single paint, and the peak memory against the body's UTF-16 size.
#include "support/workspace_fixture.h"
#include "ui/response/foldable_text.h"
#include "ui/response/response_search_box.h"
#include "ui/response/response_view.h"
#include "ui/common/theme.h"

#include "process_memory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>

using namespace orvella;
using orvella::bench::peakMegabytes;
using orvella::bench::residentMegabytes;

namespace {

constexpr qsizetype kTargetChars = 50 * 1000 * 1000;

// A pretty-printed array of records like a paginated API answer: nested objects, lists, numbers,
// short and long strings; "status" is a common word.
QString generate() {
    QRandomGenerator random(42);
    QString out;
    out.reserve(kTargetChars + 4096);
    out += u"[\n";
    const QString words = QStringLiteral(
        "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore");
    const QStringList vocabulary = words.split(u' ');
    const auto sentence = [&](int count) {
        QString s;
        for (int i = 0; i < count; ++i) {
            if (i)
                s += u' ';
            s += vocabulary[random.bounded(vocabulary.size())];
        }
        return s;
    };
    for (int id = 0; out.size() < kTargetChars; ++id) {
        if (id)
            out += u",\n";
        out += u"  {\n";
        out += QStringLiteral("    \"id\": %1,\n").arg(id);
        out += QStringLiteral("    \"status\": \"%1\",\n").arg(id % 7 ? u"active" : u"suspended");
        out += QStringLiteral("    \"score\": %1,\n").arg(random.generateDouble() * 1000, 0, 'f', 4);
        out += QStringLiteral("    \"title\": \"%1\",\n").arg(sentence(3 + random.bounded(5)));
        out += QStringLiteral("    \"description\": \"%1\",\n").arg(sentence(5 + random.bounded(40)));
        out += u"    \"owner\": {\n";
        out += QStringLiteral("      \"name\": \"User %1\",\n").arg(id * 7 % 1000);
        out += QStringLiteral("      \"email\": \"user%1@example.com\",\n").arg(id);
        out += QStringLiteral("      \"verified\": %1\n").arg(id % 3 ? u"true" : u"false");
        out += u"    },\n";
        out += u"    \"tags\": [\n";
        const int tags = random.bounded(4);
        for (int t = 0; t < tags; ++t)
            out += QStringLiteral("      \"%1\"%2\n")
                       .arg(vocabulary[random.bounded(vocabulary.size())], t + 1 < tags ? u"," : u"");
        out += u"    ],\n";
        out += QStringLiteral("    \"history\": [{\"status\": \"created\"}, {\"status\": \"%1\"}],\n")
                   .arg(id % 2 ? u"updated" : u"checked");
        out += u"    \"deleted\": null\n";
        out += u"  }";
    }
    out += u"\n]\n";
    return out;
}

// Records the duration of every paint of the view's viewport.
class PaintClock : public QObject {
public:
    double slowest = 0;
    double last = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return false;
        QElapsedTimer timer;
        timer.start();
        static_cast<QWidget*>(watched)->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        watched->installEventFilter(this);
        last = timer.nsecsElapsed() / 1e6;
        slowest = std::max(slowest, last);
        return true;
    }
};

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Wall time and the UI thread's CPU time of one step: on a shared machine the second shows the
// step's own cost when other work competes for the cores.
class StepClock {
public:
    StepClock() { restart(); }
    void restart() {
        m_wall.restart();
        m_cpu = threadCpuMs();
    }
    QString take() {
        const QString text = QStringLiteral("%1 ms (CPU %2 ms)")
                                 .arg(m_wall.nsecsElapsed() / 1e6, 0, 'f', 1)
                                 .arg(threadCpuMs() - m_cpu, 0, 'f', 1);
        restart();
        return text;
    }

private:
    QElapsedTimer m_wall;
    double m_cpu = 0;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    applyAppTheme(AppThemeId::light);
    test::Workspace workspace;
    AppState& state = *workspace.state;
    state.init();
    state.db().saveRequest(
        SavedRequest::blank(state.collections().first().id, std::nullopt, QStringLiteral("R")));
    state.createCollection(QStringLiteral("Reload"));
    state.openRequest(state.requests().first());

    const double before = residentMegabytes();
    QString body = generate();
    const double bodyMb = body.size() * 2.0 / (1024 * 1024);
    const double withBody = residentMegabytes();
    int lines = 1;
    for (QChar c : body)
        lines += c == u'\n';
    std::printf("body: %.1f M characters, %d lines, %.1f MB as UTF-16 (resident %.0f -> %.0f MB)\n",
                body.size() / 1e6, lines, bodyMb, before, withBody);

    ResponseView pane(state);
    pane.resize(1000, 700);
    pane.show();
    QApplication::processEvents();
    TextRowsView* rows = pane.prettyBody()->view();
    PaintClock clock;
    rows->viewport()->installEventFilter(&clock);

    // The body arrives pretty-printed, so its formatted text is the same string.
    StepClock timer;
    RequestTab& tab = *state.activeTab();
    tab.result = HttpResult(200, QStringLiteral("OK"),
                            {{QStringLiteral("content-type"), QStringLiteral("application/json")}}, body, 800,
                            body.size());
    tab.formattedBody = body;
    body.clear();
    state.markChanged();
    rows->viewport()->repaint();
    std::printf("result to first painted screen: %s\n", qPrintable(timer.take()));

    pane.prettyBody()->collapseAllButton()->click();
    rows->viewport()->repaint();
    std::printf("collapse all: %s (%d rows left)\n", qPrintable(timer.take()), rows->model().visibleCount());
    pane.prettyBody()->expandAllButton()->click();
    rows->viewport()->repaint();
    std::printf("expand all: %s (%d rows)\n", qPrintable(timer.take()), rows->model().visibleCount());

    // Typing "status" into the search box: each key searches the whole body and reveals the first match.
    QLineEdit* field = pane.searchBox()->field();
    pane.prettyBody()->collapseAllButton()->click();
    timer.restart();
    QTest::keyClick(field, Qt::Key_S);
    QApplication::processEvents(); // the reveal runs after the next frame
    rows->viewport()->repaint();
    std::printf("search \"s\" from all folded: %s (%lld matches)\n", qPrintable(timer.take()),
                static_cast<long long>(pane.prettyBody()->matchCount()));
    QTest::keyClicks(field, QStringLiteral("tatu"));
    QApplication::processEvents();
    timer.restart();
    QTest::keyClick(field, Qt::Key_S);
    QApplication::processEvents();
    rows->viewport()->repaint();
    std::printf("search \"status\" (last key): %s (%lld matches)\n", qPrintable(timer.take()),
                static_cast<long long>(pane.prettyBody()->matchCount()));
    timer.restart();
    pane.searchBox()->previousButton()->click(); // to the last match, at the end of the body
    QApplication::processEvents();
    rows->viewport()->repaint();
    std::printf("previous match from the first (the last one, at the end): %s, now %s\n",
                qPrintable(timer.take()), qPrintable(pane.searchBox()->counter()->text()));

    pane.prettyBody()->expandAllButton()->click();
    QScrollBar* bar = rows->verticalScrollBar();
    timer.restart();
    bar->setValue(bar->maximum());
    rows->viewport()->repaint();
    std::printf("scroll to the end: %s\n", qPrintable(timer.take()));

    clock.slowest = 0;
    constexpr int steps = 400;
    for (int i = 0; i <= steps; ++i) {
        bar->setValue(static_cast<int>(static_cast<qint64>(bar->maximum()) * i / steps));
        rows->viewport()->repaint();
    }
    for (int i = 0; i < 200; ++i) { // small steps scroll by blitting and paint a strip
        bar->setValue(bar->value() - bar->singleStep() * 3);
        rows->viewport()->repaint();
    }
    std::printf("scrolling through %d positions: %s, slowest paint %.1f ms\n", steps + 200,
                qPrintable(timer.take()), clock.slowest);

    pane.resize(700, 700);
    QApplication::processEvents();
    std::printf("narrower pane (rewrap): %s\n", qPrintable(timer.take()));

    const double peak = peakMegabytes();
    std::printf("peak resident: %.0f MB = %.2f x the body's UTF-16 size (%.0f MB above the body)\n", peak,
                peak / bodyMb, peak - withBody);
    return 0;
}
