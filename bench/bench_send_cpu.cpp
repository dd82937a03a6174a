// Clicks Send 200 times in the real main window for a small JSON answer from a local nginx and prints
// the process CPU time per send, the time from the answer's arrival in the tab to the first paint of
// the response body (mean and worst) and the widgets painted per send, beside curl fetching the same
// 200 URLs in one process. The right panel is shown on its cURL tab, as a fresh window has it. Run it
// under Xvfb or offscreen.
#include "app_window.h"
#include "local_nginx.h"
#include "send_paint_watch.h"
#include "support/workspace_fixture.h"
#include "ui/response/response_view.h"
#include "ui/shell/orvella_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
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
        if (m_counting && event->type() == QEvent::Paint && watched->isWidgetType()) {
            QByteArray name = watched->metaObject()->className();
            if (!watched->objectName().isEmpty())
                name += '#' + watched->objectName().toUtf8();
            ++m_paints[name];
        }
        return false;
    }

private:
    bool m_counting = false;
    std::map<QByteArray, int> m_paints;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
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
        while (!watch.painted() && !tab->error && watch.elapsedMs() < 10'000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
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
