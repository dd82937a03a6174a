// Opens the History tab of the real main window on a request whose history holds 50, 1,000 and 10,000
// rows (more than 50 only in a file written before the history was cut) and prints how long the list
// takes to show, the window thread's CPU time and its longest stall meanwhile, then the same for
// switching back to that request while the tab shows. Beside it: Python's sqlite3 reading the same
// rows of the same file (the rows listed, and every row of the request).
//
//   bench_history_panel [rows...]
//
// Each size runs in a child process of its own. Run it under Xvfb or with -platform offscreen.
#include "db/database.h"
#include "models/ids.h"
#include "ui/panels/history_panel.h"
#include "ui/panels/right_panel.h"

#include "app_window.h"
#include "event_wait.h"
#include "stall_meter.h"
#include "support/workspace_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabBar>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace orvella;

namespace {

const char* const kListQuery =
    "SELECT id, request_id, sent_at, method, url, resolved_url, status_code, reason_phrase, response_size, "
    "elapsed_ms, error, body_truncated FROM request_history WHERE request_id = ? "
    "ORDER BY sent_at DESC, rowid DESC";

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// `rows` sends of `requestId`, a second apart, each with a response of 2 KB, written straight into the
// file as an older version of the program left them.
void writeHistory(const QString& path, const QString& requestId, int rows) {
    const QString name = QStringLiteral("bench-history");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
        QSqlQuery query(db);
        const QString sql = QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO request_history (id, request_id, sent_at, method, url, resolved_url, params_json, "
            "headers_json, body_type, body_form_json, body_raw, body_raw_language, status_code, "
            "reason_phrase, response_headers_json, response_body, response_size, elapsed_ms) "
            "SELECT 'h' || i, '%2', strftime('%Y-%m-%dT%H:%M:%SZ', 1767225600 + i, 'unixepoch'), 'GET', "
            "'https://api.example.com/v1/items?page=' || i, 'https://api.example.com/v1/items?page=' || i, "
            "'[]', '[]', 'none', '[]', '', 'json', CASE WHEN i % 7 = 0 THEN 404 ELSE 200 END, 'OK', "
            "'{\"content-type\":\"application/json\"}', printf('%.2048c', 'x'), 2048, 20 + i % 90 FROM n");
        if (!query.exec(sql.arg(rows - 1).arg(requestId)))
            qFatal("cannot write the history: %s", qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(name);
}

// Python's sqlite3 on the same file: milliseconds of the listed rows' query, then of every row of the
// request, each read to its end.
QString pythonReading(const QString& path, const QString& requestId) {
    const QString code =
        QStringLiteral(
            "import sqlite3, sys, time\n"
            "con = sqlite3.connect(sys.argv[1])\n"
            "q = sys.argv[3]\n"
            "def run(sql):\n"
            "    t = time.perf_counter(); rows = con.execute(sql, (sys.argv[2],)).fetchall()\n"
            "    return (time.perf_counter() - t) * 1e3, len(rows)\n"
            "run(q)\n"
            "a = run(q + ' LIMIT %1'); b = run(q)\n"
            "print('%.2f ms for %d rows listed, %.2f ms for all %d rows' % (a[0], a[1], b[0], b[1]))\n")
            .arg(AppDatabase::historyLimit);
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), code, path, requestId, QString::fromLatin1(kListQuery)});
    if (!python.waitForFinished(120'000) || python.exitCode() != 0)
        return QStringLiteral("python3 failed: ") + QString::fromLocal8Bit(python.readAllStandardError());
    return QString::fromLocal8Bit(python.readAllStandardOutput()).trimmed();
}

// Waits until the history view lists `count` entries and has painted them.
struct Step {
    double wallMs;
    double cpuMs;
    double stallMs;
};
template <typename Action> Step timeUntilListed(HistoryView& view, int count, Action&& action) {
    bench::StallMeter stalls(5);
    QElapsedTimer wall;
    wall.start();
    const double cpu = threadCpuMs();
    action();
    bench::waitUntil([&] { return view.entries().size() == count; }, 900'000, 1);
    view.repaint();
    return {wall.nsecsElapsed() / 1e6, threadCpuMs() - cpu, stalls.longestMs()};
}

int measure(int rows) {
    test::Workspace workspace;
    QString requestId;
    QString otherId;
    {
        AppState& first = *workspace.state;
        first.init();
        const SavedRequest request =
            SavedRequest::blank(first.collections().first().id, std::nullopt, QStringLiteral("History"));
        const SavedRequest other =
            SavedRequest::blank(first.collections().first().id, std::nullopt, QStringLiteral("Other"));
        first.db().saveRequest(request);
        first.db().saveRequest(other);
        requestId = request.id;
        otherId = other.id;
    }
    workspace.state.reset();
    const QString path = AppDatabase::appDataDirectory() + QStringLiteral("/orvella.db");
    writeHistory(path, requestId, rows);
    // The program starts on that file.
    workspace.state = workspace.makeState();
    AppState& state = *workspace.state;
    state.init();
    state.openRequest(state.requestById(requestId));

    QWidget window;
    if (!bench::showAppWindow(window, state))
        qFatal("the window did not show");
    auto* panel = window.findChild<RightPanel*>();
    auto* view = window.findChild<HistoryView*>();
    if (!panel || !view)
        qFatal("no history panel");
    const int listed = std::min(rows, AppDatabase::historyLimit);

    const Step open =
        timeUntilListed(*view, listed, [&] { panel->tabBar()->setCurrentIndex(RightPanel::historyTab); });
    state.openRequest(state.requestById(otherId));
    bench::waitUntil([&] { return view->entries().isEmpty(); }, 10'000);
    const Step back =
        timeUntilListed(*view, listed, [&] { state.openRequest(state.requestById(requestId)); });

    std::printf(
        "%6d rows: open the tab %8.1f ms (CPU %8.1f ms, longest stall %7.1f ms); switch back %8.1f ms "
        "(CPU %8.1f ms, stall %7.1f ms); %d listed\n",
        rows, open.wallMs, open.cpuMs, open.stallMs, back.wallMs, back.cpuMs, back.stallMs, listed);
    std::printf("        python3 sqlite3 on the same file: %s\n", qPrintable(pythonReading(path, requestId)));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--measure") == 0)
        return measure(std::atoi(argv[2]));
    QStringList sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]);
    if (sizes.isEmpty())
        sizes = {QStringLiteral("50"), QStringLiteral("1000"), QStringLiteral("10000")};
    for (const QString& rows : sizes) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--measure"), rows});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            std::printf("%s rows failed\n", qPrintable(rows));
        std::fflush(stdout);
    }
    return 0;
}
