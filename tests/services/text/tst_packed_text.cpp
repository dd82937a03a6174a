/*
 * Checks PackedText against QString: the same text is held in both, and the QString's answers are
 * the expected ones. Rows from the _data slots reach the test of the same name, which builds a
 * PackedText from a string, from UTF-8 or from UTF-8 with indentation stored as counts. The
 * results then go through compareWhole for contents and, for the counted and pair texts,
 * compareSearches for lookups. Texts are sized by the block length so that pairs, line feeds and
 * blanks fall on block edges.
 */
#include <QTest>

#include "models/utf8_text.h"
#include "services/text/counted_blanks.h"
#include "services/text/packed_text.h"

using namespace orvella;

namespace {

// Texts are built relative to the block length, so the edge cases stay on the edges if it changes.
// It must be at least 70, since readsPairsInPlace starts reading at K - 70.
constexpr qsizetype K = PackedText::kBlockUnits;

// Texts whose blocks differ in kind, with pairs and line feeds on and beside block edges.
QString mixedText() {
    QString text;
    // The first half of the pair is unit K - 1 and the second half is unit K.
    text += QString(K - 1, u'a') + QStringLiteral("\U0001F600"); // a pair split between blocks 0 and 1
    // This run starts at K + 1, so the line feed is unit 2K - 2 and the wide run covers 2K - 1 to
    // 3K - 2. The tail starts at 3K - 1 and the whole text has 3K + 5 units;
    // findsCharactersAndRuns depends on these positions.
    text += QString(K - 3, u'\xe9') + u'\n';                     // Latin-1 block
    text += QString(K, u'\x4e2d');                               // wide block
    text += QStringLiteral("tail \n");
    return text;
}

// Every unit, and stretches across block edges, read back as the QString has them.
void compareWhole(const PackedText& packed, const QString& text) {
    // A failed QCOMPARE returns from this helper only; the calling test is marked as failed but
    // goes on.
    QCOMPARE(packed.size(), text.size());
    QCOMPARE(packed.toString(), text);
    QVERIFY(packed == text);
    for (qsizetype i = 0; i < text.size(); i += 97)
        QCOMPARE(packed.at(i), text.at(i).unicode());
    // A length of K + 5 crosses at least one block edge when the text is long enough. For short
    // texts some starts lie past the end, and for the empty one the last is -3, so mid has to clip
    // as QString::mid does.
    for (const qsizetype from : {qsizetype(0), K - 2, K, 2 * K - 1, text.size() - 3})
        QCOMPARE(packed.mid(from, K + 5), text.mid(from, K + 5));
    // A lone surrogate has no UTF-8 form, so its replacement must also match the one QString
    // writes.
    QCOMPARE(packed.toUtf8(), text.toUtf8());
}

// Searches from every 61st unit find what they find in the QString: line feeds, blanks (counted ones
// among them), an ASCII letter and the first half of a pair.
void compareSearches(const PackedText& packed, const QString& text) {
    for (qsizetype from = 0; from < text.size(); from += 61) {
        for (const char16_t c : {u'\n', u' ', u'y', u'\xD83D'})
            QCOMPARE(packed.indexOf(c, from), text.indexOf(QChar(c), from));
        // The expected run is counted unit by unit, so it knows nothing of blocks or counts.
        qsizetype run = 0;
        while (from + run < text.size() && text.at(from + run) == u' ')
            ++run;
        // The last argument is a maximum length, not an end position. Past the first start it
        // exceeds what is left, so the run must also stop at the end of the text.
        QCOMPARE(packed.runOf(u' ', from, text.size()), run);
    }
}

// The text's UTF-8 with the blanks after each line feed written as their count.
QByteArray withCountedBlanks(const QString& text) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype feed = text.indexOf(u'\n', i);
        // The line feed stays with its line and the count follows it. Blanks before the first line
        // feed are written as they are. "[\n    1\n]" becomes "[\n", the count 4, "1\n", the count
        // 0 and "]".
        const qsizetype end = feed < 0 ? text.size() : feed + 1;
        out += text.mid(i, end - i).toUtf8();
        i = end;
        if (feed < 0)
            break;
        qsizetype blanks = 0;
        while (i + blanks < text.size() && text.at(i + blanks) == u' ')
            ++blanks;
        // putBlankCount returns the end of what it wrote, so the difference is the count's length
        // in bytes. It is called for zero blanks too, even when the line feed ends the text.
        char count[kMaxBlankCountBytes];
        out.append(count, putBlankCount(count, blanks) - count);
        i += blanks;
    }
    return out;
}

} // namespace

class TestPackedText : public QObject {
    Q_OBJECT
private slots:
    void readsBackWhatItHolds_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("short ascii") << QStringLiteral("{\"a\": 1}\n");
        QTest::newRow("blocks of every kind") << mixedText();
        QTest::newRow("byte-order mark and lone surrogate")
            << (QString(QChar(0xFEFF)) + QString(K, u'x') + QChar(0xD800) + u'y');
    }
    void readsBackWhatItHolds() {
        QFETCH(QString, text);
        compareWhole(PackedText(text), text);
        // A lone surrogate does not survive toUtf8, so the decoding half runs only when strict
        // decoding gives back the very same text.
        if (const std::optional<QString> strict = decodeUtf8Strict(text.toUtf8());
            strict && *strict == text) {
            // The bytes passed in are a temporary, so the decoded text must keep them alive itself
            // to be readable on the next lines.
            const std::optional<PackedText> decoded = PackedText::fromUtf8(text.toUtf8());
            QVERIFY(decoded);
            compareWhole(*decoded, text);
        }
    }

    // The decoder accepts and refuses what the program's strict UTF-8 decoder does, with the same text.
    void decodesUtf8AsStrictly_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QByteArray("plain");
        QTest::newRow("every length") << QByteArray("\x24\xC2\xA2\xE2\x82\xAC\xF0\x90\x8D\x88");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFx");
        QTest::newRow("overlong") << QByteArray("\xC0\xAF");
        QTest::newRow("overlong three") << QByteArray("\xE0\x80\xAF");
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80");
        // These bytes would encode 0x110000, one past the last code point.
        QTest::newRow("past the last code point") << QByteArray("\xF4\x90\x80\x80");
        QTest::newRow("cut sequence") << QByteArray("ab\xE2\x82");
        QTest::newRow("stray continuation") << QByteArray("a\x80");
        QTest::newRow("F5") << QByteArray("\xF5\x80\x80\x80");
        // The cut sequence starts right after K - 1 ASCII bytes, where the first block has room
        // for one more unit.
        QTest::newRow("cut at a block edge") << (QByteArray(K - 1, 'a') + "\xE2\x82");
        QTest::newRow("pair across a block edge") << (QByteArray(K - 1, 'a') + "\xF0\x9F\x98\x80" + "z");
    }
    void decodesUtf8AsStrictly() {
        QFETCH(QByteArray, bytes);
        // Rows carry no verdict: decodeUtf8Strict decides which are refused, and the name of a row
        // is only a label.
        const std::optional<QString> expected = decodeUtf8Strict(bytes);
        const std::optional<PackedText> decoded = PackedText::fromUtf8(bytes);
        QCOMPARE(decoded.has_value(), expected.has_value());
        if (expected)
            compareWhole(*decoded, *expected);
    }

    // Indentation read as counts is the blanks themselves, wherever lines and blocks begin and end.
    void readsCountedBlanks_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("indented document")
            << QStringLiteral("{\n  \"a\": [\n    1\n  ],\n\n  \"b\": \"\u00e9\"\n}");
        // The line feed is unit K - 10, so 9 of the 40 blanks end the first block and 31 start the
        // second.
        QTest::newRow("blanks across a block edge")
            << (QString(K - 10, u'a') + u'\n' + QString(40, u' ') + u'b');
        // The line feed is unit K - 1, so its blanks begin in the next block, away from the line
        // feed they belong to.
        QTest::newRow("line feed ending an ASCII block")
            << (QString(K - 1, u'a') + u'\n' + QString(6, u' ') + QStringLiteral("b\n c"));
        QTest::newRow("line feed ending a UTF-8 block")
            << (QString(K - 1, u'\u00e9') + u'\n' + QString(70, u' ') + QStringLiteral("\u20ac"));
        QTest::newRow("deeper than a mark holds") << (QStringLiteral("[\n") + QString(70000, u' ') +
                                                      QStringLiteral("x\n") + QString(3, u' ') + u'y');
        // Copied, as their marks cannot hold that many blanks: a block that starts among blanks, and one
        // that starts with the second half of a pair.
        QString copied = QStringLiteral("[\n") + QString(100000, u' ');
        // Padding up to K - 1 modulo K puts the first half of the pair last in its block and the
        // second half first in the next.
        while (copied.size() % K != K - 1)
            copied += u'y';
        copied += QStringLiteral("\U0001F600\n") + QString(70000, u' ') + u'z';
        QTest::newRow("copied blocks starting among blanks and with a pair's second half") << copied;
        QTest::newRow("pairs among counted lines")
            << (QStringLiteral("[\n  \"\U0001F600\",\n") + QString(K, u' ') + QStringLiteral("\"z\"\n]"));
        QTest::newRow("ends with a line feed") << QStringLiteral("a\n");
        QString lines;
        // Depths run 0, 7, 14 up to 294, then go on from 1, as 43 * 7 % 300 is 1, so neighbouring
        // lines differ in depth.
        for (int i = 0; lines.size() < 3 * K; ++i)
            lines += QString(i * 7 % 300, u' ') + QStringLiteral("\"k\": ") + QString::number(i) + u'\n';
        QTest::newRow("ASCII lines of every depth over blocks") << lines;
    }
    void readsCountedBlanks() {
        QFETCH(QString, text);
        const std::optional<PackedText> packed = PackedText::fromIndentedUtf8(withCountedBlanks(text));
        QVERIFY(packed);
        compareWhole(*packed, text);
        // The bytes hold counts in place of blanks, so they cannot be handed out as the text's
        // UTF-8.
        QVERIFY(!packed->utf8View());
        compareSearches(*packed, text);
    }

    // Pairs are read where they are, wherever they fall on marks and block edges, with blanks counted
    // or not.
    void readsPairsInPlace_data() {
        QTest::addColumn<QString>("text");
        const QString emoji = QStringLiteral("\U0001F600");
        QString onMarks;
        // Each round adds 65 units, so pairs start at 63, 128, 193 and so on, one unit further
        // against a grid of 64 each time.
        while (onMarks.size() < 3 * K)
            onMarks += QString(63, u'y') + emoji;
        QTest::newRow("a pair across every mark") << onMarks;
        // The leading x puts first halves on odd units and second halves on even ones, so an edge
        // at an even unit splits a pair.
        QTest::newRow("pairs only, across block edges") << (u'x' + emoji.repeated(K));
        QString records;
        for (int i = 0; records.size() < 3 * K; ++i)
            records += QStringLiteral("{\"id\": %1, \"text\": \"caf\u00e9 %2\"},\n")
                           .arg(i)
                           .arg(emoji.repeated(i % 3));
        QTest::newRow("records with emoji") << records;
        QString indented;
        for (int i = 0; indented.size() < 3 * K; ++i)
            indented += QString(i * 5 % 130, u' ') + emoji + QString::number(i) + u'\n';
        QTest::newRow("indented lines starting with a pair") << indented;
    }
    void readsPairsInPlace() {
        QFETCH(QString, text);
        for (const std::optional<PackedText>& packed :
             {PackedText::fromUtf8(text.toUtf8()), PackedText::fromIndentedUtf8(withCountedBlanks(text))}) {
            QVERIFY(packed);
            compareWhole(*packed, text);
            // compareWhole samples at() only at every 97th unit; here each unit is read from 0 to
            // 139 and for 70 units on both sides of the first block edge.
            for (const qsizetype from : {qsizetype(0), K - 70})
                for (qsizetype i = from; i < from + 140; ++i)
                    QCOMPARE(packed->at(i), text.at(i).unicode());
            compareSearches(*packed, text);
        }
    }

    // ASCII received bytes are the text itself; Latin-1 bytes always are.
    void keepsReceivedBytesWithoutACopy() {
        const QByteArray ascii = QByteArray(3 * K, 'q');
        const std::optional<PackedText> fromUtf8 = PackedText::fromUtf8(ascii);
        QVERIFY(fromUtf8);
        QCOMPARE(fromUtf8->mid(0, 3), QStringLiteral("qqq"));
        // Equal addresses show that the buffer is shared. constData is needed here, as a non-const
        // data() could detach the array and give another address.
        QCOMPARE(fromUtf8->utf8View()->data(), ascii.constData());
        QVERIFY(!PackedText(QStringLiteral("qqq")).utf8View());
        const QByteArray latin1("caf\xE9");
        QCOMPARE(PackedText::fromLatin1(latin1).toString(), QStringLiteral("caf\u00e9"));
    }

    // Made from a string (one byte or two per character) or read from UTF-8 (pointing into the bytes).
    void findsCharactersAndRuns_data() {
        QTest::addColumn<bool>("fromUtf8");
        QTest::newRow("packed string") << false;
        QTest::newRow("read from UTF-8") << true;
    }
    void findsCharactersAndRuns() {
        QFETCH(bool, fromUtf8);
        const QString text = mixedText() + QString(3, u'\x4e2d') + QStringLiteral("  \u00e9#");
        const PackedText packed = fromUtf8 ? *PackedText::fromUtf8(text.toUtf8()) : PackedText(text);
        // The starts 0 and K find the line feed at 2K - 2, 3K + 1 finds the one at 3K + 4, and the
        // end of the text finds none.
        for (const qsizetype from : {qsizetype(0), K, 3 * K + 1, text.size()})
            QCOMPARE(packed.indexOf(u'\n', from), text.indexOf(u'\n', from));
        QCOMPARE(packed.indexOf(u'\x4e2d', 0), text.indexOf(QChar(0x4e2d)));
        QCOMPARE(packed.indexOf(u'#', 0), text.indexOf(u'#'));
        // The first run of this letter ends at 2K - 3, so a search from 2K must pass the wide
        // units and find the one next to last.
        QCOMPARE(packed.indexOf(u'\u00e9', 2 * K), text.indexOf(QChar(0xe9), 2 * K));
        QCOMPARE(packed.indexOf(u'$', 0), -1);
        QCOMPARE(packed.runOf(u'a', 0, 10), 10);
        // The run ends at the pair's first half in unit K - 1, well before the limit.
        QCOMPARE(packed.runOf(u'a', 0, 2 * K), K - 1);
        QCOMPARE(packed.runOf(u' ', text.size() - 4, 10), 2);
        // The wide run starts on the last unit of a block and goes on into the next: from 2K - 1
        // to the t at 3K - 1 it is K units.
        QCOMPARE(packed.runOf(u'\x4e2d', 2 * K - 1, 2 * K), text.indexOf(u't', 2 * K) - (2 * K - 1));
        // Equal text held apart is equal but not shared; the last check changes only the final
        // unit, keeping the length.
        QVERIFY(!packed.sharesWith(PackedText(text)));
        QVERIFY(packed == PackedText(text));
        QVERIFY(!(packed == PackedText(text.chopped(1) + u'!')));
    }
};

// No application object is created, so tests added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(TestPackedText)
#include "tst_packed_text.moc"
