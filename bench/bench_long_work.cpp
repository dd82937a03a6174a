// Long work started from the window: saving a response as PDF and as hidden text, a plain export of a
// large collection and a search with millions of matches. Prints for each the longest time the event
// loop could not react (the stall) and the time until the work was done.
#include "app_window.h"
#include "event_wait.h"
#include "models/workspace_snapshot.h"
#include "services/http/request_service.h"
#include "services/report/pdf_request_info.h"
#include "services/text/body_formatter.h"
#include "stall_meter.h"
#include "support/workspace_fixture.h"
#include "ui/dialogs/file_chooser.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/interchange/export_dialog.h"
#include "ui/response/response_search_box.h"
#include "ui/response/response_view.h"
#include "ui/response/save_response_dialog.h"
#include "ui/text/foldable_text.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <optional>

using namespace orvella;

namespace {

// Appends whole records until the text reaches `targetChars`, so the result runs over by at most
// about one record plus the closing bracket. It is complete JSON for every target; a target of 1
// or less gives "[]".
QString jsonBody(qsizetype targetChars) {
    QString body = QStringLiteral("[");
    for (int i = 0; body.size() < targetChars; ++i) {
        if (i)
            body += u',';
        // `arg` fills every %1 at once, then %2 and %3; the ".25" after %3 is literal text. Record
        // 1 therefore has id 1, password "p-1", active true and score 7.25.
        body += QStringLiteral("{\"id\":%1,\"name\":\"user %1\",\"password\":\"p-%1\",\"token\":\"tok-%1\","
                               "\"active\":%2,\"score\":%3.25}")
                    .arg(i)
                    .arg(i % 2 ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(i * 7);
    }
    return body + u']';
}

// Hands over the body both as text and as UTF-8 bytes. The size is taken from the bytes, since it
// would differ from the character count once a body held non-ASCII text.
HttpResult jsonResult(const QString& body) {
    return HttpResult(200, QStringLiteral("OK"),
                      {{QStringLiteral("content-type"), QStringLiteral("application/json")}}, body, 100,
                      body.toUtf8().size(), body.toUtf8());
}

// Runs `start`, then the event loop until `done()`; prints the longest stall and the time taken.
template <typename Start, typename Done> void measure(const char* what, Start start, Done done) {
    QElapsedTimer clock;
    clock.start();
    // Held in an optional so that the meter can be ended before the printing, while the function
    // is still running. `stalls.reset()` below destroys the meter, so the longest stall has to be
    // read first.
    std::optional<bench::StallMeter> stalls(std::in_place, 5);
    // Runs on this thread before the event loop turns again, so whatever the started handler does
    // synchronously holds up the loop.
    start();
    bench::waitUntil(done, 600'000, 5);
    bench::runLoopFor(300, 5); // what the result brings: repaints, a reveal, a notice
    const double longest = stalls->longestMs();
    stalls.reset();
    // The fixed 300 ms of extra looping above is taken off again: a clock reading of 1,450 ms is
    // printed as 1,150 ms.
    std::printf("%-58s stall %6.0f ms, done after %6lld ms\n", what, longest,
                static_cast<long long>(clock.elapsed()) - 300);
    // Without the flush, finished lines could sit in the buffer through the next long case when
    // the output goes to a pipe or a file.
    std::fflush(stdout);
}

// Opens the save dialog over `window`, picks `format` (hiding when asked) and exports to `path`.
void saveResponse(QWidget& window, const char* what, const HttpResult& result, const QString& shown,
                  const QString& formatted, const PdfRequestInfo& summary, const QString& format, bool hide,
                  const QString& path) {
    // Clears an earlier file at this path, so that the size printed at the end belongs to this
    // export.
    QFile::remove(path);
    // Answers the request for a save location at once, so no file dialog waits for a user. The
    // lambda copies `path` because it stays installed after this function returns, until the next
    // case or the end of `main` replaces it.
    setSaveLocationChooser([path](QWidget*, const SaveLocationRequest&) { return std::optional(path); });
    OverlayDialog* opened = showSaveResponseDialog(&window, result, shown, formatted, summary);
    // The controls are found by object name, such as "format-pdf" or "protect-txt". `findChild`
    // gives null for an unknown name and the result is used unchecked, so `format` must be one
    // that the dialog offers.
    opened->findChild<QRadioButton*>(QStringLiteral("format-") + format)->click();
    if (hide)
        opened->findChild<QCheckBox*>(QStringLiteral("protect-") + format)->click();
    // Handles the events pending from opening the dialog now, so that they don't count towards the
    // stall of the save.
    QApplication::processEvents();
    // Becomes null when the dialog is destroyed, which is the sign `measure` waits for. The raw
    // pointer would dangle at that moment and could not be tested.
    QPointer<OverlayDialog> dialog(opened);
    measure(
        what, [&] { dialog->findChild<QPushButton*>(QStringLiteral("actionButton"))->click(); },
        [&] { return dialog.isNull(); });
    std::printf("%58s file %.1f MB\n", "", QFileInfo(path).size() / 1e6);
}

void saves(QWidget& window, const QString& dir) {
    PdfRequestInfo summary;
    summary.method = QStringLiteral("GET");
    summary.url = QStringLiteral("https://api.example.test/v1/users");
    summary.name = QStringLiteral("Users");
    const QString body = jsonBody(2'500'000);
    const QString formatted = formatBody(body, QStringLiteral("application/json"));
    saveResponse(window, "save a 2.5 MB JSON response as PDF", jsonResult(body), formatted, formatted,
                 summary, QStringLiteral("pdf"), false, dir + QStringLiteral("/a.pdf"));

    PdfRequestInfo longUrl = summary;
    // The part up to "q=" has 28 characters, so the padding brings the URL to exactly 300,000.
    longUrl.url = QStringLiteral("https://api.example.test/?q=") + QString(300'000 - 28, u'x');
    const QString small = QStringLiteral("{\"id\":1}");
    saveResponse(window, "save as PDF a request with a 300,000-character URL", jsonResult(small), small,
                 small, longUrl, QStringLiteral("pdf"), false, dir + QStringLiteral("/b.pdf"));

    // The same unformatted text serves as body, shown text and formatted text, so no formatting
    // run precedes this case. Each record carries a password and a token.
    const QString large = jsonBody(50'000'000);
    saveResponse(window, "save a 50 MB response as text, hiding sensitive data", jsonResult(large), large,
                 large, summary, QStringLiteral("txt"), true, dir + QStringLiteral("/c.txt"));
}

void plainExport(QWidget& window, AppState& state, const QString& dir) {
    state.createCollection(QStringLiteral("Big"));
    QString collection;
    // The new collection's id is looked up by name. It has to be found before the requests are
    // made, because each of them is created with it.
    for (const Collection& each : state.collections()) {
        if (each.name == QStringLiteral("Big"))
            collection = each.id;
    }
    QList<SavedRequest> requests;
    // The requests share this one string through QString's implicit sharing, so the list doesn't
    // hold 5,000 copies. Written out, the bodies alone come to 50 million characters.
    const QString body = QString(10'000, u'b');
    for (int i = 0; i < 5000; ++i) {
        SavedRequest request = SavedRequest::blank(collection, std::nullopt, QStringLiteral("R%1").arg(i));
        request.sortOrder = i;
        request.bodyType = QStringLiteral("raw");
        request.rawBody = body;
        requests.append(request);
    }
    // Goes straight to the database in one call instead of through `state`, which is why the lists
    // have to be read again before the snapshot and the export.
    state.db().insertNew({}, {}, requests, {});
    state.createCollection(QStringLiteral("Reload")); // any change reads the lists again
    QElapsedTimer snapshotClock;
    snapshotClock.start();
    const WorkspaceSnapshot snapshot(state);
    std::printf("%-58s %6.1f ms for %lld requests\n", "taking the workspace's snapshot",
                snapshotClock.nsecsElapsed() / 1e6, static_cast<long long>(snapshot.requests().size()));
    const QString path = dir + QStringLiteral("/export.json");
    setSaveLocationChooser([path](QWidget*, const SaveLocationRequest&) { return std::optional(path); });
    QPointer<OverlayDialog> dialog =
        showExportDialog(&window, state, collection, ExportKind::collection, QStringLiteral("Big"));
    QApplication::processEvents();
    measure(
        "plain export of 5,000 requests x 10 KB",
        [&] { dialog->findChild<QPushButton*>(QStringLiteral("actionButton"))->click(); },
        [&] { return dialog.isNull(); });
    std::printf("%58s file %.1f MB\n", "", QFileInfo(path).size() / 1e6);
}

void search(QWidget& window, AppState& state) {
    bench::openStoredRequest(
        state, SavedRequest::blank(state.collections().first().id, std::nullopt, QStringLiteral("S")));
    QString body;
    body.reserve(12'700'000);
    // Each piece has 7 characters, so the loop stops at 1,814,285 pieces: 12,699,995 characters,
    // within the reserved space. With two quotation marks apiece that makes 3,628,570 of them, and
    // no line break anywhere.
    while (body.size() < 12'700'000 - 8)
        body += QStringLiteral("\"ab\":1,");
    ResponseView& pane = *window.findChild<ResponseView*>();
    const PackedText text(body);
    RequestTab& tab = *state.activeTab();
    // Puts a finished response into the active tab without sending a request. Both the result and
    // the formatted body must be set before `markChanged` announces them.
    tab.result =
        HttpResult(200, QStringLiteral("OK"),
                   {{QStringLiteral("content-type"), QStringLiteral("text/plain")}}, text, 100, body.size());
    tab.formattedBody = text;
    state.markChanged();
    // Waits until the view has this text and has finished preparing it, so that this work isn't
    // counted as part of the search.
    bench::waitUntil([&] { return pane.prettyBody()->holds(text) && !pane.prettyBody()->isPreparing(); },
                     600'000);
    QApplication::processEvents();
    FoldableText* searched = pane.prettyBody();
    QLineEdit* field = pane.searchBox()->field();
    field->setFocus();
    // The match count is checked too, because a view that has not yet found anything may also be
    // neither searching nor preparing.
    const auto counted = [&] {
        return !searched->isSearching() && !searched->isPreparing() && searched->matchCount() > 0;
    };
    measure(
        "search \" in a 12.7 MB one-line body: the key", [&] { QTest::keyClick(field, '"'); }, counted);
    std::printf("%58s %lld matches\n", "", static_cast<long long>(searched->matchCount()));
    for (int i = 0; i < 3; ++i) {
        // A copy of the counter's text from before the key; the step counts as done once the label
        // reads differently.
        const QString before = pane.searchBox()->counter()->text();
        measure(
            "search \" in a 12.7 MB one-line body: Return", [&] { QTest::keyClick(field, Qt::Key_Return); },
            [&] { return pane.searchBox()->counter()->text() != before; });
    }
    measure(
        "search \" in a 12.7 MB one-line body: clear and type again",
        [&] {
            QTest::keyClick(field, Qt::Key_Backspace);
            QTest::keyClick(field, '"');
        },
        counted);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    applyAppTheme(AppThemeId::light);
    test::Workspace workspace;
    AppState& state = *workspace.state;
    state.init();
    QWidget window;
    if (!bench::showAppWindow(window, state))
        return 1;
    // Declared in `main` so that the exported files last through all the cases; the directory and
    // its contents are removed when `main` returns.
    QTemporaryDir dir;
    saves(window, dir.path());
    plainExport(window, state, dir.path());
    search(window, state);
    setSaveLocationChooser({});
    return 0;
}
