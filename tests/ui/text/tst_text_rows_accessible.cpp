/*
 * Checks how a TextRowsView presents itself to assistive technology through Qt's accessible text
 * interface. The tests run on one six-line JSON text; expected offsets come from lineStart() plus
 * a column, so text, cursor, selection and folding are all stated as positions in the same string.
 * Before each test or data row init() builds and shows a new view, and text() asks Qt for that
 * view's interface on each call, so caret, scrolling and folds do not carry over.
 */
#include <QAccessible>
#include <QScrollBar>
#include <QTest>

#include "ui/text/text_rows_view.h"
#include "ui/theme/theme.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Lines: 0 "{", 1 "  \"name\": \"Rex\",", 2 "  \"tags\": [", 3 "    \"good dog\"", 4 "  ]", 5 "}".
const QString body = s("{\n  \"name\": \"Rex\",\n  \"tags\": [\n    \"good dog\"\n  ]\n}");

qsizetype lineStart(int line) {
    qsizetype at = 0;
    for (int i = 0; i < line; ++i)
        at = body.indexOf(u'\n', at) + 1;
    return at;
}

} // namespace

class TestTextRowsAccessible : public QObject {
    Q_OBJECT

    std::unique_ptr<TextRowsView> m_view;

    QAccessibleTextInterface* text() const {
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(m_view.get());
        return control ? control->textInterface() : nullptr;
    }

private slots:
    void initTestCase() { applyAppTheme(AppThemeId::light); }
    void init() {
        m_view = std::make_unique<TextRowsView>(TextRowsView::Presentation::foldable);
        m_view->setAccessibleName(s("Response body"));
        m_view->resize(400, 300);
        m_view->setText(body);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }
    void cleanup() { m_view.reset(); }

    void isAReadOnlyMultiLineText() {
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(m_view.get());
        QVERIFY(control);
        QCOMPARE(control->role(), QAccessible::EditableText);
        QCOMPARE(control->text(QAccessible::Name), s("Response body"));
        QVERIFY(control->state().readOnly);
        QVERIFY(control->state().multiLine);
        QVERIFY(text());
        QCOMPARE(text()->characterCount(), body.size());
        QCOMPARE(text()->text(0, body.size()), body);
        QCOMPARE(text()->text(4, 10), s("\"name\""));
    }

    void boundaries_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("boundary");
        QTest::addColumn<QString>("at");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        const int third = int(lineStart(3));
        QTest::newRow("line") << third + 6 << int(QAccessible::LineBoundary) << s("    \"good dog\"\n")
                              << s("  \"tags\": [\n") << s("  ]\n");
        QTest::newRow("last line has no break")
            << int(body.size()) - 1 << int(QAccessible::LineBoundary) << s("}") << s("  ]\n") << QString();
        QTest::newRow("first line") << 0 << int(QAccessible::LineBoundary) << s("{\n") << QString()
                                    << s("  \"name\": \"Rex\",\n");
        // Quotes and blanks count as segments of their own, so the neighbours of good are one
        // character each.
        QTest::newRow("word") << third + 6 << int(QAccessible::WordBoundary) << s("good") << s("\"")
                              << s(" ");
        QTest::newRow("character") << third + 5 << int(QAccessible::CharBoundary) << s("g") << s("\"")
                                   << s("o");
    }
    void boundaries() {
        QFETCH(int, offset);
        QFETCH(int, boundary);
        QFETCH(QString, at);
        QFETCH(QString, before);
        QFETCH(QString, after);
        const auto type = QAccessible::TextBoundaryType(boundary);
        // -2 is neither a real offset nor the -1 that means no text, so a first call that leaves
        // the offsets alone is noticed.
        int start = -2, end = -2;
        QCOMPARE(text()->textAtOffset(offset, type, &start, &end), at);
        QCOMPARE(body.mid(start, end - start), at);
        QCOMPARE(text()->textBeforeOffset(offset, type, &start, &end), before);
        QCOMPARE(text()->textAfterOffset(offset, type, &start, &end), after);
        // start now comes from the textAfterOffset call; only the last-line row has nothing after
        // it.
        if (after.isEmpty())
            QCOMPARE(start, -1);
    }

    void cursorIsTheCaretOrTheFirstLineInView() {
        QCOMPARE(text()->cursorPosition(), 0);
        // Scrolled by a line with no caret: the reader is on the new first line.
        m_view->resize(400, int(m_view->rowHeight() * 3));
        // The scroll bar clamps values to its range, so the new height must have been laid out
        // first.
        QApplication::processEvents();
        m_view->verticalScrollBar()->setValue(qCeil(m_view->rowHeight()));
        QCOMPARE(text()->cursorPosition(), int(lineStart(1)));

        const int inTags = int(lineStart(3)) + 5;
        text()->setCursorPosition(inTags);
        QCOMPARE(text()->cursorPosition(), inTags);
        QCOMPARE(text()->selectionCount(), 0);
    }

    void selectionIsTheViews() {
        const int from = int(lineStart(1)) + 2;
        const int to = int(lineStart(3)) + 8;
        text()->setSelection(0, to, from); // backwards: the caret at the start
        QCOMPARE(text()->selectionCount(), 1);
        int start = -1, end = -1;
        text()->selection(0, &start, &end);
        // Start and end come back in order, 4 and 39, although the selection was set from 39 to 4.
        QCOMPARE(start, from);
        QCOMPARE(end, to);
        QCOMPARE(m_view->selectedText(), body.mid(from, to - from));
        QCOMPARE(text()->cursorPosition(), from);
        text()->removeSelection(0);
        QCOMPARE(text()->selectionCount(), 0);
        QVERIFY(!m_view->hasSelection());
    }

    void aFoldedLineOpensWhenTheCursorGoesThere() {
        m_view->collapseAll();
        const int inTags = int(lineStart(3)) + 5;
        QVERIFY(m_view->rowRect(3).isNull());
        QVERIFY(text()->characterRect(inTags).isNull());
        text()->setCursorPosition(inTags);
        QVERIFY(!m_view->rowRect(3).isNull());
        QCOMPARE(text()->cursorPosition(), inTags);
        const QRect onScreen = text()->characterRect(inTags);
        QVERIFY(!onScreen.isNull());
        // The point lies inside the rectangle of offset 36, yet 31 is expected: here a point
        // resolves to the start of its line.
        QCOMPARE(text()->offsetAtPoint(onScreen.topLeft() + QPoint(0, 1)), int(lineStart(3)));
        QCOMPARE(text()->text(0, -1), body); // folding hides lines, the text stays whole
    }
};

QTEST_MAIN(TestTextRowsAccessible)
#include "tst_text_rows_accessible.moc"
