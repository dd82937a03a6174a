// Starts the real main window on a large workspace and prints how long the window takes to be mapped
// and the collections sidebar to be painted, the idle memory, and the time of one Ctrl+Tab, one folder
// rename and one import with the sidebar shown.
//
//   bench_workspace_scale [requests=10000] [switches=20] [renames=10] [importRequests=7379]
//
// The workspace (20 collections, 500 folders, the requests spread over them, 50 open tabs) is written
// straight into the database of a temporary HOME; a child process then starts the program there, so
// its figures do not include the generation. Run it under Xvfb or with -platform offscreen.
#include "db/database.h"
#include "main.h"
#include "models/ids.h"
#include "services/platform/settings_service.h"
#include "state/app_state.h"
#include "support/in_memory_credential_store.h"
#include "support/workspace_fixture.h"

#include "event_wait.h"
#include "process_memory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <optional>

using namespace orvella;
using orvella::bench::residentMegabytes;

namespace {

constexpr int kCollections = 20;
constexpr int kFolders = 500;
constexpr int kOpenTabs = 50;
const char* const kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};

// 25 folders per collection: 5 top-level ones with 4 sub-folders each; the requests go round-robin
// into the folders, every tenth one to a collection's top level.
void writeWorkspace(int requestCount) {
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
            const int perCollection = kFolders / kCollections;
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

// Processes everything the last action posted, paints and the deletion of replaced widgets
// included, as the running event loop of the program would.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

int runProgram(int argc, char* argv[], int switches, int renames, int importCount) {
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    StartWatch watch(clock);
    app.installEventFilter(&watch);
    appMain();
    bench::waitUntil([&] { return watch.mapped && watch.sidebarPainted; }, 600'000);
    report("start to window mapped     %8lld ms\n", watch.mapped.value_or(-1));
    report("start to sidebar painted   %8lld ms\n", watch.sidebarPainted.value_or(-1));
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

    qint64 total = 0, worst = 0;
    for (int i = 0; i < switches; ++i) {
        QElapsedTimer one;
        one.start();
        QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
        settle();
        const qint64 spent = one.nsecsElapsed() / 1000;
        total += spent;
        worst = std::max(worst, spent);
    }
    if (switches > 0)
        report("Ctrl+Tab                   %8.2f ms mean, %.2f ms worst of %d\n", total / 1000.0 / switches,
               worst / 1000.0, switches);

    const QString folderId = state->folders().isEmpty() ? QString() : state->folders().first().id;
    total = 0;
    for (int i = 0; i < renames && !folderId.isEmpty(); ++i) {
        QElapsedTimer one;
        one.start();
        state->renameFolder(folderId, QStringLiteral("Renamed %1").arg(i));
        settle();
        total += one.nsecsElapsed() / 1000;
    }
    if (renames > 0)
        report("folder rename              %8.2f ms mean of %d\n", total / 1000.0 / renames, renames);

    // Closing and opening the first collection, which holds a twentieth of the requests.
    const QString collectionKey =
        state->collections().isEmpty() ? QString() : QStringLiteral("col-") + state->collections().first().id;
    constexpr int folds = 10;
    qint64 closing = 0, opening = 0;
    for (int i = 0; i < folds && !collectionKey.isEmpty(); ++i) {
        QElapsedTimer one;
        one.start();
        state->toggleNodeCollapsed(collectionKey);
        settle();
        closing += one.nsecsElapsed() / 1000;
        one.restart();
        state->toggleNodeCollapsed(collectionKey);
        settle();
        opening += one.nsecsElapsed() / 1000;
    }
    if (!collectionKey.isEmpty())
        report("collection collapse        %8.2f ms mean, expand %.2f ms mean of %d\n",
               closing / 1000.0 / folds, opening / 1000.0 / folds, folds);

    // Typing into the sidebar's search field, one key at a time, then clearing it.
    if (auto* search = window->findChild<QLineEdit*>(QStringLiteral("sidebarSearch"))) {
        const QString typed = QStringLiteral("operation 12");
        total = 0;
        for (const QChar c : typed) {
            QElapsedTimer one;
            one.start();
            QTest::keyClicks(search, QString(c));
            settle();
            total += one.nsecsElapsed() / 1000;
        }
        QElapsedTimer cleared;
        cleared.start();
        search->clear();
        settle();
        report("sidebar search keystroke   %8.2f ms mean of %lld, clearing %.2f ms\n",
               total / 1000.0 / typed.size(), qlonglong(typed.size()), cleared.nsecsElapsed() / 1e6);
    }

    if (importCount > 0) {
        const nlohmann::ordered_json document = importDocument(importCount);
        QElapsedTimer one;
        one.start();
        test::importAndWait(*state, document, std::nullopt);
        settle();
        report("import of %d requests    %8lld ms (sidebar shown)\n", importCount, one.elapsed());
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && qstrcmp(argv[1], "--run") == 0) {
        const int switches = argc > 2 ? QByteArray(argv[2]).toInt() : 20;
        const int renames = argc > 3 ? QByteArray(argv[3]).toInt() : 10;
        const int importCount = argc > 4 ? QByteArray(argv[4]).toInt() : 7379;
        return runProgram(argc, argv, switches, renames, importCount);
    }
    const int requests = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const QByteArray switches = argc > 2 ? QByteArray(argv[2]) : QByteArray("20");
    const QByteArray renames = argc > 3 ? QByteArray(argv[3]) : QByteArray("10");
    const QByteArray importCount = argc > 4 ? QByteArray(argv[4]) : QByteArray("7379");

    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QElapsedTimer clock;
    clock.start();
    writeWorkspace(requests);
    report("workspace: %d requests, %d folders, %d collections, %d open tabs (written in %lld ms)\n",
           requests, kFolders, kCollections, kOpenTabs, clock.elapsed());
    std::fflush(stdout);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--run"), QString::fromLatin1(switches), QString::fromLatin1(renames),
                 QString::fromLatin1(importCount)});
    child.waitForFinished(-1);
    return child.exitCode();
}
