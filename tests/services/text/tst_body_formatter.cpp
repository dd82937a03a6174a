/*
 * Checks the layout of JSON and markup bodies: formatBody for whole texts, formattedStart for the
 * beginning of a text up to a number of characters, and contentTypeOf for the type that steers
 * both. Most tests are tables of input, declared type and expected text, and an input that can't
 * be laid out is expected back unchanged. Larger inputs are compared with nlohmann::ordered_json
 * or with sizes worked out from the nesting depth. Beyond the text itself, some tests check that
 * an already formatted body is returned without a copy, that output stays bounded, and that helper
 * threads are gone when the call returns.
 */
#include <QRandomGenerator>
#include <QTest>

#include "services/text/body_formatter.h"
#include "support/test_support.h"

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace orvella;

namespace {

const QString kJson = QStringLiteral("application/json");

// Puts breaks between the lines only, as formatted output has no line break at its end.
QString lines(const QStringList& list) {
    return list.join(u'\n');
}

// JSON text written with single quotes for readability.
QString q(const char* text) {
    // Every single quote is turned, so a text passed through here can't contain an apostrophe. An
    // escaped one, \', becomes the JSON escape \".
    return QString::fromUtf8(text).replace(u'\'', u'"');
}

// A random document whose numbers survive a round trip through a DOM, with escapes. Its keys are
// unique within each object, as a DOM keeps only one member of each.
void randomJson(QRandomGenerator& random, int depth, QString& out) {
    static const QStringList strings = {QStringLiteral("\"a\""),
                                        QStringLiteral("\"\\u0061\""),
                                        QStringLiteral("\"b\\n\\t\\\"\""),
                                        QStringLiteral("\"\\u00e9\\/\""),
                                        QStringLiteral("\"é€😀\""),
                                        QStringLiteral("\"\\u001f\\\\\""),
                                        QStringLiteral("\"\""),
                                        QStringLiteral("\"\\ud83d\\ude00\"")};
    // Beyond depth 4 only kinds 0 to 3 can come up, none of which recurses, so the document always
    // ends. The deepest filled containers are at depth 4 and their members at depth 5.
    const int kind = depth > 4 ? random.bounded(4) : random.bounded(6);
    switch (kind) {
    case 0:
        // Integers only: the DOM writer would print many fractions and exponents differently from
        // the way they were written, while the formatter copies them.
        out += QString::number(random.bounded(-100000, 100000));
        break;
    case 1:
        out += strings[random.bounded(strings.size())];
        break;
    case 2:
        out += QStringList{QStringLiteral("true"), QStringLiteral("false"),
                           QStringLiteral("null")}[random.bounded(3)];
        break;
    case 3:
        // The blank has to vanish, since an empty array is written as [] on one line.
        out += QStringLiteral("[ ]");
        break;
    case 4: {
        out += u'[';
        const int n = random.bounded(4);
        for (int i = 0; i < n; ++i) {
            // A blank before the comma and a line break after it are valid JSON, and neither may
            // show in the result.
            if (i)
                out += QStringLiteral(" ,\n");
            randomJson(random, depth + 1, out);
        }
        out += u']';
        break;
    }
    default: {
        out += u'{';
        const int n = random.bounded(12);
        for (int i = 0; i < n; ++i) {
            if (i)
                out += u',';
            out += strings[random.bounded(3)].chopped(1) + QString::number(i) + QStringLiteral("\" :\t");
            randomJson(random, depth + 1, out);
        }
        out += u'}';
    }
    }
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name and _data at its end. Some
// slots share their name with the function they test, so inside the class those functions must be
// called with orvella:: in front; the bare name would find the slot.
class TestBodyFormatter : public QObject {
    Q_OBJECT
private slots:
    void formatBody_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("expected");
        // Nothing but blanks is returned with its blanks and not trimmed to an empty text.
        QTest::newRow("blanks unchanged") << QStringLiteral("  \n ") << QString() << QStringLiteral("  \n ");
        // When parsing fails the original comes back whole, the blanks around it included.
        QTest::newRow("invalid json unchanged")
            << QStringLiteral(" {\"a\": } ") << kJson << QStringLiteral(" {\"a\": } ");
        QTest::newRow("array sniffed") << QStringLiteral("[1,2]") << QString()
                                       << lines({QStringLiteral("["), QStringLiteral("  1,"),
                                                 QStringLiteral("  2"), QStringLiteral("]")});
        // A declared type that is neither JSON nor markup switches the formatting off, although
        // the same text is laid out in the row above, where no type is given.
        QTest::newRow("text/plain left alone")
            << QStringLiteral("[1,2]") << QStringLiteral("text/plain") << QStringLiteral("[1,2]");
        QTest::newRow("problem+json")
            << QStringLiteral("{}") << QStringLiteral("Application/Problem+JSON") << QStringLiteral("{}");
        QTest::newRow("svg is markup")
            << QStringLiteral("<svg><g/></svg>") << QStringLiteral("image/svg+xml")
            << lines({QStringLiteral("<svg>"), QStringLiteral("  <g/>"), QStringLiteral("</svg>")});
        QTest::newRow("json type, markup body")
            << QStringLiteral("<a></a>") << kJson << QStringLiteral("<a></a>");
        QTest::newRow("not json, not markup")
            << QStringLiteral(" [oops ") << QString() << QStringLiteral(" [oops ");
        // IMG never gets an end tag, so it must not deepen the level: c stays at two blanks,
        // beside it. The name is recognised in upper case too.
        QTest::newRow("nesting and void elements")
            << QStringLiteral("<a><b>text</b><IMG src=x><c></c></a>") << QStringLiteral("text/html")
            << lines({QStringLiteral("<a>"), QStringLiteral("  <b>text</b>"), QStringLiteral("  <IMG src=x>"),
                      QStringLiteral("  <c></c>"), QStringLiteral("</a>")});
        // An end tag with nothing open leaves the depth at zero, and the doctype opens no level.
        // The <b> inside the comment is not a tag, so it adds none either.
        QTest::newRow("doctype, comment, stray closing tag")
            << QStringLiteral("</x><!DOCTYPE html><html><!-- a <b> --><body> hi </body></html>") << QString()
            << lines({QStringLiteral("</x>"), QStringLiteral("<!DOCTYPE html>"), QStringLiteral("<html>"),
                      QStringLiteral("  <!-- a <b> -->"), QStringLiteral("  <body> hi </body>"),
                      QStringLiteral("</html>")});
        // A > inside a comment or a processing instruction doesn't end it; only --> and ?> do.
        // Ending early would turn the rest into text.
        QTest::newRow("processing instructions and comments keep the depth")
            << QStringLiteral("<?xml version=\"1.0\"?>\n<r><!-- a > b --><?pi x > y?><i/></r>")
            << QStringLiteral("text/xml")
            << lines({QStringLiteral("<?xml version=\"1.0\"?>"), QStringLiteral("<r>"),
                      QStringLiteral("  <!-- a > b -->"), QStringLiteral("  <?pi x > y?>"),
                      QStringLiteral("  <i/>"), QStringLiteral("</r>")});
        // CDATA counts as text, so s holds no elements and stays on one line. The line break and
        // tab before t are mere layout and are replaced by the new indentation.
        QTest::newRow("cdata is text")
            << QStringLiteral("<r><s><![CDATA[ if (a > b) ]]></s>\n\t<t/></r>")
            << QStringLiteral("application/xml")
            << lines({QStringLiteral("<r>"), QStringLiteral("  <s><![CDATA[ if (a > b) ]]></s>"),
                      QStringLiteral("  <t/>"), QStringLiteral("</r>")});
        // A > within quotes doesn't end the tag, but a quote counts only at the start of a value.
        // In y=it's it is an ordinary character; taken as an opening quote it would swallow the
        // end of the tag.
        QTest::newRow("greater-than in attribute values")
            << QStringLiteral("<r><a title=\"1>0\"/><b x = '>' y=it's></b></r>") << QStringLiteral("text/xml")
            << lines({QStringLiteral("<r>"), QStringLiteral("  <a title=\"1>0\"/>"),
                      QStringLiteral("  <b x = '>' y=it's></b>"), QStringLiteral("</r>")});
        // An element with both text and elements in it, as p here, is copied exactly, since added
        // blanks would change what it says. Its parent r has only blanks between its tags and is
        // laid out.
        QTest::newRow("text and mixed content as received")
            << QStringLiteral("<r> <v>  two  spaces </v><p>Hello <b> big </b>\n world</p></r>")
            << QStringLiteral("text/xml")
            << lines({QStringLiteral("<r>"), QStringLiteral("  <v>  two  spaces </v>"),
                      QStringLiteral("  <p>Hello <b> big </b>\n world</p>"), QStringLiteral("</r>")});
        // The blanks in pre are content, so it is copied as a whole from <PRE> to </pre>, matched
        // in any case, and only the line it starts on is indented.
        QTest::newRow("pre keeps its blanks")
            << QStringLiteral("<div><PRE>\n  <b>x</b>\n</pre></div>") << QStringLiteral("text/html")
            << lines({QStringLiteral("<div>"), QStringLiteral("  <PRE>\n  <b>x</b>\n</pre>"),
                      QStringLiteral("</div>")});
        // The li elements have no end tags, so the second lies inside the first, and </ul> closes
        // both. The first li thus has mixed content and keeps its inner line break, while the
        // blank before </ul> is dropped.
        QTest::newRow("elements closed by an outer end tag")
            << QStringLiteral("<ul>\n<li>one\n<li>two\n</ul>") << QStringLiteral("text/html")
            << lines({QStringLiteral("<ul>"), QStringLiteral("  <li>one\n<li>two"), QStringLiteral("</ul>")});
        // The > in the quoted entity value lies within the brackets, so the doctype ends only at
        // the > after them.
        QTest::newRow("doctype with an internal subset")
            << QStringLiteral("<!DOCTYPE r [<!ENTITY e \"a>b\">]><r><x/></r>") << QStringLiteral("text/xml")
            << lines({QStringLiteral("<!DOCTYPE r [<!ENTITY e \"a>b\">]>"), QStringLiteral("<r>"),
                      QStringLiteral("  <x/>"), QStringLiteral("</r>")});
        // The mark is not counted as text outside the elements, which would leave the whole body
        // unformatted. It stays in front of the first tag.
        QTest::newRow("byte order mark in front")
            << QStringLiteral("\uFEFF<a><b/></a>") << QStringLiteral("text/xml")
            << lines({QStringLiteral("\uFEFF<a>"), QStringLiteral("  <b/>"), QStringLiteral("</a>")});
        // Within a script only its own end tag counts: the </div> in the quoted string must not
        // close the div. That end tag may differ in case and have blanks before its >.
        QTest::newRow("script keeps its lines and inner tags")
            << QStringLiteral("<div><SCRIPT>if (a<b) {\n  x('</div>');\n}</Script ></div>") << QString()
            << lines({QStringLiteral("<div>"),
                      QStringLiteral("  <SCRIPT>if (a<b) {\n  x('</div>');\n}</Script >"),
                      QStringLiteral("</div>")});
        QTest::newRow("unclosed script holds text")
            << QStringLiteral("<style>p{}") << QString() << QStringLiteral("<style>p{}");
        // A single character of text outside the elements is enough to have the whole body
        // returned as it came.
        QTest::newRow("text outside the elements left alone")
            << QStringLiteral("<p>a</p> <") << QString() << QStringLiteral("<p>a</p> <");
        QTest::newRow("strays, empty tag, wide white space and pairs")
            << QStringLiteral("<r>\u00a0x <> y\u3000<i>\U0001F600</i>\u2028<<") << QStringLiteral("text/xml")
            << QStringLiteral("<r>\u00a0x <> y\u3000<i>\U0001F600</i>\u2028<<");
        // A no-break space is content and not a blank to be dropped. Its code and that of é are at
        // most 0xFF, so the row also goes through the Latin-1 form.
        QTest::newRow("no-break space is text")
            << QStringLiteral("<r><i>\u00a0</i><j>caf\u00e9</j></r>") << QStringLiteral("text/xml")
            << lines({QStringLiteral("<r>"), QStringLiteral("  <i>\u00a0</i>"),
                      QStringLiteral("  <j>caf\u00e9</j>"), QStringLiteral("</r>")});
        // The third dash belongs to the comment, which ends at the last --> all the same.
        QTest::newRow("comment ending in dashes, style closed with blanks")
            << QStringLiteral("<a><!-- x ---><style>b</style\t ></a>") << QString()
            << lines({QStringLiteral("<a>"), QStringLiteral("  <!-- x --->"),
                      QStringLiteral("  <style>b</style\t >"), QStringLiteral("</a>")});
    }
    // As a string, as a response's UTF-8, each line's indentation counted, and as its Latin-1 when it has
    // one.
    void formatBody() {
        QFETCH(QString, text);
        QFETCH(QString, contentType);
        QFETCH(QString, expected);
        QCOMPARE(orvella::formatBody(text, contentType), expected);
        QCOMPARE(orvella::formatBody(*PackedText::fromUtf8(text.toUtf8()), contentType).toString(), expected);
        // toLatin1 can't represent characters above 0xFF, so rows holding them, such as the one
        // with the byte order mark, are left out here.
        if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; }))
            QCOMPARE(orvella::formatBody(PackedText::fromLatin1(text.toLatin1()), contentType).toString(),
                     expected);
    }

    // A response laid out so already is shown as received, its last line feed included.
    void laidOutMarkupKeptAsReceived() {
        const PackedText received = *PackedText::fromUtf8("<a>\n  <b/>\n</a>\n");
        // Equal text would not be enough: sharesWith proves that the received text itself came
        // back and no second copy was made.
        QVERIFY(orvella::formatBody(received, QStringLiteral("application/xml")).sharesWith(received));
        // Without its indentation the text is written anew, and then the last line feed is lost.
        // That difference shows that the case above kept the original.
        const PackedText unindented = *PackedText::fromUtf8("<a>\n<b/>\n</a>\n");
        QCOMPARE(orvella::formatBody(unindented, QStringLiteral("application/xml")).toString(),
                 QStringLiteral("<a>\n  <b/>\n</a>"));
    }

    void json_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("layout") << q(" {'a':1,'b':[true,false,null],'c':{ },'d':[ ],'e':{'f':'g'}} ")
                                << QStringLiteral(
                                       "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    false,\n    null\n  ],\n"
                                       "  \"c\": {},\n  \"d\": [],\n  \"e\": {\n    \"f\": \"g\"\n  }\n}");
        // Numbers are copied character by character. Read into a double, 12345678901234567890
        // would lose digits, and 1.0e+2 and 0.10 would lose their spelling.
        QTest::newRow("numbers as written")
            << QStringLiteral("[12345678901234567890,1.0e+2,-0,0.10,1E-7,-12.5e3]")
            << QStringLiteral("[\n  12345678901234567890,\n  1.0e+2,\n  -0,\n  0.10,\n  1E-7,\n  -12.5e3\n]");
        QTest::newRow("strings re-escaped")
            << q("['\\u0041\\/\\u00e9\\n\\u001F\\'\\\\\\b\\f\\r\\t', '\\u2028\\u007f']")
            << QStringLiteral("[\n  \"A/é\\n\\u001f\\\"\\\\\\b\\f\\r\\t\",\n  \"\u2028\u007f\"\n]");
        QTest::newRow("surrogates") << q("['\\ud83d\\ude00', '\\ud83d', '\\uDC00x', '\\ud83dx']")
                                    << QStringLiteral(
                                           "[\n  \"😀\",\n  \"\\ud83d\",\n  \"\\udc00x\",\n  \"\\ud83dx\"\n]");
        // A QString can hold half a pair unescaped; it comes out as an escape like a half that was
        // written as one.
        QTest::newRow("raw lone surrogate") << QString(QStringLiteral("[\"%1\"]")).arg(QChar(0xD800))
                                            << QStringLiteral("[\n  \"\\ud800\"\n]");
        // Both members are shown in their order. A DOM keeps only one of them, which would hide
        // part of what the server sent.
        QTest::newRow("repeated key kept in its place")
            << q("{'id':1,'role':'user','role':'admin'}")
            << QStringLiteral("{\n  \"id\": 1,\n  \"role\": \"user\",\n  \"role\": \"admin\"\n}");
        QTest::newRow("repeated key through an escape")
            << q("{'k':1,'\\u006b':2}") << QStringLiteral("{\n  \"k\": 1,\n  \"k\": 2\n}");
        QTest::newRow("repeats at two depths")
            << q("{'a':{'y':1,'y':[2]},'b':0,'a':3}")
            << QStringLiteral("{\n  \"a\": {\n    \"y\": 1,\n    \"y\": [\n      2\n    ]\n  },\n"
                              "  \"b\": 0,\n  \"a\": 3\n}");
        QTest::newRow("same key in sibling objects")
            << q("[{'a':1},{'a':2}]")
            << QStringLiteral("[\n  {\n    \"a\": 1\n  },\n  {\n    \"a\": 2\n  }\n]");
        QTest::newRow("top-level string") << QStringLiteral(" \"s\" ") << QStringLiteral("\"s\"");
        QTest::newRow("top-level number") << QStringLiteral("42") << QStringLiteral("42");
    }
    void json() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(orvella::formatBody(text, kJson), expected);
    }

    // A character that needs care is found wherever it sits in a long string, not only at its start.
    void specialCharacterAnywhereInAString_data() {
        // The null string in the column marks an invalid document. The test asks isNull, so a row
        // for a valid document must not use QString() as its written form.
        QTest::addColumn<QString>("special");
        QTest::addColumn<QString>("written"); // empty: the document is invalid
        QTest::newRow("escape") << QStringLiteral("\\n") << QStringLiteral("\\n");
        QTest::newRow("escaped quote") << QStringLiteral("\\\"") << QStringLiteral("\\\"");
        // JSON doesn't allow a raw control character in a string, so this makes the whole document
        // invalid wherever it sits.
        QTest::newRow("raw control character") << QStringLiteral("\u0001") << QString();
        QTest::newRow("raw lone surrogate") << QString(QChar(0xDC00)) << QStringLiteral("\\udc00");
        QTest::newRow("raw surrogate pair") << QStringLiteral("😀") << QStringLiteral("😀");
        // Closes the string and opens another: with two characters in front, the text is
        // ["xx",1,"yyyyyyyyy"], an array of three elements.
        QTest::newRow("end of string") << QStringLiteral("\",1,\"") << QStringLiteral("\",\n  1,\n  \"");
    }
    void specialCharacterAnywhereInAString() {
        QFETCH(QString, special);
        QFETCH(QString, written);
        // Moves the special character through offsets 0 to 19, so a scan that takes several
        // characters at a time meets it at each place within its step, with nine plain characters
        // still to come.
        for (int at = 0; at < 20; ++at) {
            const QString head(at, u'x');
            const QString tail(9, u'y');
            const QString text = QStringLiteral("[\"") + head + special + tail + QStringLiteral("\"]");
            const QString expected = written.isNull() ? text
                                                      : QStringLiteral("[\n  \"") + head + written + tail +
                                                            QStringLiteral("\"\n]");
            QCOMPARE(orvella::formatBody(text, kJson), expected);
        }
    }

    void invalidJsonIsLeftAlone_data() {
        QTest::addColumn<QString>("text");
        // Each text breaks the grammar in one way, such as a leading zero, a trailing comma, a raw
        // tab, a second top-level value or an end in the middle of a token. The text is also the
        // name of its row, so a failure shows it directly.
        for (const char* bad :
             {"{\"a\":1,}", "[1 2]", "01",      "1.",        "1e",   "-",           "[1]x",     "\"a\tb\"",
              "{\"a\" 1}",  "{1:2}", "\"\\x\"", "\"\\u12\"", "tru",  "[",           "{\"a\":1", "{} {}",
              "NaN",        "\"abc", "[1,]",    "+1",        "[.5]", "\"\\ud83d\\u"})
            QTest::newRow(bad) << QString::fromUtf8(bad);
    }
    void invalidJsonIsLeftAlone() {
        QFETCH(QString, text);
        QCOMPARE(orvella::formatBody(text, kJson), text);
    }

    // Same layout and key order as a DOM writer, on documents whose numbers it keeps.
    void matchesDomWriter() {
        // The fixed seed gives the same 400 documents on each run, so a failure can be repeated.
        QRandomGenerator random(20240611);
        for (int round = 0; round < 400; ++round) {
            QString doc;
            randomJson(random, 0, doc);
            // ordered_json keeps the members in the order they were read; the plain json type
            // would sort them by key. dump(2) indents by two blanks, as the formatter does.
            const std::string expected = nlohmann::ordered_json::parse(doc.toStdString()).dump(2);
            QCOMPARE(orvella::formatBody(doc, kJson), QString::fromStdString(expected));
        }
    }

    // A document already indented as it would be is returned as it is, the very string (trailing
    // white space included), whatever the size; one that differs anywhere is written anew.
    void indentedJsonComesBackAsItIs_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("same");
        // Builds an array of more than three million characters exactly as the formatter would
        // write it, so that the large document can come back unchanged.
        QString large = QStringLiteral("[");
        for (int i = 0; large.size() < (3 << 20); ++i) // long enough for pages faulted ahead
            large += (i ? QStringLiteral(",\n  ") : QStringLiteral("\n  ")) + QString::number(i);
        large += QStringLiteral("\n]");
        QTest::newRow("indented") << QStringLiteral("{\n  \"a\": [\n    1,\n    \"\\u0001\"\n  ]\n}") << true;
        QTest::newRow("indented, line breaks after") << QStringLiteral("{\n  \"a\": true\n}\n\n") << true;
        QTest::newRow("large") << large + QStringLiteral("\n") << true;
        QTest::newRow("blank before") << QStringLiteral(" {\n  \"a\": true\n}") << false;
        QTest::newRow("one blank too many") << QStringLiteral("{\n   \"a\": true\n}") << false;
        QTest::newRow("escape written otherwise") << QStringLiteral("[\n  \"\\u0041\"\n]") << false;
        QTest::newRow("repeated key") << QStringLiteral("{\n  \"a\": 1,\n  \"a\": 2\n}") << true;
        // chopped(2) takes off the last line break and bracket and only the bracket is put back.
        // The mismatch shows after millions of equal characters, when the original can no longer
        // be returned.
        QTest::newRow("differs only at the end") << large.chopped(2) + QStringLiteral("]") << false;
    }
    void indentedJsonComesBackAsItIs() {
        QFETCH(QString, text);
        QFETCH(bool, same);
        const QString formatted = orvella::formatBody(text, kJson);
        // Equal pointers mean that both strings share one buffer, so nothing was copied. Comparing
        // the text alone would not show that.
        QCOMPARE(formatted.constData() == text.constData(), same);
        if (same)
            QCOMPARE(formatted, text);
        else
            QVERIFY(formatted != text);
    }

    void deepNesting() {
        const int depth = 1000;
        const QString deep = QString(depth, u'[') + QString(depth, u']');
        const QStringList out = orvella::formatBody(deep, QString()).split(u'\n');
        // The innermost pair is empty and stays on one line, so 1000 levels give 999 opening
        // lines, one [] and 999 closing lines: 1999 in all. The [] is at index 999, behind 1998
        // blanks.
        QCOMPARE(out.size(), 2 * depth - 1);
        QCOMPARE(out[depth - 1], QString(2 * (depth - 1), u' ') + QStringLiteral("[]"));
        QCOMPARE(out.last(), QStringLiteral("]"));
        // Indenting this would take hundreds of gigabytes: it is shown as received.
        const QString hostile = QString(300000, u'[') + QString(300000, u']');
        // The indentation would come to about 2 * 300,000 * 300,000 = 1.8 * 10^11 characters, so
        // the bound has to be noticed before the memory is asked for.
        QCOMPARE(orvella::formatBody(hostile, kJson), hostile);
    }

    // Markup is indented by depth as JSON is, so its layout has the same bound on output size.
    void deepMarkup_data() {
        QTest::addColumn<QString>("contentType");
        QTest::newRow("html") << QStringLiteral("text/html");
        QTest::newRow("xml") << QStringLiteral("application/xml");
        QTest::newRow("sniffed") << QString();
    }
    void deepMarkup() {
        QFETCH(QString, contentType);
        const int depth = 1000;
        const QStringList out =
            orvella::formatBody(QStringLiteral("<a>").repeated(depth), contentType).split(u'\n');
        // None of the tags is closed, so each opens a level inside the one before and takes one
        // line: 1000 lines, the last behind 1998 blanks.
        QCOMPARE(out.size(), depth);
        QCOMPARE(out.last(), QString(2 * (depth - 1), u' ') + QStringLiteral("<a>"));
        // 40,000 levels would take 1.6 G characters: shown as received, with its final line break.
        const QString hostile = QStringLiteral("<a>").repeated(40000) + u'\n';
        QCOMPARE(orvella::formatBody(hostile, contentType), hostile);
    }

    // Each markup alternative on a megabyte of content still matches as one token.
    void megabyteMarkupTokens_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("expected");
        const QString mb(1 << 20, u'x');
        // Half a million < followed by as many dashes: each could begin a tag or the end of a
        // comment, so the scanner has to reject them one after the other without recursion or
        // rescanning getting out of hand.
        const QString angles = QString(1 << 19, u'<') + QString(1 << 19, u'-');
        const QString script = QStringLiteral("<script>") + angles + QStringLiteral("</script>");
        const QString comment = QStringLiteral("<!--") + angles + QStringLiteral("-->");
        // Both the name and the quoted value are a megabyte long. The element is never closed
        // itself; the </x> after it ends it too, which leaves it a single indented line.
        const QString tag =
            QStringLiteral("<") + QString(1 << 20, u'n') + QStringLiteral(" a='") + mb + QStringLiteral("'>");
        QTest::newRow("script") << QStringLiteral("<p>") + script + QStringLiteral("</p>")
                                << QStringList{QStringLiteral("<p>"), QStringLiteral("  ") + script,
                                               QStringLiteral("</p>")};
        QTest::newRow("comment") << QStringLiteral("<p>") + comment + QStringLiteral("</p>")
                                 << QStringList{QStringLiteral("<p>"), QStringLiteral("  ") + comment,
                                                QStringLiteral("</p>")};
        QTest::newRow("tag") << QStringLiteral("<x>") + tag + QStringLiteral("</x>")
                             << QStringList{QStringLiteral("<x>"), QStringLiteral("  ") + tag,
                                            QStringLiteral("</x>")};
        QTest::newRow("text") << QStringLiteral("<i><p>") + mb + QStringLiteral("</p></i>")
                              << QStringList{QStringLiteral("<i>"),
                                             QStringLiteral("  <p>") + mb + QStringLiteral("</p>"),
                                             QStringLiteral("</i>")};
    }
    void megabyteMarkupTokens() {
        QFETCH(QString, body);
        QFETCH(QStringList, expected);
        QCOMPARE(orvella::formatBody(body, QStringLiteral("text/html")), expected.join(u'\n'));
    }

    // Bodies of megabytes have their output written beside helper threads: every way out (output
    // outgrowing its first reserve, invalid text at the very end, output
    // beyond the size bound) gives the same text as a small body would, and no helper outlives the call.
    void largeBodies_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("formats");
        // Adds three million characters to the input and none to the output, which makes a body
        // large however little it holds.
        const QString padding(3 << 20, u' ');
        QString records;
        for (int i = 0; records.size() < (3 << 20); ++i)
            records += QStringLiteral("{\"a\":%1,\"b\":\"record %1 \\u00e9\\n\",\"c\":[%1,\"x\"]},").arg(i);
        // The last comma would make the array invalid.
        records.chop(1);
        QTest::newRow("records") << u'[' + records + u']' << true;
        // With 3001 levels the indentation alone comes to 18 million characters, from an input of
        // about three million.
        QTest::newRow("outgrows the reserve")
            << u'[' + padding + QString(3000, u'[') + QString(3000, u']') + u']' << true;
        // The fault is the very last character, after the formatted text has been written almost
        // to its end; all of that must be dropped and the body returned.
        QTest::newRow("invalid at the end") << u'[' + records + QStringLiteral("] x") << false;
        // 20,001 levels would need 800 million characters of indentation, which is over the bound,
        // so the body comes back as received.
        QTest::newRow("beyond the size bound")
            << u'[' + padding + QString(20000, u'[') + QString(20000, u']') + u']' << false;
    }
    void largeBodies() {
        QFETCH(QString, body);
        QFETCH(bool, formats);
        // Counted just before and just after the call. The counts are equal only if the formatter
        // waits for its helpers before it returns, on the failing ways out as well.
        const int threadsBefore = test::threadCount();
        const QString formatted = orvella::formatBody(body, kJson);
        QCOMPARE(test::threadCount(), threadsBefore);
        if (formats) {
            // The DOM writer can serve as the reference because the records have integers and no
            // repeated keys.
            const std::string expected = nlohmann::ordered_json::parse(body.toStdString()).dump(2);
            QVERIFY(formatted == QString::fromStdString(expected));
        } else {
            QVERIFY(formatted == body);
        }
    }

    // Also leaves the type empty, so the object has to be recognised by its first character.
    void megabyteJsonString() {
        const QString value(1 << 20, u'v');
        QCOMPARE(orvella::formatBody(QStringLiteral("{\"k\":\"") + value + QStringLiteral("\"}"), QString()),
                 QStringLiteral("{\n  \"k\": \"") + value + QStringLiteral("\"\n}"));
    }

    // The limit counts characters of the formatted text, line breaks and indentation included.
    // Where given is false the answer must be nullopt, and the expected text is not looked at.
    void formattedStart_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<qlonglong>("characters");
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole when shorter") << q("{'a':[1,2],'b':{}}") << kJson << 1000LL << true
                                            << q("{\n  'a': [\n    1,\n    2\n  ],\n  'b': {}\n}");
        // Eight characters are the bracket, the line break, two blanks, the quote and abc.
        QTest::newRow("string cut at the limit")
            << q("['abcdefghij']") << kJson << 8LL << true << q("[\n  'abc");
        // Five characters are used up to the quote, and the emoji needs two more with only one
        // left. It is left out whole, so the result is shorter than the limit.
        QTest::newRow("no half pair at the cut") << q("['😀']") << kJson << 6LL << true << q("[\n  '");
        // The limit is reached with the 1, so the invalid word further on is never read and the
        // start is still given.
        QTest::newRow("rest not read")
            << QStringLiteral("[1, 2, oops") << kJson << 5LL << true << QStringLiteral("[\n  1");
        QTest::newRow("already indented") << q("{\n  'a': true\n}\n") << kJson << 6LL << true << q("{\n  'a");
        QTest::newRow("sniffed after blanks")
            << QStringLiteral("  [1]") << QString() << 100LL << true << QStringLiteral("[\n  1\n]");
        // Here the error comes before the limit, so there is no start to give, unlike in the row
        // where the invalid rest is not reached.
        QTest::newRow("invalid in the start") << q("{'a':}") << kJson << 100LL << false << QString();
        QTest::newRow("repeated key")
            << q("{'a':1,'a':2}") << kJson << 100LL << true << q("{\n  'a': 1,\n  'a': 2\n}");
        QTest::newRow("plain text whole") << QStringLiteral("[1]") << QStringLiteral("text/plain") << 100LL
                                          << true << QStringLiteral("[1]");
        QTest::newRow("plain text cut, blanks kept")
            << QStringLiteral(" abcdef") << QStringLiteral("text/plain") << 4LL << true
            << QStringLiteral(" abc");
        QTest::newRow("plain text, no half pair")
            << q("ab😀") << QString() << 3LL << true << QStringLiteral("ab");
        QTest::newRow("markup") << QStringLiteral("<a/>") << QStringLiteral("application/xml") << 100LL
                                << true << QStringLiteral("<a/>");
        // The unfinished <b counts as text in r, which gives r mixed content and has it copied as
        // it is.
        QTest::newRow("markup with a tag cut short")
            << QStringLiteral("<r><s/><i>x</i><b") << QStringLiteral("text/html") << 100LL << true
            << QStringLiteral("<r><s/><i>x</i><b");
        // Elements still open at the end don't stop the layout, as the start of a body usually has
        // some.
        QTest::newRow("markup with open elements")
            << QStringLiteral("<r><i>x</i><j>") << QStringLiteral("text/html") << 100LL << true
            << lines({QStringLiteral("<r>"), QStringLiteral("  <i>x</i>"), QStringLiteral("  <j>")});
        // Twelve characters are <r>, the line break, two blanks, <i> and abc.
        QTest::newRow("markup cut at the limit")
            << QStringLiteral("<r><i>abcdef</i></r>") << QStringLiteral("text/xml") << 12LL << true
            << QStringLiteral("<r>\n  <i>abc");
        // Text outside the elements gives no formatted start at all, where formatBody would return
        // the body unchanged.
        QTest::newRow("markup with text outside the elements")
            << QStringLiteral("<r/>x") << QStringLiteral("text/html") << 100LL << false << QString();
        QTest::newRow("blank") << QStringLiteral("  ") << kJson << 100LL << false << QString();
    }
    void formattedStart() {
        QFETCH(QString, text);
        QFETCH(QString, contentType);
        QFETCH(qlonglong, characters);
        QFETCH(bool, given);
        QFETCH(QString, expected);
        QCOMPARE(orvella::formattedStart(text, contentType, characters),
                 given ? std::optional<QString>(expected) : std::nullopt);
    }

    // The start of a long body is the start of its formatted text, a line's indentation short of the
    // length asked at most, and is found however the body ends.
    void formattedStartOfALongBody() {
        QString records;
        for (int i = 0; records.size() < (3 << 20); ++i)
            records += QStringLiteral("{\"a\":%1,\"b\":\"record %1 \\u00e9\\n\"},").arg(i);
        records.chop(1);
        const QString whole = orvella::formatBody(u'[' + records + u']', kJson);
        // The second ending makes the whole body invalid, but far behind the first 65536
        // characters, so the start must be the same for both.
        for (const QString& ending : {QStringLiteral("]"), QStringLiteral("] x")}) {
            const std::optional<QString> start =
                orvella::formattedStart(u'[' + records + ending, kJson, 65536);
            QVERIFY(start);
            // The result may stop up to seven characters short, because a line break and its
            // indentation are not split at the limit.
            QVERIFY(start->size() <= 65536 && start->size() > 65536 - 8);
            QVERIFY(whole.startsWith(*start));
        }
    }

    // The start of markup, wherever it is cut (in a tag, a comment, a script, a text or a word that might
    // open one), is laid out as the text would be if it ended there.
    void markupStartIsLaidOutAsTheCutText() {
        // Brings together what a cut can fall into: an end tag quoted in a script, a comment with
        // extra dashes, void elements, strays, and <scripts>, which only begins like a script. One
        // cut also splits the surrogate pair.
        const QString whole = QStringLiteral(
            "<!DOCTYPE html><html><head><script>if (a < b && c<d) x('</head>');</script >"
            "<style>p{}</style><!-- <b> -- --></head><body>\u00a0Text <br> more \U0001F600<p>a<b>b</b>"
            "<img src=x/><input> < <> x</p><scripts>y</scripts></body></html>");
        // The limit of 1000 is well above the length of the text, so only the cut decides where
        // the start ends.
        for (qsizetype cut = 1; cut <= whole.size(); ++cut) {
            const QString text = whole.left(cut);
            const QString laidOut = orvella::formatBody(text, QStringLiteral("text/html"));
            const std::optional<QString> start =
                orvella::formattedStart(text, QStringLiteral("text/html"), 1000);
            // No start means that the text is to be shown as received, which is what formatBody
            // returns in that case, so the text stands in for nullopt.
            QCOMPARE(start.value_or(text), laidOut);
        }
    }

    void contentTypeOf() {
        // The name is matched in any case, and the first of two matching headers wins. Without one
        // the answer is nullopt and not an empty type.
        const TextMap headers{{QStringLiteral("x-a"), QStringLiteral("1")},
                              {QStringLiteral("Content-TYPE"), QStringLiteral("text/html")},
                              {QStringLiteral("content-type"), QStringLiteral("text/plain")}};
        QCOMPARE(orvella::contentTypeOf(headers), std::optional<QString>(QStringLiteral("text/html")));
        QCOMPARE(orvella::contentTypeOf(TextMap{{QStringLiteral("x"), QStringLiteral("y")}}), std::nullopt);
    }
};

// Runs without a GUI application, as nothing here draws or needs fonts. The moc include below must
// come after the class it belongs to.
QTEST_GUILESS_MAIN(TestBodyFormatter)
#include "tst_body_formatter.moc"
