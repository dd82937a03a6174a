// Prints how long sync takes on a large workspace against the local account service: writing a page
// of pulled requests, the first pass that pushes them all, a pass with nothing to do (what every timer
// tick costs), and a second install's first pass that pulls and applies everything. Each install shows
// its workspace in the real main window meanwhile, as the program does. Beside them, Python's sqlite3
// reading and writing the same rows of the second install's file; then a table of all sizes, so that
// the growth can be read off one run.
//
//   bench_sync_pass [requests=1000,10000,50000,100000] [idle passes=20]
//
// Each step prints wall and processor time, the longest time the event loop did not turn (how long
// the window would stand still at once), and the most processor time the UI thread spent in one such
// stretch (the same stall without the time other programs took the processor: steady on a busy machine). The
// idle pass is one that neither pulls nor pushes anything. The account service answers from a thread of its
// own, so its work is not counted as the client's. Each size runs in a process of its own.
#include "app_window.h"
#include "figure_lines.h"
#include "models/ids.h"
#include "stall_probe.h"
#include "state/app_state.h"
#include "state/sync_state.h"
#include "support/account_machine.h"
#include "support/await.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

#include <cstdio>
#include <cstring>

#include <sys/resource.h>

using namespace orvella;
using namespace orvella::test;

namespace {

// 20 collections of 25 folders each (5 top-level ones with 4 sub-folders each), requests round-robin
// into the sub-folders, each with its folder's ancestors.
QList<SyncedRequest> workspace(int requestCount) {
    QList<Collection> collections;
    QList<std::pair<Folder, Folder>> leaves; // (parent, folder)
    for (int c = 0; c < 20; ++c) {
        Collection collection;
        collection.id = newId();
        collection.name = QStringLiteral("Collection %1").arg(c);
        collection.sortOrder = c;
        collections.append(collection);
        for (int t = 0; t < 5; ++t) {
            const Folder top{newId(), collection.id, std::nullopt, QStringLiteral("Area %1").arg(t), t};
            for (int s = 0; s < 4; ++s)
                leaves.append(
                    {top, Folder{newId(), collection.id, top.id, QStringLiteral("Part %1").arg(s), s}});
        }
    }
    QList<SyncedRequest> requests;
    for (int i = 0; i < requestCount; ++i) {
        const auto& [parent, folder] = leaves.at(i % leaves.size());
        SavedRequest request =
            SavedRequest::blank(folder.collectionId, folder.id, QStringLiteral("Request %1").arg(i));
        request.url = QStringLiteral("https://api.example.com/items/%1?page=2").arg(i);
        request.sortOrder = i / leaves.size();
        const Collection& collection = collections.at(static_cast<int>((i % leaves.size()) / 20));
        requests.append(SyncedRequest{collection, folder, request, {parent}});
    }
    return requests;
}

constexpr std::chrono::minutes kLimit{10};

void pass(AccountMachine& machine) {
    machine.activate();
    awaitFuture(machine.sync->sync(), kLimit);
}

double cpuMs(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Wall and processor time of one step, in ms: on a busy machine the second is the steadier figure.
// `stall`: the longest stretch in which a 1 ms timer could not fire.
struct Timing {
    double wall = 0;
    double cpu = 0;
    double stall = 0;
    double stallCpu = 0;
};

Timing timed(const std::function<void()>& step) {
    QElapsedTimer timer;
    QTimer ticks;
    qint64 lastTick = 0;
    qint64 longest = 0;
    double lastTickCpu = cpuMs(RUSAGE_THREAD);
    double longestCpu = 0;
    const auto tick = [&] {
        const qint64 now = timer.nsecsElapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
        const double nowCpu = cpuMs(RUSAGE_THREAD);
        longestCpu = std::max(longestCpu, nowCpu - lastTickCpu);
        lastTickCpu = nowCpu;
    };
    QObject::connect(&ticks, &QTimer::timeout, tick);
    const double cpuBefore = cpuMs();
    timer.start();
    ticks.start(1);
    step();
    tick();
    return {static_cast<double>(lastTick) / 1e6, cpuMs() - cpuBefore, static_cast<double>(longest) / 1e6,
            longestCpu};
}

} // namespace

// Python's sqlite3 on the second install's file, in ms: reading every row of the tree, and writing
// them all again into empty tables of the same shape in one transaction.
const char* const kReference = R"(
import sqlite3, sys, time
def ms(start): return (time.perf_counter() - start) * 1000
source = sqlite3.connect(sys.argv[1])
start = time.perf_counter()
tables = {t: source.execute('SELECT * FROM %s' % t).fetchall() for t in ('collections', 'folders', 'requests')}
print('read all rows\t%.2f' % ms(start))
target = sqlite3.connect(sys.argv[2])
for t in tables:
    target.execute(source.execute("SELECT sql FROM sqlite_master WHERE name = ?", (t,)).fetchone()[0])
start = time.perf_counter()
for t, rows in tables.items():
    if rows:
        target.executemany('INSERT INTO %s VALUES (%s)' % (t, ','.join('?' * len(rows[0]))), rows)
target.commit()
print('write all rows\t%.2f' % ms(start))
)";

QMap<QString, double> reference(const QString& path, const QString& target) {
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(kReference), path, target});
    if (!python.waitForFinished(-1) || python.exitCode() != 0) {
        std::printf("python reference failed: %s\n", python.readAllStandardError().constData());
        return {};
    }
    return bench::readFigureLines(python.readAllStandardOutput());
}

int runOne(int count, int idleRepeats, const QString& figuresPath) {
    QThread serviceThread;
    serviceThread.start();
    QObject serviceContext;
    serviceContext.moveToThread(&serviceThread);
    const auto onServiceThread = [&](const std::function<void()>& work) {
        QMetaObject::invokeMethod(&serviceContext, work, Qt::BlockingQueuedConnection);
    };
    std::unique_ptr<FakeAccountService> owned;
    onServiceThread([&] {
        owned = std::make_unique<FakeAccountService>();
        owned->pageSize = 500;
    });
    // Read and written from here only while no call is open (sessions issued before a pass).
    FakeAccountService& service = *owned;

    AccountMachine a;
    QWidget windowA;
    if (!bench::showAppWindow(windowA, *a.state))
        return 1;
    const QString code = a.bringToReady(service);
    const QList<SyncedRequest> requests = workspace(count);
    const Timing apply = timed([&] { a.state->applySync({}, requests, {}); });
    // The sidebar follows a pull a tenth of a second later: it takes in the whole workspace written
    // above before the first pass is timed, so that its stall is not counted as the pass's.
    QTest::qWait(500);
    // From the first pass on: every pass's stalls are named.
    std::optional<bench::StallProbe> probe;
    if (qEnvironmentVariableIsSet("BENCH_PROBE"))
        probe.emplace();
    const Timing firstPush = timed([&] { pass(a); });
    // The pass after the first push still pulls back what it pushed.
    const Timing echo = timed([&] { pass(a); });
    // What every timer tick costs once nothing changes: the median of several passes.
    QList<Timing> idle;
    for (int i = 0; i < idleRepeats; ++i)
        idle.append(timed([&] { pass(a); }));
    std::sort(idle.begin(), idle.end(), [](const Timing& x, const Timing& y) { return x.cpu < y.cpu; });
    const Timing idleMedian = idle.at(idle.size() / 2);

    // The second install unlocks with the recovery code; its first pass starts at once.
    AccountMachine b;
    QWidget windowB;
    if (!bench::showAppWindow(windowB, *b.state))
        return 1;
    b.signIn(service);
    awaitTrue([&] { return b.sync->status() == SyncStatus::locked; }, kLimit);
    const Timing pullAll = timed([&] {
        awaitFuture(b.sync->unlockWithRecovery(code), kLimit);
        awaitTrue([&] { return b.sync->status() == SyncStatus::ready && b.sync->lastSync(); }, kLimit);
    });

    std::printf(
        "requests %d                                wall ms    cpu ms  longest stall ms (ui cpu ms)\n",
        count);
    const auto row = [](const char* step, const Timing& t) {
        std::printf("%-41s %9.1f %9.1f %9.1f (%6.1f)", step, t.wall, t.cpu, t.stall, t.stallCpu);
    };
    row("applySync of all of them", apply);
    std::printf("\n");
    row("first pass: push all", firstPush);
    std::printf("  %lld items stored\n", static_cast<long long>(service.items.size()));
    row("next pass: pulls back its own items", echo);
    std::printf("\n");
    Timing idleWorst = idleMedian;
    for (const Timing& t : std::as_const(idle)) {
        idleWorst.stall = std::max(idleWorst.stall, t.stall);
        idleWorst.stallCpu = std::max(idleWorst.stallCpu, t.stallCpu);
    }
    row(qPrintable(QStringLiteral("idle pass, median of %1").arg(idleRepeats)), idleWorst);
    std::printf("  stall: worst of all\n");
    row("second install: unlock + pull, apply all", pullAll);
    std::printf("  %lld requests, %d skipped\n", static_cast<long long>(b.state->requests().size()),
                b.sync->skippedItems());
    if (probe)
        probe->print(stderr);

    QTemporaryDir scratch;
    const QMap<QString, double> python =
        reference(b.state->db().path(), scratch.filePath(QStringLiteral("copy.sqlite")));
    std::printf("python sqlite3 on the same file: read all rows %.1f ms, write them all %.1f ms\n",
                python.value(QStringLiteral("read all rows"), -1),
                python.value(QStringLiteral("write all rows"), -1));
    QFile figures(figuresPath);
    if (figures.open(QIODevice::WriteOnly)) {
        QMap<QString, double> ours = python;
        ours.insert(QStringLiteral("applySync of all"), apply.wall);
        ours.insert(QStringLiteral("first pass: push all"), firstPush.wall);
        ours.insert(QStringLiteral("idle pass"), idleMedian.wall);
        ours.insert(QStringLiteral("second install: pull all"), pullAll.wall);
        ours.insert(QStringLiteral("second install: pull all, cpu"), pullAll.cpu);
        ours.insert(QStringLiteral("second install: longest stall"), pullAll.stall);
        for (auto figure = ours.cbegin(); figure != ours.cend(); ++figure)
            figures.write(bench::figureLine(figure.key(), *figure));
    }
    onServiceThread([&] { owned.reset(); });
    serviceThread.quit();
    serviceThread.wait();
    return 0;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc > 4 && std::strcmp(argv[1], "--one") == 0)
        return runOne(std::atoi(argv[2]), std::max(1, std::atoi(argv[3])), QString::fromLocal8Bit(argv[4]));
    QList<int> sizes;
    for (const QByteArray& size : QByteArray(argc > 1 ? argv[1] : "1000,10000,50000,100000").split(','))
        sizes.append(size.toInt());
    const int idleRepeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    QList<QMap<QString, double>> all;
    for (const int count : std::as_const(sizes)) {
        QTemporaryDir dir;
        const QString figures = dir.filePath(QStringLiteral("figures.tsv"));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--one"), QString::number(count), QString::number(idleRepeats), figures});
        child.waitForFinished(-1);
        QFile file(figures);
        all.append(file.open(QIODevice::ReadOnly) ? bench::readFigureLines(file.readAll())
                                                  : QMap<QString, double>());
        std::printf("\n");
    }

    std::printf(
        "wall ms by requests (cpu and stall as named); Python's sqlite3 on the same file below\n%-34s", "");
    for (const int count : std::as_const(sizes))
        std::printf("%12d", count);
    std::printf("   growth, last / first\n");
    for (const char* name : {"applySync of all", "first pass: push all", "idle pass",
                             "second install: pull all", "second install: pull all, cpu",
                             "second install: longest stall", "read all rows", "write all rows"}) {
        const QString key = QString::fromLatin1(name);
        std::printf("%-34s", qPrintable(key == u"read all rows" || key == u"write all rows"
                                            ? QStringLiteral("  python: ") + key
                                            : key));
        for (const auto& figures : std::as_const(all))
            std::printf("%12.1f", figures.value(key, -1));
        if (all.size() > 1 && all.first().value(key) > 0)
            std::printf("   %.1fx", all.last().value(key) / all.first().value(key));
        std::printf("\n");
    }
    return 0;
}
