// Clicks Send 200 times in the real main window for a small JSON answer from a local nginx and prints
// the process CPU time per send, the time from the answer's arrival in the tab to the first paint of
// the response body (mean and worst) and the widgets painted per send, beside curl fetching the same
// 200 URLs in one process. The right panel is shown on its cURL tab, as a fresh window has it. Each
// run is a fresh process, BENCH_RUNS times (default 3); with BENCH_BEFORE naming an older build of
// this program, that one runs right before each run of this one and both are printed side by side.
// Run it under Xvfb or offscreen.
#include "app_window.h"
#include "event_wait.h"
#include "local_nginx.h"
#include "send_paint_watch.h"
#include "support/workspace_fixture.h"
#include "ui/response/response_view.h"
#include "ui/shell/orvella_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

using namespace orvella;

namespace {

constexpr int kSends = 200;

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of one curl process fetching the URL kSends times.
double curlCpu(const bench::LocalNginx& server, const QString& directory) {
    QByteArray config;
    for (int i = 0; i < kSends; ++i)
        config +=
            "url = \"" + server.url("/small.json?i=" + QByteArray::number(i)) + "\"\noutput = /dev/null\n";
    const QString path = directory + QStringLiteral("/curl.conf");
    if (!bench::writeFile(path, config))
        return -1;
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-K"), path});
    if (!curl.waitForFinished(120'000) || curl.exitCode() != 0)
        return -1;
    return cpuSeconds(RUSAGE_CHILDREN) - before;
}

// Counts the paint events of every widget of the application, by class and object name.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QApplication& app) { app.installEventFilter(this); }
    void start() {
        m_counting = true;
        m_paints.clear();
    }
    void stop() { m_counting = false; }
    int total() const {
        int sum = 0;
        for (const auto& [name, count] : m_paints)
            sum += count;
        return sum;
    }
    // The most painted widgets, most first.
    std::vector<std::pair<int, QByteArray>> most(std::size_t limit) const {
        std::vector<std::pair<int, QByteArray>> sorted;
        for (const auto& [name, count] : m_paints)
            sorted.emplace_back(count, name);
        std::sort(sorted.rbegin(), sorted.rend());
        sorted.resize(std::min(limit, sorted.size()));
        return sorted;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The paint watch holds the body's first paint back and delivers the same event to it again.
        if (m_counting && event->type() == QEvent::Paint && watched->isWidgetType() &&
            std::exchange(m_last, std::pair(watched, event)) != std::pair(watched, event)) {
            QByteArray name = watched->metaObject()->className();
            if (!watched->objectName().isEmpty())
                name += '#' + watched->objectName().toUtf8();
            ++m_paints[name];
        }
        return false;
    }

private:
    bool m_counting = false;
    std::pair<QObject*, QEvent*> m_last;
    std::map<QByteArray, int> m_paints;
};

// One run in this process: prints the figures.
int measure(QApplication& app) {
    QTemporaryDir directory;
    QByteArray answer = "{\"id\": 42, \"name\": \"Ada\", \"roles\": [\"admin\", \"dev\"], \"active\": true, "
                        "\"profile\": {\"city\": \"Turin\", \"score\": 12.5}}";
    if (!bench::writeFile(directory.path() + QStringLiteral("/small.json"), answer))
        return 1;
    bench::LocalNginx server(directory.path(), "application/json");
    if (!server.running()) {
        std::fprintf(stderr, "nginx did not start: %s\n", server.errors().constData());
        return 1;
    }

    test::Workspace workspace;
    AppState& state = *workspace.state;
    state.init();
    SavedRequest request =
        SavedRequest::blank(state.collections().first().id, std::nullopt, QStringLiteral("Small"));
    request.url = QString::fromLatin1(server.url("/small.json"));
    bench::openStoredRequest(state, request);

    QWidget window;
    if (!bench::showAppWindow(window, state))
        return 1;
    auto* pane = window.findChild<ResponseView*>();
    auto* send = window.findChild<QPushButton*>(QStringLiteral("send"));
    if (!pane || !send)
        return 1;
    const RequestTabPtr tab = state.activeTab();
    bench::SendPaintWatch watch(state, *pane);
    PaintCounter paints(app);
    QTest::qWait(300);

    double total = 0, worst = 0;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    paints.start();
    for (int i = 0; i < kSends; ++i) {
        tab->result.reset();
        watch.start();
        QTest::mouseClick(send, Qt::LeftButton);
        bench::waitUntil([&] { return watch.painted() || tab->error; }, 10'000);
        if (!watch.painted() || tab->error) {
            std::fprintf(stderr, "send %d failed\n", i + 1);
            return 1;
        }
        const double toPaint = double(watch.paintedAt() - watch.arrived()) / 1e6;
        total += toPaint;
        worst = std::max(worst, toPaint);
    }
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    paints.stop();
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    const double reference = curlCpu(server, directory.path());
    std::printf(
        "%d sends of a %lld-byte JSON answer through the main window (goal < 5 ms CPU each, paint < 10 ms)\n",
        kSends, qlonglong(answer.size()));
    std::printf("window : %6.2f ms CPU per send (%.2f s CPU, %.2f s wall); arrival to paint %.2f ms mean, "
                "%.2f ms worst\n",
                cpu * 1000 / kSends, cpu, wallSeconds, total / kSends, worst);
    std::printf("paints : %6.2f widgets painted per send; most painted:", double(paints.total()) / kSends);
    for (const auto& [count, name] : paints.most(8))
        std::printf(" %s %.2f,", name.constData(), double(count) / kSends);
    std::printf("\n");
    std::printf("curl   : %6.3f ms CPU per fetch (%.3f s CPU)\n", reference * 1000 / kSends, reference);
    return 0;
}

struct Figures {
    double cpu = 0;     // ms per send
    double paint = 0;   // ms from arrival to paint, mean over the sends
    double painted = 0; // widgets per send; 0 from an older build that does not count them
};

// Runs `program` as a measuring child and prints its lines under `who`; none when it failed.
std::optional<Figures> runOnce(const QString& program, const char* who, int run) {
    QProcess child;
    child.start(program, {QStringLiteral("--measure")});
    const bool finished = child.waitForFinished(600'000) && child.exitCode() == 0;
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    Figures figures;
    bool found = false;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (line.startsWith("window :") && words.size() > 16) {
            figures.cpu = words[2].toDouble();
            figures.paint = words[16].toDouble();
            found = true;
        } else if (line.startsWith("paints :") && words.size() > 2) {
            figures.painted = words[2].toDouble();
        }
        if (line.startsWith("window :") || line.startsWith("paints :") || line.startsWith("curl   :"))
            std::printf("%-6s run %d %s\n", who, run, line.constData());
    }
    if (!finished || !found) {
        std::printf("%-6s run %d failed: %s\n", who, run, child.readAllStandardError().constData());
        return std::nullopt;
    }
    std::fflush(stdout);
    return figures;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void printMedians(const char* who, const std::vector<Figures>& all) {
    if (all.empty())
        return;
    std::vector<double> cpu, paint, painted;
    for (const Figures& f : all) {
        cpu.push_back(f.cpu);
        paint.push_back(f.paint);
        painted.push_back(f.painted);
    }
    std::printf("%-6s median of %zu runs: %.2f ms CPU per send, arrival to paint %.2f ms, %.1f widgets "
                "painted per send\n",
                who, all.size(), median(cpu), median(paint), median(painted));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--measure") == 0)
        return measure(app);
    const int runs = qEnvironmentVariableIsSet("BENCH_RUNS") ? qEnvironmentVariableIntValue("BENCH_RUNS") : 3;
    const QString before = qEnvironmentVariable("BENCH_BEFORE");
    const char* after = before.isEmpty() ? "" : "after";
    std::printf("%d sends per run through the main window (goal < 5 ms CPU each, paint < 10 ms)%s\n", kSends,
                before.isEmpty() ? "" : "; before = BENCH_BEFORE, after = this build");
    std::vector<Figures> beforeFigures, afterFigures;
    for (int run = 1; run <= runs; ++run) {
        if (!before.isEmpty())
            if (const auto figures = runOnce(before, "before", run))
                beforeFigures.push_back(*figures);
        if (const auto figures = runOnce(QString::fromLocal8Bit(argv[0]), after, run))
            afterFigures.push_back(*figures);
    }
    printMedians("before", beforeFigures);
    printMedians(after, afterFigures);
    return 0;
}
