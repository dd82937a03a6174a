/*
 * Checks how a row of text is broken into visual lines of a given width and how visual line
 * numbers map back to rows. The wrapping tests take the widths from a CharWidths of the monospaced
 * font, turn a number of columns into a wrap width, and compare the break offsets with lines
 * measured here, with a second wrapping routine or with offsets written out. One test repeats this
 * for a line read out of a larger packed text. The geometry tests need no font: they build a
 * RowGeometry from line counts and query it in both directions.
 */
#include <QTest>

#include "ui/text/mono_text.h"
#include "ui/text/row_layout.h"

using namespace orvella;
using namespace Qt::StringLiterals;

// Qt Test runs a slot once for each row that its namesake ending in _data adds. QFETCH finds a
// column by name and type, so both must match those given to addColumn.
class TestRowLayout : public QObject {
    Q_OBJECT
private slots:
    void wrapsWithinTheWidth_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("columns");
        QTest::newRow("words") << u"the quick brown fox jumps over the lazy dog again and again"_s << 12;
        QTest::newRow("one long word") << QString(200, u'x') << 17;
        QTest::newRow("long word among short ones") << u"a "_s + QString(60, u'y') + u" b c"_s << 20;
        QTest::newRow("wide characters") << u"漢字かな交じり文 漢字かな交じり文 emoji 😀😀😀😀😀😀 end"_s << 10;
        QTest::newRow("tabs and control characters") << u"a\tb\tc\td\x01e\tf\tg\th\ti\tj\tk"_s << 8;
        QTest::newRow("narrower than one glyph") << u"abc"_s << 0;
        QTest::newRow("blanks running for rows")
            << u"a"_s + QString(90, u' ') + u"b\t"_s.repeated(40) + u"c "_s << 9;
        QTest::newRow("a wide text's blanks running for rows") << u"漢"_s + QString(90, u' ') + u"字"_s << 9;
        QTest::newRow("characters without width")
            << u"e"_s + QString(500, QChar(0x301)) + u" x"_s + QString(300, QChar(0x200B)) + u"😀"_s << 9;
    }
    void wrapsWithinTheWidth() {
        QFETCH(QString, text);
        QFETCH(int, columns);
        const CharWidths widths(monoTextStyle().font);
        // Zero columns would give no width at all, so the wrap is at least 1. At that width the
        // check further down accepts a line for holding a single glyph.
        const qreal wrap = std::max<qreal>(1, columns * widths.charWidth());
        const std::vector<qsizetype> breaks = wrapRow(RowText{text, {}}, widths, wrap);
        QCOMPARE(breaks.front(), 0);
        // The count is computed apart from the breaks and has to agree with them.
        QCOMPARE(int(breaks.size()), countVisualLines(text, widths, wrap));
        for (std::size_t i = 0; i < breaks.size(); ++i) {
            const qsizetype from = breaks[i];
            const qsizetype to = i + 1 < breaks.size() ? breaks[i + 1] : text.size();
            // Strictly greater, so a repeated break or one at the very end of the text fails here
            // too.
            QVERIFY(to > from);
            QVERIFY(!text[from].isLowSurrogate()); // pairs stay together
            // without its hanging blanks, a visual line fits unless it is a single glyph
            qsizetype end = to;
            while (end > from && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
                --end;
            qreal width = 0;
            // A tab reaches to the next multiple of the tab width: if that were 40, a tab at 50
            // would add 30, and one at 80 a full 40. The width therefore has to be summed from the
            // start of the visual line.
            for (qsizetype k = from; k < end; ++k)
                width += text[k] == u'\t'
                             ? widths.tabWidth() - std::fmod(width, widths.tabWidth())
                             : widths.advance(text[k], k + 1 < text.size() ? text[k + 1] : QChar());
            // Counts UTF-16 units, less one if the line opens with a surrogate pair: a lone emoji
            // is 2 - 1 = 1 glyph. A line of blanks only counts 0.
            const qsizetype glyphs = end - from - (end - from > 1 && text[from].isHighSurrogate() ? 1 : 0);
            QVERIFY2(width <= wrap + 0.01 || glyphs <= 1, qPrintable(text.mid(from, to - from)));
            // and it stays short whatever its characters: blanks hang one more width at most, and
            // characters without width do not pile up
            QVERIFY2(to - end <= 2 * std::max(1, columns) + 1, qPrintable(text.mid(from, to - from)));
            // At 9 columns this allows 8 * 10 = 80 units, so the 805 units of the text with 500
            // combining marks need at least 11 visual lines, though most of them add no width.
            QVERIFY2(to - from <= 8 * (std::max(1, columns) + 1), qPrintable(text.mid(from, to - from)));
        }
        // a line that fits is never split
        QCOMPARE(wrapRow(RowText{text, {}}, widths, 100000).size(), std::size_t(1));
    }

    // ASCII text is wrapped by counting columns rather than measuring each character: the breaks
    // are those of the measuring wrap at any width, blanks running past the edge and words longer
    // than a row included.
    void columnCountingWrapsAsMeasuring_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("words") << u"the quick brown fox jumps over the lazy dog again and again"_s;
        QTest::newRow("runs of blanks") << u"ab      cd  ef            gh i    "_s.repeated(3);
        QTest::newRow("words longer than a row")
            << u"a "_s + QString(70, u'y') + u" b "_s + QString(33, u'z');
        QTest::newRow("control characters, no blank") << QString(150, QChar(0));
        QTest::newRow("leading blanks") << u"   x"_s.repeated(30);
        QTest::newRow("blanks running for rows") << u"ab"_s + QString(90, u' ') + u"cd"_s + QString(41, u' ');
    }

    void columnCountingWrapsAsMeasuring() {
        QFETCH(QString, text);
        const CharWidths widths(monoTextStyle().font);
        // The comparison rests on ASCII characters sharing one width; with another font the test
        // stops here.
        QVERIFY(widths.asciiIsUniform());
        // The fractions test the rounding: 9.5 columns hold nine whole characters, and 0.5 not
        // even one.
        for (const qreal columns : {0.5, 1.0, 7.0, 9.5, 16.0, 33.3}) {
            const qreal wrap = columns * widths.charWidth();
            // wrapText reports only the breaks after the start, while wrapRow lists 0 first, so 0
            // is put in beforehand.
            std::vector<qsizetype> measured{0};
            wrapText(QStringView(text), widths, wrap, [&](qsizetype at) { measured.push_back(at); });
            QCOMPARE(wrapRow(RowText{text, {}}, widths, wrap), measured);
            QCOMPARE(countVisualLines(text, widths, wrap), int(measured.size()));
        }
    }

    void breaksAfterBlanksWhenItCan() {
        const CharWidths widths(monoTextStyle().font);
        const QString text = u"alpha beta gamma delta"_s;
        const std::vector<qsizetype> breaks = wrapRow(RowText{text, {}}, widths, 10 * widths.charWidth());
        // "alpha beta" fills the 10 columns exactly and the blank at offset 10 hangs past the
        // edge, so the next line starts at 11. "gamma delta" would take 11 columns, hence the
        // break at 17.
        QCOMPARE(breaks, (std::vector<qsizetype>{0, 11, 17})); // "alpha beta ", "gamma ", "delta"
    }

    void wrapsTheSummaryAfterTheLine() {
        const CharWidths widths(monoTextStyle().font);
        // The line alone has 8 characters and would fit in 10 columns; only the 14 of the summary
        // make a second visual line necessary.
        const RowText row{u"\"key\": ["_s, u" … ]  12 items"_s};
        const std::vector<qsizetype> breaks = wrapRow(row, widths, 10 * widths.charWidth());
        QVERIFY(breaks.size() >= 2);
        QCOMPARE(row.slice(0, row.size()), u"\"key\": [ … ]  12 items"_s);
        QCOMPARE(row.displaySlice(0, 3), u"\"ke"_s);
        // Both separators are shown as blanks, one for one, so offsets into the row still hold for
        // the displayed text.
        QCOMPARE((RowText{u"a\rb\x2028"_s, {}}).displaySlice(0, 4), u"a b "_s);
    }

    // A line read from a packed text a window at a time wraps, slices and reads backwards as the
    // whole line does, across the edges of its windows: windows read in place, and windows of a text
    // read from UTF-8 that are decoded.
    void lineInWindowsReadsAsTheWhole_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("fromUtf8");
        QString words;
        while (words.size() < 200'000)
            words += u"lorem ipsum dolor sit amet "_s;
        const QString wide = QString(words).replace(u"ipsum"_s, u"ípsüm 漢字 😀"_s);
        QTest::newRow("ASCII words") << words << false;
        QTest::newRow("ASCII words from UTF-8") << words << true;
        QTest::newRow("wide characters and pairs") << wide << false;
        QTest::newRow("wide characters and pairs from UTF-8") << wide << true;
        QTest::newRow("a word longer than a window") << QString(150'000, u'x') + u" y z"_s << false;
        // One character that is not one column, far into the line, decides how all of it wraps.
        for (const bool utf8 : {false, true}) {
            const char* from = utf8 ? " from UTF-8" : "";
            // The 27 units taken out are replaced by 27 others, so the line keeps its length and
            // what follows keeps its offsets.
            QTest::addRow("tabs for blanks in a later window%s", from)
                << QString(words).replace(150'000, 27, u"lorem\tipsum\tdolor\tsit\tamet\t"_s) << utf8;
            QTest::addRow("one wide character in a later window%s", from)
                << QString(words).insert(150'001, u'漢') << utf8;
        }
    }
    void lineInWindowsReadsAsTheWhole() {
        QFETCH(QString, line);
        QFETCH(bool, fromUtf8);
        // These nine units make offsets in the line differ from offsets in the packed text, so
        // mixing up the two shows.
        const QString before = u"{\n  \"a\": "_s;
        const QString whole = before + line + u"\n}"_s;
        const PackedText text = fromUtf8 ? *PackedText::fromUtf8(whole.toUtf8()) : PackedText(whole);
        const CharWidths widths(monoTextStyle().font);
        for (const qreal columns : {37.0, 200.0}) {
            const qreal wrap = columns * widths.charWidth();
            // The same line held as a plain string is the reference: this proves that both sources
            // wrap alike, not that the breaks are right.
            QCOMPARE(wrapRow(RowText{LineChars(text, before.size(), line.size()), {}}, widths, wrap),
                     wrapRow(RowText{line, {}}, widths, wrap));
        }
        const LineChars chars(text, before.size(), line.size());
        QCOMPARE(chars.size(), line.size());
        // Nine units from 32,765 run across 32,768 and those from 65,530 across 65,536, counted
        // from the start of the line. The last offset reads up to its end.
        for (const qsizetype from : {qsizetype(0), qsizetype(32'765), qsizetype(65'530), line.size() - 9})
            QCOMPARE(chars.mid(from, 9), line.mid(from, 9));
        // The shortest line has 150,004 units, so going back 70,000 stays inside it.
        for (qsizetype i = line.size() - 1; i >= line.size() - 70'000; i -= 7)
            QCOMPARE(chars.at(i), line.at(i));
        const RowText folded{LineChars(text, before.size(), line.size()), u" … }"_s};
        // The slice begins three units before the end of the line and runs on into the summary, so
        // it has to join the two.
        QCOMPARE(folded.slice(line.size() - 3, folded.size()), line.right(3) + u" … }"_s);
    }

    void findsRowsOfVisualLines() {
        RowGeometry geometry;
        const std::vector<int> lines{1, 3, 1, 2};
        geometry.rebuild(4, [&](int row) { return lines[row]; });
        QCOMPARE(geometry.totalVisualLines(), qint64(7));
        QCOMPARE(geometry.firstVisualLine(2), qint64(4));
        const std::vector<int> rowOf{0, 1, 1, 1, 2, 3, 3, 3};
        for (int visual = 0; visual < int(rowOf.size()); ++visual)
            QCOMPARE(geometry.rowAt(visual), rowOf[visual]);
    }

    // Only tall rows are listed: single rows before, between and after them must map the same as a
    // full table of prefix sums would.
    void geometryMatchesPrefixSums_data() {
        QTest::addColumn<QList<int>>("lines");
        QTest::newRow("no rows") << QList<int>{};
        QTest::newRow("all single") << QList<int>{1, 1, 1};
        QTest::newRow("tall first and last") << QList<int>{5, 1, 1, 2};
        QTest::newRow("tall runs") << QList<int>{1, 1, 3, 4, 1, 1, 1, 2, 2, 1};
    }
    void geometryMatchesPrefixSums() {
        QFETCH(QList<int>, lines);
        RowGeometry geometry;
        geometry.rebuild(int(lines.size()), [&](int row) { return lines[row]; });
        QCOMPARE(geometry.rowCount(), int(lines.size()));
        qint64 first = 0;
        for (int row = 0; row < int(lines.size()); ++row) {
            QCOMPARE(geometry.firstVisualLine(row), first);
            QCOMPARE(geometry.visualLines(row), lines[row]);
            // Each visual line of a tall row, not just its first, must lead back to that row.
            for (int j = 0; j < lines[row]; ++j)
                QCOMPARE(geometry.rowAt(first + j), row);
            first += lines[row];
        }
        QCOMPARE(geometry.totalVisualLines(), first);
        // Past the end the answer is the last row, before the start the first; without rows both
        // give 0.
        QCOMPARE(geometry.rowAt(first + 10), std::max(0, int(lines.size()) - 1));
        QCOMPARE(geometry.rowAt(-1), 0);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output is included after it;
// without that the meta-object code would be missing at link time.
QTEST_MAIN(TestRowLayout)
#include "tst_row_layout.moc"
