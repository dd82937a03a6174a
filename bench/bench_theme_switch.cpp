// Starts the real main window with many open tabs and prints how long a theme switch and a
// language switch take from the change to the first painted frame, and until all they posted is done,
// for each number of open tabs, so that one sees whether the cost grows with them.
//
//   bench_theme_switch [tabs=1,10,50] [switches=8]
//
// The requests and the open tabs are written straight into the database and settings of a temporary
// HOME; a child process then starts the program there, BENCH_RUNS times (default 3). With BENCH_BEFORE
// naming an older build of this program, that one runs right before each run of this one, so that both
// see the same machine, and both are printed side by side. Run it under Xvfb or with -platform offscreen.
#include "db/database.h"
#include "main.h"
#include "models/ids.h"
#include "services/platform/settings_service.h"
#include "state/app_state.h"
#include "support/in_memory_credential_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <vector>

using namespace orvella;

namespace {

const char* const kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};

void writeWorkspace(int tabCount) {
    AppDatabase db;
    db.open();
    QStringList ids;
    db.transaction([&] {
        Collection collection{.id = newId(), .name = QStringLiteral("Service"), .sortOrder = 0};
        db.saveCollection(collection);
        for (int r = 0; r < tabCount; ++r) {
            SavedRequest request =
                SavedRequest::blank(collection.id, std::nullopt, QStringLiteral("Tab request %1").arg(r + 1));
            request.method = QString::fromLatin1(kMethods[r % std::size(kMethods)]);
            request.url = QStringLiteral("https://api.example.com/v1/items/%1").arg(r);
            request.sortOrder = r;
            db.saveRequest(request);
            ids.append(request.id);
        }
    });
    db.close();
    test::InMemoryCredentialStore credentials;
    SettingsStore settings(credentials);
    settings.load();
    settings.setOpenTabs(ids, ids.isEmpty() ? std::nullopt : std::optional(ids.first()));
    settings.flush();
}

// Notes whether any widget was painted since the last reset, and which widgets took a style change.
class PaintWatch : public QObject {
public:
    bool painted = false;
    QSet<QObject*> restyled;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            painted = true;
        if (event->type() == QEvent::StyleChange)
            restyled.insert(watched);
        return false;
    }
};

struct Figures {
    std::vector<double> firstFrame, settled, firstFrameCpu;
};

// Milliseconds of processor time this thread has used: unlike the clock, it does not count the time
// the machine gave to other programs.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Runs `change`, then the event loop until a frame was painted and until nothing is left to do.
void time(PaintWatch& watch, const std::function<void()>& change, Figures& out) {
    watch.painted = false;
    watch.restyled.clear();
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = threadCpuMs();
    change();
    while (!watch.painted && clock.elapsed() < 10'000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    out.firstFrame.push_back(clock.nsecsElapsed() / 1e6);
    out.firstFrameCpu.push_back(threadCpuMs() - cpuStart);
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    out.settled.push_back(clock.nsecsElapsed() / 1e6);
    // The cross-fade and the late layout passes end before the next switch.
    QTest::qWait(400);
}

void print(const char* what, const Figures& f) {
    const auto stats = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::array<double, 3>{v.front(), v[v.size() / 2], v.back()};
    };
    const auto first = stats(f.firstFrame);
    const auto settled = stats(f.settled);
    const auto cpu = stats(f.firstFrameCpu);
    std::printf("%-16s first frame %7.1f ms median (%.1f-%.1f), settled %7.1f ms median (%.1f-%.1f), "
                "processor to the first frame %.1f ms median (%.1f-%.1f)\n",
                what, first[1], first[0], first[2], settled[1], settled[0], settled[2], cpu[1], cpu[0],
                cpu[2]);
    std::fflush(stdout);
}

int runProgram(int argc, char* argv[], int switches) {
    QApplication app(argc, argv);
    appMain();
    auto* state = app.findChild<AppState*>();
    QWidget* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            window = top;
    if (!state || !window) {
        std::printf("no state or window found\n");
        return 1;
    }
    window->resize(1280, 800);
    QTest::qWait(1500);
    std::printf("open tabs %lld, widgets in the window %lld\n", qlonglong(state->tabs().size()),
                qlonglong(window->findChildren<QWidget*>().size()));

    PaintWatch watch;
    app.installEventFilter(&watch);
    Figures theme, language;
    for (int i = 0; i < switches; ++i) {
        const AppThemeId next = allAppThemeIds[(i + 1) % allAppThemeIds.size()];
        time(
            watch, [&] { state->setThemeId(next); }, theme);
    }
    // What the last switch restyled, up to the end of its fade.
    std::printf("restyled by a theme switch: %lld of %lld widgets\n", qlonglong(watch.restyled.size()),
                qlonglong(QApplication::allWidgets().size()));
    for (int i = 0; i < switches; ++i) {
        const QString code = i % 2 ? QStringLiteral("en") : QStringLiteral("de");
        time(
            watch, [&] { state->setLanguage(code); }, language);
    }
    print("theme switch", theme);
    print("language switch", language);
    return 0;
}

// Median and worst of one kind of switch over the runs of one program: each run prints its own
// median and range, so the medians are pooled and the worst is the worst of all.
struct Pooled {
    std::vector<double> medians;
    double worst = 0;

    void add(double median, double high) {
        medians.push_back(median);
        worst = std::max(worst, high);
    }
    QByteArray text() const {
        if (medians.empty())
            return QByteArrayLiteral("(not printed)");
        std::vector<double> sorted = medians;
        std::sort(sorted.begin(), sorted.end());
        return QByteArray::number(sorted[sorted.size() / 2], 'f', 1) + " ms (worst " +
               QByteArray::number(worst, 'f', 1) + ")";
    }
};

// Runs one measuring child and adds the first-frame figures it prints to `into`, by kind of switch;
// `restyled` takes how many widgets a theme switch restyled, when the program tells.
void measureOnce(const QString& program, const QByteArray& switches, std::map<QByteArray, Pooled>& into,
                 QByteArray& restyled) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {QStringLiteral("--run"), QString::fromLatin1(switches)});
    child.waitForFinished(-1);
    static const QRegularExpression line(
        QStringLiteral(R"(^(\w+) switch\s+first frame\s+([\d.]+) ms median \(([\d.]+)-([\d.]+)\))"),
        QRegularExpression::MultilineOption);
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    static const QRegularExpression restyledLine(
        QStringLiteral(R"(restyled by a theme switch: (\d+ of \d+))"));
    if (const QRegularExpressionMatch match = restyledLine.match(output); match.hasMatch())
        restyled = match.captured(1).toLatin1();
    auto matches = line.globalMatch(output);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        into[match.captured(1).toLatin1()].add(match.captured(2).toDouble(), match.captured(4).toDouble());
    }
    // An older build may not print the processor time.
    static const QRegularExpression cpuLine(
        QStringLiteral(
            R"(^(\w+) switch.*processor to the first frame ([\d.]+) ms median \(([\d.]+)-([\d.]+)\))"),
        QRegularExpression::MultilineOption);
    matches = cpuLine.globalMatch(output);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        into[match.captured(1).toLatin1() + " cpu"].add(match.captured(2).toDouble(),
                                                        match.captured(4).toDouble());
    }
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && qstrcmp(argv[1], "--run") == 0)
        return runProgram(argc, argv, argc > 2 ? QByteArray(argv[2]).toInt() : 8);
    const QByteArray tabCounts = argc > 1 ? QByteArray(argv[1]) : QByteArray("1,10,50");
    const QByteArray switches = argc > 2 ? QByteArray(argv[2]) : QByteArray("8");
    const int runs = qEnvironmentVariableIsSet("BENCH_RUNS") ? qEnvironmentVariableIntValue("BENCH_RUNS") : 3;
    const QString before = qEnvironmentVariable("BENCH_BEFORE");

    QCoreApplication app(argc, argv);
    std::printf("from the change to the first frame after it, on the clock and in processor time of the UI "
                "thread (which other programs' load does not swell); median of %d runs of %s switches each "
                "(worst of all)%s\n",
                runs, switches.constData(),
                before.isEmpty() ? "" : "; before = BENCH_BEFORE, after = this build");
    for (const QByteArray& count : tabCounts.split(',')) {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        writeWorkspace(count.toInt());
        std::map<QByteArray, Pooled> beforeFigures, afterFigures;
        QByteArray beforeRestyled("?"), afterRestyled("?");
        for (int run = 0; run < runs; ++run) {
            if (!before.isEmpty())
                measureOnce(before, switches, beforeFigures, beforeRestyled);
            measureOnce(QCoreApplication::applicationFilePath(), switches, afterFigures, afterRestyled);
        }
        const std::pair<const char*, const char*> kinds[] = {{"theme", "theme switch"},
                                                             {"theme cpu", "theme switch, processor"},
                                                             {"language", "language switch"},
                                                             {"language cpu", "language switch, processor"}};
        for (const auto& [kind, label] : kinds) {
            if (before.isEmpty())
                std::printf("%3d tabs  %-27s %s\n", count.toInt(), label,
                            afterFigures[kind].text().constData());
            else
                std::printf("%3d tabs  %-27s before %-24s after %s\n", count.toInt(), label,
                            beforeFigures[kind].text().constData(), afterFigures[kind].text().constData());
        }
        if (before.isEmpty())
            std::printf("%3d tabs  widgets restyled by a theme switch: %s\n", count.toInt(),
                        afterRestyled.constData());
        else
            std::printf("%3d tabs  widgets restyled by a theme switch: before %s, after %s\n", count.toInt(),
                        beforeRestyled.constData(), afterRestyled.constData());
        std::fflush(stdout);
    }
    return 0;
}
