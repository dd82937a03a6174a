/*
 * Checks the curl command written for a saved request in three ways: as exact text, by importing
 * it again through CurlParser, and by letting a real shell read the quoting. Qt Test runs a slot
 * once for each row of its matching _data slot. The expected commands fix the order of the parts:
 * method flag, -g, URL, headers, then body. The last test starts /bin/sh, so it needs a POSIX
 * system.
 */
#include <QProcess>
#include <QTest>

#include "services/codegen/curl_generator.h"
#include "services/codegen/curl_parser.h"
#include "support/test_support.h"

using namespace orvella;

namespace {

using test::blankRequest;
using test::row;

// Each part but the last ends in a blank, a backslash and a line feed, and the next part starts
// after two blanks. The comparison is exact, so a change in the generator's line layout has to be
// matched here.
QString command(const QStringList& parts) {
    return parts.join(QStringLiteral(" \\\n  "));
}

} // namespace

class TestCurlGenerator : public QObject {
    Q_OBJECT
private slots:
    void buildCurl_data() {
        QTest::addColumn<SavedRequest>("request");
        QTest::addColumn<VariableMap>("variables");
        QTest::addColumn<QString>("expected");
        // The host has no scheme, and neither base nor missing is in the map, so rows that use
        // those two show what happens to a reference without a value.
        const VariableMap vars{{QStringLiteral("host"), QStringLiteral("api.test")},
                               {QStringLiteral("id"), QStringLiteral("7")},
                               {QStringLiteral("name"), QStringLiteral("X-Id")}};

        QTest::newRow("plain GET") << blankRequest(QStringLiteral("GET"), QStringLiteral("{{host}}/a?q=1"))
                                   << vars
                                   << command({QStringLiteral("curl"),
                                               QStringLiteral("'http://api.test/a?q=1'")});
        // -I rather than -X HEAD, because with the latter curl would wait for a response body that
        // does not come.
        QTest::newRow("HEAD") << blankRequest(QStringLiteral("HEAD"), QStringLiteral("https://h/")) << vars
                              << command({QStringLiteral("curl"), QStringLiteral("-I"),
                                          QStringLiteral("'https://h/'")});
        // The blanks around the URL are trimmed and {{id}} becomes 7, but {{base}} stays because
        // nothing gives the URL a host. Its braces need -g, or curl would read them as a glob
        // pattern.
        QTest::newRow("DELETE, unresolved URL as typed")
            << blankRequest(QStringLiteral("DELETE"), QStringLiteral(" {{base}}/x/{{id}} ")) << vars
            << command({QStringLiteral("curl"), QStringLiteral("-X DELETE"), QStringLiteral("-g"),
                        QStringLiteral("'{{base}}/x/7'")});
        // Here the host is known, so the open reference is percent-encoded, { as %7B and } as %7D.
        // No literal brace is left and -g is not written.
        QTest::newRow("reference without a value goes as Send sends it")
            << blankRequest(QStringLiteral("GET"), QStringLiteral("https://h/{{missing}}/{{id}}")) << vars
            << command({QStringLiteral("curl"), QStringLiteral("'https://h/%7B%7Bmissing%7D%7D/7'")});
        // The brackets of f[a] stay literal while the braces of {x} are encoded, so the brackets
        // alone call for -g.
        QTest::newRow("brackets and braces turn globbing off")
            << blankRequest(QStringLiteral("GET"), QStringLiteral("http://h/?f[a]=1&q={x}")) << vars
            << command({QStringLiteral("curl"), QStringLiteral("-g"),
                        QStringLiteral("'http://h/?f[a]=1&q=%7Bx%7D'")});
        QTest::newRow("empty URL") << blankRequest(QStringLiteral("GET"), QString()) << vars
                                   << command({QStringLiteral("curl"), QStringLiteral("''")});
        // Unquoted, the semicolon would end the curl command and the shell would run the rest as a
        // second one.
        QTest::newRow("method that is no plain word is quoted")
            << blankRequest(QStringLiteral("GET;rm -rf ~"), QStringLiteral("h")) << vars
            << command({QStringLiteral("curl"), QStringLiteral("-X 'GET;rm -rf ~'"),
                        QStringLiteral("'http://h'")});

        SavedRequest headers = blankRequest(QStringLiteral("GET"), QStringLiteral("http://h/"));
        // Five rows give three headers: the disabled row and the blank name are dropped, and "
        // {{name}} " is resolved and trimmed to X-Id. The second X-Id stays a header of its own.
        // Its apostrophe closes the quote, is written as \' and opens the quote again.
        headers.headers = {row(QStringLiteral(" {{name}} "), QStringLiteral("{{id}}")),
                           row(QStringLiteral("Accept"), QStringLiteral("*/*")),
                           row(QStringLiteral("Off"), QStringLiteral("x"), false),
                           row(QStringLiteral(" "), QStringLiteral("blank key")),
                           row(QStringLiteral("X-Id"), QStringLiteral("it's"))};
        QTest::newRow("headers resolved, each row, quoted")
            << headers << vars
            << command({QStringLiteral("curl"), QStringLiteral("'http://h/'"), QStringLiteral("-H 'X-Id: 7'"),
                        QStringLiteral("-H 'Accept: */*'"), QStringLiteral("-H 'X-Id: it'\\''s'")});

        SavedRequest raw = blankRequest(QStringLiteral("POST"), QStringLiteral("http://h/"));
        raw.bodyType = QStringLiteral("raw");
        // In a body {{missing}} stays as written, unlike in a URL with a known host, where its
        // braces are encoded.
        raw.rawBody = QStringLiteral("{\"id\": {{id}}, \"n\": \"{{missing}}\"}");
        QTest::newRow("raw JSON gets a content type")
            << raw << vars
            << command({QStringLiteral("curl"), QStringLiteral("-X POST"), QStringLiteral("'http://h/'"),
                        QStringLiteral("-H 'Content-Type: application/json'"),
                        QStringLiteral("--data-raw '{\"id\": 7, \"n\": \"{{missing}}\"}'")});
        SavedRequest typed = raw;
        typed.rawLanguage = QStringLiteral("xml");
        // The header is found whatever its letter case and keeps its spelling, so the xml language
        // adds no second type. The variable map of this row is empty, which leaves {{id}} in the
        // body.
        typed.headers = {row(QStringLiteral("content-TYPE"), QStringLiteral("text/plain"))};
        QTest::newRow("own content type wins, with the charset Send adds")
            << typed << VariableMap{}
            << command({QStringLiteral("curl"), QStringLiteral("-X POST"), QStringLiteral("'http://h/'"),
                        QStringLiteral("-H 'content-TYPE: text/plain; charset=utf-8'"),
                        QStringLiteral("--data-raw '{\"id\": {{id}}, \"n\": \"{{missing}}\"}'")});
        // Without a body the charset suffix goes too, though the header itself stays.
        SavedRequest head = typed;
        head.method = QStringLiteral("HEAD");
        QTest::newRow("HEAD carries no body")
            << head << vars
            << command({QStringLiteral("curl"), QStringLiteral("-I"), QStringLiteral("'http://h/'"),
                        QStringLiteral("-H 'content-TYPE: text/plain'")});
        SavedRequest emptyValues = blankRequest(QStringLiteral("GET"), QStringLiteral("http://h/"));
        // curl takes 'X-Empty;' as a header with an empty value, while 'X-Empty:' would remove the
        // header. X-A and x-a are not merged, unlike form fields of one name.
        emptyValues.headers = {row(QStringLiteral("X-A"), QStringLiteral("1")),
                               row(QStringLiteral("X-Empty"), QString()),
                               row(QStringLiteral("x-a"), QStringLiteral("2"))};
        QTest::newRow("empty value kept, a name given twice in any letter case goes twice")
            << emptyValues << vars
            << command({QStringLiteral("curl"), QStringLiteral("'http://h/'"), QStringLiteral("-H 'X-A: 1'"),
                        QStringLiteral("-H 'X-Empty;'"), QStringLiteral("-H 'x-a: 2'")});
        // With nothing to send, neither --data-raw nor the added Content-Type is written, and -X
        // POST alone keeps the method.
        SavedRequest emptyRaw = raw;
        emptyRaw.rawBody.clear();
        QTest::newRow("empty raw body")
            << emptyRaw << vars
            << command({QStringLiteral("curl"), QStringLiteral("-X POST"), QStringLiteral("'http://h/'")});

        // A data option makes curl send POST, so GET has to be named here although it is left out
        // for a request without a body.
        SavedRequest getWithBody = raw;
        getWithBody.method = QStringLiteral("GET");
        getWithBody.rawLanguage = QStringLiteral("text");
        getWithBody.rawBody = QStringLiteral("q");
        QTest::newRow("GET with a body says GET")
            << getWithBody << vars
            << command({QStringLiteral("curl"), QStringLiteral("-X GET"), QStringLiteral("'http://h/'"),
                        QStringLiteral("-H 'Content-Type: text/plain'"), QStringLiteral("--data-raw 'q'")});

        SavedRequest form = blankRequest(QStringLiteral("POST"), QStringLiteral("http://h/"));
        form.bodyType = QStringLiteral("form-data");
        // Names are trimmed before they are merged, so " a " and "a" are one field: it keeps the
        // first place and takes the last value, giving a=later ahead of file. The disabled row and
        // the one without a name are dropped.
        form.formBody = {row(QStringLiteral(" a "), QStringLiteral("{{id}}")),
                         row(QStringLiteral("off"), QStringLiteral("x"), false),
                         row(QStringLiteral(""), QStringLiteral("no key")),
                         row(QStringLiteral("file"), QStringLiteral("@/etc/passwd")),
                         row(QStringLiteral("e"), QString()),
                         row(QStringLiteral("a"), QStringLiteral("later"))};
        // This header must not reach the command: curl writes the multipart type itself, with the
        // boundary the receiver needs to split the fields.
        form.headers = {row(QStringLiteral("Content-Type"), QStringLiteral("text/plain"))};
        // --form-string sends @/etc/passwd as plain text, where -F would read the file of that
        // name.
        QTest::newRow("form fields taken literally, merged by name, curl's own type")
            << form << vars
            << command({QStringLiteral("curl"), QStringLiteral("-X POST"), QStringLiteral("'http://h/'"),
                        QStringLiteral("--form-string 'a=later'"),
                        QStringLiteral("--form-string 'file=@/etc/passwd'"),
                        QStringLiteral("--form-string 'e='")});
        SavedRequest equalsInName = blankRequest(QStringLiteral("POST"), QStringLiteral("http://h/"));
        equalsInName.bodyType = QStringLiteral("form-data");
        // curl ends a field name at the first =, so a=b with value c would arrive as a with value
        // b=c. Such fields are left out and named in shell comments above the command. An = in the
        // value does no harm, as ok=e=f shows.
        equalsInName.formBody = {row(QStringLiteral("a=b"), QStringLiteral("c")),
                                 row(QStringLiteral("x=\ncurl evil"), QStringLiteral("d")),
                                 row(QStringLiteral("ok"), QStringLiteral("e=f"))};
        QTest::newRow("form field whose name curl cannot write")
            << equalsInName << vars
            << QStringLiteral(
                   "# Campo omesso: curl non accetta \"=\" nel nome di un campo (a=b).\n"
                   "# Campo omesso: curl non accetta \"=\" nel nome di un campo (x= curl evil).\n") +
                   command({QStringLiteral("curl"), QStringLiteral("-X POST"), QStringLiteral("'http://h/'"),
                            QStringLiteral("--form-string 'ok=e=f'")});
        // Copied from form, so the same rows are dropped and merged. Clearing the headers leaves
        // the type to curl, which sends the URL-encoded one for data options.
        SavedRequest encoded = form;
        encoded.bodyType = QStringLiteral("x-www-form-urlencoded");
        encoded.headers.clear();
        // --data-urlencode encodes only what follows the first =, so the name is encoded
        // beforehand, "a b@c" as a+b%40c, and the value is left for curl to encode.
        encoded.formBody << row(QStringLiteral("a b@c"), QStringLiteral("x y&z"));
        QTest::newRow("url-encoded fields, names encoded")
            << encoded << vars
            << command({QStringLiteral("curl"), QStringLiteral("-X POST"), QStringLiteral("'http://h/'"),
                        QStringLiteral("--data-urlencode 'a=later'"),
                        QStringLiteral("--data-urlencode 'file=@/etc/passwd'"),
                        QStringLiteral("--data-urlencode 'e='"),
                        QStringLiteral("--data-urlencode 'a+b%40c=x y&z'")});
    }
    void buildCurl() {
        QFETCH(SavedRequest, request);
        QFETCH(VariableMap, variables);
        QFETCH(QString, expected);
        // The qualified name is needed because this slot hides the free function of the same name
        // inside the class.
        QCOMPARE(orvella::buildCurl(request, variables), expected);
    }

    // Shown with variable names, the command keeps each reference as written.
    void namesShownKeepReferencesAsWritten() {
        const SavedRequest request = blankRequest(QStringLiteral("GET"), QStringLiteral("https://h/{{id}}"));
        QCOMPARE(
            orvella::buildCurl(request, {}, UnresolvedUrl::asWritten),
            command({QStringLiteral("curl"), QStringLiteral("-g"), QStringLiteral("'https://h/{{id}}'")}));
        // Without the third argument the braces are encoded as for sending, so -g goes away too.
        QCOMPARE(orvella::buildCurl(request, {}),
                 command({QStringLiteral("curl"), QStringLiteral("'https://h/%7B%7Bid%7D%7D'")}));
    }

    // The command shown with variable names imports back as the request it was written from.
    void ownCommandImportsBack_data() {
        QTest::addColumn<SavedRequest>("request");
        SavedRequest get =
            blankRequest(QStringLiteral("GET"), QStringLiteral("{{base}}/items?q={{page}}&b=a%20b"));
        // The empty value travels as 'X-Empty;' and has to return as a row, not as a removed
        // header.
        get.headers = {row(QStringLiteral("Accept"), QStringLiteral("it's {{type}}")),
                       row(QStringLiteral("X-Empty"), QString())};
        QTest::newRow("GET with a reference for the scheme and host") << get;
        SavedRequest head = blankRequest(QStringLiteral("HEAD"), QStringLiteral("http://api.test/health"));
        QTest::newRow("HEAD") << head;
        SavedRequest json = blankRequest(QStringLiteral("PUT"), QStringLiteral("{{base}}/items/{{id}}"));
        json.bodyType = QStringLiteral("raw");
        // The body holds a backslash followed by n, not a line feed; both characters and the
        // apostrophe must survive the quoting.
        json.rawBody = QStringLiteral("{\"name\": \"it's\\n\"}");
        // Given explicitly because headers are compared: a type added by the generator would come
        // back as an extra row.
        json.headers = {row(QStringLiteral("Content-Type"), QStringLiteral("application/json"))};
        QTest::newRow("raw JSON") << json;
        SavedRequest encoded = blankRequest(QStringLiteral("POST"), QStringLiteral("https://h/login"));
        encoded.bodyType = QStringLiteral("x-www-form-urlencoded");
        // The = inside n=m has to be encoded in the name, or the import would split it into n and
        // m={{pw}}.
        encoded.formBody = {row(QStringLiteral("user"), QStringLiteral("a b&c=@d")),
                            row(QStringLiteral("n=m"), QStringLiteral("{{pw}}"))};
        QTest::newRow("URL-encoded fields") << encoded;
        SavedRequest form = blankRequest(QStringLiteral("PATCH"), QStringLiteral("https://h/up"));
        form.bodyType = QStringLiteral("form-data");
        // With -F a leading @ or < would name a file and ;type= would set the part's type, so
        // these values return whole only if they are taken literally.
        form.formBody = {row(QStringLiteral("file"), QStringLiteral("@/etc/passwd")),
                         row(QStringLiteral("note"), QStringLiteral("<x;type=a"))};
        QTest::newRow("multipart fields with at signs") << form;
    }
    void ownCommandImportsBack() {
        QFETCH(SavedRequest, request);
        QStringList unread;
        SavedRequest imported = CurlParser::parse(orvella::buildCurl(request, {}, UnresolvedUrl::asWritten),
                                                  request.collectionId, request.folderId, &unread);
        // A value mistaken for a file reference would be named in this list, so it has to be
        // empty.
        QCOMPARE(unread, QStringList());
        // Single fields are compared because parse gives each import a new id.
        QCOMPARE(imported.method, request.method);
        QCOMPARE(imported.url, request.url);
        QCOMPARE(imported.headers, request.headers);
        QCOMPARE(imported.bodyType, request.bodyType);
        QCOMPARE(imported.formBody, request.formBody);
        QCOMPARE(imported.rawBody, request.rawBody);
    }

    // A POSIX shell reads every quoted text back exactly.
    void shellQuoteRoundTrip() {
        // The texts cover what the shell expands outside single quotes, the single quote itself,
        // line breaks and characters beyond ASCII.
        const QStringList texts = {QString(),
                                   QStringLiteral("it's"),
                                   QStringLiteral("''"),
                                   QStringLiteral("$(id) `id` $HOME \\ \" ! *"),
                                   QStringLiteral("a\nb\tc"),
                                   QStringLiteral("é 😀")};
        for (const QString& text : texts) {
            QProcess shell;
            // QProcess passes the arguments on without another shell, so shellQuote's quoting is
            // the only one read. printf %s adds no line feed and leaves backslashes in its
            // argument alone, so the output can be compared as it is.
            shell.start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("printf %s ") + shellQuote(text)});
            QVERIFY(shell.waitForFinished());
            QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), text);
        }
    }
};

// Starts a QCoreApplication without a GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(TestCurlGenerator)
#include "tst_curl_generator.moc"
