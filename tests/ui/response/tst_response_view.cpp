/*
 * Tests the response pane as a view of the active tab: a test writes outcomes into the tab, calls
 * markChanged, and reads back the page, labels, banner and bodies. Pane holds an initialised
 * workspace with one open request and the view over it. Beyond the choice of page, the tests
 * follow the search across the formatted and raw bodies, the preparation of long texts on a
 * worker, and the header list. Several of them wait on purpose, either for work still running or
 * to show that something dropped stays silent.
 */
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "support/workspace_fixture.h"
#include "ui/controls/common.h"
#include "ui/controls/mode_toggle.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/response/response_headers_list.h"
#include "ui/response/response_search_box.h"
#include "ui/response/response_view.h"
#include "ui/response/restored_banner.h"
#include "ui/text/foldable_text.h"
#include "ui/text/text_rows_view.h"
#include "ui/theme/theme.h"

using namespace orvella;
using namespace Qt::StringLiterals;

namespace {

// An initialised workspace with one open request and the pane over it.
struct Pane {
    // Declared first because state refers into it and view works on state; being declared last,
    // view is destroyed before both.
    test::Workspace workspace;
    AppState& state = *workspace.state;
    std::unique_ptr<ResponseView> view;

    Pane() {
        state.init();
        SavedRequest request = SavedRequest::blank(state.collections().first().id, std::nullopt, u"R"_s);
        // Saved behind the state's back, so the collection created next serves to have the state
        // reload before requests() is read.
        state.db().saveRequest(request);
        state.createCollection(u"Reload"_s);
        state.openRequest(state.requests().first());
        view = std::make_unique<ResponseView>(state);
        view->resize(700, 400);
        view->show();
    }
    // Needs an open tab; do not call it once the tab has been closed.
    RequestTab& tab() { return *state.activeTab(); }
    // Uses one text as both the raw and the formatted body, and its length as the size, which
    // equals the bytes for plain ASCII. It leaves sending, error and restoredAt as they are, so
    // set those first if the same refresh should show them. The call to markChanged comes last, so
    // the pane never sees a half-set result.
    void result(int status, const QString& reason, const QString& body, const TextMap& headers = {}) {
        tab().result = HttpResult(status, reason, headers, body, 42, body.size());
        tab().formattedBody = body;
        state.markChanged();
    }
    // A hidden counter gives an empty string, which differs from the "0" shown for a query without
    // matches.
    QString counter() const {
        return view->searchBox()->counter()->isVisible() ? view->searchBox()->counter()->text() : QString();
    }
    // Clears the field first, so the query replaces the last one instead of extending it.
    void type(const QString& query) {
        QLineEdit* field = view->searchBox()->field();
        field->clear();
        QTest::keyClicks(field, query);
    }
};

} // namespace

class TestResponseView : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this once before the tests. Later colours are compared with the current theme, so
    // a fixed one is set.
    void initTestCase() { applyAppTheme(AppThemeId::light); }

    // The unit is chosen before rounding: 1048575 bytes are still below a megabyte, and 1023.999
    // KB rounds to "1024.0 KB". Kilobytes get one decimal and megabytes two, so 1572864, one and a
    // half times 1048576, reads "1.50 MB".
    void formatsSizes_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << qint64(1023) << u"1023 B"_s;
        QTest::newRow("one kilobyte") << qint64(1024) << u"1.0 KB"_s;
        QTest::newRow("kilobytes") << qint64(1536) << u"1.5 KB"_s;
        QTest::newRow("just below a megabyte") << qint64(1048575) << u"1024.0 KB"_s;
        QTest::newRow("megabytes") << qint64(1572864) << u"1.50 MB"_s;
    }
    void formatsSizes() {
        QFETCH(qint64, size);
        QFETCH(QString, text);
        QCOMPARE(ResponseView::formatBytes(size), text);
    }

    // Sending wins over an error, an error over a result; the banner joins an error or a result.
    void showsStatesInOrder_data() {
        QTest::addColumn<bool>("sending");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("banner");
        using P = ResponseView::Page;
        // With all four set, sending wins and hides the banner too, as the restored response is
        // about to be replaced.
        QTest::newRow("sending over everything") << true << true << true << true << int(P::sending) << false;
        QTest::newRow("error") << false << true << true << false << int(P::error) << false;
        QTest::newRow("restored error") << false << true << false << true << int(P::error) << true;
        QTest::newRow("restored without outcome")
            << false << false << false << true << int(P::empty) << false;
        QTest::newRow("nothing yet") << false << false << false << false << int(P::empty) << false;
        QTest::newRow("result") << false << false << true << false << int(P::result) << false;
        QTest::newRow("restored result") << false << false << true << true << int(P::result) << true;
    }
    void showsStatesInOrder() {
        QFETCH(bool, sending);
        QFETCH(bool, error);
        QFETCH(bool, result);
        QFETCH(bool, restored);
        QFETCH(int, page);
        QFETCH(bool, banner);
        Pane pane;
        RequestTab& tab = pane.tab();
        // The fields are set first and announced once, so the pane picks its page from the
        // complete state.
        tab.sending = sending;
        if (error)
            tab.error = u"<b>connection refused</b>"_s;
        if (result)
            tab.result = HttpResult(200, u"OK"_s, {}, u"{}"_s, 5, 2);
        if (restored)
            tab.restoredAt = QDateTime(QDate(2026, 3, 7), QTime(9, 5, 3));
        pane.state.markChanged();
        QCOMPARE(int(pane.view->page()), page);
        QCOMPARE(pane.view->banner()->isVisible(), banner);
        if (banner)
            QCOMPARE(pane.view->banner()->text(), u"From history: 2026-03-07 09:05:03"_s);
        if (page == int(ResponseView::Page::error)) {
            // An error message may contain markup from elsewhere; as plain text its tags are
            // shown, not interpreted.
            QCOMPARE(pane.view->errorText()->textFormat(), Qt::PlainText);
            QCOMPARE(pane.view->errorText()->text(), u"<b>connection refused</b>"_s);
        }
    }

    void bannerSaysWhenTheBodyWasCut_data() {
        QTest::addColumn<bool>("truncated");
        QTest::newRow("whole body") << false;
        QTest::newRow("cut body") << true;
    }
    // restoredAt and the flag are set before result(), whose refresh then shows them together with
    // the body. The note keeps its text even when hidden, so both rows compare it.
    void bannerSaysWhenTheBodyWasCut() {
        QFETCH(bool, truncated);
        Pane pane;
        pane.tab().restoredAt = QDateTime::currentDateTime();
        pane.tab().resultTruncated = truncated;
        pane.result(200, u"OK"_s, u"{}"_s);
        auto* note = pane.view->banner()->findChild<QLabel*>(u"truncatedNote"_s);
        QVERIFY(note);
        QCOMPARE(note->isVisible(), truncated);
        QCOMPARE(note->text(),
                 u"Only the first 1,000,000 characters of this body were kept in the history."_s);
    }

    // Closing the banner clears restoredAt in the tab itself, so a later refresh does not bring it
    // back; the restored result stays on its page.
    void bannerCloses() {
        Pane pane;
        pane.result(200, u"OK"_s, u"{}"_s);
        pane.tab().restoredAt = QDateTime::currentDateTime();
        pane.state.markChanged();
        QVERIFY(pane.view->banner()->isVisible());
        pane.view->banner()->closeButton()->click();
        QVERIFY(!pane.tab().restoredAt);
        QVERIFY(!pane.view->banner()->isVisible());
        QCOMPARE(pane.view->page(), ResponseView::Page::result);
    }

    // Opens no request, so there is no active tab, and the view has to cope with that already
    // while it is being built.
    void noActiveTabShowsTheEmptyState() {
        test::Workspace workspace;
        workspace.state->init();
        ResponseView view(*workspace.state);
        QCOMPARE(view.page(), ResponseView::Page::empty);
    }

    // The hundreds digit selects the colour: 1xx shares the colour of 2xx, while 3xx, 4xx and 5xx
    // each have their own. An empty reason leaves the bare number.
    void showsStatusTimeAndSize_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("wide");
        QTest::addColumn<QColor>("colour");
        const MethodColors& hues = currentAppTheme().methods; // green, blue, amber, red
        QTest::newRow("204") << 204 << u"No Content"_s << u"204 No Content"_s << hues.get;
        QTest::newRow("101") << 101 << u"Switching Protocols"_s << u"101 Switching Protocols"_s << hues.get;
        QTest::newRow("302") << 302 << u"Found"_s << u"302 Found"_s << hues.put;
        QTest::newRow("404") << 404 << u"Not Found"_s << u"404 Not Found"_s << hues.post;
        QTest::newRow("503 without reason") << 503 << u""_s << u"503"_s << hues.del;
    }
    void showsStatusTimeAndSize() {
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(QString, wide);
        QFETCH(QColor, colour);
        Pane pane;
        pane.result(status, reason, u"body"_s);
        // The pane is 700 wide here, enough for the normal layout.
        QVERIFY(!pane.view->isCompact());
        QVERIFY(!pane.view->headerTopRow()->isVisible());
        QCOMPARE(pane.view->statusPill()->text(), wide);
        QCOMPARE(pane.view->statusPill()->color(), colour);
        QCOMPARE(pane.view->timeLabel()->text(), u"42 ms"_s);
        QCOMPARE(pane.view->sizeLabel()->text(), u"4 B"_s);

        // Checks both sides of the limit: one pixel below compactWidth is compact, compactWidth
        // itself is not. In the compact layout the status loses its reason and the mode switch
        // moves into the upper row, so it changes parent; both must be undone on the way back.
        pane.view->resize(ResponseView::compactWidth - 1, 400);
        QVERIFY(pane.view->isCompact());
        QVERIFY(pane.view->headerTopRow()->isVisible());
        QCOMPARE(pane.view->statusPill()->text(), QString::number(status));
        QCOMPARE(pane.view->modeToggle()->parentWidget(), pane.view->headerTopRow());

        pane.view->resize(ResponseView::compactWidth, 400);
        QVERIFY(!pane.view->isCompact());
        QCOMPARE(pane.view->statusPill()->text(), wide);
        QVERIFY(pane.view->modeToggle()->parentWidget() != pane.view->headerTopRow());
    }

    void stepsThroughMatches() {
        Pane pane;
        // Two small x and a capital one: the search ignores case, so there are three matches.
        pane.result(200, u"OK"_s, u"{\n  \"a\": \"x\",\n  \"b\": \"x\",\n  \"c\": \"X\"\n}"_s);
        QCOMPARE(pane.counter(), QString()); // no query, no counter

        pane.type(u"x"_s);
        QCOMPARE(pane.view->query(), u"x"_s);
        QCOMPARE(pane.counter(), u"1/3"_s);
        QToolButton* next = pane.view->searchBox()->nextButton();
        QToolButton* previous = pane.view->searchBox()->previousButton();
        next->click();
        next->click();
        QCOMPARE(pane.counter(), u"3/3"_s);
        next->click();
        QCOMPARE(pane.counter(), u"1/3"_s); // wraps to the first
        previous->click();
        QCOMPARE(pane.counter(), u"3/3"_s); // and back to the last
        // Return in the field steps forward like the next button, here from the third match around
        // to the first.
        QTest::keyClick(pane.view->searchBox()->field(), Qt::Key_Return);
        QCOMPARE(pane.counter(), u"1/3"_s);
        QCOMPARE(pane.view->prettyBody()->matchCount(), 3);

        pane.type(u"zz"_s);
        QCOMPARE(pane.counter(), u"0"_s);
        QVERIFY(!next->isEnabled());
        QVERIFY(!previous->isEnabled());
        // A click on a disabled button does nothing, so the index stays at 0 even though there is
        // no match to step to.
        next->click();
        QCOMPARE(pane.view->activeIndex(), 0);
    }

    // The query belongs to the pane, not to a result: a new result is searched for it at once.
    // Standing on the third match with just two left, the pane starts over at 1/2.
    void queryOutlivesResults() {
        Pane pane;
        pane.result(200, u"OK"_s, u"a a a"_s);
        pane.type(u"a"_s);
        pane.view->searchBox()->nextButton()->click();
        pane.view->searchBox()->nextButton()->click();
        QCOMPARE(pane.counter(), u"3/3"_s);
        pane.result(200, u"OK"_s, u"a a"_s); // fewer matches: back to the first
        QCOMPARE(pane.view->query(), u"a"_s);
        QCOMPARE(pane.counter(), u"1/2"_s);
    }

    void rawAndPrettySearchTheirOwnText() {
        Pane pane;
        // Set by hand instead of through result(), because the two texts must differ: the indent
        // of two blanks occurs twice in the formatted text and not at all in the raw one.
        pane.tab().result = HttpResult(200, u"OK"_s, {}, u"{\"k\":\"v\",\"l\":1}"_s, 1, 15);
        pane.tab().formattedBody = u"{\n  \"k\": \"v\",\n  \"l\": 1\n}"_s;
        pane.state.markChanged();
        pane.type(u"  "_s); // two blanks: only in the formatted text
        QCOMPARE(pane.counter(), u"1/2"_s);
        pane.view->searchBox()->nextButton()->click();
        QCOMPARE(pane.counter(), u"2/2"_s);
        QVERIFY(pane.view->prettyBody()->isVisible());

        // The right end of the switch selects the raw body, the left end the formatted one.
        QTest::mouseClick(pane.view->modeToggle(), Qt::LeftButton, {},
                          QPoint(pane.view->modeToggle()->width() - 4, 12));
        QVERIFY(!pane.state.prettyPrint());
        QVERIFY(pane.view->rawBody()->isVisible());
        QCOMPARE(pane.counter(), u"0"_s);
        // A switch searches the other text and starts again at its first match; the way back shows
        // 1/2, not the 2/2 left behind.
        QCOMPARE(pane.view->activeIndex(), 0);
        // the search box went along with the body
        QVERIFY(pane.view->rawBody()->isAncestorOf(pane.view->searchBox()));
        QVERIFY(pane.view->rawBody()->isAncestorOf(pane.view->exportButton()));

        QTest::mouseClick(pane.view->modeToggle(), Qt::LeftButton, {}, QPoint(4, 12));
        QVERIFY(pane.state.prettyPrint());
        QVERIFY(pane.view->prettyBody()->isAncestorOf(pane.view->searchBox()));
        QCOMPARE(pane.counter(), u"1/2"_s);
    }

    // The raw body moves to the active match only on a request (typing or stepping), also one
    // made while the formatted body was shown.
    void rawBodyGlidesToTheMatchOnRequest() {
        Pane pane;
        QString body;
        // Enough lines to push the needle on the last line far out of sight, so that reaching it
        // takes a scroll.
        for (int i = 0; i < 400; ++i)
            body += u"line %1\n"_s.arg(i);
        body += u"needle\n"_s;
        pane.result(200, u"OK"_s, body);
        pane.type(u"needle"_s); // requested while formatted: kept for the raw body
        pane.state.setPrettyPrint(false);
        QScrollBar* bar = pane.view->rawBody()->view()->verticalScrollBar();
        // The scroll is gradual, so first a start and then the end position is awaited.
        QTRY_VERIFY(bar->value() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum()); // near the end: as far as it goes

        bar->setValue(0);
        pane.state.markChanged(); // a rebuild without a request stays put
        // Long enough for an unwanted glide to have begun, which would show as a value other than
        // 0.
        QTest::qWait(250);
        QCOMPARE(bar->value(), 0);
    }

    // A long body is prepared on a worker: the status shows at once, the body and its matches once
    // ready, a query typed meanwhile included. Whatever replaces the result before then (a newer
    // result, a new send, the tab closed) drops the preparation.
    void longBodyIsPreparedAside_data() {
        QTest::addColumn<QString>("then");
        QTest::newRow("ready") << u"wait"_s;
        QTest::newRow("newer result") << u"result"_s;
        QTest::newRow("sent again") << u"send"_s;
        QTest::newRow("tab closed") << u"close"_s;
    }

    void longBodyIsPreparedAside() {
        QFETCH(QString, then);
        Pane pane;
        FoldableText* body = pane.view->prettyBody();
        // Lowers the length from which a text is prepared aside to 1, so these few characters take
        // the path of a long body.
        body->setBackgroundFrom(1);
        // The spy has to be in place before the result is set, or an early signal would be missed.
        QSignalSpy ready(body, &FoldableText::contentReady);
        const QString first = u"a a a"_s;
        pane.result(200, u"OK"_s, first);
        // A copy to ask about later, since the tab's own text is replaced or gone by then.
        const PackedText firstText = *pane.tab().formattedBody;
        QCOMPARE(pane.view->statusPill()->text(), u"200 OK"_s);
        QVERIFY(body->isPreparing());
        pane.type(u"a"_s);
        // The query is in place, but there is no prepared text to find matches in yet.
        QCOMPARE(pane.counter(), u"0"_s);

        // The text expected in the end. Left empty, it means that nothing should follow, as after
        // a new send or a closed tab.
        QString shown = first;
        if (then == u"result") {
            shown = u"b a"_s;
            pane.result(201, u"Created"_s, shown);
        } else if (then == u"send") {
            shown.clear();
            pane.tab().result.reset();
            pane.tab().sending = true;
            pane.state.markChanged();
            QCOMPARE(pane.view->page(), ResponseView::Page::sending);
        } else if (then == u"close") {
            shown.clear();
            pane.state.closeTab(pane.state.activeTab());
            QCOMPARE(pane.view->page(), ResponseView::Page::empty);
        }
        if (shown.isEmpty()) {
            QVERIFY(!body->isPreparing());
            QTest::qWait(300); // time enough for the dropped preparation to end
            // No signal and no text may come from a dropped preparation, even once its worker has
            // had time to finish.
            QCOMPARE(ready.size(), 0);
            QVERIFY(!body->holdsOrPrepares(firstText));
            QVERIFY(body->text().isEmpty());
            return;
        }
        QVERIFY(ready.wait(10'000));
        // A query typed while the text was prepared is then searched aside as well; a preparation
        // dropped for a newer result says nothing.
        const int readies = then == u"wait" ? 2 : 1;
        QTRY_COMPARE(ready.size(), readies);
        // The expected number has been reached; the extra wait would reveal a signal too many.
        QTest::qWait(100);
        QCOMPARE(ready.size(), readies);
        QVERIFY(body->holds(*pane.tab().formattedBody));
        // The query typed meanwhile is applied to the text that won: "a a a" has three matches, "b
        // a" has one.
        QCOMPARE(pane.counter(), then == u"wait" ? u"1/3"_s : u"1/1"_s);
    }

    // While a long body is decoded and formatted, the pane shows the response with the start of the
    // text shown (formatted or raw); the same start again keeps the reader's place, the other body holds
    // nothing, and the whole text then takes over.
    void arrivingResponseShowsItsStart_data() {
        QTest::addColumn<bool>("pretty");
        QTest::newRow("formatted") << true;
        QTest::newRow("raw") << false;
    }
    void arrivingResponseShowsItsStart() {
        QFETCH(bool, pretty);
        Pane pane;
        pane.state.setPrettyPrint(pretty);
        QString formattedStart, rawStart;
        // Three hundred lines in either form, so there is something to scroll in the later check.
        for (int i = 0; i < 300; ++i) {
            formattedStart += u"  %1,\n"_s.arg(i);
            rawStart += u"%1,\n"_s.arg(i);
        }
        // The tab still counts as sending, yet the result page is expected: a response that is
        // arriving takes precedence over the sending page.
        pane.tab().sending = true;
        // The size given is that of the whole body, 1 << 22 bytes, although the text is just its
        // beginning.
        pane.tab().arriving =
            RequestTab::Arriving{HttpResult(200, u"OK"_s, {}, rawStart, 42, 1 << 22), formattedStart};
        pane.state.markChanged();
        QCOMPARE(pane.view->page(), ResponseView::Page::result);
        QCOMPARE(pane.view->statusPill()->text(), u"200 OK"_s);
        FoldableText* shown = pretty ? pane.view->prettyBody() : pane.view->rawBody();
        FoldableText* other = pretty ? pane.view->rawBody() : pane.view->prettyBody();
        QVERIFY(shown->isPreparing());
        QVERIFY(!shown->holdsOrPrepares(PackedText()));
        // Reads the rows on screen; the body itself still counts as preparing, since the start is
        // not yet its content.
        QCOMPARE(shown->view()->model().text(), pretty ? formattedStart : rawStart);
        QVERIFY(other->view()->model().text().isEmpty());
        // Moves away from the top, so that a refresh which set the same start again would be seen
        // as a jump back to 0.
        shown->view()->verticalScrollBar()->setValue(50);
        pane.state.markChanged();
        QCOMPARE(shown->view()->verticalScrollBar()->value(), 50);

        const QString body = u"[1]"_s;
        // The arriving part is cleared, sending ends and the result is set before the one refresh,
        // so the pane goes straight from the start to the whole text.
        pane.tab().arriving.reset();
        pane.tab().sending = false;
        pane.tab().result = HttpResult(200, u"OK"_s, {}, body, 42, body.size());
        pane.tab().formattedBody = u"[\n  1\n]"_s;
        pane.state.markChanged();
        QVERIFY(!shown->isPreparing());
        const PackedText& whole = pretty ? *pane.tab().formattedBody : pane.tab().result->body;
        QVERIFY(shown->holds(whole));
        QCOMPARE(shown->view()->model().text(), whole);
    }

    // A hidden body never keeps an earlier response alive.
    void hiddenBodyLetsGoOfOldResponses() {
        Pane pane;
        pane.result(200, u"OK"_s, u"first"_s);
        // Showing the raw body once fills it; back in the formatted view it may keep that text
        // while the response is the same.
        pane.state.setPrettyPrint(false);
        pane.state.setPrettyPrint(true);
        QCOMPARE(pane.view->rawBody()->text(), u"first"_s); // the same response: kept
        // A new response arrives while the raw body is hidden: it must be emptied at once and is
        // filled again only when shown.
        pane.result(200, u"OK"_s, u"second"_s);
        QVERIFY(pane.view->rawBody()->text().isEmpty());
        pane.state.setPrettyPrint(false);
        QCOMPARE(pane.view->rawBody()->text(), u"second"_s);
        // Either state is fine for the body now hidden, as long as it is not the first response.
        QVERIFY(pane.view->prettyBody()->text().isEmpty() || pane.view->prettyBody()->text() == u"second"_s);
    }

    // A body with bytes its charset cannot read is shown, with a note above it saying so.
    void undecodableBodyIsShownWithANote() {
        Pane pane;
        // A replacement character in the text alone brings no note, since a server may really have
        // sent one; the note depends on invalidCharset.
        pane.result(200, u"OK"_s, u"a\uFFFD"_s);
        QVERIFY(!pane.view->bodyNote()->isVisible());
        pane.tab().result->invalidCharset = u"UTF-8"_s;
        pane.state.markChanged();
        QCOMPARE(pane.view->page(), ResponseView::Page::result);
        QVERIFY(pane.view->bodyNote()->isVisible());
        QCOMPARE(pane.view->bodyNote()->text(),
                 u"The body is not valid UTF-8: bytes that cannot be read are shown as \uFFFD."_s);
        // A new result carries no invalidCharset, so the note goes away with the old one.
        pane.result(200, u"OK"_s, u"fine"_s);
        QVERIFY(!pane.view->bodyNote()->isVisible());
    }

    void listsHeadersAsPlainText() {
        Pane pane;
        pane.result(200, u"OK"_s, u""_s, {{u"content-type"_s, u"<i>text</i>"_s}, {u"x-b"_s, u"2"_s}});
        QCOMPARE(pane.view->tabs()->tabText(1), u"Headers (2)"_s);
        ResponseHeadersList* list = pane.view->headersList();
        QCOMPARE(list->rowCount(), 2);
        // The markup in the value must come out unchanged, both in the row and in the copied text,
        // where rows are joined by a line break.
        QCOMPARE(list->model()->index(0, 0).data().toString(), u"content-type: <i>text</i>"_s);
        list->setFocus();
        list->selectAll();
        QTest::keySequence(list, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"content-type: <i>text</i>\nx-b: 2"_s);

        // A result without headers has to empty the list and reset the count on the tab.
        pane.result(204, u"No Content"_s, u""_s);
        QCOMPARE(pane.view->tabs()->tabText(1), u"Headers (0)"_s);
        QCOMPARE(list->rowCount(), 0);
    }

    // A value with nothing to break at, up to the size a server may send in one header, still wraps
    // into lines of bounded length: one word of letters, or a letter under marks without width.
    void unbreakableHeaderValuesWrap_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("one word") << QString(50000, u'a');
        // A combining accent adds no width, so wrapping by width alone would leave all 50001
        // characters on one line.
        QTest::newRow("marks without width") << u'e' + QString(50000, QChar(0x301));
    }
    void unbreakableHeaderValuesWrap() {
        QFETCH(QString, value);
        Pane pane;
        pane.result(200, u"OK"_s, u""_s, {{u"x-long"_s, value}, {u"x-short"_s, u"1"_s}});
        pane.view->tabs()->setCurrentIndex(1);
        ResponseHeadersList* list = pane.view->headersList();
        // The short header gives the height of a single line to measure against. The check is
        // repeated, as the rows may be laid out after the tab is shown.
        QTRY_VERIFY(list->visualRect(list->model()->index(0, 0)).height() >
                    20 * list->visualRect(list->model()->index(1, 0)).height());
    }

    // The body's menu copies the selection and offers it as a variable, less its closing line
    // breaks; a body with nothing selected offers neither.
    void bodyMenuOffersTheSelection() {
        Pane pane;
        pane.result(200, u"OK"_s, u"token-123\n"_s);
        TextRowsView* body = pane.view->prettyBody()->view();
        QTRY_COMPARE(pane.view->prettyBody()->text(), u"token-123\n"_s);
        // Opens the context menu and returns the names of its enabled entries. The timer is queued
        // before the event is sent, because sendEvent is expected to return only after the menu
        // closes; the queued call runs while the menu is open, triggers the variable entry if
        // there is one, and closes the menu. Without that close the test would hang.
        const auto menuEntries = [&] {
            QStringList entries;
            QTimer::singleShot(0, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QVERIFY(menu);
                for (QAction* action : menu->actions())
                    if (action->isEnabled() && !action->isSeparator())
                        entries.append(action->objectName());
                if (QAction* entry = menu->findChild<QAction*>(u"set_variable"_s))
                    entry->trigger();
                menu->close();
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, {5, 5},
                                    body->viewport()->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(body->viewport(), &event);
            return entries;
        };
        QVERIFY(!menuEntries().contains(u"set_variable"_s));
        // No dialog may have opened either, which shows that triggering without a selection has no
        // effect.
        QVERIFY(!pane.view->findChild<OverlayDialog*>());

        body->selectAll();
        QVERIFY(menuEntries().contains(u"set_variable"_s));
        auto* dialog = pane.view->findChild<OverlayDialog*>();
        QVERIFY(dialog);
        // The selection includes the final line break of the body, which must not become part of
        // the variable's value.
        QCOMPARE(dialog->findChild<QLineEdit*>(u"valueField"_s)->text(), u"token-123"_s);
    }

    // Rows are drawn, not built from widgets: a huge header list holds no widget per row, and a long
    // value wraps into a taller row.
    void manyHeadersHoldNoWidgets() {
        Pane pane;
        TextMap headers;
        for (int i = 0; i < 15000; ++i)
            headers.append({u"x-header-%1"_s.arg(i), u"value %1"_s.arg(i)});
        // Row 1 gets a value far wider than the pane, to be measured against the one-line row 0.
        headers[1].second = QString(2000, u'v');
        pane.result(200, u"OK"_s, u""_s, headers);
        pane.view->tabs()->setCurrentIndex(1);
        ResponseHeadersList* list = pane.view->headersList();
        QCOMPARE(list->rowCount(), 15000);
        // Looks for child widgets of any kind, so a single one made per row or per cell would fail
        // here.
        QVERIFY(list->viewport()->findChildren<QWidget*>().isEmpty());
        QTRY_VERIFY(list->visualRect(list->model()->index(1, 0)).height() >
                    3 * list->visualRect(list->model()->index(0, 0)).height());
        // A point 3 pixels above the lower edge, which belongs to the last row once the list is
        // really at its end.
        const QPoint bottom(20, list->viewport()->height() - 3);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Scrolls again on each try, because the end moves while row heights are still
                // being worked out; one scroll at the start could stop short of row 14999.
                list->scrollToBottom();
                return list->indexAt(bottom).row() == 14999;
            }(),
            20000);
    }
};

QTEST_MAIN(TestResponseView)
#include "tst_response_view.moc"
