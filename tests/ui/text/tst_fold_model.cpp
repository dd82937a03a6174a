#include <QTest>

#include "ui/text/fold_model.h"

using namespace orvella;
using namespace Qt::StringLiterals;

namespace {

QList<int> closes(const FoldModel& m) {
    QList<int> out;
    for (int i = 0; i < m.lineCount(); ++i)
        out << m.closeLine(i);
    return out;
}

QList<int> visible(const FoldModel& m) {
    QList<int> rows;
    for (int row = 0; row < m.visibleCount(); ++row)
        rows << m.visibleLine(row);
    return rows;
}

// The rule itself, line by line: a non-blank line followed by a more indented one opens a block that
// closes at the first later line indented no deeper (at the line count when there is none).
QList<int> closesByRule(const QString& text) {
    const QStringList lines = text.split(u'\n');
    const auto indent = [](const QString& line) {
        int spaces = 0;
        while (spaces < line.size() && line[spaces] == u' ')
            ++spaces;
        return spaces;
    };
    QList<int> out;
    for (int i = 0; i < lines.size(); ++i) {
        int close = -1;
        if (i + 1 < lines.size() && !lines[i].trimmed().isEmpty() &&
            indent(lines[i + 1]) > indent(lines[i])) {
            close = int(lines.size());
            for (int j = i + 1; j < lines.size() && close == lines.size(); ++j)
                if (indent(lines[j]) <= indent(lines[i]))
                    close = j;
        }
        out << close;
    }
    return out;
}

const QString nested = u"{\n  \"a\": {\n    \"b\": 1\n  },\n  \"c\": [\n    2\n  ]\n}"_s;

} // namespace

class TestFoldModel : public QObject {
    Q_OBJECT
private slots:
    // A text read from UTF-8 is scanned a block at a time: lines, blank lines and indentation that
    // cross the edges of its blocks come out as from one string.
    void utf8TextFoldsAsTheString() {
        // Leading blanks across the first edge, then lines of mixed scripts over two more blocks.
        QString text = u"{\n"_s;
        text += QString(PackedText::kBlockUnits - 100 - text.size() - 1, u'z') + u'\n';
        text += QString(200, u' ') + u"y\n"_s;
        for (int i = 0; text.size() < 3 * PackedText::kBlockUnits; ++i)
            text += u"{\n  \"caf\u00e9 %1\": [\n    \"\u20ac\",\n      \n  \u3000 ]\n}\n"_s.arg(i) +
                    QString(i % 97, u' ') + u"x\n"_s;
        FoldModel fromString;
        fromString.setText(PackedText(text));
        FoldModel fromUtf8;
        fromUtf8.setText(*PackedText::fromUtf8(text.toUtf8()));
        const QList<int> expected = closesByRule(text);
        QCOMPARE(closes(fromString), expected);
        QCOMPARE(closes(fromUtf8), expected);
        QStringList lines;
        for (int i = 0; i < fromUtf8.lineCount(); ++i)
            lines << fromUtf8.line(i);
        QCOMPARE(lines.join(u'\n'), text);
        QCOMPARE(fromUtf8.countItems(1), fromString.countItems(1));
    }

    void findsBlocks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("close");
        QTest::newRow("empty text is one line") << QString() << QList<int>{-1};
        QTest::newRow("object") << u"{\n  \"a\": 1\n}"_s << QList<int>{2, -1, -1};
        QTest::newRow("nested") << nested << QList<int>{7, 3, -1, -1, 6, -1, -1, -1};
        QTest::newRow("sibling closes") << u"a:\n  b\nc:"_s << QList<int>{2, -1, -1};
        QTest::newRow("blank line closes") << u"{\n  a\n\n  b\n}"_s << QList<int>{2, -1, -1, -1, -1};
        QTest::newRow("spaces-only line never opens") << u"a\n    \n  b"_s << QList<int>{3, -1, -1};
        QTest::newRow("tabs are no indentation") << u"a\n\tb\nc"_s << QList<int>{-1, -1, -1};
        QTest::newRow("open to the end") << u"{\n  a\n  b"_s << QList<int>{3, -1, -1};
        QTest::newRow("carriage returns stay") << u"{\r\n  a\r\n}\r\n"_s << QList<int>{2, -1, -1, -1};
    }
    void findsBlocks() {
        QFETCH(QString, text);
        QFETCH(QList<int>, close);
        FoldModel m;
        m.setText(text);
        QCOMPARE(closes(m), close);
        QCOMPARE(m.hasBlocks(), close.count(-1) != close.size());
        QStringList joined;
        for (int i = 0; i < m.lineCount(); ++i)
            joined << m.line(i);
        QCOMPARE(joined.join(u'\n'), text);
    }

    void foldsAndHidesLines_data() {
        QTest::addColumn<QList<int>>("toggled");
        QTest::addColumn<QList<int>>("visible");
        QTest::newRow("none") << QList<int>{} << QList<int>{0, 1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("inner object") << QList<int>{1} << QList<int>{0, 1, 4, 5, 6, 7};
        QTest::newRow("outer hides nested") << QList<int>{1, 0} << QList<int>{0};
        QTest::newRow("toggled twice") << QList<int>{4, 4} << QList<int>{0, 1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("two siblings") << QList<int>{1, 4} << QList<int>{0, 1, 4, 7};
    }
    void foldsAndHidesLines() {
        QFETCH(QList<int>, toggled);
        QFETCH(QList<int>, visible);
        FoldModel m;
        m.setText(nested);
        for (int line : toggled)
            m.toggle(line);
        QCOMPARE(::visible(m), visible);
        for (int i = 0; i < m.lineCount(); ++i)
            QCOMPARE(m.visibleIndexOf(i), int(visible.indexOf(i)));
    }

    void collapsesAndExpandsAll() {
        FoldModel m;
        m.setText(nested + u"\n{\n  \"z\": 0\n}"_s);
        m.collapseAll();
        QCOMPARE(visible(m), (QList<int>{0, 8}));
        QVERIFY(m.isFolded(1)); // nested blocks are folded too and stay so when the outer opens
        m.toggle(0);
        QCOMPARE(visible(m), (QList<int>{0, 1, 4, 7, 8}));
        m.expandAll();
        QCOMPARE(visible(m).size(), 11);
    }

    void blockToTheEndHidesTheRest() {
        FoldModel m;
        m.setText(u"a\n  b\n  c"_s);
        m.toggle(0);
        QCOMPARE(visible(m), QList<int>{0});
        QVERIFY(m.closingText(0).isEmpty());
    }

    void summarisesFoldedBlocks() {
        FoldModel m;
        m.setText(
            u"{\n  \"list\": [  \n    1,\n    {\n      \"deep\": 2\n    },\n    [\n      3\n    ],\n    \"s\"\n  ]\n}"_s);
        QVERIFY(m.opensList(1));
        QVERIFY(!m.opensList(0));
        // items: 1, {, [ and "s"; "}," and "]," at the item depth and the deeper lines do not count
        QCOMPARE(m.countItems(1), 4);
        QCOMPARE(m.closingText(1), u"]"_s);
        QCOMPARE(m.closingText(0), u"}"_s);
        QCOMPARE(m.countItems(0), 1);

        FoldModel siblings;
        siblings.setText(u"a:\n  b\nc:"_s);
        QCOMPARE(siblings.closingText(0), u"c:"_s);
    }

    // A list too long to count when first folded is counted as the text is read, the same way: objects,
    // lists, values with a carriage return and a line of blanks count; a closing line after a tab does not.
    void countsTheItemsOfALongList() {
        QString text = u"[\n"_s;
        int items = 0;
        for (int k = 0; k < 1500; ++k, ++items) {
            if (k % 3 == 0)
                text += u"  {\n    \"k\": %1\n  },\n"_s.arg(k);
            else if (k % 3 == 1)
                text += u"  %1,\r\n"_s.arg(k);
            else
                text += u"  [\n    1\n  ],\n"_s;
        }
        text += u"  \n  \t]\n]"_s;
        ++items; // the line of blanks
        FoldModel m;
        m.setText(text);
        QCOMPARE(m.countItems(0), items);
        QCOMPARE(m.countItems(1), 1);
    }

    // Blocks of every length close where they do, the longest around ones of a few lines.
    void closesBlocksOfAnyLength() {
        const QList<int> inner{1, 253, 254, 255, 256, 3000};
        QString text = u"[\n"_s;
        QList<std::pair<int, int>> expected; // block line, close line
        int line = 1;
        for (const int lines : inner) {
            text += u"  [\n"_s + QString(u"    1\n"_s).repeated(lines) + u"  ],\n"_s;
            expected.append({line, line + lines + 1});
            line += lines + 2;
        }
        text += u"]"_s;
        expected.prepend({0, line});
        FoldModel m;
        m.setText(text);
        for (const auto& [start, close] : expected)
            QCOMPARE(m.closeLine(start), close);
        QCOMPARE(m.closeLine(2), -1);
        m.collapseAll();
        QCOMPARE(visible(m), (QList<int>{0}));
        m.expandAll();
        m.toggle(expected[4].first);
        QVERIFY(m.reveal(expected[4].first + 100));
        QCOMPARE(visible(m).size(), m.lineCount());
    }

    void revealsAHiddenLine() {
        FoldModel m;
        m.setText(nested);
        m.toggle(1);
        m.toggle(0);
        m.toggle(4);
        QVERIFY(m.reveal(2));
        QCOMPARE(visible(m), (QList<int>{0, 1, 2, 3, 4, 7}));
        QVERIFY(!m.reveal(2));
        // a closing line counts as hidden by its own fold
        m.toggle(1);
        QVERIFY(m.reveal(3));
        QVERIFY(!m.isFolded(1));
        QVERIFY(m.isFolded(4)); // a fold elsewhere stays
    }

    void newTextOpensEverything() {
        FoldModel m;
        m.setText(nested);
        m.collapseAll();
        m.setText(nested);
        QCOMPARE(visible(m).size(), 8);
        for (int i = 0; i < m.lineCount(); ++i)
            QVERIFY(!m.isFolded(i));
    }

    // One length byte per line and a start per 16 lines: long lines and many lines must come out as
    // splitting the text gives them.
    void mapsManyAndLongLines() {
        const QList<int> lengths{0, 3, 254, 255, 256, 70000, 1};
        QStringList lines;
        for (int i = 0; i < 75; ++i)
            lines << QString(2 * (i % 3), u' ') + QString(lengths[i % lengths.size()], u'x');
        FoldModel m;
        m.setText(lines.join(u'\n'));
        QCOMPARE(m.lineCount(), int(lines.size()));
        qsizetype start = 0;
        for (int i = 0; i < int(lines.size()); ++i) {
            QCOMPARE(m.lineStart(i), start);
            QCOMPARE(m.line(i), QStringView(lines[i]));
            QCOMPARE(m.indent(i), 2 * (i % 3));
            QCOMPARE(m.lineAt(start), i);
            QCOMPARE(m.lineAt(start + lines[i].size()), i);
            start += lines[i].size() + 1;
        }
        QCOMPARE(m.lineAt(start + 5), int(lines.size()) - 1);
    }

    // Folds among many blocks map rows and lines as walking the lines and skipping folded blocks does.
    void manyFoldsMapLikeAWalk() {
        QStringList records;
        for (int i = 0; i < 40; ++i)
            records << u"{\n  \"a\": [\n    1\n  ]\n}"_s;
        FoldModel m;
        m.setText(records.join(u'\n'));
        for (int line : {1, 5, 6, 11, 20, 21, 35, 36, 199, 195, 196, 6})
            m.toggle(line);
        QList<int> walk;
        for (int b = 0; b < m.lineCount();) {
            walk << b;
            b = m.isFolded(b) ? std::clamp(m.closeLine(b) + 1, b + 1, m.lineCount()) : b + 1;
        }
        QCOMPARE(visible(m), walk);
        for (int i = 0; i < m.lineCount(); ++i)
            QCOMPARE(m.visibleIndexOf(i), int(walk.indexOf(i)));
        QVERIFY(!m.isFolded(2)); // not a block: toggling it changes nothing
        m.toggle(2);
        QVERIFY(!m.isFolded(2));
    }

    void mapsOffsetsToLines() {
        FoldModel m;
        m.setText(u"ab\n\ncd"_s);
        QCOMPARE(m.lineAt(0), 0);
        QCOMPARE(m.lineAt(2), 0); // the line feed belongs to its line
        QCOMPARE(m.lineAt(3), 1);
        QCOMPARE(m.lineAt(4), 2);
        QCOMPARE(m.lineAt(6), 2);
        QCOMPARE(m.lineStart(2), 4);
        QCOMPARE(m.lineLength(1), 0);
    }
};

QTEST_MAIN(TestFoldModel)
#include "tst_fold_model.moc"
