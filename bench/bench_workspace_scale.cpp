// Starts the real main window on large workspaces and prints how long the window takes to be mapped
// and the collections sidebar to be painted, the idle memory, and the time of one Ctrl+Tab, one folder
// rename, closing and opening a collection, collapse all and expand all, a key typed into the sidebar's
// search and one import, with the sidebar shown. Then, beside each figure, the same work done by
// Python's sqlite3 on the same database file, and a table of all sizes so that the growth can be read
// off one run.
//
//   bench_workspace_scale [requests=1000,10000,50000,100000] [switches=20] [renames=10] [importRequests=7379]
//
// Each workspace (20 collections, a folder for every 20 requests but at least 500, the requests
// spread over them, 50 open tabs) is written straight into the database of a temporary HOME; a child
// process then starts the program there, so its figures do not include the generation. Run it under
// Xvfb or with -platform offscreen.
#include "db/database.h"
#include "main.h"
#include "models/ids.h"
#include "services/platform/settings_service.h"
#include "state/app_state.h"
#include "support/in_memory_credential_store.h"
#include "support/workspace_fixture.h"

#include "event_wait.h"
#include "figure_lines.h"
#include "process_memory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <optional>

using namespace orvella;
using orvella::bench::residentMegabytes;

namespace {

constexpr int kCollections = 20;
constexpr int kOpenTabs = 50;

int folderCount(int requestCount) {
    return std::max(500, requestCount / 20);
}
const char* const kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};

// The folders split evenly over the collections, each fifth one at a collection's top level with the
// next four inside it; the requests go round-robin into the folders, every tenth one to a collection's
// top level. Gives the database file.
QString writeWorkspace(int requestCount) {
    AppDatabase db;
    db.open();
    QStringList collections;
    QList<Folder> folders;
    QStringList requestIds;
    db.transaction([&] {
        for (int c = 0; c < kCollections; ++c) {
            Collection collection{
                .id = newId(), .name = QStringLiteral("Service %1").arg(c + 1), .sortOrder = c};
            collection.icon = c % 2 ? QStringLiteral("api") : QStringLiteral("cloud");
            db.saveCollection(collection);
            collections.append(collection.id);
            const int perCollection = folderCount(requestCount) / kCollections;
            std::optional<QString> parent;
            for (int f = 0; f < perCollection; ++f) {
                const bool top = f % 5 == 0;
                Folder folder{.id = newId(),
                              .collectionId = collection.id,
                              .parentId = top ? std::nullopt : parent,
                              .name = QStringLiteral("Area %1.%2").arg(c + 1).arg(f + 1),
                              .sortOrder = top ? f / 5 : f % 5 - 1};
                db.saveFolder(folder);
                if (top)
                    parent = folder.id;
                folders.append(folder);
            }
        }
        QHash<QString, int> order;
        for (int r = 0; r < requestCount; ++r) {
            const Folder& folder = folders.at(r % folders.size());
            const bool atRoot = r % 10 == 9;
            const std::optional<QString> folderId = atRoot ? std::nullopt : std::optional(folder.id);
            SavedRequest request =
                SavedRequest::blank(folder.collectionId, folderId, QStringLiteral("Operation %1").arg(r + 1));
            request.method = QString::fromLatin1(kMethods[r % std::size(kMethods)]);
            request.url = QStringLiteral("https://api.example.com/v1/resources/%1/items").arg(r);
            const QString container = folder.collectionId + (folderId ? *folderId : QString());
            request.sortOrder = order[container]++;
            db.saveRequest(request);
            requestIds.append(request.id);
        }
    });
    const QString path = db.path();
    db.close();

    test::InMemoryCredentialStore credentials;
    SettingsStore settings(credentials);
    settings.load();
    QStringList tabs;
    const int step = std::max(1, int(requestIds.size()) / kOpenTabs);
    for (int i = 0; i < requestIds.size() && tabs.size() < kOpenTabs; i += step)
        tabs.append(requestIds.at(i));
    settings.setOpenTabs(tabs, tabs.isEmpty() ? std::nullopt : std::optional(tabs.first()));
    settings.flush();
    return path;
}

// A collection document of `count` requests in 40 folders, as an export would write it.
nlohmann::ordered_json importDocument(int count) {
    nlohmann::ordered_json folders = nlohmann::ordered_json::array();
    for (int f = 0; f < 40; ++f)
        folders.push_back({{"name", "Imported area " + std::to_string(f + 1)},
                           {"requests", nlohmann::ordered_json::array()}});
    for (int r = 0; r < count; ++r)
        folders[r % 40]["requests"].push_back(
            {{"name", "Imported operation " + std::to_string(r + 1)},
             {"method", kMethods[r % std::size(kMethods)]},
             {"url", "https://import.example.com/v2/" + std::to_string(r)}});
    return {{"type", "collection"}, {"collection", {{"name", "Imported"}, {"folders", folders}}}};
}

// Notes the first exposure of a window and the first paint inside the collections sidebar.
class StartWatch : public QObject {
public:
    explicit StartWatch(const QElapsedTimer& clock) : m_clock(clock) {}
    std::optional<qint64> mapped, sidebarPainted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && !mapped) {
            if (auto* window = qobject_cast<QWindow*>(watched); window && window->isExposed())
                mapped = m_clock.elapsed();
        } else if (event->type() == QEvent::Paint && !sidebarPainted) {
            for (QObject* o = watched; o; o = o->parent())
                if (o->objectName() == u"collectionsSidebar") {
                    sidebarPainted = m_clock.elapsed();
                    break;
                }
        }
        return false;
    }

private:
    const QElapsedTimer& m_clock;
};

// Each figure is out at once: a slow run stopped half-way still shows what it measured.
[[gnu::format(printf, 1, 2)]] void report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

// The figures of one size, in ms, by name, for the table of all sizes: written by the child, read by
// the parent.
class Figures {
public:
    explicit Figures(QString path) : m_path(std::move(path)) {}
    void note(const QString& name, double ms) {
        QFile file(m_path);
        if (file.open(QIODevice::Append))
            file.write(bench::figureLine(name, ms));
    }
    QMap<QString, double> read() const {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? bench::readFigureLines(file.readAll())
                                              : QMap<QString, double>();
    }

private:
    QString m_path;
};

// Processes everything the last action posted, paints and the deletion of replaced widgets
// included, as the running event loop of the program would.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The mean and the worst of `times` runs of a step, in ms.
std::pair<double, double> timed(int times, const std::function<void(int)>& step) {
    qint64 total = 0, worst = 0;
    for (int i = 0; i < times; ++i) {
        QElapsedTimer one;
        one.start();
        step(i);
        settle();
        const qint64 spent = one.nsecsElapsed();
        total += spent;
        worst = std::max(worst, spent);
    }
    return {times > 0 ? total / 1e6 / times : 0.0, worst / 1e6};
}

int runProgram(int argc, char* argv[], Figures figures, int switches, int renames, int importCount) {
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    StartWatch watch(clock);
    app.installEventFilter(&watch);
    appMain();
    bench::waitUntil([&] { return watch.mapped && watch.sidebarPainted; }, 600'000);
    report("start to window mapped     %8lld ms\n", watch.mapped.value_or(-1));
    report("start to sidebar painted   %8lld ms\n", watch.sidebarPainted.value_or(-1));
    figures.note(QStringLiteral("start to sidebar painted"), double(watch.sidebarPainted.value_or(-1)));
    app.removeEventFilter(&watch);

    QTest::qWait(1000);
    report("idle memory (RSS)          %8.1f MB\n", residentMegabytes());

    auto* state = app.findChild<AppState*>();
    QWidget* window = QApplication::topLevelWidgets().isEmpty() ? nullptr : QApplication::activeWindow();
    if (!window)
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                window = top;
    if (!state || !window) {
        report("no state or window found\n");
        return 1;
    }
    window->activateWindow();
    settle();
    report("widgets in the window       %7lld\n", qlonglong(window->findChildren<QWidget*>().size()));

    if (switches > 0) {
        const auto [mean, worst] =
            timed(switches, [&](int) { QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier); });
        report("Ctrl+Tab                   %8.2f ms mean, %.2f ms worst of %d\n", mean, worst, switches);
        figures.note(QStringLiteral("Ctrl+Tab"), mean);
    }

    const QString folderId = state->folders().isEmpty() ? QString() : state->folders().first().id;
    if (renames > 0 && !folderId.isEmpty()) {
        const auto [mean, worst] = timed(
            renames, [&](int i) { state->renameFolder(folderId, QStringLiteral("Renamed %1").arg(i)); });
        report("folder rename              %8.2f ms mean, %.2f ms worst of %d\n", mean, worst, renames);
        figures.note(QStringLiteral("folder rename"), mean);
    }

    // Closing and opening the first collection, which holds a twentieth of the requests.
    const QString collectionKey =
        state->collections().isEmpty() ? QString() : QStringLiteral("col-") + state->collections().first().id;
    if (!collectionKey.isEmpty()) {
        constexpr int folds = 10;
        const auto [mean, worst] = timed(2 * folds, [&](int) { state->toggleNodeCollapsed(collectionKey); });
        report("collection collapse or expand %5.2f ms mean, %.2f ms worst of %d\n", mean, worst, 2 * folds);
        figures.note(QStringLiteral("collection collapse or expand"), mean);
    }

    // The header's buttons, as a user clicks them.
    auto* collapseAll = window->findChild<QToolButton*>(QStringLiteral("collapseAll"));
    auto* expandAll = window->findChild<QToolButton*>(QStringLiteral("expandAll"));
    if (collapseAll && expandAll) {
        constexpr int times = 3;
        double collapsing = 0, expanding = 0, worst = 0;
        for (int i = 0; i < times; ++i) {
            const auto [collapse, collapseWorst] =
                timed(1, [&](int) { QTest::mouseClick(collapseAll, Qt::LeftButton); });
            const auto [expand, expandWorst] =
                timed(1, [&](int) { QTest::mouseClick(expandAll, Qt::LeftButton); });
            collapsing += collapse / times;
            expanding += expand / times;
            worst = std::max({worst, collapseWorst, expandWorst});
        }
        report("collapse all               %8.2f ms mean, expand all %.2f ms mean, %.2f ms worst of %d\n",
               collapsing, expanding, worst, times);
        figures.note(QStringLiteral("collapse all"), collapsing);
        figures.note(QStringLiteral("expand all"), expanding);
    }

    // Typing into the sidebar's search field, one key at a time, then clearing it.
    if (auto* search = window->findChild<QLineEdit*>(QStringLiteral("sidebarSearch"))) {
        const QString typed = QStringLiteral("operation 12");
        QString each;
        double total = 0, worst = 0;
        for (qsizetype i = 0; i < typed.size(); ++i) {
            const double key = timed(1, [&](int) { QTest::keyClicks(search, typed.mid(i, 1)); }).first;
            each += QStringLiteral(" %1").arg(key, 0, 'f', 0);
            total += key;
            worst = std::max(worst, key);
        }
        const double mean = total / double(typed.size());
        const auto [cleared, clearedWorst] = timed(1, [&](int) { search->clear(); });
        report("sidebar search keystroke   %8.2f ms mean, %.2f ms worst of %lld (%s), clearing %.2f ms\n",
               mean, worst, qlonglong(typed.size()), qPrintable(each), cleared);
        figures.note(QStringLiteral("search keystroke"), mean);
        figures.note(QStringLiteral("search keystroke, worst"), worst);
    }

    if (importCount > 0) {
        const nlohmann::ordered_json document = importDocument(importCount);
        const auto [spent, worst] =
            timed(1, [&](int) { test::importAndWait(*state, document, std::nullopt); });
        report("import of %d requests    %8.0f ms (sidebar shown)\n", importCount, spent);
        figures.note(QStringLiteral("import"), spent);
    }
    return 0;
}

// The same work done by Python's sqlite3 on the workspace's file, in ms, one "name<tab>ms" line each:
// reading every row the tree shows, filtering names and URLs per key typed, renaming a folder,
// and writing the imported number of request rows.
const char* const kReference = R"(
import sqlite3, sys, time, uuid
path, typed, renames, imported = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
def ms(start): return (time.perf_counter() - start) * 1000
db = sqlite3.connect(path)
start = time.perf_counter()
db.execute('SELECT * FROM collections ORDER BY sort_order, name COLLATE NOCASE').fetchall()
folders = db.execute('SELECT * FROM folders ORDER BY sort_order, name COLLATE NOCASE').fetchall()
requests = db.execute('SELECT * FROM requests ORDER BY sort_order, name COLLATE NOCASE').fetchall()
print('read all rows\t%.2f' % ms(start))
names = [(r[0], r[1]) for r in db.execute('SELECT name, url FROM requests')]
start = time.perf_counter()
for i in range(1, len(typed) + 1):
    q = typed[:i].lower()
    [n for n in names if q in n[0].lower() or q in n[1].lower()]
print('filter per key\t%.2f' % (ms(start) / len(typed)))
folder = folders[0][0]
start = time.perf_counter()
for i in range(renames):
    db.execute('UPDATE folders SET name = ? WHERE id = ?', ('Renamed %d' % i, folder))
    db.commit()
print('rename\t%.2f' % (ms(start) / renames))
columns = [c[1] for c in db.execute('PRAGMA table_info(requests)')]
row = list(requests[0])
start = time.perf_counter()
rows = []
for i in range(imported):
    row[columns.index('id')] = str(uuid.uuid4())
    rows.append(tuple(row))
db.executemany('INSERT INTO requests VALUES (%s)' % ','.join('?' * len(columns)), rows)
db.commit()
print('write imported rows\t%.2f' % ms(start))
)";

QMap<QString, double> reference(const QString& path, int renames, int importCount) {
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(kReference), path, QStringLiteral("operation 12"),
                  QString::number(std::max(1, renames)), QString::number(importCount)});
    if (!python.waitForFinished(-1) || python.exitCode() != 0) {
        report("python reference failed: %s\n", python.readAllStandardError().constData());
        return {};
    }
    return bench::readFigureLines(python.readAllStandardOutput());
}

// Each figure of the program, and the reference printed beside it.
const QList<std::pair<QString, QString>> kRows = {
    {QStringLiteral("start to sidebar painted"), QStringLiteral("read all rows")},
    {QStringLiteral("Ctrl+Tab"), {}},
    {QStringLiteral("folder rename"), QStringLiteral("rename")},
    {QStringLiteral("collection collapse or expand"), {}},
    {QStringLiteral("collapse all"), QStringLiteral("read all rows")},
    {QStringLiteral("expand all"), QStringLiteral("read all rows")},
    {QStringLiteral("search keystroke"), QStringLiteral("filter per key")},
    {QStringLiteral("search keystroke, worst"), QStringLiteral("filter per key")},
    {QStringLiteral("import"), QStringLiteral("write imported rows")},
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc > 2 && qstrcmp(argv[1], "--run") == 0) {
        const int switches = argc > 3 ? QByteArray(argv[3]).toInt() : 20;
        const int renames = argc > 4 ? QByteArray(argv[4]).toInt() : 10;
        const int importCount = argc > 5 ? QByteArray(argv[5]).toInt() : 7379;
        return runProgram(argc, argv, Figures(QString::fromLocal8Bit(argv[2])), switches, renames,
                          importCount);
    }
    QList<int> sizes;
    for (const QByteArray& size : QByteArray(argc > 1 ? argv[1] : "1000,10000,50000,100000").split(','))
        sizes.append(size.toInt());
    const int switches = argc > 2 ? QByteArray(argv[2]).toInt() : 20;
    const int renames = argc > 3 ? QByteArray(argv[3]).toInt() : 10;
    const int importCount = argc > 4 ? QByteArray(argv[4]).toInt() : 7379;

    QCoreApplication app(argc, argv);
    QList<QMap<QString, double>> ours, theirs;
    for (const int requests : std::as_const(sizes)) {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        QElapsedTimer clock;
        clock.start();
        const QString path = writeWorkspace(requests);
        report("\nworkspace: %d requests, %d folders, %d collections, %d open tabs (written in %lld ms)\n",
               requests, folderCount(requests), kCollections, kOpenTabs, clock.elapsed());

        const Figures figures(home.filePath(QStringLiteral("figures.tsv")));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--run"), home.filePath(QStringLiteral("figures.tsv")),
                     QString::number(switches), QString::number(renames), QString::number(importCount)});
        child.waitForFinished(-1);
        if (child.exitCode() != 0)
            return child.exitCode();
        ours.append(figures.read());
        theirs.append(reference(path, renames, importCount));
    }

    report("\nms by requests; beside each figure Python's sqlite3 doing the same on the same file\n%-32s",
           "");
    for (const int requests : std::as_const(sizes))
        report("%19d", requests);
    report("   growth, last / first\n");
    for (const auto& [name, referenceName] : kRows) {
        report("%-32s", qPrintable(name));
        for (const auto& figures : std::as_const(ours))
            report("%19.2f", figures.value(name, -1));
        if (ours.size() > 1 && ours.first().value(name) > 0)
            report("   %.1fx", ours.last().value(name) / ours.first().value(name));
        report("\n");
        if (referenceName.isEmpty())
            continue;
        report("%-32s", qPrintable(QStringLiteral("  python: ") + referenceName));
        for (const auto& figures : std::as_const(theirs))
            report("%19.2f", figures.value(referenceName, -1));
        if (theirs.size() > 1 && theirs.first().value(referenceName) > 0)
            report("   %.1fx", theirs.last().value(referenceName) / theirs.first().value(referenceName));
        report("\n");
    }
    return 0;
}
