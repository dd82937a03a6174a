#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <QToolButton>
#include <limits>

#include "services/text/text_search.h"
#include "ui/text/foldable_text.h"
#include "ui/theme/theme.h"

using namespace orvella;
using namespace Qt::StringLiterals;

namespace {

// First and last pixel column of a colour on the middle scan line of a line's row; -1 when absent.
QPair<int, int> colourSpan(TextRowsView* view, int line, const QColor& colour) {
    const QImage image = view->viewport()->grab().toImage();
    const int y = qRound(view->rowRect(line).top() + view->rowHeight() / 2);
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (QColor(image.pixel(x, y)) == colour) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return {first, last};
}

QPair<int, int> orangeSpan(TextRowsView* view, int line) {
    return colourSpan(view, line, activeMatchMarkColour);
}

bool anyOrangeOutside(TextRowsView* view, int line) {
    const QImage image = view->viewport()->grab().toImage();
    const QRectF row = view->rowRect(line);
    for (int y = 0; y < image.height(); y += 2) {
        if (y >= row.top() && y < row.bottom())
            continue;
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)) == activeMatchMarkColour)
                return true;
    }
    return false;
}

// The rows of a view as a reader meets them: text, place and height of every visible line.
QStringList rowsOf(TextRowsView* rows) {
    QStringList out;
    const FoldModel& model = rows->model();
    for (int row = 0; row < model.visibleCount(); ++row) {
        const int line = model.visibleLine(row);
        const QRectF rect = rows->rowRect(line);
        out << u"%1@%2+%3:%4"_s.arg(line)
                   .arg(rect.top())
                   .arg(rect.height())
                   .arg(rows->rowText(line).left(80));
    }
    return out;
}

// A pretty-printed list of `count` records, the last "title" holding `marker`.
QString recordList(int count) {
    QString text = u"[\n"_s;
    for (int i = 0; i < count; ++i)
        text += u"  {\n    \"id\": %1,\n    \"title\": \"record %1 of a list long enough to wrap in a narrow "
                u"view\"\n  }%2\n"_s.arg(i)
                    .arg(i + 1 < count ? u","_s : QString());
    return text + u"]"_s;
}

} // namespace

class TestFoldableText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyAppTheme(AppThemeId::light); }

    void showsToolbarWhenUseful_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("trailing");
        QTest::addColumn<bool>("toolbar");
        QTest::addColumn<bool>("foldButtons");
        QTest::newRow("empty text") << QString() << false << false << false;
        QTest::newRow("empty text, trailing") << QString() << true << true << false;
        QTest::newRow("tabs make no blocks") << u"a\n\tb"_s << false << false << false;
        QTest::newRow("blocks") << u"{\n  \"a\": 1\n}"_s << false << true << true;
        QTest::newRow("blocks and trailing") << u"{\n  \"a\": 1\n}"_s << true << true << true;
    }
    void showsToolbarWhenUseful() {
        QFETCH(QString, text);
        QFETCH(bool, trailing);
        QFETCH(bool, toolbar);
        QFETCH(bool, foldButtons);
        FoldableText view;
        if (trailing)
            view.setTrailing(new QLabel(u"search"_s));
        view.setContent(text, {});
        view.show();
        QCOMPARE(view.toolbar()->isVisible(), toolbar);
        QCOMPARE(view.collapseAllButton()->isVisible(), foldButtons);
        QCOMPARE(view.expandAllButton()->isVisible(), foldButtons);
    }

    void plainTextOffersNoFolding() {
        FoldableText view(FoldableText::Presentation::plain);
        view.setTrailing(new QLabel(u"search"_s));
        view.setContent(u"{\n  \"a\": 1\n}"_s, {});
        view.show();
        QVERIFY(view.toolbar()->isVisible());
        QVERIFY(!view.collapseAllButton()->isVisible());
        QCOMPARE(view.view()->rowText(0), u"{"_s);
    }

    void summarisesFoldedRows_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("row");
        QTest::newRow("object") << u"{\n  \"a\": 1\n}"_s << u"{ … }"_s;
        QTest::newRow("list with items")
            << u"\"l\": [  \n  1,\n  {\n    \"x\": [\n      2\n    ]\n  },\n  3\n]"_s
            << u"\"l\": [   … ]  3 items"_s;
        QTest::newRow("next sibling closes") << u"a:\n  b\nc:"_s << u"a: … c:"_s;
        QTest::newRow("open to the end") << u"a\n  b"_s << u"a … "_s;
    }
    void summarisesFoldedRows() {
        QFETCH(QString, text);
        QFETCH(QString, row);
        FoldableText view;
        view.setContent(text, {});
        view.view()->toggleFold(0);
        QCOMPARE(view.view()->rowText(0), row);
        QCOMPARE(view.view()->model().visibleCount(), 1); // the closing line folds too
    }

    void chevronClickFolds() {
        FoldableText view;
        view.setContent(u"{\n  \"a\": 1\n}\n"_s, {});
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        TextRowsView* rows = view.view();
        const QRectF first = rows->rowRect(0);
        // the fold column sits right of the gutter: find it by clicking across the first row
        bool folded = false;
        for (int x = 0; x < 80 && !folded; x += 2) {
            QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, QPoint(x, qRound(first.center().y())));
            folded = rows->model().isFolded(0);
        }
        QVERIFY(folded);
        QCOMPARE(rows->model().visibleCount(), 2);
        QVERIFY(!rows->hasSelection());
    }

    void foldButtonsFoldAndOpenEverything() {
        FoldableText view;
        view.setContent(u"{\n  \"a\": {\n    \"b\": 1\n  }\n}\n[\n  1\n]"_s, {});
        view.collapseAllButton()->click();
        QCOMPARE(view.view()->model().visibleCount(), 2);
        view.expandAllButton()->click();
        QCOMPARE(view.view()->model().visibleCount(), 8);
    }

    void newTextOpensEverything() {
        FoldableText view;
        const QString text = u"{\n  \"a\": 1\n}"_s;
        view.setContent(text, {});
        view.view()->toggleFold(0);
        view.setContent(text, {}); // the same text keeps its folds
        QVERIFY(view.view()->model().isFolded(0));
        view.setContent(text + u"\n"_s, {});
        QVERIFY(!view.view()->model().isFolded(0));
    }

    // Matches 2, 0 and 3 on lines 0, 1 and 63: match 4 is the third on line 63, whose fold opens and
    // which is centred.
    void revealsAndCentresTheActiveMatch() {
        QString body = u"ab ab\nnone\n"_s;
        for (int i = 0; i < 60; ++i)
            body += u"pad %1\n"_s.arg(i);
        body += u"{\n  x ab ab ab\n}\n"_s;
        for (int i = 0; i < 60; ++i)
            body += u"pad %1\n"_s.arg(i);
        const int blockLine = 62;
        const int matchLine = 63;
        FoldableText view;
        view.resize(600, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setContent(body, {});
        TextRowsView* rows = view.view();
        rows->toggleFold(blockLine);
        QVERIFY(rows->model().visibleIndexOf(matchLine) < 0);

        view.setContent(body, {}, u"AB"_s, 4);
        QCOMPARE(view.matchCount(), 5);
        QTRY_VERIFY(rows->model().visibleIndexOf(matchLine) >= 0);
        QTRY_VERIFY(qAbs(rows->rowRect(matchLine).center().y() - rows->viewport()->height() / 2.0) <=
                    rows->rowHeight());
        const auto [orange, orangeEnd] = orangeSpan(rows, matchLine);
        const auto [yellow, yellowEnd] = colourSpan(rows, matchLine, matchMarkColour);
        QVERIFY(yellow >= 0 && orange > yellowEnd); // the third match, after the two yellow ones
        QVERIFY(!anyOrangeOutside(rows, matchLine));

        // the same query and index again: nothing moves
        rows->verticalScrollBar()->setValue(0);
        view.setContent(body, {}, u"AB"_s, 4);
        QTest::qWait(20);
        QCOMPARE(rows->verticalScrollBar()->value(), 0);
        // a new index moves again
        view.setContent(body, {}, u"AB"_s, 3);
        QTRY_VERIFY(rows->verticalScrollBar()->value() > 0);
    }

    // Matches that start in one coloured token and end in another are marked, and the orange
    // mark sits on the match the counter counts.
    void marksMatchesAcrossTokens() {
        const QString text = u"{\n  \"a\": 1, \"b\": 2\n}"_s;
        FoldableText view;
        view.setSyntaxPalette(SyntaxPalette::light);
        view.resize(600, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        TextRowsView* rows = view.view();
        view.setContent(text, u"json"_s, u"\": "_s, 1);
        QCOMPARE(view.matchCount(), 2);
        QTRY_VERIFY(orangeSpan(rows, 1).first >= 0);
        const auto [orange, orangeEnd] = orangeSpan(rows, 1);
        const auto [yellow, yellowEnd] = colourSpan(rows, 1, matchMarkColour);
        QVERIFY(yellow >= 0);
        QVERIFY(yellowEnd < orange);
        // each mark covers the quote, the colon and the blank: three columns
        QVERIFY(qAbs((orangeEnd - orange + 1) - (yellowEnd - yellow + 1)) <= 1);
        QVERIFY(orangeEnd - orange > 12);
    }

    // In a long wrapped line every visual row marks its own matches, and the orange mark sits on the
    // row of the active match only.
    void marksTheMatchesOfEveryRowOfALongLine() {
        FoldableText view;
        view.setSyntaxPalette(SyntaxPalette::light);
        view.resize(400, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QString line;
        for (int i = 0; i < 200; ++i)
            line += u"ab cd "_s;
        TextRowsView* rows = view.view();
        view.setContent(line, u"text"_s, u"ab"_s, 150);
        QCOMPARE(view.matchCount(), 200);
        const QRectF rect = rows->rowRect(0);
        const int visualRows = qRound(rect.height() / rows->rowHeight());
        QVERIFY(visualRows > 4 && rect.bottom() < rows->viewport()->height());
        const QImage image = rows->viewport()->grab().toImage();
        QList<int> orangeRows;
        for (int row = 0; row < visualRows; ++row) {
            const int y = qRound(rect.top() + (row + 0.5) * rows->rowHeight());
            bool yellow = false, orange = false;
            for (int x = 0; x < image.width(); ++x) {
                const QColor colour(image.pixel(x, y));
                yellow = yellow || colour == matchMarkColour;
                orange = orange || colour == activeMatchMarkColour;
            }
            QVERIFY2(yellow, qPrintable(u"visual row %1"_s.arg(row)));
            if (orange)
                orangeRows.append(row);
        }
        // Match 150 of 200 lies three quarters into the line.
        QCOMPARE(orangeRows.size(), 1);
        QVERIFY(orangeRows[0] > visualRows / 2 && orangeRows[0] < visualRows - 1);
    }

    void activeIndexBeyondTheMatchesMarksNothing() {
        FoldableText view;
        view.resize(400, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setContent(u"ab\n{\n  ab\n}"_s, {});
        view.view()->toggleFold(1);
        view.setContent(u"ab\n{\n  ab\n}"_s, {}, u"ab"_s, 7);
        QTest::qWait(20);
        QVERIFY(view.view()->model().isFolded(1));
        QCOMPARE(orangeSpan(view.view(), 0).first, -1);
    }

    void wrapsLongLinesAndMapsPointsBack() {
        FoldableText view;
        view.resize(300, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QString words;
        for (int i = 0; i < 40; ++i)
            words += u"word%1 "_s.arg(i);
        view.setContent(u"short\n"_s + words + u"\nend"_s, {});
        TextRowsView* rows = view.view();
        const QRectF wrapped = rows->rowRect(1);
        const int visualLines = qRound(wrapped.height() / rows->rowHeight());
        QVERIFY(visualLines > 3);
        QCOMPARE(rows->rowRect(2).top(), wrapped.bottom());
        // a point on the second visual line maps to a column past the first break, on a word start
        const TextPosition second =
            rows->positionAt(QPoint(60, qRound(wrapped.top() + rows->rowHeight() * 1.5)));
        QCOMPARE(second.line, 1);
        QVERIFY(second.column > 10);
        QVERIFY(second.column < words.size() / 2);
    }

    // A text prepared on a worker reads, folds, wraps, counts its matches and paints exactly as the
    // same text set at once; the giant line keeps its breaks from the worker.
    void preparedTextShowsAsTheSynchronousOne_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::newRow("json") << recordList(40) << u"record"_s;
        QString giant;
        while (giant.size() <= (1 << 20))
            giant += u"lorem ipsum dolor sit amet "_s;
        QTest::newRow("one giant line") << giant << u"dolor"_s;
        QTest::newRow("empty") << QString() << u"x"_s;
        QTest::newRow("bytes that were no UTF-8, a lone surrogate")
            << QString::fromLatin1("caf\xe9 \xff\xfe\x01\n  end\n") + QChar(0xD800) << u"\u00e9"_s;
        QTest::newRow("crlf") << u"{\r\n  \"a\": [\r\n    1\r\n  ]\r\n}\r\n"_s << u"a"_s;
    }

    void preparedTextShowsAsTheSynchronousOne() {
        QFETCH(QString, text);
        const PackedText packed(text);
        QFETCH(QString, query);
        FoldableText direct;
        FoldableText prepared;
        direct.setBackgroundFrom(std::numeric_limits<qsizetype>::max());
        prepared.setBackgroundFrom(0);
        for (FoldableText* view : {&direct, &prepared}) {
            view->resize(320, 400);
            view->show();
            QVERIFY(QTest::qWaitForWindowExposed(view));
        }
        QSignalSpy ready(&prepared, &FoldableText::contentReady);
        direct.setContent(packed, {}, query, 0);
        QVERIFY(!direct.isPreparing());
        prepared.setContent(packed, {}, query, 0);
        QVERIFY(prepared.isPreparing());
        QVERIFY(!prepared.holds(packed));
        QVERIFY(ready.wait(10'000));
        QVERIFY(!prepared.isPreparing());
        QVERIFY(prepared.holds(packed));
        QCOMPARE(prepared.view()->model().lineCount(), direct.view()->model().lineCount());
        QCOMPARE(prepared.view()->model().hasBlocks(), direct.view()->model().hasBlocks());
        // A long line set at once is wrapped on a worker too: both settle to the same rows.
        QTRY_COMPARE(rowsOf(prepared.view()), rowsOf(direct.view()));
        QCOMPARE(prepared.matchCount(), direct.matchCount());
        QCOMPARE(prepared.view()->verticalScrollBar()->maximum(),
                 direct.view()->verticalScrollBar()->maximum());
        prepared.view()->collapseAll();
        direct.view()->collapseAll();
        QCOMPARE(rowsOf(prepared.view()), rowsOf(direct.view()));
        QCOMPARE(prepared.view()->viewport()->grab().toImage(), direct.view()->viewport()->grab().toImage());
    }

    // While a long text is prepared, its start is shown: whole lines from the top, and no more of one
    // long line than a screen could show, never half of a surrogate pair. A reader who scrolled the
    // start sees the very same picture when the whole text arrives.
    void longTextShowsItsStartWhilePrepared_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("start");
        const QString records = recordList(20000);
        qsizetype end = -1;
        for (int line = 0; line < 400; ++line)
            end = records.indexOf(u'\n', end + 1);
        QTest::newRow("lines") << records << records.left(end);
        QString giant;
        while (giant.size() <= (1 << 20))
            giant += u"lorem ipsum dolor sit amet "_s;
        QTest::newRow("one long line") << giant << giant.left(64 * 1024);
        QString pair = QString(64 * 1024 - 1, u'x') + u"\U0001F600"_s + giant;
        QTest::newRow("a pair at the cut") << pair << pair.left(64 * 1024 - 1);
    }

    void longTextShowsItsStartWhilePrepared() {
        QFETCH(QString, text);
        const PackedText packed(text);
        QFETCH(QString, start);
        FoldableText view;
        view.setBackgroundFrom(0);
        view.resize(320, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy ready(&view, &FoldableText::contentReady);
        view.setContent(packed, {});
        QVERIFY(view.isPreparing());
        QVERIFY(!view.holds(packed));
        QCOMPARE(view.view()->model().text(), start);
        QScrollBar* scroll = view.view()->verticalScrollBar();
        QVERIFY(scroll->maximum() > 100);
        scroll->setValue(100);
        const QImage shown = view.view()->viewport()->grab().toImage();
        QVERIFY(ready.wait(10'000));
        QVERIFY(view.holds(packed));
        QCOMPARE(scroll->value(), 100);
        QCOMPARE(view.view()->viewport()->grab().toImage(), shown);
    }

    // The lines of a text with many of them are measured by several threads at once; the counts,
    // the rows of hundreds of visual lines among them, are those of lines measured one by one when the
    // width changes.
    void linesMeasuredTogetherAsOneByOne() {
        QString text;
        QString tall;
        while (tall.size() < 12000)
            tall += u"wrap me "_s;
        for (int i = 0; i < 80000; ++i)
            text += i % 9000 == 8999 ? tall + u"\n"_s : u"line %1\n"_s.arg(i);
        QVERIFY(text.size() < (1 << 20)); // a narrower view rewraps it line by line, at once
        FoldableText view(FoldableText::Presentation::plain);
        view.setBackgroundFrom(0);
        view.resize(300, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy ready(&view, &FoldableText::contentReady);
        view.setContent(text, u"text"_s);
        QVERIFY(ready.wait(10'000));
        TextRowsView* rows = view.view();
        QVERIFY(rows->rowRect(8999).height() > 255 * rows->rowHeight());
        const QStringList together = rowsOf(rows);
        view.resize(500, 400);
        view.resize(300, 400);
        QCOMPARE(rowsOf(rows), together);
    }

    // Only the newest text is shown: one whose preparation is overtaken never arrives, whether a
    // longer text, a short one set at once or an empty one came after it.
    void newerTextDropsAStalePreparation_data() {
        QTest::addColumn<qsizetype>("newerBackgroundFrom");
        QTest::addColumn<QString>("newer");
        QTest::newRow("newer prepared too") << qsizetype(0) << u"newer\ntext"_s;
        QTest::newRow("newer set at once") << qsizetype(1000) << u"short"_s;
        QTest::newRow("emptied") << qsizetype(1000) << QString();
    }

    void newerTextDropsAStalePreparation() {
        QFETCH(qsizetype, newerBackgroundFrom);
        QFETCH(QString, newer);
        const PackedText packed(newer);
        FoldableText view;
        view.setBackgroundFrom(0);
        QSignalSpy ready(&view, &FoldableText::contentReady);
        const PackedText stale(recordList(20000));
        view.setContent(stale, {});
        QVERIFY(view.isPreparing());
        view.setBackgroundFrom(newerBackgroundFrom);
        view.setContent(packed, {});
        if (view.isPreparing())
            QVERIFY(ready.wait(10'000));
        QTest::qWait(300); // time enough for the stale preparation to finish
        QCOMPARE(ready.size(), newerBackgroundFrom == 0 ? 1 : 0);
        QVERIFY(view.holds(packed));
        QVERIFY(!view.holdsOrPrepares(stale));
        QCOMPARE(view.view()->model().text(), newer);
    }

    // A long text is searched aside: its matches come with contentReady, and only those of the
    // newest query, whether a newer query or a newer text overtook the search.
    void longTextIsSearchedAside_data() {
        QTest::addColumn<QString>("then");
        QTest::newRow("searched") << QString();
        QTest::newRow("newer query") << u"query"_s;
        QTest::newRow("newer text") << u"text"_s;
    }
    void longTextIsSearchedAside() {
        QFETCH(QString, then);
        FoldableText view;
        view.setBackgroundFrom(0);
        QSignalSpy ready(&view, &FoldableText::contentReady);
        const PackedText text(recordList(20000));
        view.setContent(text, {});
        QVERIFY(ready.wait(10'000));
        ready.clear();

        view.setContent(text, {}, u"\"id\""_s, 0);
        QVERIFY(view.isSearching());
        QCOMPARE(view.matchCount(), 0);
        qsizetype expected = 20000;
        if (then == u"query") {
            view.setContent(text, {}, u"record 19"_s, 0);
            expected = 1 + 10 + 100 + 1000; // record 19, 190…199, 1900…1999, 19000…19999
        } else if (then == u"text") {
            view.setBackgroundFrom(1000);
            view.setContent(PackedText(u"{\"id\": 1}"_s), {}, u"\"id\""_s, 0);
            expected = 1;
            QVERIFY(!view.isSearching());
        }
        if (view.isSearching())
            QVERIFY(ready.wait(10'000));
        QTest::qWait(300); // time enough for an overtaken search to end
        QCOMPARE(ready.size(), then == u"text" ? 0 : 1);
        QVERIFY(!view.isSearching());
        QCOMPARE(view.matchCount(), expected);
    }

    void copiesWhatIsShown() {
        FoldableText view;
        view.setContent(u"{\n  \"a\": 1\n}\nlast"_s, {});
        TextRowsView* rows = view.view();
        rows->selectAll();
        QCOMPARE(rows->selectedText(), u"{\n  \"a\": 1\n}\nlast"_s);
        rows->toggleFold(0);
        QVERIFY(!rows->hasSelection()); // folding drops the selection
        rows->selectAll();
        QCOMPARE(rows->selectedText(), u"{ … }\nlast"_s);
        // Carriage returns stay with their lines, a selection may start and end inside them.
        view.setContent(u"a\r\nbc\r\nd"_s, {});
        rows->select(1, 6);
        QCOMPARE(rows->selectedText(), u"\r\nbc\r"_s);
    }
};

QTEST_MAIN(TestFoldableText)
#include "tst_foldable_text.moc"
