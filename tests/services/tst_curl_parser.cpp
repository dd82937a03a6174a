/*
 * Checks how a pasted curl command becomes a stored request, in two stages: splitting shell text
 * into words, then reading options and the URL out of those words. Qt Test pairs a slot with the
 * slot of the same name ending in _data, runs the latter first and then calls the test once per
 * row, so column names and types there must match the QFETCH lines. Rows are written as command
 * text followed by the expected fields, and header, form and query rows are flattened to text so
 * that a mismatch prints readably. Further tests compare multi-line commands with their one-line
 * form and expect an exception for input that yields no usable request.
 */
#include "services/curl_parser.h"

#include <QTest>

using namespace orvella;

namespace {

// Turns rows into "key=value" strings so three lists can be compared as plain text. A disabled row
// gains " (off)", which makes it differ from the expected strings in parse_data, so those rows
// also prove that the parser leaves its rows enabled.
QStringList rowsText(const QList<KeyValue>& rows) {
    QStringList out;
    for (const KeyValue& row : rows)
        out << row.key + u'=' + row.value + (row.enabled ? QString() : QStringLiteral(" (off)"));
    return out;
}

// Decodes as UTF-8, which the rows with é and € depend on. Reading stops at the first NUL, so a
// NUL cannot be part of a test text.
QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Builds the expected word list. L({}) gives an empty list, which is not the same as L({""}), a
// list holding one empty word.
QStringList L(std::initializer_list<const char*> texts) {
    QStringList out;
    for (const char* text : texts)
        out << QString::fromUtf8(text);
    return out;
}

} // namespace

class TestCurlParser : public QObject {
    Q_OBJECT

private slots:
    // The texts pass through two layers of escaping: C++ removes one set of backslashes before the
    // tokenizer sees the rest. A "\\n" in a literal is therefore a backslash and an n, while "\n"
    // is a real line feed.
    void tokenize_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("blanks, tabs, line feeds") << s("a  b\tc\nd") << L({"a", "b", "c", "d"});
        // Between single quotes nothing is special, so the double quotes, the backslash with its n
        // and the dollar sign all come out unchanged.
        QTest::newRow("single quotes literal") << s("'a \"b\" \\n $x'") << L({"a \"b\" \\n $x"});
        // A pair of quotes starts a word even with nothing inside it. Without that, an option
        // given an empty value would take the following word instead.
        QTest::newRow("empty quotes give an empty word") << s("a '' \"\" b") << L({"a", "", "", "b"});
        // Quotes do not end a word, only unquoted blanks do: ab, 'cd', "ef" and gh touch each
        // other and form one word.
        QTest::newRow("quotes join parts") << s("ab'cd'\"ef\"gh") << L({"abcdefgh"});
        // Input that ends inside quotes is accepted, and what was read so far, blanks included,
        // becomes the last word.
        QTest::newRow("unclosed single quote") << s("a 'b c") << L({"a", "b c"});
        QTest::newRow("unclosed double quote") << s("a \"b c") << L({"a", "b c"});
        // Inside double quotes a backslash disappears only before a double quote, a backslash, a
        // dollar sign or a backtick. Before the x it stays, so \xf remains three characters.
        QTest::newRow("double quote escapes") << s("\"a\\\"b\\\\c\\$d\\`e\\xf\"") << L({"a\"b\\c$d`e\\xf"});
        // A backslash and the line feed after it vanish together, even inside double quotes, so a
        // and b meet without a gap.
        QTest::newRow("double quote backslash line feed") << s("\"a\\\nb\"") << L({"ab"});
        // Outside quotes the backslash makes the next character ordinary: the escaped blank does
        // not split "a b", and the escaped quote opens no quoted part.
        QTest::newRow("backslash outside quotes") << s("a\\ b \\'c") << L({"a b", "'c"});
        QTest::newRow("trailing backslash stays") << s("a\\") << L({"a\\"});
        // The continuation adds nothing itself; it is the blanks around it that separate a from b.
        // The next row has no blanks there, so its two halves join into one word.
        QTest::newRow("backslash continuation") << s("a \\\n  b") << L({"a", "b"});
        QTest::newRow("continuation inside a word") << s("ab\\\ncd") << L({"abcd"});
        // The caret continues a line as in the Windows command prompt, here before a carriage
        // return and line feed pair. The row below shows that a caret elsewhere is plain text.
        QTest::newRow("caret continuation") << s("a ^\r\n  b") << L({"a", "b"});
        // Variables are not expanded, and a dollar sign opens an ANSI-C string only when a single
        // quote follows it.
        QTest::newRow("caret and dollar are text") << s("a^b $x $") << L({"a^b", "$x", "$"});
        // In $'...' the escapes are decoded, and \' is a quote character that does not close the
        // string, unlike in ordinary single quotes.
        QTest::newRow("ansi-c escapes") << s("$'a\\nb\\tc\\rd\\'e\\\\f'") << L({"a\nb\tc\rd'e\\f"});
        QTest::newRow("ansi-c hex") << s("$'\\x41\\x4a\\u00e9\\u20AC'") << L({"AJé€"});
        // Both the closing quote and the second digit are absent. The single digit 4 still counts
        // and gives the character with code 4.
        QTest::newRow("ansi-c short hex at the end") << s("$'\\x4") << L({"\x04"});
        QTest::newRow("ansi-c bad hex read as text") << s("$'\\xzz\\u12g4'") << L({"zz12g4"});
        QTest::newRow("ansi-c trailing backslash") << s("$'ab\\") << L({"ab\\"});
        QTest::newRow("no words") << s("   ") << L({});
    }

    void tokenize() {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QCOMPARE(CurlParser::tokenize(text), words);
    }

    // The expected rawLanguage is json wherever no raw body was read, because that is the value
    // the request keeps when nothing sets it. Likewise rawBody stays empty when the data went to
    // form rows or to the query.
    void parse_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("bodyType");
        QTest::addColumn<QString>("rawLanguage");
        QTest::addColumn<QString>("rawBody");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QStringList>("form");
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QString>("name");

        // A URL without a scheme gets https, and the name is the host and path with the scheme
        // left off.
        QTest::newRow("host and path without scheme")
            << s("curl example.com/api/users") << s("GET") << s("https://example.com/api/users") << s("none")
            << s("json") << QString() << L({}) << L({}) << L({}) << s("example.com/api/users");
        // The command word is matched without regard to case. The URL keeps the capital E as
        // typed, while the host in the name is lower-cased, and a path of just "/" adds nothing to
        // the name.
        QTest::newRow("root path left out of the name")
            << s("CURL http://Example.com/") << s("GET") << s("http://Example.com/") << s("none") << s("json")
            << QString() << L({}) << L({}) << L({}) << s("example.com");
        // Data without -X implies POST. The leading blanks stay in the body, yet the text is still
        // recognised as JSON.
        QTest::newRow("json data without content type")
            << s("curl https://h/x -d '  {\"a\": 1}'") << s("POST") << s("https://h/x") << s("raw")
            << s("json") << s("  {\"a\": 1}") << L({}) << L({}) << L({}) << s("h/x");
        // The two options act as one body, a=1&b=two%20words+x, and since it reads as name=value
        // pairs it becomes form rows. Values are decoded on the way, so both %20 and + turn into
        // blanks.
        QTest::newRow("two name=value data options")
            << s("curl https://h/x -d a=1 --data b=two%20words+x") << s("POST") << s("https://h/x")
            << s("x-www-form-urlencoded") << s("json") << QString() << L({}) << L({"a=1", "b=two words x"})
            << L({}) << s("h/x");
        // A stated content type decides before the shape of the data does: a=1 would be a form row
        // without the header, but stays a raw text body with it.
        QTest::newRow("name=value with plain text content type")
            << s("curl https://h/x -H 'Content-Type: text/plain' -d a=1") << s("POST") << s("https://h/x")
            << s("raw") << s("text") << s("a=1") << L({"Content-Type=text/plain"}) << L({}) << L({})
            << s("h/x");
        // Header name and media type are matched regardless of case, while the header row keeps
        // the spelling of the command.
        QTest::newRow("xml and html content types")
            << s("curl https://h/x -H 'content-type: Application/XML' -d '<a/>'") << s("POST")
            << s("https://h/x") << s("raw") << s("xml") << s("<a/>") << L({"content-type=Application/XML"})
            << L({}) << L({}) << s("h/x");
        QTest::newRow("json content type wins over the body")
            << s("curl https://h/x -H 'Content-Type: application/json' -d a=1") << s("POST")
            << s("https://h/x") << s("raw") << s("json") << s("a=1") << L({"Content-Type=application/json"})
            << L({}) << L({}) << s("h/x");
        // With no equals sign there is no pair to read, and the text is not JSON, so the body
        // falls back to raw text.
        QTest::newRow("plain text without content type")
            << s("curl https://h/x --data-raw hello") << s("POST") << s("https://h/x") << s("raw")
            << s("text") << s("hello") << L({}) << L({}) << L({}) << s("h/x");
        // With -G the data moves into the URL and the method stays GET. Since the URL already has
        // a query, the data is joined with "&", and the params list the old pair before the new
        // one.
        QTest::newRow("get flag appends data to an existing query")
            << s("curl -G 'https://h/s?q=1' -d page=2") << s("GET") << s("https://h/s?q=1&page=2")
            << s("none") << s("json") << QString() << L({}) << L({}) << L({"q=1", "page=2"}) << s("h/s");
        QTest::newRow("get flag starts a query")
            << s("curl --get https://h/s -d a=1 -d b=2") << s("GET") << s("https://h/s?a=1&b=2") << s("none")
            << s("json") << QString() << L({}) << L({}) << L({"a=1", "b=2"}) << s("h/s");
        // Form parts take precedence over -d, whose data is dropped. The @ path and the ;type
        // suffix are kept as plain text rather than read as a file, and "bare" gives no row
        // because it has no equals sign.
        QTest::newRow("form with a file reference")
            << s("curl https://h/up -F 'file=@/tmp/a.png;type=image/png' -F name=x -F bare -d ignored=1")
            << s("POST") << s("https://h/up") << s("form-data") << s("json") << QString() << L({})
            << L({"file=@/tmp/a.png;type=image/png", "name=x"}) << L({}) << s("h/up");
        QTest::newRow("lower-case method")
            << s("curl -X post https://h/x") << s("POST") << s("https://h/x") << s("none") << s("json")
            << QString() << L({}) << L({}) << L({}) << s("h/x");
        // A method outside the accepted set does not fail the import; the request falls back to
        // GET.
        QTest::newRow("unknown method")
            << s("curl --request TRACE https://h/x") << s("GET") << s("https://h/x") << s("none") << s("json")
            << QString() << L({}) << L({}) << L({}) << s("h/x");
        // An option at the very end has no word left as its value and is treated as not given, so
        // -d still makes this a POST.
        QTest::newRow("method without value is unset")
            << s("curl https://h/x -d a -X") << s("POST") << s("https://h/x") << s("raw") << s("text")
            << s("a") << L({}) << L({}) << L({}) << s("h/x");
        // These values are not yet encoded, so the blank and the & are kept and no split takes
        // place at the &. An argument without an equals sign becomes a key with an empty value.
        QTest::newRow("data-urlencode")
            << s("curl https://h/x --data-urlencode 'q=a b&c' --data-urlencode 'x y'") << s("POST")
            << s("https://h/x") << s("x-www-form-urlencoded") << s("json") << QString() << L({})
            << L({"q=a b&c", "x y="}) << L({}) << s("h/x");
        // The parser has to know which ignored options take a value. If -o did not consume
        // out.txt, that word would come first and be taken for the URL.
        QTest::newRow("skipped option values")
            << s("curl -o out.txt --max-time=5 -s -L https://h/x -w '%{http_code}'") << s("GET")
            << s("https://h/x") << s("none") << s("json") << QString() << L({}) << L({}) << L({}) << s("h/x");
        // The = form already carries its value, so the next word must be left alone; consuming it
        // would swallow the URL.
        QTest::newRow("short option with = consumes nothing")
            << s("curl -o=out.txt https://h/x") << s("GET") << s("https://h/x") << s("none") << s("json")
            << QString() << L({}) << L({}) << L({}) << s("h/x");
        QTest::newRow("head flag") << s("curl -I https://h/x") << s("HEAD") << s("https://h/x") << s("none")
                                   << s("json") << QString() << L({}) << L({}) << L({}) << s("h/x");
        // An explicit -X wins over the method implied by -I.
        QTest::newRow("head flag with -X GET")
            << s("curl -I -X GET https://h/x") << s("GET") << s("https://h/x") << s("none") << s("json")
            << QString() << L({}) << L({}) << L({}) << s("h/x");
        // Dedicated options become header rows at their place among the -H options, and repeated
        // names are kept. The -u value is Base64 encoded, so ann:pw gives YW5uOnB3. A -b value
        // without an equals sign names a cookie file and adds no row, and headers without a colon
        // or without a name are dropped. "X-A : 2" loses the blank before its colon.
        QTest::newRow("header options in order")
            << s("curl https://h/x -H 'X-A: 1' -u ann:pw -b 'a=1; b=2' -b cookies.txt -A agent/1 -e "
                 "https://r "
                 "-H 'X-A : 2' -H 'NoColon' -H ': nameless'")
            << s("GET") << s("https://h/x") << s("none") << s("json") << QString()
            << L({"X-A=1", "Authorization=Basic YW5uOnB3", "Cookie=a=1; b=2", "User-Agent=agent/1",
                  "Referer=https://r", "X-A=2"})
            << L({}) << L({}) << s("h/x");
        // --url beats the plain word even though that came first, and the extra word "third" is
        // not an error.
        QTest::newRow("url option replaces and later words are ignored")
            << s("curl first.example/a --url=https://h/b?x=1 third") << s("GET") << s("https://h/b?x=1")
            << s("none") << s("json") << QString() << L({}) << L({}) << L({"x=1"}) << s("h/b");
        // Only the name is shortened; the URL must keep its full length.
        QTest::newRow("long name is cut")
            << s("curl https://example.com/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")
            << s("GET")
            << s("https://example.com/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")
            << s("none") << s("json") << QString() << L({}) << L({}) << L({})
            << s("example.com/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
        // The placeholder braces are not valid in a host, so no host and path can be taken from
        // the URL. The name then falls back to the whole text, including the https that was put in
        // front.
        QTest::newRow("name of an unparsable url is the url")
            << s("curl '{{base}}/users'") << s("GET") << s("https://{{base}}/users") << s("none") << s("json")
            << QString() << L({}) << L({}) << L({}) << s("https://{{base}}/users");
    }

    void parse() {
        QFETCH(QString, command);
        QFETCH(QString, method);
        QFETCH(QString, url);
        QFETCH(QString, bodyType);
        QFETCH(QString, rawLanguage);
        QFETCH(QString, rawBody);
        QFETCH(QStringList, headers);
        QFETCH(QStringList, form);
        QFETCH(QStringList, params);
        QFETCH(QString, name);

        // The collection and folder ids are passed straight through to the request, which the
        // checks further down confirm.
        const SavedRequest request = CurlParser::parse(command, QStringLiteral("col"), QStringLiteral("fol"));
        QCOMPARE(request.method, method);
        QCOMPARE(request.url, url);
        QCOMPARE(request.bodyType, bodyType);
        QCOMPARE(request.rawLanguage, rawLanguage);
        QCOMPARE(request.rawBody, rawBody);
        QCOMPARE(rowsText(request.headers), headers);
        QCOMPARE(rowsText(request.formBody), form);
        QCOMPARE(rowsText(request.params), params);
        QCOMPARE(request.name, name);
        QCOMPARE(request.collectionId, QStringLiteral("col"));
        QCOMPARE(request.folderId, std::optional<QString>(QStringLiteral("fol")));
        QCOMPARE(request.sortOrder, 0);
        QCOMPARE(request.auth, defaultInheritAuth());
        // The id is not predictable, so only its length is checked: 32 hex digits and 4 hyphens
        // make 36.
        QCOMPARE(request.id.size(), 36);
    }

    void copiedCommandsParseLikeOneLine_data() {
        QTest::addColumn<QString>("command");
        // The "$ " in front is a shell prompt copied along with the command and must not count as
        // a word.
        QTest::newRow("prompt and backslashes")
            << s("$ curl -X PUT \\\n  'https://h/x?a=1' \\\n  -H 'Accept: json' \\\n  -d '{\"k\": 1}'");
        // After C++ unescaping the body reads "{\"k\": 1}" in double quotes, which the tokenizer
        // turns into {"k": 1}, the same text the single-quoted form gives.
        QTest::newRow("caret continuations") << s(
            "curl -X PUT ^\r\n  \"https://h/x?a=1\" ^\r\n  -H \"Accept: json\" ^\r\n  -d \"{\\\"k\\\": 1}\"");
    }

    void copiedCommandsParseLikeOneLine() {
        QFETCH(QString, command);
        const SavedRequest oneLine =
            CurlParser::parse(s("curl -X PUT 'https://h/x?a=1' -H 'Accept: json' -d '{\"k\": 1}'"), s("c"));
        SavedRequest copied = CurlParser::parse(command, s("c"));
        // The two parses give different ids, so the id is aligned first and the comparison can
        // then cover the whole request.
        copied.id = oneLine.id;
        QCOMPARE(copied, oneLine);
        // Guards against both parses being wrong in the same way, since the comparison above only
        // shows that they agree.
        QCOMPARE(copied.rawBody, s("{\"k\": 1}"));
    }

    void unusableCommands_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("empty") << QString();
        QTest::newRow("only curl") << s("curl -s -L");
        // The first plain word is the URL even when it is empty, and the valid URL after it does
        // not take its place.
        QTest::newRow("empty url word") << s("curl '' https://h/x");
        QTest::newRow("url option without value") << s("curl --url");
        // The percent sign lacks its two hex digits, so the value cannot be decoded as form data.
        // The parser reports this instead of storing a guess.
        QTest::newRow("malformed percent escape in form data") << s("curl https://h/x -d 'a=100%'");
        QTest::newRow("malformed percent escape in a key") << s("curl https://h/x -d '%zz=1'");
    }

    // Passes only when CurlParseException itself is thrown; a request coming back or an exception
    // of an unrelated type fails the row.
    void unusableCommands() {
        QFETCH(QString, command);
        QVERIFY_THROWS_EXCEPTION(CurlParseException, CurlParser::parse(command, s("c")));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestCurlParser)
#include "tst_curl_parser.moc"
