// Edits a 5 MB JSON request body in the body editor of the real main window and prints, each in a
// fresh process: the editor taking the focus (to its first paint, and to the end of all it did), the
// paste of the whole body over an empty one (0 with BENCH_OPEN, where the request opens with its body),
// one keystroke at the end and one at the start (mean and worst of 20 each, the paint included),
// Ctrl+Home and Ctrl+End, and the longest event-loop stall in the two seconds after the typing (the
// previews catching up). Bodies: pretty-printed and on one line; the right panel (cURL preview) shown
// and hidden. Run it under Xvfb or with -platform offscreen.
#include "app_window.h"
#include "event_wait.h"
#include "stall_meter.h"
#include "support/workspace_fixture.h"
#include "ui/request/code_editor.h"
#include "ui/request/raw_body_editor.h"
#include "ui/shell/orvella_app.h"

#include "process_memory.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QProcess>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace orvella;

namespace {

constexpr qsizetype kBodyChars = 5 * 1000 * 1000;

// Milliseconds from construction to the first paint of a widget; -1 until it is painted.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* widget) : m_widget(widget) {
        m_clock.start();
        widget->installEventFilter(this);
    }
    double ms() const { return m_ms; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched == m_widget && m_ms < 0)
            m_ms = double(m_clock.nsecsElapsed()) / 1e6;
        return false;
    }

private:
    QWidget* m_widget;
    QElapsedTimer m_clock;
    double m_ms = -1;
};

QString jsonBody(bool pretty) {
    const QString nl = pretty ? QStringLiteral("\n") : QString();
    const auto ind = [pretty](int level) { return pretty ? QString(2 * level, u' ') : QString(); };
    const QString colon = pretty ? QStringLiteral(": ") : QStringLiteral(":");
    // BENCH_MIXED: names in several scripts, so no line is plain ASCII.
    const QString name = qEnvironmentVariableIsSet("BENCH_MIXED")
                             ? QStringLiteral("顧客 %1 東京都渋谷区 😀 مرحبا Crème")
                             : QStringLiteral("customer %1");
    QString body = QStringLiteral("[") + nl;
    for (int id = 0; body.size() < kBodyChars; ++id) {
        if (id)
            body += u',' + nl;
        body += ind(1) + u'{' + nl;
        body += ind(2) + QStringLiteral("\"id\"") + colon + QString::number(id) + u',' + nl;
        body += ind(2) + QStringLiteral("\"name\"") + colon + u'"' + name.arg(id) + u'"' + u',' + nl;
        body += ind(2) + QStringLiteral("\"email\"") + colon +
                QStringLiteral("\"user%1@example.com\"").arg(id) + u',' + nl;
        body += ind(2) + QStringLiteral("\"active\"") + colon +
                (id % 3 ? QStringLiteral("true") : QStringLiteral("false")) + nl;
        body += ind(1) + u'}';
    }
    return body + nl + u']';
}

// Processes what the last input posted, paints included.
void settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

double millisecondsOf(const std::function<void()>& action) {
    QElapsedTimer timer;
    timer.start();
    action();
    settle();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The longest stall over `ms` milliseconds of running event loop.
double longestStall(int ms) {
    const bench::StallMeter stalls;
    bench::runLoopFor(ms, 5);
    return stalls.longestMs();
}

int measure(bool pretty, bool panel) {
    test::Workspace workspace;
    AppState& state = *workspace.state;
    state.init();
    SavedRequest request =
        SavedRequest::blank(state.collections().first().id, std::nullopt, QStringLiteral("Big"));
    request.method = QStringLiteral("POST");
    request.url = QStringLiteral("https://api.example.com/v1/customers");
    request.bodyType = QStringLiteral("raw");
    request.rawLanguage = QStringLiteral("json");
    // BENCH_OPEN: the body is stored with the request and comes with it when it opens, not pasted.
    const bool opened = qEnvironmentVariableIsSet("BENCH_OPEN");
    const QString body = jsonBody(pretty);
    if (opened)
        request.rawBody = body;
    bench::openStoredRequest(state, request);
    if (state.rightPanelVisible() != panel)
        state.toggleRightPanel();

    QWidget window;
    if (!bench::showAppWindow(window, state))
        return 1;
    for (QTabWidget* tabs : window.findChildren<QTabWidget*>())
        if (tabs->count() == 4)
            tabs->setCurrentIndex(2);
    settle();
    auto* raw = window.findChild<RawBodyEditor*>();
    CodeEditor* editor = raw ? raw->codeEditor() : nullptr;
    if (!editor) {
        std::fprintf(stderr, "no body editor\n");
        return 1;
    }
    // As a reader clicking into it: the window is active and the editor takes the focus.
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        std::fprintf(stderr, "the window did not become active\n");
    FirstPaint focusPainted(editor);
    const double focus = millisecondsOf([&] { editor->setFocus(); });

    double paste = 0;
    if (!opened) {
        QGuiApplication::clipboard()->setText(body);
        paste = millisecondsOf([&] { QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier); });
    }
    if (editor->text().size() != body.size()) {
        std::fprintf(stderr, "paste did not land (%lld chars)\n", qlonglong(editor->text().size()));
        return 1;
    }
    longestStall(1000);

    constexpr int keys = 20;
    // Mean and worst of `keys` keystrokes.
    const auto typeKeys = [&] {
        double total = 0, worst = 0;
        for (int i = 0; i < keys; ++i) {
            const double one = millisecondsOf([&] { QTest::keyClick(editor, Qt::Key_X); });
            total += one;
            worst = std::max(worst, one);
        }
        return std::pair(total / keys, worst);
    };
    editor->moveCaret(editor->text().size());
    settle();
    const auto [atEnd, worstAtEnd] = typeKeys();
    const double stall = longestStall(2000);
    const double home = millisecondsOf([&] { QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier); });
    const auto [atStart, worstAtStart] = typeKeys();
    const double end = millisecondsOf([&] { QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier); });
    if (state.activeTab()->request()->rawBody.size() != body.size() + 2 * keys) {
        std::fprintf(stderr, "the request did not take the typing\n");
        return 1;
    }
    std::printf("%-7s %-6s focus painted %5.1f ms, done %5.1f ms  paste %8.1f ms  key at end %7.2f ms mean "
                "%7.2f worst  at start %7.2f mean %7.2f worst  Ctrl+Home %7.1f  Ctrl+End %7.1f  stall after "
                "%7.1f ms  peak %.0f MB\n",
                pretty ? "pretty" : "oneline", panel ? "panel" : "hidden", focusPainted.ms(), focus, paste,
                atEnd, worstAtEnd, atStart, worstAtStart, home, end, stall, bench::peakMegabytes());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--measure") == 0) {
        QApplication app(argc, argv);
        return measure(std::strcmp(argv[2], "pretty") == 0, std::strcmp(argv[3], "panel") == 0);
    }
    QCoreApplication app(argc, argv);
    std::printf(
        "5 MB JSON request body in the main window's body editor (goals: key < 16 ms, paste < 200 ms)\n");
    std::fflush(stdout);
    for (const char* form : {"pretty", "oneline"})
        for (const char* panel : {"panel", "hidden"}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--measure"), QString::fromLatin1(form), QString::fromLatin1(panel)});
            if (!child.waitForFinished(900'000) || child.exitCode() != 0)
                std::printf("%s %s: failed\n", form, panel);
            std::fflush(stdout);
        }
    return 0;
}
