#include <QTest>

#include "services/text/edit_history.h"
#include "services/text/text_buffer.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Every line of `buffer` as a "start+length" pair, with the longest line and the simple flags.
QStringList describe(const TextBuffer& buffer) {
    QStringList lines;
    for (int line = 0; line < buffer.lineCount(); ++line)
        lines.append(QStringLiteral("%1+%2%3")
                         .arg(buffer.lineStart(line))
                         .arg(buffer.lineLength(line))
                         .arg(buffer.isSimple(line) ? QStringLiteral("s") : QString()));
    lines.append(QStringLiteral("longest %1").arg(buffer.longestLine()));
    return lines;
}

} // namespace

class TestTextBuffer : public QObject {
    Q_OBJECT
private slots:
    // An edit re-reads only the lines it touches; the index must equal one built from scratch.
    void editKeepsLineIndex_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QString>("inserted");
        QTest::newRow("break typed mid-line") << s("abc\ndef") << 1 << 0 << s("\n");
        QTest::newRow("lf after lone cr fuses") << s("a\rb") << 2 << 0 << s("\nx");
        QTest::newRow("cr before lf fuses") << s("a\nb") << 1 << 0 << s("\r");
        QTest::newRow("lf of crlf removed") << s("a\r\nb") << 2 << 1 << QString();
        QTest::newRow("cr of crlf removed") << s("a\r\nb\nc") << 1 << 1 << QString();
        QTest::newRow("lines joined") << s("one\ntwo\nthree") << 2 << 7 << s("-");
        QTest::newRow("many lines pasted") << s("x\ny") << 1 << 0 << s("1\r\n2\u20293\n");
        QTest::newRow("typed at the end") << s("a\n") << 2 << 0 << s("z");
        QTest::newRow("everything removed") << s("a\nb\r\nc") << 0 << 6 << QString();
        QTest::newRow("into empty text") << QString() << 0 << 0 << s("\n\n");
        QTest::newRow("longest line shrinks") << s("abcdef\nab\nabcd") << 1 << 4 << QString();
        QTest::newRow("tab makes a line measured") << s("ab\ncd") << 1 << 0 << s("\t");
        QTest::newRow("non-ascii removed") << s("a\u00e9b\nc") << 1 << 1 << QString();
        QTest::newRow("text put inside crlf") << s("a\r\nb") << 2 << 0 << s("x");
        QTest::newRow("typed at a line start") << s("ab\ncd") << 3 << 0 << s("x");
        QTest::newRow("first break removed") << s("\nab") << 0 << 1 << QString();
        QTest::newRow("cr typed before the first lf") << s("\nab") << 0 << 0 << s("\r");
        QTest::newRow("break replaced by a break") << s("a\rb\nc") << 1 << 1 << s("\u2029\r");
        QTest::newRow("plain typed into a non-ascii line") << s("a\u00e9b\nc") << 1 << 0 << s("x");
        QTest::newRow("non-ascii typed into a plain line") << s("ab\ncd") << 1 << 0 << s("\u00e9");
        QTest::newRow("non-ascii replaced by plain") << s("a\u00e9b") << 1 << 1 << s("x");
        // Lines longer than the blocks a line is read in.
        QTest::newRow("accent past the first block")
            << QString(5000, u'a') + s("\u00e9\nb") << 0 << 0 << s("x");
        QTest::newRow("long plain line typed into") << QString(9000, u'a') << 4500 << 0 << s("b");
    }
    void editKeepsLineIndex() {
        QFETCH(QString, text);
        QFETCH(int, position);
        QFETCH(int, removed);
        QFETCH(QString, inserted);
        TextBuffer buffer(text);
        for (int line = 0; line < buffer.lineCount(); ++line)
            buffer.isSimple(line); // flags known before the edit, to be kept or dropped by it
        buffer.replace(position, removed, inserted);
        const QString expected = QString(text).replace(position, removed, inserted);
        QCOMPARE(buffer.text(), expected);
        QCOMPARE(describe(buffer), describe(TextBuffer(expected)));
    }

    // A text of megabytes is copied into blocks the buffer reuses; a text another holder took stays as
    // it was taken, whether the holder keeps it or lets it go before the next edit.
    void largeTextEditsLeaveOtherHoldersAlone() {
        QString expected(qsizetype(1) << 21, u'a');
        TextBuffer buffer(expected);
        buffer.prepareForEdits();
        QList<std::pair<QString, QString>> held; // the text taken, and a deep copy of it
        for (int step = 0; step < 8; ++step) {
            held.append({buffer.text(), QString(buffer.text().constData(), buffer.text().size())});
            if (step % 2 == 1)
                held.removeFirst();
            const QString inserted =
                step % 3 == 2 ? QString(qsizetype(1) << 19, u'c') : QStringLiteral("b\u00e9");
            if (step == 5)
                buffer.endEdits(); // typing over, then again
            buffer.replace(step * 11, 1, inserted);
            expected.replace(step * 11, 1, inserted);
            QCOMPARE(buffer.text(), expected);
            for (const auto& [text, copy] : held)
                QCOMPARE(text, copy);
        }
        buffer.replace(0, buffer.size(), QStringLiteral("short"));
        QCOMPARE(buffer.text(), QStringLiteral("short"));
        QCOMPARE(describe(buffer), describe(TextBuffer(QStringLiteral("short"))));
    }

    void linesSplitOnEveryBreak() {
        const TextBuffer buffer(s("a\r\nb\rc\nd\u2029e"));
        QCOMPARE(buffer.lineCount(), 5);
        QCOMPARE(buffer.line(0), QStringView(u"a"));
        QCOMPARE(buffer.line(4), QStringView(u"e"));
        QCOMPARE(buffer.lineAt(2), 0); // the "\n" of "\r\n" ends line 0
        QCOMPARE(buffer.lineAt(3), 1);
    }

    // A caret never stands between "\r" and "\n" nor inside a surrogate pair.
    void caretStepsOverPairs_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("snapped");
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("previous");
        QTest::newRow("before crlf") << s("a\r\nb") << 1 << 1 << 3 << 0;
        QTest::newRow("inside crlf") << s("a\r\nb") << 2 << 1 << 3 << 0;
        QTest::newRow("after crlf") << s("a\r\nb") << 3 << 3 << 4 << 1;
        QTest::newRow("inside pair") << s("x\U0001F600y") << 2 << 1 << 3 << 0;
        QTest::newRow("after pair") << s("x\U0001F600y") << 3 << 3 << 4 << 1;
        QTest::newRow("end") << s("ab") << 5 << 2 << 2 << 1;
    }
    void caretStepsOverPairs() {
        QFETCH(QString, text);
        QFETCH(int, offset);
        QFETCH(int, snapped);
        QFETCH(int, next);
        QFETCH(int, previous);
        const TextBuffer buffer(text);
        QCOMPARE(buffer.snap(offset), snapped);
        QCOMPARE(buffer.nextPosition(snapped), next);
        QCOMPARE(buffer.previousPosition(snapped), previous);
    }

    // Typed characters that follow each other are one step; anything else starts a new one.
    void historyStepsAndRoundTrip() {
        EditHistory history;
        history.record({0, {}, s("a"), 0, 0}, true);
        history.record({1, {}, s("b"), 1, 1}, true);
        history.record({5, {}, s("c"), 5, 5}, true); // elsewhere: a new step
        history.record({0, s("ab"), s("X"), 2, 0}, false);
        std::optional<TextEdit> step = history.undo();
        QVERIFY(step);
        QCOMPARE(step->inserted, s("X"));
        QCOMPARE(history.undo()->inserted, s("c"));
        step = history.undo();
        QCOMPARE(step->inserted, s("ab"));
        QCOMPARE(step->caretBefore, 0);
        QVERIFY(!history.undo());
        QCOMPARE(history.redo()->inserted, s("ab"));
        QVERIFY(history.canRedo());
        history.record({2, {}, s("z"), 2, 2}, true); // a new edit drops what was undone
        QVERIFY(!history.canRedo());
    }

    void historyForgetsOldestPastLimit() {
        EditHistory history;
        const QString big(EditHistory::kCharacterLimit / 2 + 1, u'x');
        history.record({0, {}, big, 0, 0}, false);
        history.record({0, {}, big, 0, 0}, false);
        history.record({0, {}, s("y"), 0, 0}, false);
        QCOMPARE(history.undo()->inserted, s("y"));
        QVERIFY(history.undo());
        QVERIFY(!history.undo());
    }
};

QTEST_GUILESS_MAIN(TestTextBuffer)
#include "tst_text_buffer.moc"
