/*
 * Tests how CurlParser reads a command, from single words up to the request that goes over the
 * network. The first slots compare words and parsed fields with fixed tables, and others cover
 * copied multi-line commands, unusable ones, bearer tokens and references to files. The last test
 * runs each command with real curl in bash against a local server, sends the parsed request to the
 * same server and compares the two arrivals through wire(). It therefore needs /bin/bash and curl
 * on the machine.
 */
#include "app_info.h"
#include "models/errors.h"
#include "services/codegen/curl_parser.h"
#include "services/http/query_encoding.h"
#include "services/http/request_auth.h"
#include "services/http/request_service.h"
#include "support/await.h"
#include "support/test_http_server.h"

#include <QProcess>
#include <QTest>

#include <algorithm>

using namespace orvella;

namespace {

// Flattens rows to text so that a table can state them briefly and a failure prints them readably.
// A disabled row file with an empty value becomes "file= (off)". The = is written even for a row
// without a value.
QStringList rowsText(const QList<KeyValue>& rows) {
    QStringList out;
    for (const KeyValue& row : rows)
        out << row.key + u'=' + row.value + (row.enabled ? QString() : QStringLiteral(" (off)"));
    return out;
}

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Takes plain literals and reads them as UTF-8, so é or € can stand in a table. L({}) is the empty
// list.
QStringList L(std::initializer_list<const char*> texts) {
    QStringList out;
    for (const char* text : texts)
        out << QString::fromUtf8(text);
    return out;
}

// A request as it arrived, without what only one of the senders adds (transport fields, each one's default
// User-Agent, curl's Accept). Header lines are sorted by name, as curl puts some of its own first, the lines
// of one name kept in their order; URL-encoded bodies are compared field by field, as the two encoders may
// write a character differently.
QString wire(const test::ReceivedRequest& received) {
    // The names are in lower case because they are compared after toLower().
    static const QList<QByteArray> transport = {"host", "content-length", "accept-encoding", "expect",
                                                "connection"};
    QList<std::pair<QByteArray, QByteArray>> fields;
    for (const QByteArray& line : received.headerLines) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (transport.contains(name) ||
            (name == "user-agent" && (value.startsWith("curl/") || value == AppInfo::userAgent().toUtf8())) ||
            (name == "accept" && value == "*/*"))
            continue;
        fields.append({name, value});
    }
    // The sort has to be stable: for a repeated name the order of the values is part of what is
    // compared, and X-Dup: 1 must stay ahead of x-dup: 2.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList headers;
    for (const auto& [name, value] : fields)
        headers << QString::fromUtf8(name + ": " + value);
    QString body = QString::fromUtf8(received.body);
    // Tested as a prefix because the type may carry a charset behind it.
    if (received.header("content-type").startsWith("application/x-www-form-urlencoded")) {
        // The body is replaced only after all its pairs are decoded. If one fails, as a=%zz does,
        // the exception leaves the whole body as it arrived.
        try {
            QStringList pairs;
            // The split comes before the decoding, so an encoded %26 inside a value is not taken
            // for a separator.
            for (const QString& pair : body.split(u'&')) {
                const qsizetype equals = pair.indexOf(u'=');
                // A name without = gets no " = " behind it, so flag and flag= stay different in
                // the comparison.
                pairs << (equals < 0 ? decodeQueryComponent(pair)
                                     : decodeQueryComponent(pair.left(equals)) + QStringLiteral(" = ") +
                                           decodeQueryComponent(pair.mid(equals + 1)));
            }
            body = pairs.join(u'\n');
        } catch (const FormatError&) {
            // Not decodable: compared as written.
        }
    }
    return QString::fromUtf8(received.method + ' ' + received.target) + u'\n' + headers.join(u'\n') +
           QStringLiteral("\n\n") + body;
}

} // namespace

class TestCurlParser : public QObject {
    Q_OBJECT

private slots:
    void tokenize_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("blanks, tabs, line feeds") << s("a  b\tc\nd") << L({"a", "b", "c", "d"});
        QTest::newRow("single quotes literal") << s("'a \"b\" \\n $x'") << L({"a \"b\" \\n $x"});
        // Empty words must survive, since an option such as --data-raw '' would otherwise take the
        // next word as its value.
        QTest::newRow("empty quotes give an empty word") << s("a '' \"\" b") << L({"a", "", "", "b"});
        QTest::newRow("quotes join parts") << s("ab'cd'\"ef\"gh") << L({"abcdefgh"});
        // A quote left open runs to the end of the text and still gives a word, not an error.
        QTest::newRow("unclosed single quote") << s("a 'b c") << L({"a", "b c"});
        QTest::newRow("unclosed double quote") << s("a \"b c") << L({"a", "b c"});
        // Inside double quotes a backslash is removed only before a quote, a backslash, a dollar
        // sign, a backtick or a line feed; before x it stays.
        QTest::newRow("double quote escapes") << s("\"a\\\"b\\\\c\\$d\\`e\\xf\"") << L({"a\"b\\c$d`e\\xf"});
        QTest::newRow("double quote backslash line feed") << s("\"a\\\nb\"") << L({"ab"});
        QTest::newRow("backslash outside quotes") << s("a\\ b \\'c") << L({"a b", "'c"});
        QTest::newRow("trailing backslash stays") << s("a\\") << L({"a\\"});
        QTest::newRow("backslash continuation") << s("a \\\n  b") << L({"a", "b"});
        // Backslash and line feed vanish without ending the word, so ab and cd join. In the row
        // above, the blanks around them separate the words.
        QTest::newRow("continuation inside a word") << s("ab\\\ncd") << L({"abcd"});
        QTest::newRow("caret continuation") << s("a ^\r\n  b") << L({"a", "b"});
        // A caret is dropped for a line continuation but kept inside this word, and dollar signs
        // are not expanded.
        QTest::newRow("caret and dollar are text") << s("a^b $x $") << L({"a^b", "$x", "$"});
        QTest::newRow("ansi-c escapes") << s("$'a\\nb\\tc\\rd\\'e\\\\f'") << L({"a\nb\tc\rd'e\\f"});
        QTest::newRow("ansi-c hex") << s("$'\\x41\\x4a\\u00e9\\u20AC'") << L({"AJé€"});
        QTest::newRow("ansi-c short hex at the end") << s("$'\\x4") << L({"\x04"});
        QTest::newRow("ansi-c escape without digits keeps its backslash")
            << s("$'\\xzz\\u12g4\\q'") << L({"\\xzz\x12g4\\q"});
        QTest::newRow("ansi-c hex takes up to its count of digits")
            << s("$'\\u21\\x4g\\U1F600x'") << L({"!\x04g😀x"});
        // Neighbouring byte escapes are decoded together. Octal 303 and 251 are the same bytes as
        // hex c3 and a9, and each pair makes one é.
        QTest::newRow("ansi-c bytes that form UTF-8") << s("$'\\xc3\\xa9\\303\\251'") << L({"éé"});
        // The byte e9 alone is not valid UTF-8, so it is read as Latin-1, where it is é.
        QTest::newRow("ansi-c byte that is no UTF-8 is Latin-1") << s("$'caf\\xe9'") << L({"café"});
        // Octal 101 is 65, the letter A, and \cA is the control character 1.
        QTest::newRow("ansi-c octal, control and letter escapes")
            << s("$'\\101\\cA\\a\\b\\e\\f\\v\\\"\\?'") << L({"A\x01\a\b\x1b\f\v\"?"});
        // Two layers have to come off: first the carets, which turn ^\^" into \", then the double
        // quotes, which turn that into a plain quote. The ampersand written as ^& ends up bare in
        // the URL.
        QTest::newRow("windows prompt: carets and quotes")
            << s("curl ^\"https://h/x?a=1^&b=2^\" ^\n  -H ^\"a: b^\" ^\n  --data-raw ^\"^{^\\^\"k^\\^\": "
                 "^\\^\"v w^\\^\"^}^\"")
            << L({"curl", "https://h/x?a=1&b=2", "-H", "a: b", "--data-raw", "{\"k\": \"v w\"}"});
        // A caret before two line feeds leaves one of them in the word. Backslashes are halved
        // only before a quote: the pair ahead of d stays, the pair ahead of the closing quote
        // becomes one.
        QTest::newRow("windows prompt: line feed inside a word, backslashes")
            << s("curl ^\"a^\n\nb^\" ^\"c:\\\\d\\\\^\" ^\"^%^PATH^%^\"")
            << L({"curl", "a\nb", "c:\\\\d\\", "%PATH%"});
        QTest::newRow("ansi-c trailing backslash") << s("$'ab\\") << L({"ab\\"});
        // # opens a comment only unquoted at the start of a word, and the apostrophe in the
        // comment opens no quote. The notes that buildCurl puts above a command are passed over
        // this way.
        QTest::newRow("comment at the start of a word")
            << s("# a note 'x\ncurl a#b '#c' \"d\"#e # more\n f") << L({"curl", "a#b", "#c", "d#e", "f"});
        QTest::newRow("no words") << s("   ") << L({});
    }

    void tokenize() {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QCOMPARE(CurlParser::tokenize(text), words);
    }

    // Each row streams its values in the order of these columns. The headers, form and params
    // columns hold the text that rowsText() makes.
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

        QTest::newRow("host and path without scheme")
            << s("curl example.com/api/users") << s("GET") << s("http://example.com/api/users") << s("none")
            << s("json") << QString() << L({}) << L({}) << L({}) << s("example.com/api/users");
        // The command word is accepted in upper case. The host is put in lower case for the name
        // only, while the URL stays as typed.
        QTest::newRow("root path left out of the name")
            << s("CURL http://Example.com/") << s("GET") << s("http://Example.com/") << s("none") << s("json")
            << QString() << L({}) << L({}) << L({}) << s("example.com");
        // Blanks ahead of the brace do not hide the JSON, and they are kept in the body.
        QTest::newRow("json data without content type")
            << s("curl https://h/x -d '  {\"a\": 1}'") << s("POST") << s("https://h/x") << s("raw")
            << s("json") << s("  {\"a\": 1}") << L({}) << L({}) << L({}) << s("h/x");
        // The two pieces are joined with & and then decoded into rows, two%20words+x becoming "two
        // words x".
        QTest::newRow("two name=value data options")
            << s("curl https://h/x -d a=1 --data b=two%20words+x") << s("POST") << s("https://h/x")
            << s("x-www-form-urlencoded") << s("json") << QString() << L({}) << L({"a=1", "b=two words x"})
            << L({}) << s("h/x");
        // The same a=1 that gives a form row without a header stays raw text here, because the
        // command names another type.
        QTest::newRow("name=value with plain text content type")
            << s("curl https://h/x -H 'Content-Type: text/plain' -d a=1") << s("POST") << s("https://h/x")
            << s("raw") << s("text") << s("a=1") << L({"Content-Type=text/plain"}) << L({}) << L({})
            << s("h/x");
        // Name and value of the type header are matched in any letter case, but the row keeps the
        // spelling of the command.
        QTest::newRow("xml and html content types")
            << s("curl https://h/x -H 'content-type: Application/XML' -d '<a/>'") << s("POST")
            << s("https://h/x") << s("raw") << s("xml") << s("<a/>") << L({"content-type=Application/XML"})
            << L({}) << L({}) << s("h/x");
        QTest::newRow("json content type wins over the body")
            << s("curl https://h/x -H 'Content-Type: application/json' -d a=1") << s("POST")
            << s("https://h/x") << s("raw") << s("json") << s("a=1") << L({"Content-Type=application/json"})
            << L({}) << L({}) << s("h/x");
        // The type curl would send by itself is written as a header row, since the text language
        // alone would send text/plain.
        QTest::newRow("plain text without content type goes as curl types it")
            << s("curl https://h/x --data-raw hello") << s("POST") << s("https://h/x") << s("raw")
            << s("text") << s("hello") << L({"Content-Type=application/x-www-form-urlencoded"}) << L({})
            << L({}) << s("h/x");
        // A form row cannot tell flag from flag=, so splitting this body into rows would change
        // what is sent.
        QTest::newRow("bare name and empty value stay as written")
            << s("curl https://h/x --data-raw 'empty=&flag'") << s("POST") << s("https://h/x") << s("raw")
            << s("text") << s("empty=&flag") << L({"Content-Type=application/x-www-form-urlencoded"}) << L({})
            << L({}) << s("h/x");
        // %zz is no escape and %FF alone is no UTF-8 text. Decoding these into rows and encoding
        // them again would not give the same bytes, so the body stays raw.
        QTest::newRow("invalid escape stays as written")
            << s("curl https://h/x -d 'a=%zz' -d 'b=%FF'") << s("POST") << s("https://h/x") << s("raw")
            << s("text") << s("a=%zz&b=%FF") << L({"Content-Type=application/x-www-form-urlencoded"}) << L({})
            << L({}) << s("h/x");
        // Form fields are merged by name when a command is written, so rows would lose a=1.
        QTest::newRow("a name twice stays as written")
            << s("curl https://h/x -d 'a=1&a=2'") << s("POST") << s("https://h/x") << s("raw") << s("text")
            << s("a=1&a=2") << L({"Content-Type=application/x-www-form-urlencoded"}) << L({}) << L({})
            << s("h/x");
        // Empty data still counts as data: the body type is raw with curl's default type, not
        // none.
        QTest::newRow("empty data is a POST of the form type")
            << s("curl -X POST https://h/x --data-raw ''") << s("POST") << s("https://h/x") << s("raw")
            << s("text") << QString() << L({"Content-Type=application/x-www-form-urlencoded"}) << L({})
            << L({}) << s("h/x");
        // The command already has the header, so no second row of it is added.
        QTest::newRow("form type of the command's own with a bare name")
            << s("curl https://h/x -H 'Content-Type: application/x-www-form-urlencoded' -d flag") << s("POST")
            << s("https://h/x") << s("raw") << s("text") << s("flag")
            << L({"Content-Type=application/x-www-form-urlencoded"}) << L({}) << L({}) << s("h/x");
        // With -G the data moves into the URL, after & if there is a query and after ? if there is
        // none. The params are then read from the finished URL.
        QTest::newRow("get flag appends data to an existing query")
            << s("curl -G 'https://h/s?q=1' -d page=2") << s("GET") << s("https://h/s?q=1&page=2")
            << s("none") << s("json") << QString() << L({}) << L({}) << L({"q=1", "page=2"}) << s("h/s");
        QTest::newRow("get flag starts a query")
            << s("curl --get https://h/s -d a=1 -d b=2") << s("GET") << s("https://h/s?a=1&b=2") << s("none")
            << s("json") << QString() << L({}) << L({}) << L({"a=1", "b=2"}) << s("h/s");
        // -F decides the body type, and the -d beside it is ignored. The file field keeps its name
        // but is off and empty, as its content is not in the command; bare has no = and is
        // dropped.
        QTest::newRow("form with a file reference")
            << s("curl https://h/up -F 'file=@/tmp/a.png;type=image/png' -F name=x -F bare -d ignored=1")
            << s("POST") << s("https://h/up") << s("form-data") << s("json") << QString() << L({})
            << L({"file= (off)", "name=x"}) << L({}) << s("h/up");
        QTest::newRow("lower-case method")
            << s("curl -X post https://h/x") << s("POST") << s("https://h/x") << s("none") << s("json")
            << QString() << L({}) << L({}) << L({}) << s("h/x");
        // A method the request cannot hold falls back to GET instead of failing the import.
        QTest::newRow("unknown method")
            << s("curl --request TRACE https://h/x") << s("GET") << s("https://h/x") << s("none") << s("json")
            << QString() << L({}) << L({}) << L({}) << s("h/x");
        // -X at the end has nothing to take, so the method comes from the data, which makes it
        // POST.
        QTest::newRow("method without value is unset")
            << s("curl https://h/x -d a -X") << s("POST") << s("https://h/x") << s("raw") << s("text")
            << s("a") << L({"Content-Type=application/x-www-form-urlencoded"}) << L({}) << L({}) << s("h/x");
        // An = is looked for before an @, so a@b=c=d is the name a@b with the value c=d, not a
        // reference to a file. The & in the first value is content and does not start a new field.
        QTest::newRow("data-urlencode with names")
            << s("curl https://h/x --data-urlencode 'q=a b&c' --data-urlencode 'a@b=c=d'") << s("POST")
            << s("https://h/x") << s("x-www-form-urlencoded") << s("json") << QString() << L({})
            << L({"q=a b&c", "a@b=c=d"}) << L({}) << s("h/x");
        // A leading = only marks the rest as content and is not sent. Neither piece has a name for
        // a form row, so both are encoded and joined as raw text.
        QTest::newRow("data-urlencode content alone")
            << s("curl https://h/x --data-urlencode '=just text&more' --data-urlencode 'x y'") << s("POST")
            << s("https://h/x") << s("raw") << s("text") << s("just+text%26more&x+y")
            << L({"Content-Type=application/x-www-form-urlencoded"}) << L({}) << L({}) << s("h/x");
        // A + in front means the text is already encoded and goes in unchanged, while "1 2" is
        // encoded to 1+2. The params show the encoded text, and x+y gets its = only from
        // rowsText().
        QTest::newRow("url-query forms")
            << s("curl 'https://h/x?z=0' --url-query 'q=1 2' --url-query '+r=a%20b' --url-query '=x y'")
            << s("GET") << s("https://h/x?z=0&q=1+2&r=a%20b&x+y") << s("none") << s("json") << QString()
            << L({}) << L({}) << L({"z=0", "q=1+2", "r=a%20b", "x+y="}) << s("h/x");
        // A name ending in ; is a header with an empty value, and one ending in a colon removes
        // the header. With text after the semicolon it is neither and is dropped.
        QTest::newRow("empty header, header taken away")
            << s("curl https://h/x -H 'X-Empty;' -H 'X-Gone:' -H 'X-Not; really'") << s("GET")
            << s("https://h/x") << s("none") << s("json") << QString() << L({"X-Empty="}) << L({}) << L({})
            << s("h/x");
        // A header given by -H wins over the option for the same name, even when the option comes
        // later, as -A last does. The rows keep the places that -A, -u and -e took, with the
        // values of -H.
        QTest::newRow("headers of -H replace those of other options")
            << s("curl https://h/x -A a -u u:p -b b=2 -e r -H 'Cookie: a=1' -H 'user-agent: x' "
                 "-H 'Authorization: t' -H 'referer: y' -A last")
            << s("GET") << s("https://h/x") << s("none") << s("json") << QString()
            << L({"user-agent=x", "Authorization=t", "referer=y", "Cookie=a=1"}) << L({}) << L({})
            << s("h/x");
        // Repeats of -H each stay a row, but repeated -A keeps only the last. Both -b values give
        // way to the cookies of -H.
        QTest::newRow("repeated headers and cookies stay rows of their own")
            << s("curl https://h/x -H 'X-Dup: 1' -H 'x-dup: 2' -H 'Cookie: a=1' -H 'cookie: c=3' -b a=1 -b "
                 "b=2 "
                 "-A one -A two")
            << s("GET") << s("https://h/x") << s("none") << s("json") << QString()
            << L({"X-Dup=1", "x-dup=2", "Cookie=a=1", "cookie=c=3", "User-Agent=two"}) << L({}) << L({})
            << s("h/x");
        // Values of options that do not matter still have to be consumed, or out.txt would be
        // taken as the URL.
        QTest::newRow("skipped option values")
            << s("curl -o out.txt --max-time=5 -s -L https://h/x -w '%{http_code}'") << s("GET")
            << s("https://h/x") << s("none") << s("json") << QString() << L({}) << L({}) << L({}) << s("h/x");
        // After a short option the = belongs to the attached value, here =out.txt, so the next
        // word is free to be the URL.
        QTest::newRow("short option with = consumes nothing")
            << s("curl -o=out.txt https://h/x") << s("GET") << s("https://h/x") << s("none") << s("json")
            << QString() << L({}) << L({}) << L({}) << s("h/x");
        QTest::newRow("head flag") << s("curl -I https://h/x") << s("HEAD") << s("https://h/x") << s("none")
                                   << s("json") << QString() << L({}) << L({}) << L({}) << s("h/x");
        // An explicit -X decides over the HEAD that -I implies.
        QTest::newRow("head flag with -X GET")
            << s("curl -I -X GET https://h/x") << s("GET") << s("https://h/x") << s("none") << s("json")
            << QString() << L({}) << L({}) << L({}) << s("h/x");
        // cookies.txt has no =, so it names a file and adds no cookie. The -b cookie comes after
        // the other headers wherever the option stood. A header without a colon or without a name
        // is dropped, and the blank in "X-A : 2" is trimmed away.
        QTest::newRow("header options in order")
            << s("curl https://h/x -H 'X-A: 1' -u ann:pw -b 'a=1; b=2' -b cookies.txt -A agent/1 -e "
                 "https://r "
                 "-H 'X-A : 2' -H 'NoColon' -H ': nameless'")
            << s("GET") << s("https://h/x") << s("none") << s("json") << QString()
            << L({"X-A=1", "Authorization=Basic YW5uOnB3", "User-Agent=agent/1", "Referer=https://r", "X-A=2",
                  "Cookie=a=1; b=2"})
            << L({}) << L({}) << s("h/x");
        // --url replaces the address already taken from a plain word, and third does not replace
        // it again.
        QTest::newRow("url option replaces and later words are ignored")
            << s("curl first.example/a --url=https://h/b?x=1 third") << s("GET") << s("https://h/b?x=1")
            << s("none") << s("json") << QString() << L({}) << L({}) << L({"x=1"}) << s("h/b");
        // Only the name is shortened; the URL stays whole.
        QTest::newRow("long name is cut")
            << s("curl https://example.com/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")
            << s("GET")
            << s("https://example.com/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")
            << s("none") << s("json") << QString() << L({}) << L({}) << L({})
            << s("example.com/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
        // The quotes join the value to the letter, so -d'a=1' arrives as the single word -da=1 and
        // has to be split after the option letter.
        QTest::newRow("short options with attached values")
            << s("curl -XPOST -d'a=1' -H'X: 1' -uuser:pw -A'agent' -e'https://r' -b'c=1' https://h/x")
            << s("POST") << s("https://h/x") << s("x-www-form-urlencoded") << s("json") << QString()
            << L({"X=1", "Authorization=Basic dXNlcjpwdw==", "User-Agent=agent", "Referer=https://r",
                  "Cookie=c=1"})
            << L({"a=1"}) << L({}) << s("h/x");
        QTest::newRow("attached form value and skipped attached values")
            << s("curl -o/dev/null -m5 -w'%{http_code}' -F'f=@a.txt' https://h/up") << s("POST")
            << s("https://h/up") << s("form-data") << s("json") << QString() << L({}) << L({"f= (off)"})
            << L({}) << s("h/up");
        QTest::newRow("attached method in lower case")
            << s("curl -Xdelete https://h/x") << s("DELETE") << s("https://h/x") << s("none") << s("json")
            << QString() << L({}) << L({}) << L({}) << s("h/x");
        // s takes no value, so reading goes on to X, which ends the group and takes the next word.
        QTest::newRow("flag group before a method")
            << s("curl -sX POST https://h/x -d 'a=1'") << s("POST") << s("https://h/x")
            << s("x-www-form-urlencoded") << s("json") << QString() << L({}) << L({"a=1"}) << L({})
            << s("h/x");
        QTest::newRow("head flag in a group")
            << s("curl -sI https://h/x") << s("HEAD") << s("https://h/x") << s("none") << s("json")
            << QString() << L({}) << L({}) << L({}) << s("h/x");
        QTest::newRow("flag groups only")
            << s("curl -sSL -fsSL -kv -# https://h/x") << s("GET") << s("https://h/x") << s("none")
            << s("json") << QString() << L({}) << L({}) << L({}) << s("h/x");
        QTest::newRow("group ends in an option that takes the next word")
            << s("curl -sSLX put https://h/x") << s("PUT") << s("https://h/x") << s("none") << s("json")
            << QString() << L({}) << L({}) << L({}) << s("h/x");
        // The first letter that needs a value takes the whole rest of the group: in -sGdq=a:b, s
        // and G are flags and d gets q=a:b. -Hfoo has no colon and adds nothing. The method from
        // -X holds although -G moves the data to the query.
        QTest::newRow("rest of the group is the value")
            << s("curl -sXPOST -sHX-A:1 -Hfoo -sGdq=a:b https://h/s") << s("POST") << s("https://h/s?q=a:b")
            << s("none") << s("json") << QString() << L({"X-A=1"}) << L({}) << L({"q=a:b"}) << s("h/s");
        // If one of these options were not known to take a value, that value, say 0-99, would
        // become the URL. The lone dash after -sC is a value as well.
        QTest::newRow("values of unused options are consumed")
            << s("curl -r 0-99 --range=5- --proto =https -Y 100 -y5 "
                 "--ciphers ECDHE --proxy-header 'X: 1' --preproxy p:1 --proxy1.0 p:3 -x p:2 -sC - -z 'Wed, "
                 "21 Oct 2015' "
                 "--retry-delay 2 https://h/x later")
            << s("GET") << s("https://h/x") << s("none") << s("json") << QString() << L({}) << L({}) << L({})
            << s("h/x");
        // --json brings both headers with it, so they appear as rows of the request.
        QTest::newRow("json option") << s("curl https://h/x --json '{\"a\": 1}'") << s("POST")
                                     << s("https://h/x") << s("raw") << s("json") << s("{\"a\": 1}")
                                     << L({"Content-Type=application/json", "Accept=application/json"})
                                     << L({}) << L({}) << s("h/x");
        // A --json piece is appended directly, giving [1 then ,2 then ] as [1,2], while repeated
        // -d pieces are joined with &.
        QTest::newRow("json pieces join without a separator")
            << s("curl https://h/x -d '[1' --json=',2' --json ']'") << s("POST") << s("https://h/x")
            << s("raw") << s("json") << s("[1,2]")
            << L({"Content-Type=application/json", "Accept=application/json"}) << L({}) << L({}) << s("h/x");
        // Headers of the command stop the two that --json would add, and the language follows the
        // command's own type, text.
        QTest::newRow("json option keeps the command's own headers")
            << s("curl https://h/x -H 'accept: */*' -H 'content-type: text/plain' --json '{}'") << s("POST")
            << s("https://h/x") << s("raw") << s("text") << s("{}")
            << L({"accept=*/*", "content-type=text/plain"}) << L({}) << L({}) << s("h/x");
        QTest::newRow("json option without value has no effect")
            << s("curl https://h/x --json") << s("GET") << s("https://h/x") << s("none") << s("json")
            << QString() << L({}) << L({}) << L({}) << s("h/x");
        QTest::newRow("name of an unparsable url is the url")
            << s("curl '{{base}}/users'") << s("GET") << s("{{base}}/users") << s("none") << s("json")
            << QString() << L({}) << L({}) << L({}) << s("{{base}}/users");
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
        // folderId is optional, so the expected value is wrapped to compare like with like.
        QCOMPARE(request.folderId, std::optional<QString>(QStringLiteral("fol")));
        QCOMPARE(request.sortOrder, 0);
        // Holds for the rows with -u too, since basic credentials become an Authorization header
        // and not the request's auth.
        QCOMPARE(request.auth, defaultInheritAuth());
        // The id is new for each call, so only its length can be checked.
        QCOMPARE(request.id.size(), 36);
    }

    // Three ways of copying one command: with a shell prompt and backslashes, with caret quoting,
    // and with carets only at the line ends. The leading $ has to be skipped, not read as the
    // command word.
    void copiedCommandsParseLikeOneLine_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("prompt and backslashes")
            << s("$ curl -X PUT \\\n  'https://h/x?a=1' \\\n  -H 'Accept: json' \\\n  -d '{\"k\": 1}'");
        QTest::newRow("windows prompt quoting")
            << s("curl ^\"https://h/x?a=1^\" ^\r\n  -X ^\"PUT^\" ^\r\n  -H ^\"Accept: json^\" ^\r\n"
                 "  --data-raw ^\"^{^\\^\"k^\\^\": 1^}^\"");
        QTest::newRow("caret continuations") << s(
            "curl -X PUT ^\r\n  \"https://h/x?a=1\" ^\r\n  -H \"Accept: json\" ^\r\n  -d \"{\\\"k\\\": 1}\"");
    }

    void copiedCommandsParseLikeOneLine() {
        QFETCH(QString, command);
        const SavedRequest oneLine =
            CurlParser::parse(s("curl -X PUT 'https://h/x?a=1' -H 'Accept: json' -d '{\"k\": 1}'"), s("c"));
        SavedRequest copied = CurlParser::parse(command, s("c"));
        // Each parse makes its own id, so it is copied over before the whole requests are
        // compared.
        copied.id = oneLine.id;
        QCOMPARE(copied, oneLine);
        // Both sides come from the same parser and could be wrong in the same way, so the body is
        // also checked against fixed text.
        QCOMPARE(copied.rawBody, s("{\"k\": 1}"));
    }

    void unusableCommands_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("empty") << QString();
        QTest::newRow("only curl") << s("curl -s -L");
        // The empty word counts as the URL and makes the command unusable; the address after it is
        // not used instead.
        QTest::newRow("empty url word") << s("curl '' https://h/x");
        QTest::newRow("url option without value") << s("curl --url");
    }

    void unusableCommands() {
        QFETCH(QString, command);
        QVERIFY_THROWS_EXCEPTION(CurlParseException, CurlParser::parse(command, s("c")));
    }

    // A bearer token is the request's authentication unless a header of the command gives one.
    void bearerToken_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QStringList>("headers");
        QTest::newRow("alone") << s("curl https://h/x --oauth2-bearer tok") << s("tok") << L({});
        // With a bearer token the -u credentials leave no Authorization header behind.
        QTest::newRow("over basic") << s("curl https://h/x --oauth2-bearer tok -u a:b") << s("tok") << L({});
        QTest::newRow("under a header") << s("curl https://h/x -H 'authorization: mine' --oauth2-bearer tok")
                                        << QString() << L({"authorization=mine"});
    }

    void bearerToken() {
        QFETCH(QString, command);
        QFETCH(QString, token);
        QFETCH(QStringList, headers);
        const SavedRequest request = CurlParser::parse(command, s("c"));
        // An empty token in the table stands for a request that keeps its inherited
        // authentication, as when a header already gives one.
        QCOMPARE(request.auth.type(), token.isEmpty() ? AuthType::inherit : AuthType::bearer);
        QCOMPARE(request.auth.token(), token);
        QCOMPARE(rowsText(request.headers), headers);
    }

    // Files and standard input are named, and what they hold is not made up from their names.
    void namesWhatItCannotRead_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("unread");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("bodyType");
        QTest::addColumn<QStringList>("form");
        // The method is still POST, because the command does send data, but the body is none since
        // its content is unknown.
        QTest::newRow("data file") << s("curl https://h/x --data-binary @payload.json") << L({"payload.json"})
                                   << s("POST") << s("none") << L({});
        QTest::newRow("json file") << s("curl https://h/x --json @body.json") << L({"body.json"}) << s("POST")
                                   << s("none") << L({});
        // A dash stands for standard input and is reported as such. The lines of the here-document
        // are words to the tokenizer too, and must not change the method, URL or body.
        QTest::newRow("standard input from a here-document")
            << s("curl -X POST https://h/x -H 'Content-Type: application/json' -d @- <<'EOF'\n{\"a\": "
                 "1}\n--not-an-option\nEOF")
            << L({"-"}) << s("POST") << s("none") << L({});
        QTest::newRow("data file beside data")
            << s("curl https://h/x -d a=1 -d @more.txt --data-urlencode 'n@notes.txt' --url-query @q.txt")
            << L({"more.txt", "notes.txt", "q.txt"}) << s("POST") << s("x-www-form-urlencoded") << L({"a=1"});
        // ;type=image/png is cut from the file name, and < reads a file just as @ does.
        // --form-string takes its @ literally, so that row stays on and names no file.
        QTest::newRow("form fields from files")
            << s("curl https://h/x -F note=@notes.txt -F 'pic=@a b.png;type=image/png' -F 'text=<body.txt' "
                 "--form-string 'literal=@kept'")
            << L({"notes.txt", "a b.png", "body.txt"}) << s("POST") << s("form-data")
            << L({"note= (off)", "pic= (off)", "text= (off)", "literal=@kept"});
        // --data-raw takes @literal as the text itself, so only the header file and the cookie
        // file are named.
        QTest::newRow("header and cookie files")
            << s("curl https://h/x -H @headers.txt -b jar.txt --data-raw @literal")
            << L({"headers.txt", "jar.txt"}) << s("POST") << s("raw") << L({});
    }

    void namesWhatItCannotRead() {
        QFETCH(QString, command);
        QFETCH(QStringList, unread);
        QFETCH(QString, method);
        QFETCH(QString, bodyType);
        QFETCH(QStringList, form);
        QStringList named;
        const SavedRequest request = CurlParser::parse(command, s("c"), std::nullopt, &named);
        QCOMPARE(named, unread);
        QCOMPARE(request.method, method);
        QCOMPARE(request.bodyType, bodyType);
        QCOMPARE(rowsText(request.formBody), form);
        // No file name may slip into the body as if it were content; @literal is the one row where
        // the sign belongs there.
        QVERIFY(!request.rawBody.contains(u'@') || request.rawBody == u"@literal");
        // Also shows that --url-query @q.txt leaves the URL without a query.
        QCOMPARE(request.url, s("https://h/x"));
    }

    // Commands as browsers copy them and API documentation writes them: real curl and the parsed request
    // must put the same request on the wire.
    void sendsWhatCurlSends_data() {
        // {base} and {host} are filled in by the test, because the server's address is known only
        // once it runs.
        QTest::addColumn<QString>("command");
        QTest::newRow("browser GET") << s(
            "curl '{base}/api/v2/search?q=shoes&page=2' \\\n"
            "  -H 'accept: application/json, text/plain, */*' \\\n"
            "  -H 'accept-language: en-GB,en;q=0.9' \\\n"
            "  -H 'cookie: sid=8f2c; theme=dark' \\\n"
            "  -H 'referer: https://shop.example/search' \\\n"
            "  -H 'sec-fetch-mode: cors' \\\n"
            "  -H 'user-agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/120.0.0.0 Safari/537.36' \\\n"
            "  --compressed");
        QTest::newRow("browser POST with ANSI-C quoted JSON")
            << s("curl '{base}/graphql' \\\n"
                 "  -H 'content-type: application/json' \\\n"
                 "  -H 'origin: https://app.example' \\\n"
                 "  --data-raw $'{\"query\":\"{ me { name } }\",\"variables\":{\"note\":\"it\\'s "
                 "\\\\u00e9\"}}' \\\n"
                 "  --compressed");
        // wire() leaves out Accept-Encoding and Connection and decodes the form fields, so what is
        // compared here is mainly the fields, the language and the browser's User-Agent.
        QTest::newRow("browser form POST")
            << s("curl '{base}/login' -X POST -H 'User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:121.0) "
                 "Gecko/20100101 Firefox/121.0' -H 'Accept: */*' -H 'Accept-Language: en-US,en;q=0.5' -H "
                 "'Accept-Encoding: gzip, deflate, br' -H 'Content-Type: application/x-www-form-urlencoded; "
                 "charset=UTF-8' -H 'Connection: keep-alive' --data-raw "
                 "'user=ann%40example.com&password=p%26ss+word&lang=%C3%A9'");
        QTest::newRow("attached values") << s("curl -XPUT {base}/items/7 -H'Content-Type: application/json' "
                                              "-d'{\"name\":\"chair\"}' -uadmin:s3cret");
        QTest::newRow("attached form data and flags")
            << s("curl -sS -XPATCH '{base}/items/7' -d'name=big chair'"
                 " -A'docs-example/1.0' -e'https://docs.example/'");
        QTest::newRow("json option") << s("curl --json '{\"name\":\"Ada\"}' {base}/users -b'session=1'");
        QTest::newRow("get with data") << s("curl -G {base}/search -d q=chairs -d'limit=5'");
        QTest::newRow("head") << s("curl -I '{base}/health'");
        QTest::newRow("flag group and method") << s("curl -sX POST '{base}/x' -d 'a=1'");
        QTest::newRow("head in a group") << s("curl -sI '{base}/health'");
        QTest::newRow("groups ending in values")
            << s("curl -fsSLX PUT {base}/items/7 -kvH'Content-Type: application/json' -sd'{\"a\":1}'");
        QTest::newRow("url without a scheme") << s("curl {host}/items?a=1");
        // X-Dup goes out three times, the last time empty, so this row depends on the stable sort
        // in wire().
        QTest::newRow("cookie of -H over -b, repeated and empty headers") << s(
            "curl {base}/x -H 'Cookie: a=1' -b 'b=2' -H 'X-Dup: 1' -H 'x-dup: 2' -H 'X-Empty;' -H 'X-Gone:' "
            "-H 'X-Dup;' -H 'cookie: c=3'");
        QTest::newRow("cookies of -b, headers of -H over other options") << s(
            "curl {base}/x -b a=1 -b 'b=2; c=3' -u u:p -A agent -H 'authorization: t' -H 'User-Agent: x'");
        QTest::newRow("data-urlencode forms")
            << s("curl {base}/x --data-urlencode '=just text&more' --data-urlencode 'a@b=c d' "
                 "--data-urlencode 'plain t'");
        // %zz cannot be decoded, so wire() compares these two bodies byte for byte.
        QTest::newRow("form data as written") << s("curl {base}/x --data-raw 'empty=&flag' -d 'a=%zz'");
        QTest::newRow("empty data") << s("curl -X POST {base}/x --data-raw ''");
        QTest::newRow("bearer token and query options")
            << s("curl '{base}/x?z=0' -u a:b --oauth2-bearer TOK --url-query 'q=1 2' --url-query '=x y' "
                 "--url-query '+r=a%20b'");
        QTest::newRow("bash escapes") << s("curl {base}/x -H 'Content-Type: application/octet-stream' "
                                           "--data-raw $'\\u21 \\x4g \\xc3\\xa9 \\101 \\q'");
        // The URL comes last, so one value not consumed on the way would be taken for it.
        QTest::newRow("values of options without effect on the request")
            << s("curl --proto =http,https -Y 1 -y30 --retry 2 --retry-delay 1 --max-redirs 3 "
                 "--connect-timeout 5 -m10 --ciphers DEFAULT --noproxy '*' -sGd q=1 {base}/search");
    }

    void sendsWhatCurlSends() {
        QFETCH(QString, command);
        test::TestHttpServer server;
        command.replace(QStringLiteral("{base}"), QString::fromLatin1(server.url("")));
        command.replace(QStringLiteral("{host}"), QString::fromLatin1(server.url("").mid(7)));

        // The shell the copied commands are written for.
        QProcess shell;
        // bash is named because $'...' is not read by every /bin/sh. The options added at the end
        // keep curl quiet and throw the response away.
        shell.start(QStringLiteral("/bin/bash"),
                    {QStringLiteral("-c"), command + QStringLiteral(" -s -o /dev/null")});
        // waitForFinished() would block this thread without running its event loop, so the end of
        // the process is awaited through the helper.
        QVERIFY(test::awaitTrue([&shell] { return shell.state() == QProcess::NotRunning; }));
        // Without -f curl exits with 0 even on an HTTP error status, so a failure here means that
        // the command did not run or did not reach the server.
        QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());

        const SavedRequest request = CurlParser::parse(command, s("c"));
        // parse() leaves a bearer token in the request's auth, and applyAuth() has to put it into
        // the request before sending, or the Authorization header would be missing.
        const QFuture<HttpResult> sent = sendRequest(applyAuth(request, request.auth, {}), {});
        QVERIFY(test::awaitFuture(sent));
        QCOMPARE(sent.result().statusCode, 200);

        // Checked first so that both indexes below exist. curl has finished before the second
        // request is sent, so entry 0 is curl's and entry 1 is the parsed request's.
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(wire(server.requests()[1]), wire(server.requests()[0]));
    }
};

QTEST_GUILESS_MAIN(TestCurlParser)
#include "tst_curl_parser.moc"
