/*
 * Drives the request workspace on its own, without the rest of the application, and checks that
 * the editors, the request in memory and the database stay in step. OpenWorkspace stores a
 * prepared request, opens it from the state and shows a workspace of a given height. Typing in the
 * URL field rewrites the parameter rows and typing in a row rewrites the URL, so many tests edit
 * one side and read the other while watching focus and caret. Further tests cover switching
 * requests within the same editors, the height limits of the response pane, and saving.
 */
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "services/http/request_service.h"
#include "support/test_http_server.h"
#include "support/workspace_fixture.h"
#include "ui/controls/common.h"
#include "ui/request/code_editor.h"
#include "ui/request/key_value_grid.h"
#include "ui/request/raw_body_editor.h"
#include "ui/request/request_bar.h"
#include "ui/request/request_editor_tabs.h"
#include "ui/request/variable_field.h"
#include "ui/shell/workspace.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// One open request in the default collection, shown in a workspace `height` pixels high.
struct OpenWorkspace : test::Workspace {
    // Owns the workspace through Qt's parent relation, so the raw pointer below must not be
    // deleted. As a member of the derived struct it is destroyed before the inherited state.
    QWidget window;
    RequestWorkspace* workspace = nullptr;

    explicit OpenWorkspace(int height = 700, const std::function<void(SavedRequest&)>& prepare = {}) {
        state->init();
        SavedRequest request = SavedRequest::blank(state->collections().first().id, std::nullopt, s("R"));
        // prepare is optional. It runs before the request is saved, so its values are the stored
        // ones and the tab opens without unsaved edits.
        if (prepare)
            prepare(request);
        state->db().saveRequest(request);
        // The request was written straight to the database, behind the state's back. Creating a
        // collection makes the state read its lists again, so that the request can be found and
        // opened.
        state->createCollection(s("Reload"));
        state->openRequest(state->requests().first());
        workspace = new RequestWorkspace(*state, &window);
        workspace->setGeometry(0, 0, 800, height);
        window.resize(800, height);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Follows the active tab, so after a switch of request it returns a different object. A
    // reference kept from before still means the old one.
    SavedRequest& request() { return *state->activeTab()->request(); }
    CodeEditor* url() { return workspace->bar()->urlField(); }
    QString tabText(int index) { return workspace->editorTabs()->tabWidget()->tabText(index); }
};

} // namespace

class TestWorkspace : public QObject {
    Q_OBJECT
private slots:
    // The Send button sends the active request; the result lands in its tab.
    void sendButtonSends() {
        // Declared before the workspace so that it is destroyed after it. Its address is needed
        // for the request's URL anyway.
        test::TestHttpServer server;
        server.respondWith(test::ScriptedResponse::text("pong"));
        OpenWorkspace w(
            700, [&](SavedRequest& request) { request.url = QString::fromLatin1(server.url("/ping")); });
        QTest::mouseClick(w.workspace->findChild<QPushButton*>(s("send")), Qt::LeftButton);
        // The response comes in through the event loop, so the check is repeated until the result
        // is there.
        QTRY_VERIFY(w.state->activeTab()->result.has_value());
        QCOMPARE(w.state->activeTab()->result->body, s("pong"));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().last().path(), QByteArray("/ping"));
    }
    void typedQueryBecomesParamRows() {
        OpenWorkspace w;
        w.url()->setFocus();
        // The text is typed key by key and the rows are updated along the way, so the field must
        // keep its focus and caret through each update.
        QTest::keyClicks(w.url(), s("http://h/p?b=1&c"));
        // A name without an equals sign still makes a row, with an empty value: "b=1&c" gives b
        // with 1 and c with nothing.
        QCOMPARE(w.request().params, (QList<KeyValue>{{.key = s("b"), .value = s("1"), .enabled = true},
                                                      {.key = s("c"), .value = s(""), .enabled = true}}));
        QCOMPARE(w.tabText(0), s("Params  2"));
        QCOMPARE(w.workspace->editorTabs()->paramsGrid()->rowCount(), 2);
        QVERIFY(w.url()->hasFocus());
        // The typed text has 16 characters, so the caret is still at its end.
        QCOMPARE(w.url()->caretPosition(), 16);
        QVERIFY(w.state->activeTab()->dirty());
    }

    void editedParamRewritesUrl() {
        OpenWorkspace w(700, [](SavedRequest& r) {
            // The URL and the rows are given separately and have to agree, since this sets both
            // fields of the stored request.
            r.url = s("http://h/p?a=1&b=2");
            r.params = {{.key = s("a"), .value = s("1"), .enabled = true},
                        {.key = s("b"), .value = s("2"), .enabled = true}};
        });
        KeyValueGrid* grid = w.workspace->editorTabs()->paramsGrid();
        auto* value = grid->rowView(1)->findChild<VariableField*>(s("valueCell"));
        value->setFocus();
        // The caret is at the end of the cell, so 9 typed after 2 makes 29.
        QTest::keyClicks(value, s("9"));
        QCOMPARE(w.request().url, s("http://h/p?a=1&b=29"));
        QCOMPARE(w.url()->text(), s("http://h/p?a=1&b=29"));
        // The rewritten URL leaves its caret at the end, while the focus stays in the cell being
        // edited.
        QCOMPARE(w.url()->caretPosition(), w.url()->text().size());
        QVERIFY(value->hasFocus());
    }

    // Fields longer than a line edit holds by default keep all of their text through an edit, also when
    // they are shown by a switch of request.
    void longFieldsSurviveAnEdit() {
        OpenWorkspace w;
        // QLineEdit holds 32767 characters by default, so 40000 would be cut off unless the limit
        // is raised.
        const QString tail(40000, u'a');
        SavedRequest other = SavedRequest::blank(w.state->collections().first().id, std::nullopt, tail);
        other.url = s("http://h/p?q=") + tail;
        other.params = {{.key = s("q"), .value = tail, .enabled = true}};
        w.state->db().saveRequest(other);
        w.state->createCollection(s("Reload again"));
        // Opened as a second request, so the long texts reach editors that already exist.
        w.state->openRequest(w.state->requestById(other.id));
        KeyValueGrid* grid = w.workspace->editorTabs()->paramsGrid();
        w.url()->setFocus();
        w.url()->moveCaret(w.url()->text().size());
        QTest::keyClicks(w.url(), s("b"));
        // The cast gives both entries the same type, which the braced list needs. The two fields
        // are ordinary line edits, so end() moves their caret, where the URL field above uses
        // moveCaret().
        for (QLineEdit* field :
             {w.workspace->bar()->nameField(),
              static_cast<QLineEdit*>(grid->rowView(0)->findChild<VariableField*>(s("keyCell")))}) {
            field->setFocus();
            field->end(false);
            QTest::keyClicks(field, s("b"));
        }
        // All three edits meet here: b at the end of the URL lengthened the value, and b in the
        // key cell turned q into qb.
        QCOMPARE(w.request().url, s("http://h/p?qb=") + tail + u'b');
        QCOMPARE(w.request().params.first().value, tail + u'b');
        QCOMPARE(w.request().name, tail + u'b');
    }

    // A URL of megabytes (50,000 parameters) is held whole: keys typed into the URL field, at its end
    // and inside it, and into a Params cell leave the field's text equal to the request's URL.
    void megabyteUrlStaysWholeThroughKeys() {
        QList<KeyValue> rows;
        for (int i = 0; i < 50'000; ++i)
            rows.append({.key = s("q") + QString::number(i),
                         .value = s("value-abcdefghijklmnopqrstuvwxyz-") + QString::number(i)});
        const QString url = buildUrlWithParams(s("http://h/p"), rows);
        // Makes sure that the generated URL is as large as the test claims; each row adds around
        // 45 characters.
        QVERIFY(url.size() > 2'000'000);
        OpenWorkspace w(700, [&](SavedRequest& r) {
            r.url = url;
            r.params = rows;
        });
        QCOMPARE(w.url()->text(), url);
        w.url()->setFocus();
        // No caret is set first: the field opens with it at the end, so x lands behind the last
        // value.
        QTest::keyClick(w.url(), Qt::Key_X);
        // The ampersand and the equals sign make the match unique. The caret stands before the
        // ampersand, so y is added to the value of row 24999.
        const qsizetype middle = url.indexOf(s("&q25000="));
        w.url()->moveCaret(middle);
        QTest::keyClick(w.url(), Qt::Key_Y);
        QString expected = url + u'x';
        // middle was measured in the original URL and still fits, because x was added behind it.
        expected.insert(middle, u'y');
        QCOMPARE(w.request().url, expected);
        QCOMPARE(w.url()->text(), expected);
        // The typed letters only lengthen values, so the number of rows must not change.
        QCOMPARE(w.request().params.size(), 50'000);
        QCOMPARE(w.request().params.last().value, rows.last().value + u'x');

        auto* cell =
            w.workspace->editorTabs()->paramsGrid()->rowView(0)->findChild<VariableField*>(s("valueCell"));
        cell->setFocus();
        cell->end(false);
        QTest::keyClick(cell, Qt::Key_Z);
        // The first ampersand directly follows the first value, which is where z was typed. It
        // lies before both earlier insertions, so its position in the original URL still holds.
        expected.insert(url.indexOf(u'&'), u'z');
        QCOMPARE(w.request().url, expected);
        QCOMPARE(w.url()->text(), expected);
    }

    void countsAndNonStandardMethod() {
        OpenWorkspace w(700, [](SavedRequest& r) {
            r.method = s("PURGE");
            r.bodyType = s("raw");
            r.headers = {{.key = s(" "), .value = s("x"), .enabled = true},
                         {.key = s("A"), .value = s(""), .enabled = false}};
        });
        // Neither header counts: one has a blank key and the other is disabled. With a count of
        // zero the tab shows no number.
        QCOMPARE(w.tabText(1), s("Headers"));
        // Choosing a raw body counts as 1, although no text was given for it.
        QCOMPARE(w.tabText(2), s("Body  1"));
        QComboBox* method = w.workspace->bar()->methodBox();
        QCOMPARE(method->currentText(), s("PURGE"));
        // Showing a method outside the usual list must not replace it in the request.
        QCOMPARE(w.request().method, s("PURGE"));
        method->setCurrentIndex(method->findText(s("POST")));
        // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so
        // the signal is sent by hand.
        emit method->activated(method->currentIndex());
        QCOMPARE(w.request().method, s("POST"));
    }

    // The method list draws every row in its method's colour at one place, the highlighted row
    // too.
    void methodListKeepsColourAndPlaceOnTheHighlightedRow_data() {
        QTest::addColumn<QString>("highlighted");
        QTest::newRow("POST") << s("POST");
        QTest::newRow("DELETE") << s("DELETE");
    }
    void methodListKeepsColourAndPlaceOnTheHighlightedRow() {
        QFETCH(QString, highlighted);
        applyAppTheme(AppThemeId::light);
        OpenWorkspace w;
        QComboBox* method = w.workspace->bar()->methodBox();
        method->showPopup();
        QAbstractItemView* list = method->view();
        // The popup is a window of its own and has to be exposed before its rows can be grabbed.
        QVERIFY(QTest::qWaitForWindowExposed(list->window()));
        const int row = method->findText(highlighted);
        list->setCurrentIndex(list->model()->index(row, 0));
        QApplication::processEvents();
        const QImage image = list->viewport()->grab().toImage();
        // The first column, from the left, where a row has a pixel in the colour of its method.
        const auto textStart = [&](int at) {
            // visualRect is in viewport coordinates, the same as the grabbed image apart from the
            // device pixel ratio applied below.
            const QRect rect = list->visualRect(list->model()->index(at, 0));
            const QRgb colour = methodColor(method->itemText(at)).rgb();
            // Columns form the outer loop, so the first hit is the leftmost. Only an exact colour
            // match counts, and blended edge pixels are passed over. A row without any match gives
            // -1.
            for (int x = rect.left(); x <= rect.right(); ++x)
                for (int y = rect.top(); y <= rect.bottom(); ++y)
                    if (image.pixelColor(x * image.devicePixelRatio(), y * image.devicePixelRatio()).rgb() ==
                        colour)
                        return x;
            return -1;
        };
        // Takes a row that is not highlighted as the reference: row 0, or row 1 when row 0 is the
        // highlighted one.
        const int plain = textStart(row == 0 ? 1 : 0);
        // Without this check two rows that both lack their colour would compare equal at -1.
        QVERIFY(plain >= 0);
        QCOMPARE(textStart(row), plain);
        method->hidePopup();
    }

    void editorTabIndexIsRememberedAndLimited() {
        OpenWorkspace w;
        w.workspace->editorTabs()->tabWidget()->setCurrentIndex(1);
        // The index is kept in the state under the request's id, so each request has its own.
        QCOMPARE(w.state->requestTabIndex(w.request().id), 1);
        w.state->setRequestTabIndex(w.request().id, 7);
        // A second set of editors for the same request reads the stored index when it is built,
        // and the 7 comes back as 3.
        RequestEditorTabs again(*w.state, w.state->activeTab()->request());
        QCOMPARE(again.tabWidget()->currentIndex(), 3);
    }

    // The editors stay on a tab switch and show the other request as new ones would: its texts also
    // in the cell being typed in, its rows, its stored tab, its body in Edit mode.
    void tabSwitchShowsTheOtherRequestInTheSameEditors() {
        // The first request has one parameter and a raw body, the second two parameters and no
        // body, so that leftovers from either would show.
        OpenWorkspace w(700, [](SavedRequest& r) {
            r.url = s("http://a/?p=1");
            r.params = {{.key = s("p"), .value = s("1"), .enabled = true}};
            r.bodyType = s("raw");
            r.rawBody = s("{}");
        });
        SavedRequest other = SavedRequest::blank(w.state->collections().first().id, std::nullopt, s("Other"));
        other.method = s("DELETE");
        other.url = s("http://b/?q=2&r");
        other.params = {{.key = s("q"), .value = s("2"), .enabled = true},
                        {.key = s("r"), .value = s(""), .enabled = true}};
        w.state->db().saveRequest(other);
        w.state->createCollection(s("Reload again"));
        // Kept in order to switch back later and to check that edits to the other request do not
        // reach this one.
        const RequestTabPtr first = w.state->activeTab();
        auto* raw = w.workspace->findChild<RawBodyEditor*>();
        // Turned on so that the return to Edit mode can be seen after the switches.
        raw->setPretty(true);
        // QPointer becomes null when its widget is destroyed, so the comparisons after the switch
        // also notice an editor that was deleted and built anew.
        const QPointer<RequestBar> bar = w.workspace->bar();
        const QPointer<RequestEditorTabs> tabs = w.workspace->editorTabs();
        // Looks the cell up on each call, since the row at an index may be another widget after
        // the switch.
        const auto valueCell = [&](int row) {
            return tabs->paramsGrid()->rowView(row)->findChild<VariableField*>(s("valueCell"));
        };
        // The cell has the focus during the switch, the case in which a field being typed in might
        // keep its old text.
        valueCell(0)->setFocus();

        w.state->openRequest(w.state->requestById(other.id));
        QCOMPARE(w.request().id, other.id);
        QCOMPARE(w.workspace->bar(), bar.data());
        QCOMPARE(w.workspace->editorTabs(), tabs.data());
        QCOMPARE(bar->nameField()->text(), s("Other"));
        QCOMPARE(bar->methodBox()->currentText(), s("DELETE"));
        QCOMPARE(w.url()->text(), s("http://b/?q=2&r"));
        QCOMPARE(tabs->paramsGrid()->rowCount(), 2);
        QCOMPARE(valueCell(0)->text(), s("2"));
        QVERIFY(valueCell(0)->hasFocus());
        // The count disappears, because this request has no body.
        QCOMPARE(w.tabText(2), s("Body"));

        // Edits now change the shown request only.
        QTest::keyClicks(valueCell(0), s("3"));
        QCOMPARE(w.request().url, s("http://b/?q=23&r"));
        QCOMPARE(first->request()->url, s("http://a/?p=1"));
        // Chosen while the second request is shown, so it is stored for that one. The first
        // request still opens on tab 0 below.
        tabs->tabWidget()->setCurrentIndex(1);

        w.state->activateTab(first);
        QCOMPARE(w.url()->text(), s("http://a/?p=1"));
        QCOMPARE(tabs->tabWidget()->currentIndex(), 0);
        QCOMPARE(w.state->requestTabIndex(other.id), 1);
        QCOMPARE(tabs->paramsGrid()->rowCount(), 1);
        QCOMPARE(valueCell(0)->text(), s("1"));
        QVERIFY(!raw->pretty());
        // The body text is the original one, untouched by the formatted view.
        QCOMPARE(raw->codeEditor()->text(), s("{}"));
    }

    // Leaving the body tab and coming back shows the raw body in Edit again.
    void bodyTabStartsInEditWhenOpenedAgain() {
        OpenWorkspace w(700, [](SavedRequest& r) {
            r.bodyType = s("raw");
            r.rawBody = s("{\"a\": 1}");
        });
        const QPointer<RequestEditorTabs> tabs = w.workspace->editorTabs();
        auto* raw = w.workspace->findChild<RawBodyEditor*>();
        tabs->tabWidget()->setCurrentIndex(2);
        raw->setPretty(true);
        // A precondition: if the formatted view had never been on, the check after the return
        // would prove nothing.
        QVERIFY(raw->pretty());
        tabs->tabWidget()->setCurrentIndex(1);
        tabs->tabWidget()->setCurrentIndex(2);
        QVERIFY(!raw->pretty());
        // The view mode must not write formatted text back into the body.
        QCOMPARE(raw->codeEditor()->text(), s("{\"a\": 1}"));
    }

    void paneHeightLimits_data() {
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("available");
        QTest::addColumn<double>("shown");
        // Below the minimum the pane gets 110. With 700 available a stored 900 is cut to 494, and
        // with only 250 available a stored 320 falls to 110. A height within the limits is shown
        // as stored.
        QTest::newRow("below minimum") << 50.0 << 700.0 << 110.0;
        QTest::newRow("above highest") << 900.0 << 700.0 << 494.0;
        QTest::newRow("low window") << 320.0 << 250.0 << 110.0;
        QTest::newRow("within") << 320.0 << 700.0 << 320.0;
    }
    void paneHeightLimits() {
        QFETCH(double, stored);
        QFETCH(double, available);
        QFETCH(double, shown);
        // limit() is tested on its own here, with no window, because it depends on these two
        // numbers alone.
        QCOMPARE(ResponsePaneLimits::limit(stored, available), shown);
    }

    // In the smallest window, with a tall response pane stored, the body's toolbar and the Add row
    // button keep their whole height above the splitter: the pane gives way.
    void requestControlsKeepTheirHeightInTheSmallestWindow_data() {
        QTest::addColumn<int>("editorTab");
        QTest::addColumn<QString>("control");
        QTest::newRow("raw body toolbar") << 2 << s("rawLanguage");
        QTest::newRow("raw body mode") << 2 << s("rawMode");
        QTest::newRow("Add row of the parameters") << 0 << s("addRow");
    }
    void requestControlsKeepTheirHeightInTheSmallestWindow() {
        QFETCH(int, editorTab);
        QFETCH(QString, control);
        applyAppTheme(AppThemeId::light);
        OpenWorkspace w(492, [](SavedRequest& r) { r.bodyType = s("raw"); });
        // A stored height of 900 is more than the whole workspace of 492, so the pane has to be
        // shown smaller than stored.
        w.state->setResponseHeightFor(w.request().id, 900);
        w.workspace->editorTabs()->tabWidget()->setCurrentIndex(editorTab);
        QApplication::processEvents();
        QWidget* shown = nullptr;
        // Several widgets can share an object name, one to a page, so the visible one is picked.
        for (QWidget* candidate : w.workspace->findChildren<QWidget*>(control))
            if (candidate->isVisible())
                shown = candidate;
        QVERIFY(shown);
        // The pane gives way only down to its lowest height, even in this window.
        QVERIFY(w.workspace->paneHeight() >= ResponsePaneLimits::lowest);
        // The splitter sits directly above the pane. With a pane of 110 its top would be at 492 -
        // 110 = 382, less the splitter's own thickness.
        const int splitterTop =
            w.workspace->height() - w.workspace->paneHeight() - int(ResponsePaneLimits::splitter);
        QCOMPARE(shown->height(), shown->sizeHint().height());
        // The point at y = height lies just below the control's last pixel row, so being equal to
        // the splitter's top still means no overlap.
        QVERIFY2(shown->mapTo(w.workspace, QPoint(0, shown->height())).y() <= splitterTop,
                 qPrintable(QString::number(shown->mapTo(w.workspace, QPoint(0, shown->height())).y())));
    }

    void splitterDragFollowsMovesAndStoresOnRelease() {
        OpenWorkspace w(700);
        const QString id = w.request().id;
        QCOMPARE(w.workspace->paneHeight(), 320);
        auto* handle = w.workspace->findChild<ResizeHandle*>();
        // The pointer is tracked in global coordinates because the handle moves along with the
        // splitter. Each event works out its local position anew from the handle's current place.
        QPointF global = handle->mapToGlobal(QPointF(10, 3));
        auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
            QMouseEvent event(type, handle->mapFromGlobal(global), global, Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(handle, &event);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        global += QPointF(0, 400);
        send(QEvent::MouseMove, Qt::LeftButton);
        // Moving down by 400 would take the pane from 320 to -80, so it stops at 110.
        QCOMPARE(w.workspace->paneHeight(), 110);
        global += QPointF(0, -30);
        send(QEvent::MouseMove, Qt::LeftButton);
        // The next move counts from the limited height: 110 + 30 = 140. Counted from the unlimited
        // -80 it would still be stuck at 110.
        QCOMPARE(w.workspace->paneHeight(), 140);
        // While the button is held, only the shown height changes and the stored one stays at 320.
        QCOMPARE(w.state->responseHeightFor(id), 320.0);
        global += QPointF(0, 30);
        send(QEvent::MouseMove, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        // The drag ends at 140 - 30 = 110, but the release stores 120 and the pane takes that
        // height too.
        QCOMPARE(w.state->responseHeightFor(id), 120.0);
        QCOMPARE(w.workspace->paneHeight(), 120);
    }

    void hiddenResponsePanelGivesRequestAreaTheHeight() {
        OpenWorkspace w(700);
        w.state->toggleResponsePanel();
        QCOMPARE(w.workspace->paneHeight(), 0);
        QVERIFY(!w.workspace->responseRegion()->isVisible());
        // The bar's parent fills the full 700, so no strip is left for the splitter either.
        QCOMPARE(w.workspace->bar()->parentWidget()->height(), 700);
    }

    // A reorder is an edit like any other: it leaves the tab unsaved and the stored order as it was.
    void reorderLeavesTheTabUnsaved_data() {
        QTest::addColumn<int>("grid");
        QTest::newRow("params") << 0;
        QTest::newRow("headers") << 1;
        QTest::newRow("form body") << 2;
    }
    void reorderLeavesTheTabUnsaved() {
        QFETCH(int, grid);
        const QList<KeyValue> rows = {{.key = s("a"), .value = s("1"), .enabled = true},
                                      {.key = s("b"), .value = s("2"), .enabled = true}};
        OpenWorkspace w(700, [&](SavedRequest& r) {
            r.url = s("http://h/p?a=1&b=2");
            r.params = rows;
            r.headers = rows;
            r.bodyType = s("form-data");
            r.formBody = rows;
        });
        RequestEditorTabs* tabs = w.workspace->editorTabs();
        KeyValueGrid* grids[] = {tabs->paramsGrid(), tabs->headersGrid(), tabs->formBodyGrid()};
        // Pointers to members, in the same order as the grids above, so that one index picks a
        // grid and the list it edits. The order has to match the numbers in the data rows.
        QList<KeyValue> SavedRequest::*lists[] = {&SavedRequest::params, &SavedRequest::headers,
                                                  &SavedRequest::formBody};
        // The tab must start clean, or the dirty check after the drag would not show that the
        // reorder caused it.
        QVERIFY(!w.state->activeTab()->dirty());
        // An offset of 15 is enough to swap the first row with the second; endDrag finishes the
        // gesture.
        grids[grid]->dragRow(grids[grid]->rowView(0), 15);
        grids[grid]->endDrag();
        QCOMPARE(w.request().*lists[grid], (QList<KeyValue>{rows[1], rows[0]}));
        QVERIFY(w.state->activeTab()->dirty());
        // A second state loads the stored data afresh, so it sees the database and not the open
        // tab. It still finds the old order.
        auto stored = w.makeState();
        stored->init();
        QCOMPARE(*stored->requests().first().*lists[grid], rows);
    }

    void saveWritesAndCleansTheTab() {
        OpenWorkspace w;
        w.url()->setFocus();
        QTest::keyClicks(w.url(), s("http://x"));
        QVERIFY(w.state->activeTab()->dirty());
        QTest::mouseClick(w.workspace->bar()->saveButton(), Qt::LeftButton);
        QVERIFY(!w.state->activeTab()->dirty());
        // Loaded afresh to show that the click wrote the URL to the database and did not just
        // clear the dirty mark.
        auto again = w.makeState();
        again->init();
        QCOMPARE(again->requests().first()->url, s("http://x"));
    }
};

// Supplies main() with a QApplication. The include after it is needed because the Q_OBJECT class
// is declared in a source file.
QTEST_MAIN(TestWorkspace)
#include "tst_workspace.moc"
