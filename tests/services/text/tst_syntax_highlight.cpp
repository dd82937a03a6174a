/*
 * Checks language detection, line tokenizing, coloured runs and palettes against tables of cases.
 * Slots ending in _data fill a table, and QTest calls the slot of the same name once per row,
 * which fetches the columns by name. Tokens hold positions in the line, so the tokenizer table
 * compares them as text and role pairs, while the megabyte table looks at the positions
 * themselves. The tests that call highlightLine go one step further, to the runs made from a line
 * and a palette. The cases share no state.
 */
#include <QTest>

#include "services/text/syntax_highlight.h"

using namespace orvella;
using namespace Qt::StringLiterals;

namespace {

using Expected = QList<QPair<QString, SyntaxRole>>;

// Cuts each token's text out of the line, so a wrong start or length shows up as wrong text, and a
// skipped stretch as a missing pair.
Expected tokensOf(const QString& line, const QString& language) {
    Expected out;
    for (const SyntaxToken& t : tokenizeLine(line, language))
        out.append({line.mid(t.start, t.length), t.role});
    return out;
}

} // namespace

class TestSyntaxHighlight : public QObject {
    Q_OBJECT
private slots:
    void detectsLanguage_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language");
        // Leading blanks are stepped over: the "[" at offset 2 decides for json.
        QTest::newRow("blank then array") << QStringLiteral("  [1]") << QStringLiteral("json");
        // U+FEFF is not white space to Qt, so detection has to pass over it as well as the line
        // break before it reaches "{".
        QTest::newRow("object after bom") << QStringLiteral("\uFEFF\n{}") << QStringLiteral("json");
        // The declaration is what separates xml from html here; the next row is also well-formed
        // XML, but without a declaration it counts as html.
        QTest::newRow("xml declaration")
            << QStringLiteral("<?xml version=\"1.0\"?><a/>") << QStringLiteral("xml");
        QTest::newRow("element") << QStringLiteral("<root/>") << QStringLiteral("html");
        QTest::newRow("doctype") << QStringLiteral("<!DOCTYPE html>") << QStringLiteral("html");
        QTest::newRow("word") << QStringLiteral("hello") << QStringLiteral("text");
        // A null QString falls back to text, the same answer as for a plain word.
        QTest::newRow("empty") << QString() << QStringLiteral("text");
    }
    void detectsLanguage() {
        QFETCH(QString, text);
        QFETCH(QString, language);
        QCOMPARE(detectLanguage(text), language);
    }

    // The expected tokens cover the whole line from left to right, with the stretches between
    // coloured tokens listed as plain. Spaces and punctuation must therefore appear in the list
    // too.
    void tokenizes_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("line");
        QTest::addColumn<Expected>("expected");
        using R = SyntaxRole;
        // A string followed by a colon is a key. The quotes belong to the token, while the colon
        // goes to the plain stretch after it.
        QTest::newRow("json key and string") << u"json"_s << u"  \"a\": \"b\","_s
                                             << Expected{{u"  "_s, R::plain},
                                                         {u"\"a\""_s, R::key},
                                                         {u": "_s, R::plain},
                                                         {u"\"b\""_s, R::string},
                                                         {u","_s, R::plain}};
        QTest::newRow("json string without colon")
            << u"json"_s << u"\"a\" \"b\""_s
            << Expected{{u"\"a\""_s, R::string}, {u" "_s, R::plain}, {u"\"b\""_s, R::string}};
        // The digits inside the quotes are not picked out as a number. Outside them, sign,
        // fraction and exponent form one token, "-1.5e3".
        QTest::newRow("json number inside string stays string")
            << u"json"_s << u"\"x1.5\": -1.5e3"_s
            << Expected{{u"\"x1.5\""_s, R::key}, {u": "_s, R::plain}, {u"-1.5e3"_s, R::number}};
        // The line reads "a\"b" : null. The escaped quote does not close the string, and the blank
        // before the colon does not stop it from being a key.
        QTest::newRow("json escaped quote")
            << u"json"_s << u"\"a\\\"b\" : null"_s
            << Expected{{u"\"a\\\"b\""_s, R::key}, {u" : "_s, R::plain}, {u"null"_s, R::literal}};
        // The "true" inside "untrue" has a letter before it, so it stays plain together with the
        // following space, and the separate word becomes the literal.
        QTest::newRow("json literal needs word boundary")
            << u"json"_s << u"untrue true"_s << Expected{{u"untrue "_s, R::plain}, {u"true"_s, R::literal}};
        // Without a closing quote there is no string token; the opening quote and the text after
        // it form one plain token.
        QTest::newRow("json unterminated string")
            << u"json"_s << u"\"abc"_s << Expected{{u"\"abc"_s, R::plain}};
        // "this" takes the literal role, not the keyword one. The name x has no role of its own
        // and shares the plain token with " (".
        QTest::newRow("js keywords and literals")
            << u"javascript"_s << u"for (x of this) in"_s
            << Expected{{u"for"_s, R::keyword}, {u" (x "_s, R::plain},   {u"of"_s, R::keyword},
                        {u" "_s, R::plain},     {u"this"_s, R::literal}, {u") "_s, R::plain},
                        {u"in"_s, R::keyword}};
        // The text between the marks is tokenized like code, so the keyword, string and number in
        // it keep their roles.
        QTest::newRow("js block comment is not recognised")
            << u"javascript"_s << u"/* if 'a' 2 */"_s
            << Expected{{u"/* "_s, R::plain},  {u"if"_s, R::keyword}, {u" "_s, R::plain},
                        {u"'a'"_s, R::string}, {u" "_s, R::plain},    {u"2"_s, R::number},
                        {u" */"_s, R::plain}};
        // The comment runs to the end of the line and takes the quoted 'z' with it.
        QTest::newRow("js line comment") << u"javascript"_s << u"x // y 'z'"_s
                                         << Expected{{u"x "_s, R::plain}, {u"// y 'z'"_s, R::comment}};
        // A number must not end right before a letter. "1.5" is followed by x, so the match falls
        // back to "1", which ends before the dot; ".5x" then fails for the same reason and stays
        // plain.
        QTest::newRow("js fraction backtracks before a letter")
            << u"javascript"_s << u"1.5x"_s << Expected{{u"1"_s, R::number}, {u".5x"_s, R::plain}};
        QTest::newRow("js template string")
            << u"javascript"_s << u"`a${b}`"_s << Expected{{u"`a${b}`"_s, R::string}};
        // A quoted value splits its tag into pieces: "<a href=" and ">" are tag tokens with the
        // string between them. The attribute name stays in the tag piece.
        QTest::newRow("markup attribute") << u"html"_s << u"<a href=\"x\">go</a>"_s
                                          << Expected{{u"<a href="_s, R::tag},
                                                      {u"\"x\""_s, R::string},
                                                      {u">"_s, R::tag},
                                                      {u"go"_s, R::plain},
                                                      {u"</a>"_s, R::tag}};
        // Once a quote is found unclosed, later ones of its character are too; other tokens still count.
        QTest::newRow("json after an unclosed string") << u"json"_s << u"\"a\" \"b\\\" 1 true"_s
                                                       << Expected{{u"\"a\""_s, R::string},
                                                                   {u" \"b\\\" "_s, R::plain},
                                                                   {u"1"_s, R::number},
                                                                   {u" "_s, R::plain},
                                                                   {u"true"_s, R::literal}};
        // The open double quote rules out other double quotes alone, so the single-quoted string
        // and the comment after it are still found.
        QTest::newRow("js other quotes after an unclosed string")
            << u"javascript"_s << u"\"a 'b' // c"_s
            << Expected{
                   {u"\"a "_s, R::plain}, {u"'b'"_s, R::string}, {u" "_s, R::plain}, {u"// c"_s, R::comment}};
        // "<b y" has no ">", so its "<" becomes a plain token by itself and the text after it
        // another one. Neighbouring plain tokens are not joined, which is why two are expected.
        QTest::newRow("markup text after an unclosed tag")
            << u"xml"_s << u"<a>x<b y"_s
            << Expected{{u"<a>"_s, R::tag}, {u"x"_s, R::plain}, {u"<"_s, R::plain}, {u"b y"_s, R::plain}};
        QTest::newRow("markup single quotes")
            << u"xml"_s << u"<b c='d'/>"_s
            << Expected{{u"<b c="_s, R::tag}, {u"'d'"_s, R::string}, {u"/>"_s, R::tag}};
        QTest::newRow("markup text line")
            << u"xml"_s << u"just text"_s << Expected{{u"just text"_s, R::plain}};
        QTest::newRow("markup lone angle bracket")
            << u"html"_s << u"a < b"_s
            << Expected{{u"a "_s, R::plain}, {u"<"_s, R::plain}, {u" b"_s, R::plain}};
        QTest::newRow("other language")
            << u"text"_s << u"{\"a\": 1}"_s << Expected{{u"{\"a\": 1}"_s, R::plain}};
        // An empty line gives no tokens, rather than one token of length 0.
        QTest::newRow("empty line") << u"json"_s << u""_s << Expected{};
    }
    void tokenizes() {
        QFETCH(QString, language);
        QFETCH(QString, line);
        QFETCH(Expected, expected);
        QCOMPARE(tokensOf(line, language), expected);
    }

    // Crosses five languages with seven lines, 35 rows in all, so each language also meets text
    // that was not written for it, such as stray brackets, a trailing backslash and a surrogate
    // pair.
    void runsJoinBackToTheLine_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("line");
        for (const char* lang : {"json", "javascript", "xml", "html", "text"}) {
            for (const char* line : {"  \"k\\\\\": [1, -2.5E+7, true, \"v\\\"\", null],",
                                     "<a x=\"1\" y='2' z=3>t</a><b", "if (a < b) { return `x` } // c",
                                     "\"unterminated \\", "<<>>''\"\"", "\t \r", "é ü 漢字 😀"}) {
                // The lines need fromUtf8 because the last one is not ASCII; the language names
                // are.
                QTest::addRow("%s %s", lang, line) << QString::fromLatin1(lang) << QString::fromUtf8(line);
            }
        }
    }
    // Whatever the language, the runs must give back the line unchanged, with no empty run. Each
    // run has a foreground, and the background stays unset because the search tests recognise a
    // marked match by it.
    void runsJoinBackToTheLine() {
        QFETCH(QString, language);
        QFETCH(QString, line);
        const StyledRuns runs = highlightLine(line, language, SyntaxPalette::light);
        QCOMPARE(joinedText(runs), line);
        for (const StyledRun& run : runs) {
            QVERIFY(!run.text.isEmpty());
            QVERIFY(run.style.foreground.has_value());
            QVERIFY(!run.style.background.has_value());
        }
    }

    // Every body pattern must still match whole over a megabyte: a backtracking form would make
    // the JIT give up and leave the line uncoloured.
    void megabyteTokens_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("line");
        QTest::addColumn<qsizetype>("tokenStart");
        QTest::addColumn<SyntaxRole>("role");
        // 1 << 20 is 1,048,576 characters. The escapes string is as long, since it repeats a
        // two-character sequence 1 << 19 times.
        const QString mb(1 << 20, u'a');
        const QString escapes = QString(QStringLiteral("\\\"")).repeated(1 << 19);
        const QString digits(1 << 20, u'7');
        // The outer QString makes the value match the column's type even where + yields a string
        // builder expression.
        QTest::newRow("json key") << u"json"_s << QString(u'"' + mb + u'"') + QStringLiteral(" : 1")
                                  << qsizetype(0) << SyntaxRole::key;
        QTest::newRow("json string") << u"json"_s << QString(u'"' + escapes + u'"') << qsizetype(0)
                                     << SyntaxRole::string;
        // Unclosed: every escaped quote after the first would otherwise start a search to the line's end.
        QTest::newRow("json unclosed string")
            << u"json"_s << QString(u'"' + escapes) << qsizetype(0) << SyntaxRole::plain;
        QTest::newRow("js unclosed string")
            << u"javascript"_s << QString(u'"' + escapes) << qsizetype(0) << SyntaxRole::plain;
        QTest::newRow("json number") << u"json"_s << QString(u'-' + digits + QStringLiteral(".5e+10"))
                                     << qsizetype(0) << SyntaxRole::number;
        // "x " fills offsets 0 and 1, so the comment starts at 2.
        QTest::newRow("js comment") << u"javascript"_s << QString(QStringLiteral("x //") + mb) << qsizetype(2)
                                    << SyntaxRole::comment;
        QTest::newRow("js double quotes")
            << u"javascript"_s << QString(u'"' + escapes + u'"') << qsizetype(0) << SyntaxRole::string;
        QTest::newRow("js single quotes")
            << u"javascript"_s << QString(u'\'' + mb + u'\'') << qsizetype(0) << SyntaxRole::string;
        QTest::newRow("js back quotes")
            << u"javascript"_s << QString(u'`' + mb + u'`') << qsizetype(0) << SyntaxRole::string;
        QTest::newRow("js number") << u"javascript"_s << QString(digits + QStringLiteral(".5"))
                                   << qsizetype(0) << SyntaxRole::number;
        QTest::newRow("markup tag") << u"xml"_s << QString(u'<' + mb + u'>') << qsizetype(0)
                                    << SyntaxRole::tag;
        QTest::newRow("markup text") << u"xml"_s << QString(mb + QStringLiteral("<a>")) << qsizetype(0)
                                     << SyntaxRole::plain;
        // The opening quote follows the eight characters of "<a href=", so the value, quotes
        // included, starts at offset 8.
        QTest::newRow("markup attribute value")
            << u"html"_s << QString(QStringLiteral("<a href=\"") + mb + QStringLiteral("\">")) << qsizetype(8)
            << SyntaxRole::string;
        QTest::newRow("markup single-quoted value")
            << u"html"_s << QString(QStringLiteral("<a href='") + mb + QStringLiteral("'>")) << qsizetype(8)
            << SyntaxRole::string;
    }
    void megabyteTokens() {
        QFETCH(QString, language);
        QFETCH(QString, line);
        QFETCH(qsizetype, tokenStart);
        QFETCH(SyntaxRole, role);
        const std::vector<SyntaxToken> tokens = tokenizeLine(line, language);
        // Takes the first token of at least 1 << 20 characters. The bound is inclusive because the
        // token in the "markup text" row has exactly that length; the other rows add quotes, signs
        // or brackets. A token broken into shorter pieces leaves nothing to find, and QVERIFY then
        // returns before the iterator is read.
        const auto big = std::find_if(tokens.begin(), tokens.end(),
                                      [](const SyntaxToken& t) { return t.length >= (1 << 20); });
        QVERIFY(big != tokens.end());
        QCOMPARE(big->start, tokenStart);
        QCOMPARE(big->role, role);
    }

    // Themes share palettes here: light and green expect one key colour, midnight and volcano
    // another, and dark has its own. The key colour stands for the whole palette in the
    // comparison.
    void palettesFollowTheTheme_data() {
        QTest::addColumn<AppThemeId>("theme");
        QTest::addColumn<QColor>("key");
        QTest::newRow("light") << AppThemeId::light << QColor(0x04, 0x51, 0xA5);
        QTest::newRow("green") << AppThemeId::green << QColor(0x04, 0x51, 0xA5);
        QTest::newRow("dark") << AppThemeId::dark << QColor(0x9C, 0xDC, 0xFE);
        QTest::newRow("midnight") << AppThemeId::midnight << QColor(0x7D, 0xD3, 0xFC);
        QTest::newRow("volcano") << AppThemeId::volcano << QColor(0x7D, 0xD3, 0xFC);
    }
    void palettesFollowTheTheme() {
        QFETCH(AppThemeId, theme);
        QFETCH(QColor, key);
        QCOMPARE(syntaxPaletteFor(theme).key, key);
    }

    void rolesTakeTheirPaletteColour() {
        const SyntaxPalette& p = SyntaxPalette::dark;
        // Gives three runs: the key "k" with its quotes, the plain ": " and the number 1.
        const StyledRuns runs = highlightLine(QStringLiteral("\"k\": 1"), u"json", p);
        // QCOMPARE returns on a mismatch, so the indexing below is reached with three runs
        // present.
        QCOMPARE(runs.size(), std::size_t(3));
        QCOMPARE(runs[0].style.foreground, p.key);
        QCOMPARE(runs[1].style.foreground, p.plain);
        QCOMPARE(runs[2].style.foreground, p.number);
        // The line above holds no comment or attribute, so these two roles are looked up in the
        // palettes directly.
        QCOMPARE(p.colour(SyntaxRole::comment), QColor(0x6A, 0x99, 0x55));
        QCOMPARE(SyntaxPalette::slate.colour(SyntaxRole::attr), QColor(0x93, 0xC5, 0xFD));
    }
};

// No GUI application is started; QColor works without one. The .moc file has to be included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSyntaxHighlight)
#include "tst_syntax_highlight.moc"
