// Shows a response with 15,000 headers (about 250 KB of header text, under libcurl's limit) on the
// Headers page and prints how long the page takes to show its first screen, the slowest later step of
// the batched row layout, the time to reach the last row, and the resident memory the page added.
#include "app_window.h"
#include "support/workspace_fixture.h"
#include "ui/response/response_headers_list.h"
#include "ui/response/response_view.h"
#include "ui/theme/theme.h"

#include "process_memory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabBar>

#include <algorithm>
#include <cstdio>

using namespace orvella;
using orvella::bench::residentMegabytes;

namespace {

constexpr int kHeaders = 15000;

TextMap manyHeaders() {
    TextMap headers;
    headers.reserve(kHeaders);
    for (int i = 0; i < kHeaders; ++i)
        headers.append({QStringLiteral("x-h%1").arg(i), QStringLiteral("v-%1-abc").arg(i)});
    return headers;
}

// Runs the event loop until `done`, and returns the longest single pass in milliseconds.
template <typename Done> double slowestPassUntil(Done done) {
    double slowest = 0;
    QElapsedTimer pass;
    while (!done()) {
        pass.restart();
        QApplication::processEvents();
        slowest = std::max(slowest, pass.nsecsElapsed() / 1e6);
    }
    return slowest;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    applyAppTheme(AppThemeId::light);
    test::Workspace workspace;
    AppState& state = *workspace.state;
    state.init();
    bench::openStoredRequest(
        state, SavedRequest::blank(state.collections().first().id, std::nullopt, QStringLiteral("R")));

    ResponseView pane(state);
    pane.resize(1000, 700);
    pane.show();
    pane.tabs()->setCurrentIndex(1);
    QApplication::processEvents();

    const TextMap headers = manyHeaders();
    qsizetype bytes = 0;
    for (const auto& [name, value] : headers)
        bytes += name.size() + value.size() + 4;
    std::printf("headers: %d, %.0f KB as text\n", kHeaders, bytes / 1024.0);

    for (int run = 1; run <= 2; ++run) {
        // A different response each time, so the page shows it anew.
        TextMap shown = headers;
        shown.append({QStringLiteral("x-run"), QString::number(run)});
        const double before = residentMegabytes();
        QElapsedTimer timer;
        timer.start();
        state.activeTab()->result = HttpResult(200, QStringLiteral("OK"), shown, QString(), 1, 0);
        state.markChanged();
        pane.headersList()->viewport()->repaint();
        const double firstScreen = timer.nsecsElapsed() / 1e6;
        ResponseHeadersList* list = pane.headersList();
        const QPoint bottom(20, list->viewport()->height() - 3);
        const double slowest = slowestPassUntil([&] {
            list->scrollToBottom();
            return list->indexAt(bottom).row() == list->rowCount() - 1;
        });
        std::printf("open %d: first screen %.1f ms, last row reached after %.1f ms, slowest pass %.1f ms, "
                    "resident +%.1f MB\n",
                    run, firstScreen, timer.nsecsElapsed() / 1e6, slowest, residentMegabytes() - before);
        list->scrollToTop();
    }
    return 0;
}
