/*
 * Checks how text becomes part of a URL query and how it is read back. The encode table is run in
 * both directions, so encodeQueryComponent and decodeQueryComponent must undo each other. Separate
 * tables cover escapeStrayPercents, which repairs percent signs that start no escape, and the
 * malformed input that decoding refuses with a FormatError.
 */
#include <QTest>

#include "models/errors.h"
#include "services/http/query_encoding.h"

using namespace orvella;

class TestQueryEncoding : public QObject {
    Q_OBJECT
private slots:
    void encode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("unreserved kept") << QStringLiteral("AZaz09-._~") << QStringLiteral("AZaz09-._~");
        QTest::newRow("blank as plus") << QStringLiteral("a b") << QStringLiteral("a+b");
        QTest::newRow("reserved escaped upper-case")
            << QStringLiteral("a&b=c+d/e?f#g%") << QStringLiteral("a%26b%3Dc%2Bd%2Fe%3Ff%23g%25");
        // Escapes stand for UTF-8 bytes, not characters: é gives two and € gives three.
        QTest::newRow("utf-8 bytes") << QStringLiteral("é€") << QStringLiteral("%C3%A9%E2%82%AC");
        // The two UTF-16 halves have to be joined before encoding, as neither has a valid UTF-8
        // form alone.
        QTest::newRow("surrogate pair") << QStringLiteral("😀") << QStringLiteral("%F0%9F%98%80");
        QTest::newRow("control and braces") << QStringLiteral("\n{x}") << QStringLiteral("%0A%7Bx%7D");
        QTest::newRow("empty") << QString() << QString();
    }
    void encode() {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        QCOMPARE(encodeQueryComponent(text), encoded);
        // The way back is unambiguous because a real plus was written as %2B, which leaves the
        // bare plus for blanks.
        QCOMPARE(decodeQueryComponent(encoded), text);
    }

    void decodeAcceptsLowerCaseAndRawText() {
        QCOMPARE(decodeQueryComponent(u"%c3%a9+x"), QStringLiteral("é x"));
        QCOMPARE(decodeQueryComponent(u"ü%20"), QStringLiteral("ü "));
        // The bytes EF BB BF are a byte order mark, which a decoder may swallow at the start; here
        // it is content and stays.
        QCOMPARE(decodeQueryComponent(u"%EF%BB%BFa"), QStringLiteral("\uFEFFa"));
    }

    void escapeStrayPercents_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("valid escapes kept") << QStringLiteral("%C3%bc%2f") << QStringLiteral("%C3%bc%2f");
        QTest::newRow("lone at the end") << QStringLiteral("10%") << QStringLiteral("10%25");
        QTest::newRow("one digit at the end") << QStringLiteral("%4") << QStringLiteral("%254");
        QTest::newRow("not hex") << QStringLiteral("%zz%2") << QStringLiteral("%25zz%252");
        // The first percent is followed by "%4", which is no pair of hex digits, so it becomes
        // %25. The scan then goes on at the second one and finds the valid %41.
        QTest::newRow("double") << QStringLiteral("%%41") << QStringLiteral("%25%41");
        QTest::newRow("non-ASCII after it") << QStringLiteral("%é1") << QStringLiteral("%25é1");
        QTest::newRow("none") << QStringLiteral("a/b") << QStringLiteral("a/b");
    }
    void escapeStrayPercents() {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(orvella::escapeStrayPercents(text), escaped);
    }

    void decodeRejectsMalformedInput_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("lone percent") << QStringLiteral("a%");
        QTest::newRow("one digit") << QStringLiteral("%4");
        QTest::newRow("not hex") << QStringLiteral("%zz");
        // E9 opens a three-byte UTF-8 sequence, and nothing follows it.
        QTest::newRow("invalid utf-8") << QStringLiteral("%E9");
        QTest::newRow("truncated sequence") << QStringLiteral("%E2%82");
    }
    void decodeRejectsMalformedInput() {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(FormatError, decodeQueryComponent(text));
    }
};

QTEST_GUILESS_MAIN(TestQueryEncoding)
#include "tst_query_encoding.moc"
