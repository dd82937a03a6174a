// Sends a request for a JSON body of about 50 and 100 MB, served by a local nginx, through the whole
// main window: prints the time from the click on Send to the response in the tab and to the first paint
// of its body, the longest stall of the event loop in between, and the peak memory of the process,
// beside curl fetching the same file. Each body form is measured in a fresh process: one compact line
// as most APIs send it, and the same records pretty-printed. Then a body of 1 GiB on one line: plain
// text from nginx, and zeros in gzip, brotli and zstd from a local server that sends them compressed.
#include "app_window.h"
#include "local_nginx.h"
#include "send_paint_watch.h"
#include "support/hostile_http_server.h"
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
    bench::openStoredRequest(state, request);

    QWidget window;
    if (!bench::showAppWindow(window, state))
        return 1;
    auto* pane = window.findChild<ResponseView*>();
    auto* send = window.findChild<QPushButton*>(QStringLiteral("send"));
    if (!pane || !send)
        return 1;
    bench::SendPaintWatch watch(state, *pane);
    QApplication::processEvents();
    const double before = residentMegabytes();
    watch.start();
    QTest::mouseClick(send, Qt::LeftButton);
    while (!watch.painted() && watch.elapsedMs() < 180'000) {
        if (state.activeTab()->error) {
            std::fprintf(stderr, "send failed: %s\n", qPrintable(*state.activeTab()->error));
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (!watch.painted())
        return 1;
    std::printf("%.3f %.3f %.0f %.0f %lld\n", double(watch.arrived()) / 1e9, double(watch.paintedAt()) / 1e9,
                before, peakMegabytes(), watch.longestStallMs());
    return 0;
}

// A body of `megabytes` MB on one line of words, with no line break at all.
bool writeOneLine(const QString& path, qint64 megabytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    while (block.size() < (1 << 20))
        block += "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor ";
    block.truncate(1 << 20);
    for (qint64 i = 0; i < megabytes; ++i) {
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

// curl's time for the URL; `compressed` has curl undo the content coding as the program does.
QByteArray curlTime(const QByteArray& url, bool compressed) {
    QStringList arguments{QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                          QStringLiteral("-w"), QStringLiteral("%{time_total}")};
    if (compressed)
        arguments << QStringLiteral("--compressed");
    QProcess curl;
    curl.start(QStringLiteral("curl"), arguments << QString::fromLatin1(url));
    return curl.waitForFinished(120'000) && curl.exitCode() == 0 ? curl.readAllStandardOutput() : "failed";
}

// Runs the measuring child `runs` times for the URL and prints its figures beside curl's time.
void report(const char* program, const QByteArray& label, const QByteArray& url, double megabytes,
            bool compressed, int runs) {
    std::printf("%-16s curl: %s s\n", label.constData(), curlTime(url, compressed).constData());
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        child.start(QString::fromLocal8Bit(program), {QStringLiteral("--measure"), QString::fromLatin1(url)});
        const QList<QByteArray> fields = child.waitForFinished(300'000) && child.exitCode() == 0
                                             ? child.readAllStandardOutput().trimmed().split(' ')
                                             : QList<QByteArray>();
        if (fields.size() != 5) {
            std::printf("%-16s run %d failed: %s\n", label.constData(), run + 1,
                        child.readAllStandardError().constData());
            continue;
        }
        std::printf("%-16s run %d: response in the tab %.2f s, first paint %.2f s, longest stall %lld ms; "
                    "resident %.0f MB before the send, peak %.0f MB (%.1fx the body)\n",
                    label.constData(), run + 1, fields[0].toDouble(), fields[1].toDouble(),
                    fields[4].toLongLong(), fields[2].toDouble(), fields[3].toDouble(),
                    (fields[3].toDouble() - fields[2].toDouble()) / megabytes);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--measure") == 0)
        return measure(QString::fromLocal8Bit(argv[2]));
    // BENCH_RUNS: runs per JSON body (default 3); the 1 GiB bodies run once each.
    const int runs = qEnvironmentVariableIsSet("BENCH_RUNS") ? qEnvironmentVariableIntValue("BENCH_RUNS") : 3;

    QTemporaryDir directory;
    const QString root = directory.path();
    for (const int megabytes : {50, 100}) {
        for (const char* form : {"compact", "pretty"}) {
            if (!writeDocument(root + QStringLiteral("/%1-%2.json").arg(QLatin1String(form)).arg(megabytes),
                               std::strcmp(form, "pretty") == 0, qint64(megabytes) << 20))
                qFatal("cannot write the served file");
        }
    }
    QTemporaryDir textDirectory;
    if (!writeOneLine(textDirectory.path() + QStringLiteral("/line-1024.txt"), 1024))
        qFatal("cannot write the served file");
    bench::LocalNginx server(root, "application/json");
    bench::LocalNginx textServer(textDirectory.path(), "text/plain");
    if (!server.running() || !textServer.running()) {
        std::fprintf(stderr, "nginx did not start: %s\n", server.errors().constData());
        return 1;
    }
    test::HostileHttpServer bombs;
    std::printf("Send to first paint of a body from a local server, in the main window "
                "(goals: first paint < 0.5 s at 50 MB and < 1 s at 100 MB, no stall over 100 ms, "
                "peak under 3x the body)\n");
    std::fflush(stdout);
    for (const int megabytes : {50, 100}) {
        for (const char* form : {"compact", "pretty"}) {
            const QByteArray path = "/" + QByteArray(form) + "-" + QByteArray::number(megabytes) + ".json";
            report(argv[0], QByteArray::number(megabytes) + " MB " + form, server.url(path), megabytes, false,
                   runs);
        }
    }
    report(argv[0], "1 GiB line", textServer.url("/line-1024.txt"), 1024, false, 1);
    for (const char* coding : {"gzip", "br", "zstd"}) {
        const QByteArray url = bombs.url("/bomb/" + QByteArray(coding) + "/" + QByteArray::number(1 << 30));
        curlTime(url, true); // the server compresses the body at the first request
        report(argv[0], "1 GiB " + QByteArray(coding), url, 1024, true, 1);
    }
    return 0;
}
