// Sends a request for a JSON body of about 50 and 100 MB, served by a local nginx, through the whole
// main window: prints the time from the click on Send to the response in the tab and to the first paint
// of its body, the longest stall of the event loop in between (and when each stall over 50 ms ended),
// and the peak memory of the process, beside curl fetching the same file, with the median and worst of
// the runs; beside an older build's figures when BENCH_BEFORE names its program. Each body form is measured
// in a fresh process: one compact line as most APIs send it, and the same records pretty-printed. Then a body
// of 1 GiB on one line: plain text from nginx, and zeros in gzip, brotli and zstd from a local server that
// sends them compressed.
#include "app_window.h"
#include "event_wait.h"
#include "local_nginx.h"
#include "send_paint_watch.h"
#include "stall_meter.h"
#include "stall_probe.h"
#include "support/hostile_http_server.h"
#include "support/workspace_fixture.h"
#include "ui/response/response_view.h"
#include "ui/shell/orvella_app.h"
#include "ui/text/foldable_text.h"

#include "process_memory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

using namespace orvella;
using orvella::bench::peakMegabytes;
using orvella::bench::residentMegabytes;

namespace {

enum class Form { compact, pretty, markup };

// Records like a paginated API answer, written to the file a megabyte at a time: JSON, compact or
// indented by two spaces, or the same records as compact XML. Ends with a line break.
bool writeDocument(const QString& path, Form form, qint64 targetBytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator random(42);
    static const char* words[] = {"lorem",       "ipsum",      "dolor",       "sit",         "amet",
                                  "consectetur", "adipiscing", "elit",        "sed",         "do",
                                  "eiusmod",     "tempor",     "caf\xc3\xa9", "\xe2\x82\xac"};
    const bool pretty = form == Form::pretty;
    const QByteArray nl = pretty ? "\n" : "";
    const auto ind = [pretty](int level) { return pretty ? QByteArray(2 * level, ' ') : QByteArray(); };
    const QByteArray colon = pretty ? ": " : ":";
    const auto sentence = [&](int count) {
        QByteArray s;
        for (int i = 0; i < count; ++i)
            s += (i ? " " : "") + QByteArray(words[random.bounded(14)]);
        return s;
    };
    const auto jsonRecord = [&](int id) {
        QByteArray chunk = ind(1) + "{" + nl;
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
        // An empty list stays "[]", as serializers and jq write it.
        chunk += ind(2) + "\"tags\"" + colon + "[";
        const int tags = random.bounded(4);
        for (int t = 0; t < tags; ++t)
            chunk += (t ? "," : "") + nl + ind(3) + "\"" + words[random.bounded(14)] + "\"";
        chunk += (tags ? nl + ind(2) : QByteArray()) + "]," + nl;
        chunk += ind(2) + "\"deleted\"" + colon + "null" + nl;
        return chunk + ind(1) + "}";
    };
    const auto markupRecord = [&](int id) {
        QByteArray chunk = "<item id=\"" + QByteArray::number(id) + "\"><status>" +
                           (id % 7 ? "active" : "suspended") + "</status><score>" +
                           QByteArray::number(random.generateDouble() * 1000, 'f', 4) + "</score><title>" +
                           sentence(3 + random.bounded(5)) + "</title><description>" +
                           sentence(5 + random.bounded(40)) + "</description><owner><name>User " +
                           QByteArray::number(id * 7 % 1000) + "</name><verified>" +
                           (id % 3 ? "true" : "false") + "</verified></owner><tags>";
        const int tags = random.bounded(4);
        for (int t = 0; t < tags; ++t)
            chunk += "<tag>" + QByteArray(words[random.bounded(14)]) + "</tag>";
        return chunk + "</tags><deleted/></item>";
    };
    const bool markup = form == Form::markup;
    QByteArray chunk = markup ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?><items>" : "[" + nl;
    qint64 written = 0;
    for (int id = 0; written + chunk.size() < targetBytes; ++id) {
        if (markup) {
            chunk += markupRecord(id);
        } else {
            if (id)
                chunk += "," + nl;
            chunk += jsonRecord(id);
        }
        if (chunk.size() > (1 << 20)) {
            if (file.write(chunk) != chunk.size())
                return false;
            written += chunk.size();
            chunk.clear();
        }
    }
    chunk += markup ? "</items>\n" : nl + "]\n";
    return file.write(chunk) == chunk.size();
}

// CPU time of the whole process, every thread, in milliseconds.
double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The child: one send in a fresh main window; prints seconds to the result, seconds to the first
// paint, resident megabytes before the send, the peak, the longest stall in milliseconds, seconds to
// the paint of the whole text, the longest stall in milliseconds when the tab is closed after, and the
// process's CPU milliseconds in the two seconds after the whole text showed.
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
    std::optional<bench::StallProbe> probe;
    if (qEnvironmentVariableIsSet("BENCH_PROBE"))
        probe.emplace();
    QApplication::processEvents();
    const double before = residentMegabytes();
    watch.start();
    QTest::mouseClick(send, Qt::LeftButton);
    bench::waitUntil([&] { return watch.paintedWhole() || state.activeTab()->error; }, 180'000);
    if (state.activeTab()->error) {
        std::fprintf(stderr, "send failed: %s\n", qPrintable(*state.activeTab()->error));
        return 1;
    }
    if (!watch.paintedWhole())
        return 1;
    for (const bench::SendPaintWatch::Stall& stall : watch.stalls())
        std::fprintf(
            stderr, "stall of %lld ms ended %.3f s after the click, at %.6f s (monotonic) in process %lld\n",
            stall.ms, double(stall.sinceStart) / 1e3, stall.endedAt, QCoreApplication::applicationPid());
    const double peak = peakMegabytes();

    // Once the whole text shows, nothing should keep working on it: the process's CPU time over the
    // next two seconds.
    const double cpuBefore = processCpuMs();
    bench::runLoopFor(2000);
    const double idleCpu = processCpuMs() - cpuBefore;

    // Then the answer is let go, as closing its tab does: the longest stall of the loop meanwhile.
    const bench::StallMeter letGo(10);
    state.closeTab(state.activeTab());
    // Not QTest::qWait, which sleeps between its turns of the loop and would make the ticks late itself.
    bench::runLoopFor(1500);
    if (probe)
        probe->print(stderr);

    std::printf("%.3f %.3f %.0f %.0f %lld %.3f %lld %.0f\n", double(watch.arrived()) / 1e9,
                double(watch.paintedAt()) / 1e9, before, peak, watch.longestStallMs(),
                double(watch.paintedWholeAt()) / 1e9, qint64(letGo.longestMs()), idleCpu);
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

// Whether BENCH_CASES, a comma-separated list of labels, is unset or names this case.
bool wanted(const QByteArray& label) {
    const QString cases = qEnvironmentVariable("BENCH_CASES");
    return cases.isEmpty() || cases.split(u',').contains(QString::fromLatin1(label));
}

struct Figures {
    double paint;      // seconds from the click to the first paint
    double whole;      // seconds from the click to the paint of the whole text
    double stall;      // the longest stall, ms
    double peakFactor; // peak memory less what was resident before, over the body's size
    double letGo;      // the longest stall when the tab is closed after, ms; -1: not measured
    double idleCpu;    // CPU ms of the process in the 2 s after the whole text showed; -1: not measured
};

// One measuring child: this program, or an older build of it given by BENCH_BEFORE. Prints its figures.
std::optional<Figures> measureOnce(const QString& program, const char* who, const QByteArray& label, int run,
                                   const QByteArray& url, double megabytes) {
    QProcess child;
    child.start(program, {QStringLiteral("--measure"), QString::fromLatin1(url)});
    const bool finished = child.waitForFinished(300'000) && child.exitCode() == 0;
    const QList<QByteArray> fields =
        finished ? child.readAllStandardOutput().trimmed().split(' ') : QList<QByteArray>();
    const QByteArray errors = child.readAllStandardError();
    // An older build prints no sixth field (its first paint showed the whole text), or no seventh or eighth.
    if (fields.size() < 5 || fields.size() > 8) {
        std::printf("%-16s %-6s run %d failed: %s\n", label.constData(), who, run, errors.constData());
        return std::nullopt;
    }
    const Figures figures{fields[1].toDouble(),
                          fields.value(5, fields[1]).toDouble(),
                          fields[4].toDouble(),
                          (fields[3].toDouble() - fields[2].toDouble()) / megabytes,
                          fields.value(6, "-1").toDouble(),
                          fields.value(7, "-1").toDouble()};
    std::printf("%-16s %-6s run %d: response in the tab %.2f s, first paint %.2f s, whole text %.2f s, "
                "longest stall %.0f ms (closing the tab after: %.0f ms); resident %.0f MB before the send, "
                "peak %.0f MB (%.1fx the body); CPU in the 2 s after it showed %.0f ms\n",
                label.constData(), who, run, fields[0].toDouble(), figures.paint, figures.whole,
                figures.stall, figures.letGo, fields[2].toDouble(), fields[3].toDouble(), figures.peakFactor,
                figures.idleCpu);
    // The stalls over 50 ms, with their end times for cutting a profile.
    for (const QByteArray& line : errors.split('\n'))
        if (line.startsWith("stall of") || line.startsWith("probe:"))
            std::printf("%-16s %-6s run %d: %s\n", label.constData(), who, run, line.constData());
    std::fflush(stdout);
    return figures;
}

void printSummary(const QByteArray& label, const char* who, const std::vector<Figures>& all) {
    if (all.empty())
        return;
    const auto medianAndWorst = [&all](double Figures::*field) {
        std::vector<double> values;
        for (const Figures& f : all)
            values.push_back(f.*field);
        std::sort(values.begin(), values.end());
        return std::pair(values[values.size() / 2], values.back());
    };
    const auto [paint, paintWorst] = medianAndWorst(&Figures::paint);
    const auto [whole, wholeWorst] = medianAndWorst(&Figures::whole);
    const auto [stall, stallWorst] = medianAndWorst(&Figures::stall);
    const auto [peak, peakWorst] = medianAndWorst(&Figures::peakFactor);
    const auto [letGo, letGoWorst] = medianAndWorst(&Figures::letGo);
    std::printf("%-16s %-6s %zu runs, median (worst): first paint %.2f (%.2f) s, whole text %.2f (%.2f) s, "
                "longest stall %.0f (%.0f) ms, closing the tab %.0f (%.0f) ms, peak %.1fx (%.1fx) the body\n",
                label.constData(), who, all.size(), paint, paintWorst, whole, wholeWorst, stall, stallWorst,
                letGo, letGoWorst, peak, peakWorst);
}

// Runs the measuring child `runs` times for the URL and prints its figures beside curl's time; with
// BENCH_BEFORE set, that program runs right before each run of this one, so that both see the same
// machine.
void report(const char* program, const QByteArray& label, const QByteArray& url, double megabytes,
            bool compressed, int runs) {
    if (!wanted(label))
        return;
    std::printf("%-16s curl: %s s\n", label.constData(), curlTime(url, compressed).constData());
    const QString before = qEnvironmentVariable("BENCH_BEFORE");
    std::vector<Figures> beforeFigures, afterFigures;
    for (int run = 1; run <= runs; ++run) {
        if (!before.isEmpty()) {
            if (const auto figures = measureOnce(before, "before", label, run, url, megabytes))
                beforeFigures.push_back(*figures);
        }
        if (const auto figures = measureOnce(QString::fromLocal8Bit(program), before.isEmpty() ? "" : "after",
                                             label, run, url, megabytes))
            afterFigures.push_back(*figures);
    }
    printSummary(label, "before", beforeFigures);
    printSummary(label, before.isEmpty() ? "" : "after", afterFigures);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--measure") == 0)
        return measure(QString::fromLocal8Bit(argv[2]));
    // BENCH_RUNS: runs per JSON body (default 3); BENCH_GIB_RUNS: per 1 GiB body (default 1).
    // BENCH_CASES: only the cases of these labels, comma-separated ("50 MB compact,1 GiB gzip").
    // BENCH_PROBE: each child also prints what its UI thread was doing while its loop was late.
    const int runs = qEnvironmentVariableIsSet("BENCH_RUNS") ? qEnvironmentVariableIntValue("BENCH_RUNS") : 3;
    const int gibRuns =
        qEnvironmentVariableIsSet("BENCH_GIB_RUNS") ? qEnvironmentVariableIntValue("BENCH_GIB_RUNS") : 1;

    QTemporaryDir directory;
    const QString root = directory.path();
    for (const int megabytes : {50, 100}) {
        for (const char* form : {"compact", "pretty"}) {
            if (!writeDocument(root + QStringLiteral("/%1-%2.json").arg(QLatin1String(form)).arg(megabytes),
                               std::strcmp(form, "pretty") == 0 ? Form::pretty : Form::compact,
                               qint64(megabytes) << 20))
                qFatal("cannot write the served file");
        }
    }
    QTemporaryDir markupDirectory;
    if (!writeDocument(markupDirectory.path() + QStringLiteral("/items-50.xml"), Form::markup,
                       qint64(50) << 20))
        qFatal("cannot write the served file");
    QTemporaryDir textDirectory;
    if (!writeOneLine(textDirectory.path() + QStringLiteral("/line-1024.txt"), 1024))
        qFatal("cannot write the served file");
    bench::LocalNginx server(root, "application/json");
    bench::LocalNginx textServer(textDirectory.path(), "text/plain");
    bench::LocalNginx markupServer(markupDirectory.path(), "\"application/xml; charset=utf-8\"");
    if (!server.running() || !textServer.running() || !markupServer.running()) {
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
    report(argv[0], "50 MB XML", markupServer.url("/items-50.xml"), 50, false, runs);
    report(argv[0], "1 GiB line", textServer.url("/line-1024.txt"), 1024, false, gibRuns);
    for (const char* coding : {"gzip", "br", "zstd"}) {
        const QByteArray url = bombs.url("/bomb/" + QByteArray(coding) + "/" + QByteArray::number(1 << 30));
        if (wanted("1 GiB " + QByteArray(coding)))
            curlTime(url, true); // the server compresses the body at the first request
        report(argv[0], "1 GiB " + QByteArray(coding), url, 1024, true, gibRuns);
    }
    return 0;
}
