// Opens requests of many rows in the real main window and prints, for each, the longest event-loop
// stall from the opening to the window being idle again, then the time a key typed into a cell of the
// grid takes to be handled and the longest stall it causes (the cURL preview catching up included), mean
// of 5 keys. Requests: 15,000 headers; 20,000 form fields; a URL of 50,000 query parameters (each one a
// row of the Params grid). Of the last, also 5 keys typed into the URL field itself and the longest
// stall while the field only holds the focus (its caret blinking). Run it under Xvfb or with
// -platform offscreen.
#include "app_window.h"
#include "event_wait.h"
#include "stall_meter.h"
#include "support/workspace_fixture.h"
#include "ui/request/code_editor.h"
#include "ui/request/key_value_grid.h"
#include "ui/request/request_bar.h"
#include "ui/request/request_editor_tabs.h"
#include "ui/request/variable_field.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace orvella;

namespace {

QList<KeyValue> manyRows(int count, const QString& prefix) {
    QList<KeyValue> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i)
        rows.append({.key = prefix + QString::number(i),
                     .value = QStringLiteral("value-%1-abcdefghijklmnopqrstuvwxyz").arg(i),
                     .enabled = true});
    return rows;
}

struct Case {
    const char* name;
    int tab; // of the request editor: 0 params, 1 headers, 2 body
    std::function<void(SavedRequest&)> fill;
    bool typeInUrl = false;
};

struct Typing {
    double handledMs = 0;
    double longestStallMs = 0;
};

// Mean time `keys` X keys take to be handled by `field`, and the longest stall they cause.
Typing typeKeys(QWidget* field, bench::StallMeter& stalls, int keys) {
    Typing typing;
    for (int i = 0; i < keys; ++i) {
        stalls.reset();
        QElapsedTimer key;
        key.start();
        QTest::keyClick(field, Qt::Key_X);
        typing.handledMs += double(key.nsecsElapsed()) / 1e6;
        bench::runLoopFor(400);
        typing.longestStallMs = std::max(typing.longestStallMs, stalls.longestMs());
    }
    typing.handledMs /= keys;
    return typing;
}

void measure(AppState& state, QWidget& window, bench::StallMeter& stalls, const Case& c) {
    SavedRequest request =
        SavedRequest::blank(state.collections().first().id, std::nullopt, QString::fromLatin1(c.name));
    request.url = QStringLiteral("http://127.0.0.1:9/rows");
    c.fill(request);
    state.db().saveRequest(request);
    state.createCollection(QStringLiteral("Reload"));

    stalls.reset();
    QElapsedTimer opening;
    opening.start();
    state.openRequest(state.requestById(request.id));
    const double openMs = double(opening.nsecsElapsed()) / 1e6;
    bench::runLoopFor(500);
    const double openStall = stalls.longestMs();

    auto* tabs = window.findChild<RequestEditorTabs*>();
    tabs->tabWidget()->setCurrentIndex(c.tab);
    bench::runLoopFor(300);
    KeyValueGrid* grid = c.tab == 0   ? tabs->paramsGrid()
                         : c.tab == 1 ? tabs->headersGrid()
                                      : tabs->formBodyGrid();
    auto* cell = grid->rowView(2)->findChild<VariableField*>(QStringLiteral("valueCell"));
    cell->setFocus();
    bench::runLoopFor(100);
    const Typing inCell = typeKeys(cell, stalls, 5);
    std::printf(
        "%-26s rows %6d  open %7.1f ms, longest stall %7.1f ms  key %6.1f ms, longest stall %6.1f ms\n",
        c.name, grid->rowCount(), openMs, openStall, inCell.handledMs, inCell.longestStallMs);
    if (!c.typeInUrl)
        return;

    QWidget* url = window.findChild<RequestBar*>()->urlField();
    // The caret blinks only in the active window.
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        std::printf("(the window did not become active: no caret blinks)\n");
    url->setFocus();
    bench::runLoopFor(300);
    stalls.reset();
    bench::runLoopFor(1500);
    const double blinkStall = stalls.longestMs();
    const Typing inUrl = typeKeys(url, stalls, 5);
    std::printf("%-26s URL %7.0f KB  focused, longest stall %6.1f ms  key %6.1f ms, longest stall %6.1f ms\n",
                "", double(state.activeTab()->request()->url.size()) / 1024, blinkStall, inUrl.handledMs,
                inUrl.longestStallMs);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    test::Workspace workspace;
    AppState& state = *workspace.state;
    state.init();
    QWidget window;
    if (!bench::showAppWindow(window, state))
        return 1;
    bench::StallMeter stalls;
    const Case cases[] = {
        {"15,000 headers", 1,
         [](SavedRequest& r) { r.headers = manyRows(15'000, QStringLiteral("X-Header-")); }},
        {"20,000 form fields", 2,
         [](SavedRequest& r) {
             r.bodyType = QStringLiteral("x-www-form-urlencoded");
             r.formBody = manyRows(20'000, QStringLiteral("field"));
         }},
        {"50,000 query parameters", 0,
         [](SavedRequest& r) {
             r.params = manyRows(50'000, QStringLiteral("q"));
             r.url = buildUrlWithParams(r.url, r.params);
         },
         true},
    };
    std::printf("Opening requests of many rows in the main window, then typing into a cell of their grid\n");
    for (const Case& c : cases)
        measure(state, window, stalls, c);
    return 0;
}
