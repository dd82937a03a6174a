/*
 * Checks the search functions and the marking of their matches in styled runs. Counting, finding
 * the nth match and listing the starts must agree with each other and with where the marks land,
 * whether the text is a plain string, a packed text or a line already split into coloured tokens.
 * The marking tests build runs, mark them and reduce the result with marksOf to matched text plus
 * an active flag.
 */
#include <QTest>

#include "services/text/syntax_highlight.h"
#include "services/text/text_search.h"

using namespace orvella;
using namespace Qt::StringLiterals;

namespace {

StyledRun run(const QString& text, std::optional<QColor> fg = std::nullopt) {
    // The background stays unset, so a background in the output must come from the marking.
    return {text, {fg, std::nullopt}};
}

// The marked stretches as (text, orange?) pairs, in order.
QList<QPair<QString, bool>> marksOf(const StyledRuns& runs) {
    QList<QPair<QString, bool>> marks;
    // Reset by each unmarked run, so two matches of one colour with text between them stay
    // separate entries. Matches that touch and share a colour would be joined, so the cases keep
    // theirs apart.
    bool previousMarked = false;
    for (const StyledRun& r : runs) {
        if (!r.style.background) {
            previousMarked = false;
            continue;
        }
        const bool active = *r.style.background == activeMatchMarkColour;
        // previousMarked is true after an append, so marks.last() has an entry to read.
        if (previousMarked && marks.last().second == active)
            marks.last().first += r.text; // one match split over several runs
        else
            marks.append({r.text, active});
        previousMarked = true;
    }
    return marks;
}

} // namespace

using Marks = QList<QPair<QString, bool>>;

class TestTextSearch : public QObject {
    Q_OBJECT
private slots:
    void counts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<qsizetype>("count");
        QTest::newRow("empty query") << u"abc"_s << u""_s << qsizetype(0);
        // The dot matches a dot and nothing else, so "axb" is left out, while "A.B" counts because
        // letter case is ignored.
        QTest::newRow("metacharacters are literal") << u"a.b A.B axb"_s << u"a.b"_s << qsizetype(2);
        QTest::newRow("regex syntax is literal") << u"(a+)* [x] \\d"_s << u"(a+)*"_s << qsizetype(1);
        // The search goes on after the end of a match: "aaaa" gives starts 0 and 2, not 0, 1 and
        // 2, and the single "a" gives none.
        QTest::newRow("non-overlapping") << u"aaaa a"_s << u"aa"_s << qsizetype(2);
        QTest::newRow("letter case beyond ascii") << u"Ärger ärger ÄRGER"_s << u"ärger"_s << qsizetype(3);
        QTest::newRow("across lines") << u"a\nb a\nb"_s << u"a\nb"_s << qsizetype(2);
        QTest::newRow("no match") << u"abc"_s << u"abd"_s << qsizetype(0);
    }
    void counts() {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(qsizetype, count);
        QCOMPARE(countMatches(text, query), count);
    }

    // A packed text is searched a window at a time: matches across a window's edge, and runs where
    // matches could overlap, come out as in one string.
    void packedTextFindsTheSameStarts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        constexpr qsizetype window = qsizetype(1) << 20;
        QTest::newRow("across the edge")
            << QString(window - 2, u'x') + u"N\u00e9edle\u20ac"_s << u"n\u00c9EDLE"_s;
        // The nine letters start at window - 3, so the matches start at window - 3, - 1, + 1 and +
        // 3. The second lies across the edge; a search begun afresh at the edge would find window
        // and window + 2 instead.
        QTest::newRow("overlapping candidates at the edge")
            << QString(window - 3, u'b') + QString(9, u'a') << u"aa"_s;
        // The first surrogate pair is split by the edge and has no z after it. The match is the
        // second pair, at window + 1.
        QTest::newRow("pairs") << QString(window - 1, u'y') + u"\U0001F600\U0001F600z"_s << u"\U0001F600z"_s;
    }
    void packedTextFindsTheSameStarts() {
        QFETCH(QString, text);
        QFETCH(QString, query);
        const LargeVector<qsizetype> expected = findMatchStarts(QStringView(text), query);
        // Without this, two empty results would pass as equal.
        QVERIFY(!expected.empty());
        QCOMPARE(findMatchStarts(PackedText(text), query), expected);
        QCOMPARE(findMatchStarts(*PackedText::fromUtf8(text.toUtf8()), query), expected);
    }

    void findsNthMatch_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<qsizetype>("n");
        QTest::addColumn<qsizetype>("start");
        // "ab" at 0, 5, 10
        QTest::newRow("first") << u"ab"_s << qsizetype(0) << qsizetype(0);
        QTest::newRow("third, other case") << u"aB"_s << qsizetype(2) << qsizetype(10);
        // n counts from 0, so with three matches 3 is already out of range and gives -1, as do a
        // negative n and an empty query.
        QTest::newRow("past the last") << u"ab"_s << qsizetype(3) << qsizetype(-1);
        QTest::newRow("negative") << u"ab"_s << qsizetype(-1) << qsizetype(-1);
        QTest::newRow("empty query") << u""_s << qsizetype(0) << qsizetype(-1);
    }
    void findsNthMatch() {
        QFETCH(QString, query);
        QFETCH(qsizetype, n);
        QFETCH(qsizetype, start);
        QCOMPARE(nthMatchStart(u"ab - AB - ab", query, n), start);
    }

    // The pieces are the texts of the runs after splitting, and the marks are what marksOf makes
    // of them. An active index counts matches from 0.
    void marksOneText_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<std::optional<qsizetype>>("active");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<Marks>("marks");
        const std::optional<qsizetype> none;
        QTest::newRow("no query") << u""_s << std::optional<qsizetype>(0) << QStringList{u"x-y-x"_s}
                                  << Marks{};
        QTest::newRow("no active") << u"x"_s << none << QStringList{u"x"_s, u"-y-"_s, u"x"_s}
                                   << Marks{{u"x"_s, false}, {u"x"_s, false}};
        QTest::newRow("second active")
            << u"X"_s << std::optional<qsizetype>(1) << QStringList{u"x"_s, u"-y-"_s, u"x"_s}
            << Marks{{u"x"_s, false}, {u"x"_s, true}};
        // With two matches, index 5 turns none orange, but both keep the ordinary mark.
        QTest::newRow("active beyond the last")
            << u"x"_s << std::optional<qsizetype>(5) << QStringList{u"x"_s, u"-y-"_s, u"x"_s}
            << Marks{{u"x"_s, false}, {u"x"_s, false}};
        // A match that fills its run must not leave empty runs before or after it.
        QTest::newRow("no stretch around a whole match")
            << u"x-y-x"_s << std::optional<qsizetype>(0) << QStringList{u"x-y-x"_s}
            << Marks{{u"x-y-x"_s, true}};
    }
    void marksOneText() {
        QFETCH(QString, query);
        QFETCH(std::optional<qsizetype>, active);
        QFETCH(QStringList, pieces);
        QFETCH(Marks, marks);
        const QColor base(10, 20, 30);
        const StyledRuns out = markInlineSpans({run(QStringLiteral("x-y-x"), base)}, query, active);
        QStringList texts;
        for (const StyledRun& r : out) {
            texts << r.text;
            // A marked run is drawn in black whatever colour it had; the others keep their base
            // colour.
            if (r.style.background)
                QCOMPARE(r.style.foreground, QColor(Qt::black));
            else
                QCOMPARE(r.style.foreground, base);
        }
        QCOMPARE(texts, pieces);
        QCOMPARE(marksOf(out), marks);
    }

    // A match that starts in one coloured token and ends in another is marked whole, and the
    // active mark lands on the match the counter counts, not one further on.
    void marksMatchesAcrossTokens() {
        const QString line = u"\"id\": 1, \"idx\": \"id\""_s;
        const StyledRuns tokens = highlightLine(line, u"json", SyntaxPalette::light);
        QVERIFY(tokens.size() > 5);
        // Starts at offset 1 inside the key token and takes in the plain ": " after it. The "idx"
        // key does not match, because an x follows its "id".
        const QString query = u"id\": "_s;
        QCOMPARE(countMatches(line, query), 1);
        QCOMPARE(marksOf(markInlineSpans(tokens, query, 0)), (Marks{{query, true}}));

        const QString idQuery = QStringLiteral("ID");
        // The matches start at 1, 10 and 17; the second is the front part of "idx".
        QCOMPARE(countMatches(line, idQuery), 3);
        const StyledRuns marked = markInlineSpans(tokens, idQuery, 2);
        QCOMPARE(joinedText(marked), line);
        QCOMPARE(marksOf(marked), (Marks{{u"id"_s, false}, {u"id"_s, false}, {u"id"_s, true}}));
        // the orange mark sits where the third match starts
        qsizetype pos = 0;
        // Adds up the lengths of the runs before the first orange one, which gives 17 for the
        // third match.
        for (const StyledRun& r : marked) {
            if (r.style.background == activeMatchMarkColour)
                break;
            pos += r.text.size();
        }
        QCOMPARE(pos, nthMatchStart(line, idQuery, 2));
    }

    void marksGivenRanges() {
        const StyledRuns runs{run(QStringLiteral("abc")), run(QStringLiteral("def"))};
        // Ranges are start and length in the joined text "abcdef". {2, 2} covers "c" and "d"
        // across the border between the runs, so each run is split there, and index 1 makes {5,
        // 1}, the "f", active.
        const StyledRuns out = markMatches(runs, {{2, 2}, {5, 1}}, 1);
        QStringList texts;
        for (const StyledRun& r : out)
            texts << r.text;
        QCOMPARE(texts, (QStringList{u"ab"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s}));
        QCOMPARE(marksOf(out), (Marks{{u"cd"_s, false}, {u"f"_s, true}}));
    }
};

QTEST_GUILESS_MAIN(TestTextSearch)
#include "tst_text_search.moc"
