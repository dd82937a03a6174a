#include <QRandomGenerator>
#include <QTest>

#include "services/text/json_reindenter.h"
#include "services/text/packed_text.h"

using namespace orvella;

namespace {

// Reads and writes UTF-8 exactly as the UTF-16 formatter does the decoded text, `same` included, with
// and without the mirror, with blanks written or counted. Outputs are compared whole.
void expectSameAsUtf16(const QByteArray& utf8) {
    const QString text = QString::fromUtf8(utf8);
    for (const bool mirror : {false, true}) {
        bool same16 = !mirror;
        const std::optional<QString> reference = reindentJson(text, mirror ? &same16 : nullptr);
        for (const Indentation indentation : {Indentation::blanks, Indentation::counted}) {
            bool same8 = !mirror;
            const std::optional<QByteArray> ours =
                reindentJsonUtf8(utf8, mirror ? &same8 : nullptr, indentation);
            QCOMPARE(ours.has_value(), reference.has_value());
            QCOMPARE(same8, same16);
            if (!reference)
                continue;
            const QByteArray expanded = indentation == Indentation::blanks
                                            ? *ours
                                            : PackedText::fromIndentedUtf8(*ours).value().toUtf8();
            QVERIFY2(expanded == reference->toUtf8(), utf8.left(200).constData());
        }
    }
}

// A deterministic document of every kind of value, compact or spaced, with repeated keys and strings
// mixing raw and escaped characters of one to four bytes, pairs, lone halves and control characters.
void randomDocument(QRandomGenerator& random, int depth, QByteArray& out) {
    static const char* const strings[] = {"\"a\"",
                                          "\"\\u0061\"",
                                          "\"\"",
                                          "\"b\\n\\t\\\"\\/\\\\\"",
                                          "\"\\u00e9 \\u00E9 \xc3\xa9\"",
                                          "\"\xe2\x82\xac\\u20ac\xf0\x9f\x98\x80\"",
                                          "\"\\ud83d\\ude00\"",
                                          "\"\\ud83d\"",
                                          "\"\\ude00x\"",
                                          "\"\\ud83d\\u0041\"",
                                          "\"\\ud83d\xc3\xa9\"",
                                          "\"\\ud83d\\ud83d\\ude00\"",
                                          "\"\\u0000\\u001f\\u007f\"",
                                          "\"\\u2028\\uffff\xef\xbf\xbf\"",
                                          "\"long plain run \xd0\xb4\xd0\xb0 0123456789abcdef0123456789\""};
    static const char* const keys[] = {"\"a\"", "\"\\u0061\"", "\"\xc3\xa9\"", "\"\\u00e9\"", "\"b\""};
    static const char* const spaces[] = {"", " ", "\n  ", "\t\r\n"};
    const char* const space = spaces[random.bounded(4)];
    switch (depth > 5 ? random.bounded(4) : random.bounded(7)) {
    case 0:
        out += QByteArray::number(random.bounded(-100000, 100000)) +
               QByteArrayList{"", ".5", "e+3", "E-2"}[random.bounded(4)];
        break;
    case 1:
        out += strings[random.bounded(int(std::size(strings)))];
        break;
    case 2:
        out += QByteArrayList{"true", "false", "null"}[random.bounded(3)];
        break;
    case 3:
        out += random.bounded(2) ? "[]" : "{ }";
        break;
    case 4: {
        out += '[';
        for (int i = 0, n = random.bounded(5); i < n; ++i) {
            if (i)
                out += ',';
            out += space;
            randomDocument(random, depth + 1, out);
        }
        out += ']';
        break;
    }
    default: {
        out += '{';
        for (int i = 0, n = random.bounded(12); i < n; ++i) {
            if (i)
                out += ',';
            out += QByteArray(space) + keys[random.bounded(int(std::size(keys)))] + ':' + space;
            randomDocument(random, depth + 1, out);
        }
        out += '}';
    }
    }
}

} // namespace

class TestJsonReindenter : public QObject {
    Q_OBJECT
private slots:
    void matchesUtf16_data() {
        QTest::addColumn<QByteArray>("utf8");
        for (const char* document : {
                 " {\"a\":1,\"b\":[true,false,null],\"c\":{ },\"d\":[ ],\"e\":{\"f\":\"g\"}} ",
                 "[12345678901234567890,1.0e+2,-0,0.10,1E-7,-12.5e3]",
                 "[\"\\u0041\\/\\u00e9\\n\\u001F\\\"\\\\\\b\\f\\r\\t\", \"\\u2028\\u007f\"]",
                 "[\"\\ud83d\\ude00\", \"\\ud83d\", \"\\uDC00x\", \"\\ud83dx\", \"\\ud83d\"]",
                 "{\"a\":1,\"b\":2,\"a\":{\"x\":[1]}}",
                 "{\"k\":1,\"\\u006b\":2}",
                 "{\"\xc3\xa9\":1,\"\\u00e9\":2,\"\\u00E9\":3}",
                 "{\"a\":1,\"b\":0,\"a\":2,\"a\":3}",
                 "{\"a\":{\"x\":1},\"a\":{\"y\":1,\"y\":[2]}}",
                 "{\"k0\":0,\"k1\":1,\"k2\":2,\"k3\":3,\"k4\":4,\"k5\":5,\"k6\":6,\"k7\":7,\"k8\":8,\"k9\":9,"
                 "\"k3\":\"x\"}",
                 "[{\"a\":1},{\"a\":2}]",
                 " \"s\" ",
                 "42",
                 "[\"x\xc3\xa9y\xe2\x82\xacz\xf0\x9f\x98\x80\\n0123456789abcdef\xc3\xa9\"]",
                 "{\n  \"a\": [\n    1,\n    \"\\u0001\"\n  ]\n}",
                 "{\n  \"\xc3\xa9\": \"\xf0\x9f\x98\x80\"\n}\n\n",
                 " {\n  \"a\": true\n}",
                 "{\n   \"a\": true\n}",
                 "[\n  \"\\u0041\"\n]",
                 "{\n  \"a\": 1,\n  \"a\": 2\n}",
                 "[\"\xc2\x80 \xdf\xbf \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbf \xf0\x90\x80\x80 "
                 "\xf4\x8f\xbf\xbf\"]",
                 "\xef\xbb\xbf[1]",
                 "\xef\xbb\xbf\xef\xbb\xbf[1]",
                 " \xef\xbb\xbf[1]",
                 "\xef\xbb\xbf[\n  1\n]",
             })
            QTest::newRow(document) << QByteArray(document);
        // Invalid JSON, a raw control character or a character cut by the end of the text among it.
        for (const char* bad :
             {"{\"a\":1,}",   "[1 2]",     "01",          "1.",      "1e",        "-",   "[1]x",
              "\"a\tb\"",     "{\"a\" 1}", "{1:2}",       "\"\\x\"", "\"\\u12\"", "tru", "[",
              "{\"a\":1",     "{} {}",     "NaN",         "\"abc",   "[1,]",      "+1",  "[.5]",
              "\"\\ud83d\\u", "\"\\ud83d", "[\"\xc3\xa9", "",        " "})
            QTest::newRow(bad) << QByteArray(bad);
        // A character that needs care wherever it sits in a run tested 16 bytes at a time.
        for (const char* special :
             {"\\n", "\\\"", "\x01", "\xc3\xa9", "\xf0\x9f\x98\x80", "\",1,\"", "\\ud83d"}) {
            for (int at = 0; at < 34; ++at) {
                const QByteArray document =
                    "[\"" + QByteArray(at, 'x') + special + QByteArray(17, 'y') + "\"]";
                QTest::addRow("%s at %d", special, at) << document;
            }
        }
    }
    void matchesUtf16() {
        QFETCH(QByteArray, utf8);
        expectSameAsUtf16(utf8);
    }

    // Generated documents, as they come and in their indented form (which the mirror returns as it is).
    void generatedMatchUtf16() {
        QRandomGenerator random(20261217);
        for (int round = 0; round < 500; ++round) {
            QByteArray document;
            randomDocument(random, 0, document);
            expectSameAsUtf16(document);
            if (const std::optional<QByteArray> indented = reindentJsonUtf8(document)) {
                bool same = false;
                QCOMPARE(reindentJsonUtf8(*indented, &same), std::optional<QByteArray>(QByteArray()));
                QVERIFY(same);
                expectSameAsUtf16(*indented);
            }
        }
    }

    // Text that is not UTF-8 is for the caller to decode: even where its replacement would be JSON.
    void invalidUtf8GivesNothing_data() {
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("stray continuation") << QByteArray("[\"\x80\"]");
        QTest::newRow("cut sequence") << QByteArray("[\"\xe2\x82\"]");
        QTest::newRow("overlong") << QByteArray("[\"\xc0\xaf\"]");
        QTest::newRow("encoded surrogate") << QByteArray("[\"\xed\xa0\xbd\xed\xb8\x80\"]");
        QTest::newRow("beyond the last plane") << QByteArray("[\"\xf4\x90\x80\x80\"]");
        QTest::newRow("byte never used") << QByteArray("[\"\xff\"]");
        QTest::newRow("indented otherwise") << QByteArray("{\n  \"a\": \"\xfe\"\n}");
        QTest::newRow("in a key") << QByteArray("{\"\xe9\":1}");
        QTest::newRow("after a long plain run") << QByteArray("[\"" + QByteArray(40, 'x') + "\xc3(\"]");
        QTest::newRow("bad last continuation") << QByteArray("[\"\xf0\x9f\x98\x28\"]");
        QTest::newRow("overlong in three bytes") << QByteArray("[\"\xe0\x9f\xbf\"]");
        QTest::newRow("overlong in four bytes") << QByteArray("[\"\xf0\x8f\xbf\xbf\"]");
    }
    void invalidUtf8GivesNothing() {
        QFETCH(QByteArray, utf8);
        bool same = true;
        QVERIFY(!reindentJsonUtf8(utf8, &same));
        QVERIFY(!same);
        QVERIFY(reindentJson(QString::fromUtf8(utf8)).has_value()); // the replacement would format
    }

    // Megabytes, with repeated keys and outputs outgrowing their first reserve: the pages
    // faulted in ahead of the writer give the same bytes.
    void largeDocumentsMatchUtf16() {
        QByteArray records = "[";
        for (int i = 0; records.size() < (3 << 20); ++i)
            records += "{\"a\":" + QByteArray::number(i) +
                       ",\"b\":\"record \xc3\xa9\\u00e9\xf0\x9f\x98\x80\\n\",\"a\":[\"\xe2\x82\xac\"]},";
        records.chop(1);
        expectSameAsUtf16(records + ']');
        expectSameAsUtf16(QByteArray(3 << 20, ' ') + QByteArray(3000, '[') + QByteArray(3000, ']'));
    }

    // The bound is on UTF-16 units, as for the decoded text: a document whose indented form is within
    // it in units though beyond it in bytes formats, one level deeper it does not.
    void boundIsOnUnits() {
        // N levels around a string of M two-byte characters take 2N^2 + 4N + M + 2 units; the bound
        // is 64 Mi + 8 units per unit of input (2N + M + 2).
        const qint64 m = 1000000;
        qint64 n = 1;
        while (2 * (n + 1) * (n + 1) + 4 * (n + 1) + m + 2 <= (qint64(64) << 20) + 8 * (2 * (n + 1) + m + 2))
            ++n;
        for (const qint64 depth : {n, n + 1}) {
            QByteArray document = QByteArray(depth, '[') + '"';
            for (qint64 i = 0; i < m; ++i)
                document += "\xc3\xa9";
            document += '"' + QByteArray(depth, ']');
            const std::optional<QString> reference = reindentJson(QString::fromUtf8(document));
            QCOMPARE(reference.has_value(), depth == n);
            const std::optional<QByteArray> ours = reindentJsonUtf8(document);
            QCOMPARE(ours.has_value(), depth == n);
            QCOMPARE(reindentJsonUtf8(document, nullptr, Indentation::counted).has_value(), depth == n);
            if (ours) {
                QVERIFY(ours->size() > (qint64(64) << 20) + 8 * (2 * depth + m + 2)); // beyond in bytes
                QVERIFY(*ours == reference->toUtf8());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestJsonReindenter)
#include "tst_json_reindenter.moc"
