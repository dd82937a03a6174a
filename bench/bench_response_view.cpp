// Puts a generated response into the response pane, each in a fresh process: pretty-printed JSON of
// about 50 and 100 million characters and one line of 1 Gi characters. Prints the time from the
// result to its first painted screen, the longest stall of the event loop meanwhile and the peak
// memory against the body's UTF-16 size; for the 50 million, also how long folding everything,
// opening everything, searching a common word, scrolling and a narrower pane take.
#include "app_window.h"
#include "event_wait.h"
#include "stall_meter.h"
#include "support/workspace_fixture.h"
#include "ui/response/response_search_box.h"
#include "ui/response/response_view.h"
#include "ui/text/foldable_text.h"
#include "ui/theme/theme.h"

#include "process_memory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sys/resource.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

using namespace orvella;
using orvella::bench::peakMegabytes;
using orvella::bench::residentMegabytes;

namespace {

// A pretty-printed array of records like a paginated API answer: nested objects, lists, numbers,
// short and long strings; "status" is a common word.
QString generate(qsizetype targetChars) {
    QRandomGenerator random(42);
    QString out;
    out.reserve(targetChars + 4096);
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
    for (int id = 0; out.size() < targetChars; ++id) {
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

// Words on one line without a line break, `chars` characters long.
QString oneLine(qsizetype chars) {
    const QString words = QStringLiteral("lorem ipsum dolor sit amet consectetur adipiscing elit sed do ");
    QString out;
    out.reserve(chars);
    while (out.size() + words.size() <= chars)
        out += words;
    out += words.left(chars - out.size());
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

// One case in this process: `form` is "pretty" or "line", `millions` the characters in millions
// (for a line, in Mi).
int measure(const QByteArray& form, int millions) {
    test::Workspace workspace;
    AppState& state = *workspace.state;
    state.init();
    bench::openStoredRequest(
        state, SavedRequest::blank(state.collections().first().id, std::nullopt, QStringLiteral("R")));

    const bool line = form == "line";
    const double before = residentMegabytes();
    QString body = line ? oneLine(qsizetype(millions) << 20) : generate(qsizetype(millions) * 1000 * 1000);
    const double bodyMb = body.size() * 2.0 / (1024 * 1024);
    const double withBody = residentMegabytes();
    int lines = 1;
    for (QChar c : body)
        lines += c == u'\n';
    std::printf("%s body: %.1f M characters, %d lines, %.1f MB as UTF-16 (resident %.0f -> %.0f MB)\n",
                form.constData(), body.size() / 1e6, lines, bodyMb, before, withBody);

    ResponseView pane(state);
    pane.resize(1000, 700);
    pane.show();
    QApplication::processEvents();
    TextRowsView* rows = pane.prettyBody()->view();
    PaintClock clock;
    rows->viewport()->installEventFilter(&clock);

    // The body arrives as it is shown (pretty-printed, or plain text), so its formatted text is the
    // same one, as a formatter that found nothing to change hands it on.
    const PackedText text(body);
    StepClock timer;
    std::optional<bench::StallMeter> stalls(std::in_place, 10);
    RequestTab& tab = *state.activeTab();
    const QString type = line ? QStringLiteral("text/plain") : QStringLiteral("application/json");
    tab.result = HttpResult(200, QStringLiteral("OK"), {{QStringLiteral("content-type"), type}}, text, 800,
                            body.size());
    tab.formattedBody = text;
    state.markChanged();
    bench::waitUntil([&] { return pane.prettyBody()->holds(text); }, 600'000);
    rows->viewport()->repaint();
    const double longestStall = stalls->longestMs();
    stalls.reset(); // its ticks would run into the steps timed next
    std::printf("result to first painted screen: %s, longest stall %.0f ms\n", qPrintable(timer.take()),
                longestStall);
    // The bench's own copy goes once the stalls are measured: freeing gigabytes takes a while.
    body.clear();
    if (line || millions != 50) {
        std::printf("peak resident: %.0f MB = %.2f x the body's UTF-16 size (%.0f MB above the body)\n",
                    peakMegabytes(), peakMegabytes() / bodyMb, peakMegabytes() - withBody);
        return 0;
    }

    pane.prettyBody()->collapseAllButton()->click();
    rows->viewport()->repaint();
    std::printf("collapse all: %s (%d rows left)\n", qPrintable(timer.take()), rows->model().visibleCount());
    pane.prettyBody()->expandAllButton()->click();
    rows->viewport()->repaint();
    std::printf("expand all: %s (%d rows)\n", qPrintable(timer.take()), rows->model().visibleCount());

    // Typing "status" into the search box: each key searches the whole body aside, then the first
    // match is revealed. The key's own reaction, then the time until the matches are counted.
    QLineEdit* field = pane.searchBox()->field();
    FoldableText* searched = pane.prettyBody();
    const auto typeAndCount = [&](Qt::Key key, const char* what) {
        timer.restart();
        QTest::keyClick(field, key);
        rows->viewport()->repaint();
        const QString reaction = timer.take();
        bench::waitUntil([&] { return !searched->isSearching(); }, 60'000);
        QApplication::processEvents(); // the reveal runs after the next frame
        rows->viewport()->repaint();
        std::printf("search %s: key %s, matches counted and shown after %s more (%lld matches)\n", what,
                    qPrintable(reaction), qPrintable(timer.take()),
                    static_cast<long long>(searched->matchCount()));
    };
    searched->collapseAllButton()->click();
    typeAndCount(Qt::Key_S, "\"s\" from all folded");
    QTest::keyClicks(field, QStringLiteral("tatu"));
    bench::waitUntil([&] { return !searched->isSearching(); }, 60'000);
    typeAndCount(Qt::Key_S, "\"status\" (last key)");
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

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    applyAppTheme(AppThemeId::light);
    if (argc == 4 && std::strcmp(argv[1], "--measure") == 0)
        return measure(argv[2], std::atoi(argv[3]));
    const std::pair<const char*, const char*> cases[] = {
        {"pretty", "50"}, {"pretty", "100"}, {"line", "1024"}};
    for (const auto& [form, millions] : cases) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        child.start(QString::fromLocal8Bit(argv[0]),
                    {QStringLiteral("--measure"), QString::fromLatin1(form), QString::fromLatin1(millions)});
        if (!child.waitForFinished(600'000) || child.exitCode() != 0)
            std::printf("%s %s failed\n", form, millions);
        std::fflush(stdout);
    }
    return 0;
}
