/*
 * Drives a key/value table widget with key and mouse events, or through its own calls, and then
 * reads back both the caller's list and the widget's row views. GridUnderTest owns the list, hands
 * it to the grid, which edits it in place, and counts the two callbacks the grid makes. A test can
 * so tell what changed, how often it was reported and which view ended up on which row. Comparing
 * view pointers matters as much as comparing rows, since a view that is rebuilt loses focus and
 * caret.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "support/workspace_fixture.h"
#include "ui/request/key_value_grid.h"
#include "ui/request/variable_field.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Rows start enabled, as the one made by the add button does, so row("") equals what a click on
// that button appends.
KeyValue row(const char* key, const char* value = "") {
    return KeyValue{.key = s(key), .value = s(value), .enabled = true};
}

// Joins the keys without a separator, so an order reads as one word: rows b, c, a give "bca".
QString keys(const QList<KeyValue>& rows) {
    QString text;
    for (const KeyValue& r : rows)
        text += r.key;
    return text;
}

// The grid is a child of window and works on rows and w. Both are declared before window and
// therefore destroyed after it; keep that order. The callbacks capture this, so the fixture has to
// stay where it was built.
struct GridUnderTest {
    test::Workspace w;
    QList<KeyValue> rows;
    int changes = 0;
    int reorderEnds = 0;
    QWidget window;
    KeyValueGrid* grid = nullptr;

    explicit GridUnderTest(QList<KeyValue> initial, int width = 624, KeyValueGrid::Options extra = {})
        : rows(std::move(initial)) {
        w.state->init();
        // Both callbacks are set before the options reach the grid, and they replace any that the
        // caller put into extra.
        extra.onChanged = [this] { ++changes; };
        extra.onReorderEnd = [this] { ++reorderEnds; };
        grid = new KeyValueGrid(*w.state, rows, extra, &window);
        grid->setGeometry(0, 0, width, 300);
        window.resize(width, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // Drags row `index` by its handle through the given vertical moves, then releases.
    void drag(int index, const QList<int>& moves) {
        // The row must have a view, since rowView gives null for a row out of sight. Drag only
        // rows near the top of the list.
        QWidget* handle = grid->rowView(index)->findChild<QWidget*>(s("dragHandle"));
        QPointF global = handle->mapToGlobal(QPointF(5, 5));
        // The pointer is tracked in global coordinates and mapped back for each event, because the
        // handle travels with its row; a fixed local point would travel along with it.
        auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
            QMouseEvent event(type, handle->mapFromGlobal(global), global, Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(handle, &event);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        // Each entry is relative to the one before: {30, 30} ends 60 below the press, in two move
        // events.
        for (int dy : moves) {
            global += QPointF(0, dy);
            send(QEvent::MouseMove, Qt::LeftButton);
        }
        send(QEvent::MouseButtonRelease, Qt::NoButton);
    }
};

} // namespace

class TestKeyValueGrid : public QObject {
    Q_OBJECT
private slots:
    void emptyListShowsNoRowsAndAddsEnabledRow() {
        GridUnderTest g({});
        QVERIFY(g.grid->findChild<QLabel*>(s("noRows"))->isVisible());
        QTest::mouseClick(g.grid->findChild<QPushButton*>(s("addRow")), Qt::LeftButton);
        QCOMPARE(g.rows, QList<KeyValue>{row("")});
        QCOMPARE(g.changes, 1);
        QVERIFY(!g.grid->findChild<QLabel*>(s("noRows"))->isVisible());
        // Typing goes straight into the new row's key.
        QCOMPARE(QApplication::focusWidget(), g.grid->rowView(0)->findChild<VariableField*>(s("keyCell")));
    }

    // One typed character and one click on the box make the two reported changes.
    void cellsAndBoxEditTheRowInPlace() {
        GridUnderTest g({row("a", "1"), row("b", "2")});
        VariableField* value = g.grid->rowView(1)->findChild<VariableField*>(s("valueCell"));
        value->setFocus();
        QTest::keyClicks(value, s("x"));
        QCOMPARE(g.rows[1].value, s("2x"));
        g.grid->rowView(0)->findChild<QCheckBox*>()->click();
        QVERIFY(!g.rows[0].enabled);
        QCOMPARE(g.changes, 2);
    }

    // The first two rows are equal, so "samec" shows that just one of them went. The pointer check
    // then shows that the view of row c moved up from 2 to 1 instead of being rebuilt.
    void removeTakesOnlyThatRowAndItsView() {
        GridUnderTest g({row("same", "v"), row("same", "v"), row("c")});
        QWidget* third = g.grid->rowView(2);
        QTest::mouseClick(g.grid->rowView(1)->findChild<QToolButton*>(s("removeRow")), Qt::LeftButton);
        QCOMPARE(keys(g.rows), s("samec"));
        QCOMPARE(g.grid->rowView(1), third);
        QCOMPARE(g.changes, 1);
    }

    // The swap point lies between 14 and 15. With {15, -15} the row swaps down and back again; the
    // order ends as it began, yet the end of the reorder is reported, because rows did move during
    // the drag. Drags past either end of the list swap nothing and report nothing.
    void dragSwapsAtHalfARow_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QList<int>>("moves");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("reorderEnds");
        QTest::newRow("14 down moves nothing") << 0 << QList<int>{14} << s("abc") << 0;
        QTest::newRow("15 down swaps") << 0 << QList<int>{15} << s("bac") << 1;
        QTest::newRow("two rows down") << 0 << QList<int>{30, 30} << s("bca") << 1;
        QTest::newRow("first row upwards") << 0 << QList<int>{-60} << s("abc") << 0;
        QTest::newRow("last row downwards") << 2 << QList<int>{60} << s("abc") << 0;
        QTest::newRow("there and back") << 1 << QList<int>{15, -15} << s("abc") << 1;
    }
    void dragSwapsAtHalfARow() {
        QFETCH(int, index);
        QFETCH(QList<int>, moves);
        QFETCH(QString, order);
        QFETCH(int, reorderEnds);
        GridUnderTest g({row("a"), row("b"), row("c")});
        QWidget* dragged = g.grid->rowView(index);
        g.drag(index, moves);
        QCOMPARE(keys(g.rows), order);
        QCOMPARE(g.reorderEnds, reorderEnds);
        // Looks up where the dragged key ended and expects the same widget there: dragging row 0
        // to "bca" puts a at 2, so rowView(2) must be the view that was at 0.
        QCOMPARE(g.grid->rowView(int(order.indexOf(s("abc").at(index)))), dragged);
        QCOMPARE(g.grid->dragOffset(), 0.0);
    }

    void draggedRowIsDrawnAtItsOffset() {
        GridUnderTest g({row("a"), row("b")});
        QWidget* first = g.grid->rowView(0);
        // Calls dragRow without a release to see the state in mid-drag. After 15 down the row has
        // swapped, so its offset is counted from the new place: 15 less one row height gives -14,
        // and on screen the row stays 15 below its start.
        g.grid->dragRow(g.grid->rowView(0), 15);
        QCOMPARE(keys(g.rows), s("ba"));
        QCOMPARE(g.grid->dragOffset(), -14.0);
        QCOMPARE(first->y(), KeyValueGrid::rowHeight - 14);
        QCOMPARE(g.reorderEnds, 0);
        g.grid->endDrag();
        QCOMPARE(first->y(), KeyValueGrid::rowHeight);
        QCOMPARE(g.reorderEnds, 1);
    }

    // Only rows in sight have views; a focused cell keeps its view, text and caret out of sight.
    void longListsMakeViewsOnlyForRowsInSight() {
        QList<KeyValue> many;
        for (int i = 0; i < 20000; ++i)
            many.append(KeyValue{.key = QString::number(i), .value = {}, .enabled = true});
        GridUnderTest g(many);
        QCOMPARE(g.grid->rowCount(), 20000);
        // The grid is 300 high, so fewer than 20 of the 20000 rows may have a key cell.
        QVERIFY(g.grid->findChildren<VariableField*>(s("keyCell")).size() < 20);
        auto* key = g.grid->rowView(1)->findChild<VariableField*>(s("keyCell"));
        key->setFocus();
        QTest::keyClicks(key, s("x"));
        // Puts the caret between 1 and x, not at the end, so that a field rebuilt from the text
        // would be noticed.
        key->setCursorPosition(1);

        g.grid->ensureRowVisible(19999);
        auto* last = g.grid->rowView(19999)->findChild<VariableField*>(s("keyCell"));
        QCOMPARE(last->text(), s("19999"));
        // The keys are sent straight to this field without focusing it, so row 1 stays the one
        // whose view must be kept.
        QTest::keyClicks(last, s("z"));
        QCOMPARE(g.rows[19999].key, s("19999z"));
        QVERIFY(!g.grid->rowView(5000));
        QVERIFY(g.grid->findChildren<VariableField*>(s("keyCell")).size() < 25);

        g.grid->ensureRowVisible(0);
        QCOMPARE(g.grid->rowView(1)->findChild<VariableField*>(s("keyCell")), key);
        QCOMPARE(key->text(), s("1x"));
        QCOMPARE(key->cursorPosition(), 1);
        QCOMPARE(g.rows[1].key, s("1x"));
    }

    // Tab goes from the last stop of one row to the first of the next, bringing it into sight.
    void tabWalksRowsInOrderPastTheVisibleOnes() {
        QList<KeyValue> many;
        for (int i = 0; i < 100; ++i)
            many.append(KeyValue{.key = QString::number(i), .value = {}, .enabled = true});
        GridUnderTest g(many);
        g.grid->rowView(0)->findChild<QToolButton*>(s("removeRow"))->setFocus();
        // A row has four stops: box, key, value and remove button. The first Tab enters the row,
        // the second reaches the key, and the last two move on to the remove button, ready for the
        // next round.
        for (int row = 1; row < 20; ++row) {
            QTest::keyClick(g.window.windowHandle(), Qt::Key_Tab);
            QWidget* view = g.grid->rowView(row);
            QVERIFY(view);
            QCOMPARE(QApplication::focusWidget(), view->findChild<QCheckBox*>());
            QTest::keyClick(g.window.windowHandle(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), view->findChild<VariableField*>(s("keyCell")));
            // The full row height must be visible, so a row that is merely partly scrolled in
            // fails.
            QCOMPARE(view->visibleRegion().boundingRect().height(), KeyValueGrid::rowHeight);
            QTest::keyClick(g.window.windowHandle(), Qt::Key_Tab);
            QTest::keyClick(g.window.windowHandle(), Qt::Key_Tab);
        }
        // Nineteen rows of four stops lead from the remove button of row 19 back to that of row 0.
        for (int i = 0; i < 4 * 19; ++i)
            QTest::keyClick(g.window.windowHandle(), Qt::Key_Backtab);
        QVERIFY(g.grid->rowView(0));
        QCOMPARE(QApplication::focusWidget(), g.grid->rowView(0)->findChild<QToolButton*>(s("removeRow")));
    }

    // Key and value share the width less 124, and flex is the key's part in thousandths. At 624
    // they share 500: 250 + 400 stops at 400, which is 800, and 250 - 400 stops at 80, which is
    // 160. At 250 they share 126, so 80 gives 635; here the key minimum wins over the room the
    // value would need.
    void separatorResizeKeepsLimitsAndStoresShare_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("dx");
        QTest::addColumn<int>("keyWidth");
        QTest::addColumn<int>("flex");
        QTest::newRow("stops at value minimum") << 624 << 400.0 << 400 << 800;
        QTest::newRow("stops at key minimum") << 624 << -400.0 << 80 << 160;
        QTest::newRow("narrow grid pins key to 80") << 250 << 10.0 << 80 << 635;
    }
    void separatorResizeKeepsLimitsAndStoresShare() {
        QFETCH(int, width);
        QFETCH(double, dx);
        QFETCH(int, keyWidth);
        QFETCH(int, flex);
        GridUnderTest g({row("a")}, width);
        // Before a resize the key takes half, without a minimum: a grid 250 wide starts at 63.
        QCOMPARE(g.grid->keyColumn(width).second, (width - 124) / 2);
        g.grid->resizeKey(dx);
        QCOMPARE(g.grid->keyFlex(), flex);
        QCOMPARE(g.grid->keyColumn(width).second, keyWidth);
        QCOMPARE(g.w.settings.keyColumnFlex(), flex);
    }

    // The text is trimmed and compared without regard to case. An entry equal to it is left out,
    // as there is nothing left to complete, while longer entries containing it stay.
    void filterOptionsBySubstringWithoutExactMatch_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        const QStringList types{s("application/json"), s("text/plain"), s("application/JSON-patch")};
        QTest::newRow("empty keeps all") << s(" ") << types;
        QTest::newRow("substring any case")
            << s("Json") << QStringList{s("application/json"), s("application/JSON-patch")};
        QTest::newRow("exact entry hidden")
            << s("Application/Json ") << QStringList{s("application/JSON-patch")};
    }
    void filterOptionsBySubstringWithoutExactMatch() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        const QStringList types{s("application/json"), s("text/plain"), s("application/JSON-patch")};
        QCOMPARE(filterOptions(types, text), expected);
        QVERIFY(filterOptions({}, text).isEmpty());
    }

    void valueOptionsFollowTheRowKey() {
        KeyValueGrid::Options options;
        options.valueOptions =
            QMap<QString, QStringList>{{s("content-type"), {s("application/json"), s("text/html")}}};
        // The row key has capitals and a trailing blank, and must still find the options stored
        // under "content-type".
        GridUnderTest g({row("Content-Type ")}, 624, options);
        QCOMPARE(g.grid->valueOptionsFor(g.rows[0].key, s("JSON")), QStringList{s("application/json")});
        QVERIFY(g.grid->valueOptionsFor(s("Accept"), {}).isEmpty());
        QVERIFY(g.grid->keyOptionsFor(s("x")).isEmpty());
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included here, after the
// class.
QTEST_MAIN(TestKeyValueGrid)
#include "tst_key_value_grid.moc"
