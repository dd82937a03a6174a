/*
 * Checks that readYamlDocument turns YAML text into the expected ordered JSON, reports bad input
 * with its position, and refuses documents whose aliases would grow too large. The tests are
 * table-driven: a _data slot fills the rows, and the slot of the same name runs once per row on
 * that row's text alone. Values are compared as compact JSON text, which makes the order of
 * members part of the check. Failures are expected as FormatError, whose message is compared whole
 * or by its beginning.
 */
#include "models/errors.h"
#include "services/interchange/yaml_document.h"

#include <QTest>

using namespace orvella;
using nlohmann::ordered_json;

namespace {

// dump() without an indent adds no whitespace and leaves non-ASCII characters as UTF-8, which
// fromStdString decodes, so a row can spell é directly. Since ordered_json keeps insertion order,
// {"a":1,"b":2} and {"b":2,"a":1} give different texts.
QString compact(const ordered_json& value) {
    return QString::fromStdString(value.dump());
}

// `levels` anchors, each a list of ten aliases of the one before: ten to the power `levels` leaves.
QByteArray laughs(int levels) {
    // The first anchor holds plain leaves. laughs(3) then adds l1 with 10 × 10 and l2 with 10 ×
    // 100 leaves, so the last member stands for 1000 leaves while its own size stays 10.
    QByteArray text = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i < levels; ++i) {
        const QByteArray before = "*l" + QByteArray::number(i - 1);
        text += "l" + QByteArray::number(i) + ": &l" + QByteArray::number(i) + " [" + before;
        for (int k = 1; k < 10; ++k)
            text += ", " + before;
        text += "]\n";
    }
    return text;
}

} // namespace

class TestYamlDocument : public QObject {
    Q_OBJECT

private slots:
    void reads_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("json");
        QTest::newRow("block mapping and sequence")
            << QByteArray("name: pets\ntags:\n  - a\n  - b: 1\n    c: 2\nnested:\n  deeper:\n    x: y\n")
            << R"({"name":"pets","tags":["a",{"b":1,"c":2}],"nested":{"deeper":{"x":"y"}}})";
        QTest::newRow("flow collections") << QByteArray("a: [1, 2, {b: c, d: [e]}]\nf: {}\ng: []\n")
                                          << R"({"a":[1,2,{"b":"c","d":["e"]}],"f":{},"g":[]})";
        QTest::newRow("top-level sequence") << QByteArray("- 1\n- [2]\n") << "[1,[2]]";
        QTest::newRow("top-level scalar") << QByteArray("plain\n") << R"("plain")";
        QTest::newRow("anchors and aliases")
            << QByteArray("base: &b {x: 1, y: [2]}\ncopy: *b\ns: &s text\nlist: [*s, *s]\n")
            << R"({"base":{"x":1,"y":[2]},"copy":{"x":1,"y":[2]},"s":"text","list":["text","text"]})";
        // An alias takes the value its anchor has at that point: b reads 1, and d, after the
        // redefinition, reads 2.
        QTest::newRow("anchor defined again")
            << QByteArray("a: &x 1\nb: *x\nc: &x 2\nd: *x\n") << R"({"a":1,"b":1,"c":2,"d":2})";
        QTest::newRow("alias as a key") << QByteArray("k: &k key\n*k : v\n") << R"({"k":"key","key":"v"})";
        QTest::newRow("merge key is an ordinary member")
            << QByteArray("base: &b {x: 1}\nd:\n  <<: *b\n  y: 3\n")
            << R"({"base":{"x":1},"d":{"<<":{"x":1},"y":3}})";
        // The \n in the raw expected string is a backslash and an n, because dump() escapes line
        // breaks. Folding joins "fold" and "ed" with a space and turns the blank line into one
        // break; |- drops the final break and |+ keeps the trailing blank line.
        QTest::newRow("literal and folded blocks")
            << QByteArray(
                   "t: |\n  line1\n   line2\nf: >\n  fold\n  ed\n\n  para\nk: |-\n  keep\nz: |+\n  z\n\n")
            << R"({"t":"line1\n line2\n","f":"fold ed\npara\n","k":"keep","z":"z\n\n"})";
        QTest::newRow("multi-line plain and quoted scalars")
            << QByteArray("a: 'multi\n  line'\nb: plain\n  continued\nc: \"x\n\n  y\"\n")
            << R"({"a":"multi line","b":"plain continued","c":"x\ny"})";
        QTest::newRow("quoted scalars")
            << QByteArray(
                   "s: 'it''s'\nd: \"a\\tb\\u00e9\\x41\\\"\"\ne: ''\nq: \"1\"\nn: 'null'\nt: \"true\"\n")
            << "{\"s\":\"it's\",\"d\":\"a\\tbéA\\\"\",\"e\":\"\",\"q\":\"1\",\"n\":\"null\",\"t\":\"true\"}";
        // Only the 0x and 0o prefixes change the base, so 012 is 12. The largest unsigned 64-bit
        // value stays an integer and the next one up becomes a double. .inf and .nan stay text,
        // since JSON has no numbers for them.
        QTest::newRow("numbers")
            << QByteArray(
                   "[1, -2, +3, 0x1F, 0o17, 012, 1.5, -.5, 1e3, .inf, .nan, 1_000, 18446744073709551615, "
                   "-9223372036854775808, 18446744073709551616]")
            << R"([1,-2,3,31,15,12,1.5,-0.5,1000.0,".inf",".nan","1_000",18446744073709551615,)"
               R"(-9223372036854775808,1.8446744073709552e+19])";
        // yes, no, on and off stay text, as in YAML 1.2, and quoting keeps "~" from becoming null.
        QTest::newRow("booleans and null")
            << QByteArray(
                   "[true, True, TRUE, false, FALSE, yes, no, on, off, null, Null, NULL, ~, '', \"~\"]\n")
            << R"([true,true,true,false,false,"yes","no","on","off",null,null,null,null,"","~"])";
        QTest::newRow("empty values")
            << QByteArray("a:\nb: ~\nc: {k}\n") << R"({"a":null,"b":null,"c":{"k":null}})";
        // A tag that the value cannot satisfy falls back to text, as with !!int x. !!float 3
        // prints as 3 and not 3.0, so the number stays an integer.
        QTest::newRow("tags") << QByteArray(
                                     "[!!str 1, !!int 2, !!int x, !!float 3, !!null '', !custom 4, ! 5, "
                                     "!!str true, !!binary aGk=]\n")
                              << R"(["1",2,"x",3,null,"4","5","true","aGk="])";
        // Both ~ and null become the empty key, so the second replaces the value of the first: b
        // is lost and "" maps to c. The quoted "null" keeps a key of its own.
        QTest::newRow("keys as text") << QByteArray("1: a\n~: b\nnull: c\ntrue: d\n\"null\": e\n")
                                      << R"({"1":"a","":"c","true":"d","null":"e"})";
        // JSON object keys must be text, so a collection used as a key becomes its own compact
        // JSON.
        QTest::newRow("collections as keys")
            << QByteArray("? [a, b]\n: x\n? {k: v}\n: y\n")
            << "{\"[\\\"a\\\",\\\"b\\\"]\":\"x\",\"{\\\"k\\\":\\\"v\\\"}\":\"y\"}";
        QTest::newRow("comments") << QByteArray("# head\na: 1 # one\nb: x#y\n") << R"({"a":1,"b":"x#y"})";
        // The literal is split after the mark because a hex escape takes in all hex digits that
        // follow: the a of "a: 1" would become part of \xBF.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                       "a: 1\n")
                                         << R"({"a":1})";
        QTest::newRow("only the first document") << QByteArray("a: 1\n---\nb: 2\n") << R"({"a":1})";
        // The open bracket in the second document would be an error if it were parsed, so this row
        // proves that reading stops after the first.
        QTest::newRow("a broken later document is not read")
            << QByteArray("%YAML 1.1\n---\na: 1\n...\n---\nb: [\n") << R"({"a":1})";
        QTest::newRow("empty text") << QByteArray() << "null";
        QTest::newRow("only a comment") << QByteArray("# nothing\n") << "null";
    }

    void reads() {
        QFETCH(QByteArray, text);
        QFETCH(QString, json);
        QCOMPARE(compact(readYamlDocument(text.toStdString())), json);
    }

    void errorsNameTheirPlace_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message"); // how the message starts
        QTest::newRow("unclosed flow sequence")
            << QByteArray("a: 1\nb: [1, 2\n") << "Invalid YAML: error at line 3, column 1: ";
        // The position is that of the colon, not of the key: b stands in column 2 and its colon in
        // column 3.
        QTest::newRow("value indented under a value")
            << QByteArray("a: 1\n b: 2\n") << "Invalid YAML: error at line 2, column 3: ";
        QTest::newRow("two values on a line")
            << QByteArray("a: b: c\n") << "Invalid YAML: error at line 1, column 5: ";
        QTest::newRow("unterminated quote")
            << QByteArray("a: \"open\nb: 1\n") << "Invalid YAML: error at line 3, column 1: ";
        QTest::newRow("reserved character")
            << QByteArray("x: 1\ny: @z\n") << "Invalid YAML: error at line 2, column 4: ";
        QTest::newRow("unknown anchor")
            << QByteArray("a: 1\nb: *nope\n")
            << "Invalid YAML: error at line 2, column 4: the referenced anchor is not defined";
        // An anchor is usable only once its node is complete, so a list that refers to itself is
        // an error and not an endless tree.
        QTest::newRow("alias inside its own anchor")
            << QByteArray("x: &a [1, *a]\n")
            << "Invalid YAML: error at line 1, column 11: the referenced anchor is not defined";
        QTest::newRow("control character")
            << QByteArray("a: 1\nb: x\x01y\n") << "Invalid YAML: error at line 2, column 5: ";
        // The length 11 is passed because the constructor would otherwise stop at the NUL and the
        // row would hold just the first line.
        QTest::newRow("NUL byte") << QByteArray("a: 1\n\0b: 2\n", 11)
                                  << "Invalid YAML: a NUL byte in the text";
    }

    void errorsNameTheirPlace() {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        try {
            readYamlDocument(text.toStdString());
            QFAIL("the text was read");
        } catch (const FormatError& error) {
            // Just the beginning is compared, since most rows leave out the wording that follows
            // the position.
            QVERIFY2(error.message().startsWith(message), qPrintable(error.message()));
        }
    }

    // Aliases let a few bytes stand for a huge tree: the expansion is bounded, within the bound it is read.
    void aliasExpansionIsBounded_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("outcome"); // the error message, or the size of the last member
        QTest::newRow("a thousand leaves") << laughs(3) << "10";
        QTest::newRow("a hundred thousand leaves") << laughs(5) << "10";
        QTest::newRow("ten billion leaves") << laughs(10) << "The YAML document expands too far";
        const QByteArray longText(1 << 20, 'x');
        QByteArray texts = "s: &s " + longText + "\nlist: [*s";
        for (int i = 0; i < 100; ++i)
            texts += ", *s";
        // The list holds 101 aliases of a 1 MiB text. That is few nodes but about 101 MiB, so the
        // bound has to weigh the length of texts too.
        QTest::newRow("a long text many times over") << texts + "]\n"
                                                     << "The YAML document expands too far";
        QByteArray list = "[x";
        for (int i = 1; i < 10000; ++i)
            list += ", x";
        // Each bracket gets its own &a, which puts 400 anchors around 10000 leaves: 4 million if
        // the content is counted once per anchor. No alias occurs, so anchored content counts by
        // itself.
        QTest::newRow("anchors nested around a long list, without aliases")
            << "a: " + QByteArray(400, '[').replace("[", "&a [") + list + "]" + QByteArray(400, ']') +
                   "\nb: [1]\n"
            << "The YAML document expands too far";
        // The same 400 levels around two leaves are accepted, so the row above is refused for its
        // size and not for its depth. The outcome 1 is the size of b.
        QTest::newRow("anchors nested around a short list")
            << "a: " + QByteArray(400, '[').replace("[", "&a [") + "[x, x]" + QByteArray(400, ']') +
                   "\nb: [1]\n"
            << "1";
        QByteArray deep = "d: &d " + QByteArray(300, '[') + QByteArray(300, ']') + "\ne: [[*d]]\nf: ";
        QTest::newRow("aliases nested within the depth bound") << deep + "1\n"
                                                               << "1";
        // The alias sits 220 lists deep and brings 300 more, 520 in all, although no part of the
        // text nests deeper than 300. Depth therefore has to be counted through aliases.
        QTest::newRow("aliases nested past the depth bound")
            << deep + QByteArray(220, '[') + "*d" + QByteArray(220, ']') + "\n"
            << "The YAML document is nested too deeply";
    }

    void aliasExpansionIsBounded() {
        QFETCH(QByteArray, text);
        QFETCH(QString, outcome);
        try {
            const ordered_json document = readYamlDocument(text.toStdString());
            // The reference points into document, which has to outlive it. value() works on object
            // iterators only, so each row that can be read needs a non-empty mapping at the top.
            const ordered_json& last = std::prev(document.end()).value();
            // A row that expects an error but is read fails here, because a number is compared
            // with the message.
            QCOMPARE(QString::number(last.is_array() ? last.size() : last.get<int>()), outcome);
        } catch (const FormatError& error) {
            QCOMPARE(error.message(), outcome);
        }
    }
};

QTEST_GUILESS_MAIN(TestYamlDocument)
#include "tst_yaml_document.moc"
