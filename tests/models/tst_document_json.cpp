/*
 * Checks the reading of JSON and YAML documents into ordered objects, and the search for members
 * in them. For both formats a repeated key keeps its first place and takes its last value, and a
 * NUL byte makes the document invalid. Rows compare the compact text of the parsed value, or a
 * word such as "malformed" that stands for the expected exception. The tests with very many
 * members check that order and repeats still hold at large sizes.
 */
#include "models/document_json.h"
#include "services/interchange/yaml_document.h"

#include <QTest>

using namespace orvella;
using nlohmann::ordered_json;

namespace {

QString compact(const ordered_json& value) {
    return QString::fromStdString(value.dump());
}

// An object text with `count` members "k0", "k1", ... whose values are their positions, then the
// given tail of further members.
std::string manyMembers(int count, const std::string& tail) {
    // A comma follows each counted member, so the tail must hold at least one member for the text
    // to be valid JSON. Count 2 with the tail "x":1 gives {"k0":0,"k1":1,"x":1}.
    std::string text = "{";
    for (int i = 0; i < count; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    return text + tail + "}";
}

} // namespace

class TestDocumentJson : public QObject {
    Q_OBJECT

private slots:
    void parse_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("result"); // compact JSON, "malformed" or "too deep"
        QTest::newRow("members in text order")
            << QByteArray(R"({"b": 1, "a": [true, null, "x"]})") << R"({"b":1,"a":[true,null,"x"]})";
        QTest::newRow("repeated key: first place, last value")
            << QByteArray(R"({"a": 1, "b": 2, "a": {"c": 3}})") << R"({"a":{"c":3},"b":2})";
        // The second number is the largest unsigned 64-bit integer and must stay exact. A number
        // written with an exponent is read as floating point, hence 1500.0 and not 1500.
        QTest::newRow("numbers") << QByteArray("[-1, 18446744073709551615, 1.5e3]")
                                 << "[-1,18446744073709551615,1500.0]";
        QTest::newRow("white space around") << QByteArray(" \n\t{} \r\n") << "{}";
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[1]") << "[1]";
        // The length is given explicitly because a plain C string would end at the NUL, and the
        // bytes after it would never reach the parser.
        QTest::newRow("NUL after the document") << QByteArray("{}\0{\"x\": 1}", 11) << "malformed";
        QTest::newRow("NUL at the end") << QByteArray("[1]\0", 4) << "malformed";
        QTest::newRow("NUL in a string") << QByteArray("[\"a\0b\"]", 7) << "malformed";
        QTest::newRow("text after the document") << QByteArray("{} x") << "malformed";
        QTest::newRow("two documents") << QByteArray("[1][2]") << "malformed";
        QTest::newRow("empty") << QByteArray() << "malformed";
        QTest::newRow("unclosed") << QByteArray(R"({"a": [1)") << "malformed";
        QTest::newRow("number overflow") << QByteArray("[1e999]") << "malformed";
        QTest::newRow("invalid UTF-8") << QByteArray("[\"\xFF\"]") << "malformed";
        QTest::newRow("escapes and surrogate pairs")
            << QByteArray("[\"\\u00e9\\ud83d\\ude00\\n\\\"\\\\\\/\\b\\f\\r\\t\"]")
            << QString::fromUtf8("[\"\u00e9\U0001F600\\n\\\"\\\\/\\b\\f\\r\\t\"]");
        // Values too small for a double become zero with their sign kept, while 4e-320 is still
        // representable. Integers one step outside the 64-bit ranges turn into floating point. The
        // integer -0 loses its sign, but -0.0 keeps it.
        QTest::newRow("number edges")
            << QByteArray(
                   "[1e-400, -1e-400, 18446744073709551616, -9223372036854775809, -0, -0.0, 1E+2, 4e-320]")
            << "[0.0,-0.0,1.8446744073709552e+19,-9.223372036854776e+18,0,-0.0,100.0,4e-320]";
        QTest::newRow("blanks between tokens")
            << QByteArray(" [ {} , [ ] , { \"a\" : [ ] } ] ") << "[{},[],{\"a\":[]}]";
        // The last entries cover strings: unknown and short escapes, surrogates without a partner,
        // a raw tab, and a surrogate encoded directly as UTF-8 bytes.
        const char* malformed[] = {
            "[01]",      "[-]",         "[1.]",          "[.5]",          "[1e]",       "[+1]",
            "[1,]",      "[1 2]",       "{\"a\" 1}",     "{,}",           "{a:1}",      "[tru]",
            "[\"\\x\"]", "[\"\\u12\"]", "[\"\\ud800\"]", "[\"\\udc00\"]", "[\"a\tb\"]", "[\"\xED\xA0\x80\"]"};
        for (const char* text : malformed)
            QTest::newRow(text) << QByteArray(text) << "malformed";
        QTest::newRow("deepest allowed")
            << QByteArray(kMaxDocumentDepth, '[') + QByteArray(kMaxDocumentDepth, ']')
            << QString(kMaxDocumentDepth, u'[') + QString(kMaxDocumentDepth, u']');
        // The brackets are never closed, so the depth limit must be noticed while reading, before
        // the end of the text would make it malformed.
        QTest::newRow("one level deeper") << QByteArray(kMaxDocumentDepth + 1, '[') << "too deep";
    }

    void parse() {
        QFETCH(QByteArray, text);
        QFETCH(QString, result);
        // Each outcome is compared with the expected word, so a row also fails when the parser
        // accepts a text it should refuse. The depth error is caught first to keep it distinct
        // from a general format error.
        try {
            const ordered_json value = parseBoundedJson(std::string_view(text.constData(), text.size()));
            QCOMPARE(compact(value), result);
        } catch (const DocumentTooDeepError&) {
            QCOMPARE(QStringLiteral("too deep"), result);
        } catch (const FormatError&) {
            QCOMPARE(QStringLiteral("malformed"), result);
        }
    }

    // Very many members, some repeated far apart: each keeps its first place and takes its last value.
    void manyMembersKeepTheirOrder() {
        const int count = 300000;
        const ordered_json object =
            parseBoundedJson(manyMembers(count, R"("k5":"five","k299999":"last","new":1)"));
        // The tail repeats k5 and k299999, which adds no members, so only "new" raises the count.
        QCOMPARE(object.size(), std::size_t(count + 1));
        auto it = object.begin();
        QCOMPARE(QString::fromStdString(it.key()), QStringLiteral("k0"));
        std::advance(it, 5);
        QCOMPARE(compact(it.value()), QStringLiteral("\"five\""));
        // The iterator stands at position 5, and 5 + 300000 - 6 is 299999, the place of the last
        // counted member.
        std::advance(it, count - 6);
        QCOMPARE(QString::fromStdString(it.key()), QStringLiteral("k299999"));
        QCOMPARE(compact(it.value()), QStringLiteral("\"last\""));
        QCOMPARE(QString::fromStdString((++it).key()), QStringLiteral("new"));
    }

    void lookupFindsMembersOfLargeAndSmallObjects() {
        const ordered_json large = parseBoundedJson(manyMembers(1000, R"("tail":true)"));
        const ordered_json small = parseBoundedJson(R"({"a": 1, "b": 2})");
        const ordered_json list = parseBoundedJson("[1]");
        MemberLookup lookup;
        for (int round = 0; round < 2; ++round) { // the second round uses the index built by the first
            QCOMPARE(compact(*lookup.find(&large, "k999")), QStringLiteral("999"));
            QCOMPARE(compact(*lookup.find(&large, "tail")), QStringLiteral("true"));
            // The counted keys end at k999, so this is the first name past them.
            QVERIFY(lookup.find(&large, "k1000") == nullptr);
            QCOMPARE(compact(*lookup.find(&small, "b")), QStringLiteral("2"));
            QVERIFY(lookup.find(&small, "c") == nullptr);
            // A list has no members, so "0" is not taken as a position. It gives a null result, as
            // does a null container in the next check.
            QVERIFY(lookup.find(&list, "0") == nullptr);
            QVERIFY(lookup.find(nullptr, "a") == nullptr);
        }
    }

    void yamlMappings_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("result"); // compact JSON or "refused"
        QTest::newRow("repeated key: first place, last value")
            << QByteArray("a: 1\nb: 2\na: 3\n") << R"({"a":3,"b":2})";
        // As in the JSON rows, the explicit length carries the NUL into the text; toStdString()
        // below keeps it because it copies by size.
        QTest::newRow("NUL after the document") << QByteArray("a: 1\n\0b: 2\n", 11) << "refused";
        QTest::newRow("NUL at the end") << QByteArray("a: 1\n\0", 6) << "refused";
    }

    void yamlMappings() {
        QFETCH(QByteArray, text);
        QFETCH(QString, result);
        try {
            QCOMPARE(compact(readYamlDocument(text.toStdString())), result);
        } catch (const FormatError&) {
            QCOMPARE(QStringLiteral("refused"), result);
        }
    }

    // The extra k7 line must replace the value at position 7 without adding a member, so the count
    // stays at 100000 and k99999 remains last.
    void yamlWithManyKeysKeepsTheirOrder() {
        std::string text;
        const int count = 100000;
        for (int i = 0; i < count; ++i)
            text += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
        text += "k7: again\n";
        const ordered_json object = readYamlDocument(text);
        QCOMPARE(object.size(), std::size_t(count));
        QCOMPARE(QString::fromStdString(std::next(object.begin(), 7).key()), QStringLiteral("k7"));
        QCOMPARE(compact(std::next(object.begin(), 7).value()), QStringLiteral("\"again\""));
        QCOMPARE(QString::fromStdString(std::prev(object.end()).key()), QStringLiteral("k99999"));
    }
};

QTEST_GUILESS_MAIN(TestDocumentJson)
#include "tst_document_json.moc"
