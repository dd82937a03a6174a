// Starts the real main window with many open tabs and prints how long a theme switch and a
// language switch take from the change to the first painted frame, and until all they posted is done.
//
//   bench_theme_switch [tabs=50] [switches=8]
//
// The requests and the open tabs are written straight into the database and settings of a temporary
// HOME; a child process then starts the program there. Run it under Xvfb or with -platform offscreen.
#include "db/database.h"
#include "main.h"
#include "models/ids.h"
#include "services/platform/settings_service.h"
#include "state/app_state.h"
#include "support/in_memory_credential_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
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

// Notes whether any widget was painted since the last reset.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            painted = true;
        return false;
    }
};

struct Figures {
    std::vector<double> firstFrame, settled;
};

// Runs `change`, then the event loop until a frame was painted and until nothing is left to do.
void time(PaintWatch& watch, const std::function<void()>& change, Figures& out) {
    watch.painted = false;
    QElapsedTimer clock;
    clock.start();
    change();
    while (!watch.painted && clock.elapsed() < 10'000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    out.firstFrame.push_back(clock.nsecsElapsed() / 1e6);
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
    std::printf("%-16s first frame %7.1f ms median (%.1f-%.1f), settled %7.1f ms median (%.1f-%.1f)\n", what,
                first[1], first[0], first[2], settled[1], settled[0], settled[2]);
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
    for (int i = 0; i < switches; ++i) {
        const QString code = i % 2 ? QStringLiteral("en") : QStringLiteral("de");
        time(
            watch, [&] { state->setLanguage(code); }, language);
    }
    print("theme switch", theme);
    print("language switch", language);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && qstrcmp(argv[1], "--run") == 0)
        return runProgram(argc, argv, argc > 2 ? QByteArray(argv[2]).toInt() : 8);
    const int tabs = argc > 1 ? QByteArray(argv[1]).toInt() : 50;
    const QByteArray switches = argc > 2 ? QByteArray(argv[2]) : QByteArray("8");

    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    writeWorkspace(tabs);
    std::printf("workspace: %d requests, all open as tabs\n", tabs);
    std::fflush(stdout);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--run"), QString::fromLatin1(switches)});
    child.waitForFinished(-1);
    return child.exitCode();
}
