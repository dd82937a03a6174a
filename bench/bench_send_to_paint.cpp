// Sends a request for a JSON body of about 50 and 100 MB, served by a local nginx, through the whole
// main window: prints the time from the click on Send to the response in the tab and to the first paint
// of its body, the longest stall of the event loop in between, and the peak memory of the process,
// beside curl fetching the same file. Each body form is measured in a fresh process: one compact line
// as most APIs send it, and the same records pretty-printed.
#include "app_window.h"
#include "local_nginx.h"
#include "support/workspace_fixture.h"
#include "ui/response/foldable_text.h"
#include "ui/response/response_view.h"
#include "ui/shell/orvella_app.h"

#include "process_memory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

using namespace orvella;
using orvella::bench::peakMegabytes;
using orvella::bench::residentMegabytes;

namespace {

// Records like a paginated API answer, written to the file a megabyte at a time; `pretty` indents
// them by two spaces. Ends with a line break.
bool writeDocument(const QString& path, bool pretty, qint64 targetBytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator random(42);
    static const char* words[] = {"lorem",       "ipsum",      "dolor",       "sit",         "amet",
                                  "consectetur", "adipiscing", "elit",        "sed",         "do",
                                  "eiusmod",     "tempor",     "caf\xc3\xa9", "\xe2\x82\xac"};
    const QByteArray nl = pretty ? "\n" : "";
    const auto ind = [pretty](int level) { return pretty ? QByteArray(2 * level, ' ') : QByteArray(); };
    const QByteArray colon = pretty ? ": " : ":";
    const auto sentence = [&](int count) {
        QByteArray s;
        for (int i = 0; i < count; ++i)
            s += (i ? " " : "") + QByteArray(words[random.bounded(14)]);
        return s;
    };
    QByteArray chunk = "[" + nl;
    qint64 written = 0;
    for (int id = 0; written + chunk.size() < targetBytes; ++id) {
        if (id)
            chunk += "," + nl;
        chunk += ind(1) + "{" + nl;
        chunk += ind(2) + "\"id\"" + colon + QByteArray::number(id) + "," + nl;
        chunk += ind(2) + "\"status\"" + colon + (id % 7 ? "\"active\"" : "\"suspended\"") + "," + nl;
        chunk += ind(2) + "\"score\"" + colon + QByteArray::number(random.generateDouble() * 1000, 'f', 4) +
                 "," + nl;
        chunk += ind(2) + "\"title\"" + colon + "\"" + sentence(3 + random.bounded(5)) + "\"," + nl;
        chunk += ind(2) + "\"description\"" + colon + "\"" + sentence(5 + random.bounded(40)) + "\"," + nl;
        chunk += ind(2) + "\"owner\"" + colon + "{" + nl;
        chunk += ind(3) + "\"name\"" + colon + "\"User " + QByteArray::number(id * 7 % 1000) + "\"," + nl;
        chunk += ind(3) + "\"verified\"" + colon + (id % 3 ? "true" : "false") + nl;
        chunk += ind(2) + "}," + nl;
        chunk += ind(2) + "\"tags\"" + colon + "[";
        for (int t = 0, n = random.bounded(4); t < n; ++t)
            chunk += (t ? "," : "") + nl + ind(3) + "\"" + words[random.bounded(14)] + "\"";
        chunk += nl + ind(2) + "]," + nl;
        chunk += ind(2) + "\"deleted\"" + colon + "null" + nl;
        chunk += ind(1) + "}";
        if (chunk.size() > (1 << 20)) {
            if (file.write(chunk) != chunk.size())
                return false;
            written += chunk.size();
            chunk.clear();
        }
    }
    chunk += nl + "]\n";
    return file.write(chunk) == chunk.size();
}

// The child: one send in a fresh main window; prints seconds to the result, seconds to the first
// paint, resident megabytes before the send, the peak, and the longest stall in milliseconds.
int measure(const QString& url) {
    test::Workspace workspace;
    AppState& state = *workspace.state;
    state.init();
    SavedRequest request =
        SavedRequest::blank(state.collections().first().id, std::nullopt, QStringLiteral("Big"));
    request.url = url;
    state.db().saveRequest(request);
    state.createCollection(QStringLiteral("Reload"));
    state.openRequest(state.requests().first());

    QWidget window;
    if (!bench::showAppWindow(window, state))
        return 1;
    auto* pane = window.findChild<ResponseView*>();
    auto* send = window.findChild<QPushButton*>(QStringLiteral("send"));
    if (!pane || !send)
        return 1;
    QWidget* viewport = pane->prettyBody()->view()->viewport();

    // The first paint that shows the body's rows ends the measurement.
    struct PaintWatch : QObject {
        const RequestTabPtr tab;
        const TextRowsView* rows;
        QElapsedTimer clock;
        double resultSeconds = -1;
        double paintSeconds = -1;
        PaintWatch(RequestTabPtr t, const TextRowsView* r) : tab(std::move(t)), rows(r) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() != QEvent::Paint || paintSeconds >= 0 || !tab->result ||
                rows->model().lineCount() < 2)
                return false;
            watched->removeEventFilter(this);
            QCoreApplication::sendEvent(watched, event);
            paintSeconds = double(clock.nsecsElapsed()) / 1e9;
            return true;
        }
    } watch(state.activeTab(), pane->prettyBody()->view());
    QObject::connect(&state, &AppState::changed, &state, [&watch] {
        if (watch.resultSeconds < 0 && watch.tab->result)
            watch.resultSeconds = double(watch.clock.nsecsElapsed()) / 1e9;
    });
    viewport->installEventFilter(&watch);

    // A late tick of a 10 ms timer is a stall of the event loop.
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QObject::connect(&ticker, &QTimer::timeout, &ticker,
                     [&] { longestStall = std::max(longestStall, sinceTick.restart() - 10); });

    QApplication::processEvents();
    const double before = residentMegabytes();
    sinceTick.start();
    ticker.start(10);
    watch.clock.start();
    QTest::mouseClick(send, Qt::LeftButton);
    while (watch.paintSeconds < 0 && watch.clock.elapsed() < 120'000) {
        if (state.activeTab()->error) {
            std::fprintf(stderr, "send failed: %s\n", qPrintable(*state.activeTab()->error));
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (watch.paintSeconds < 0)
        return 1;
    std::printf("%.3f %.3f %.0f %.0f %lld\n", watch.resultSeconds, watch.paintSeconds, before,
                peakMegabytes(), longestStall);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--measure") == 0)
        return measure(QString::fromLocal8Bit(argv[2]));

    QTemporaryDir directory;
    const QString root = directory.path();
    for (const int megabytes : {50, 100}) {
        for (const char* form : {"compact", "pretty"}) {
            if (!writeDocument(root + QStringLiteral("/%1-%2.json").arg(QLatin1String(form)).arg(megabytes),
                               std::strcmp(form, "pretty") == 0, qint64(megabytes) << 20))
                qFatal("cannot write the served file");
        }
    }
    bench::LocalNginx server(root, "application/json");
    if (!server.running()) {
        std::fprintf(stderr, "nginx did not start: %s\n", server.errors().constData());
        return 1;
    }
    std::printf("Send to first paint of a JSON body from a local server, in the main window "
                "(goals: first paint < 0.5 s at 50 MB and < 1 s at 100 MB, no stall over 100 ms, "
                "peak under 3x the body)\n");
    for (const int megabytes : {50, 100}) {
        for (const char* form : {"compact", "pretty"}) {
            const QByteArray path = "/" + QByteArray(form) + "-" + QByteArray::number(megabytes) + ".json";
            QProcess curl;
            curl.start(QStringLiteral("curl"),
                       {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                        QStringLiteral("-w"), QStringLiteral("%{time_total}"),
                        QString::fromLatin1(server.url(path))});
            const bool curlDone = curl.waitForFinished(60'000) && curl.exitCode() == 0;
            std::printf("%3d MB %-8s curl: %s s\n", megabytes, form,
                        curlDone ? curl.readAllStandardOutput().constData() : "failed");
            for (int run = 0; run < 3; ++run) {
                QProcess child;
                child.start(QString::fromLocal8Bit(argv[0]),
                            {QStringLiteral("--measure"), QString::fromLatin1(server.url(path))});
                const QList<QByteArray> fields = child.waitForFinished(180'000) && child.exitCode() == 0
                                                     ? child.readAllStandardOutput().trimmed().split(' ')
                                                     : QList<QByteArray>();
                if (fields.size() != 5) {
                    std::printf("%3d MB %-8s run %d failed: %s\n", megabytes, form, run + 1,
                                child.readAllStandardError().constData());
                    continue;
                }
                std::printf(
                    "%3d MB %-8s run %d: response in the tab %.2f s, first paint %.2f s, longest stall "
                    "%lld ms; resident %.0f MB before the send, peak %.0f MB (%.1fx the body)\n",
                    megabytes, form, run + 1, fields[0].toDouble(), fields[1].toDouble(),
                    fields[4].toLongLong(), fields[2].toDouble(), fields[3].toDouble(),
                    (fields[3].toDouble() - fields[2].toDouble()) / megabytes);
            }
        }
    }
    return 0;
}
