/*
 * Sends each saved request twice to one local test server and compares what arrived. For every
 * data row, sendRequest goes first, then /bin/sh runs the text from buildCurl with the same
 * variables. The server's list holds the program's request at index 0 and curl's at index 1, so
 * the first must be finished before the shell starts. The rows collect the places where shell
 * quoting, curl's option syntax and its default headers could make the two differ.
 */
#include <QProcess>
#include <QTest>

#include "services/codegen/curl_generator.h"
#include "support/await.h"
#include "support/observed_request.h"
#include "support/test_http_server.h"

using namespace orvella;
using namespace orvella::test;

// The generated command, run by a shell and curl, sends what the program itself sends.
class TestCurlReplay : public QObject {
    Q_OBJECT
private slots:
    // No row states an expected result: the program's own request is the expectation, so a new
    // case needs only a new SavedRequest.
    void sameRequestOnTheWire_data() {
        QTest::addColumn<SavedRequest>("request");

        // The shell would act on the quote, $HOME and the backticks if they were left unquoted.
        // The %20 is already an escape; escaping it again would send %2520.
        SavedRequest get = request(QStringLiteral("GET"), QStringLiteral("/items?q=a%20b&page={{page}}"));
        get.headers = {row(QStringLiteral("X-Quote"), QStringLiteral("it's {{page}}")),
                       row(QStringLiteral("Authorization"), QStringLiteral("Bearer abc$HOME`id`")),
                       row(QStringLiteral("X-Off"), QStringLiteral("no"), false)};
        QTest::newRow("GET with headers") << get;

        // The percent signs in 10%& and %zz have no two hex digits after them, while %C3%BC is a
        // complete escape for ü.
        QTest::newRow("stray percent beside valid escapes")
            << request(QStringLiteral("GET"), QStringLiteral("/p?discount=10%&name=J%C3%BCrgen&x=%zz"));
        // curl reads brackets and braces in a URL as ranges and sets unless globbing is off.
        QTest::newRow("brackets and braces in the URL")
            << request(QStringLiteral("GET"), QStringLiteral("/p?filter[a]=1&q={x}&r={{page}}"));

        // The X-A rows stand apart, so their order and grouping matter. curl takes a bare
        // "X-Empty:" as an order to drop the header, and it sends a User-Agent and Accept of its
        // own unless given others.
        SavedRequest merged = request(QStringLiteral("GET"), QStringLiteral("/h"));
        merged.headers = {row(QStringLiteral("X-A"), QStringLiteral("1")),
                          row(QStringLiteral("X-B"), QStringLiteral("b")),
                          row(QStringLiteral("x-a"), QStringLiteral("2")),
                          row(QStringLiteral("X-Empty"), QString()),
                          row(QStringLiteral("X-Blanks"), QStringLiteral("  v  ")),
                          row(QStringLiteral("X-Name"), QStringLiteral("Jürgen 😀")),
                          row(QStringLiteral("User-Agent"), QStringLiteral("mine/1")),
                          row(QStringLiteral("Accept"), QStringLiteral("text/csv")),
                          row(QStringLiteral("X-A"), QStringLiteral("3")),
                          row(QStringLiteral("Cookie"), QStringLiteral("a=1")),
                          row(QStringLiteral("cookie"), QStringLiteral("c=3"))};
        QTest::newRow("a name repeated in any case, empty, blank, non-ASCII, own agent") << merged;

        SavedRequest json = request(QStringLiteral("POST"), QStringLiteral("/json"));
        json.bodyType = QStringLiteral("raw");
        // The placeholder stands outside the quotes, so page=2 gives a JSON number. The body holds
        // a backslash and an n, not a line break, and $(id) would run as a command if unquoted.
        json.rawBody = QStringLiteral("{\"page\": {{page}}, \"text\": \"it's \\\"é\\\"\\n$(id) 😀\"}");
        QTest::newRow("raw JSON") << json;

        SavedRequest typed = json;
        typed.method = QStringLiteral("PUT");
        typed.rawLanguage = QStringLiteral("text");
        typed.headers = {row(QStringLiteral("content-type"), QStringLiteral("application/json"))};
        QTest::newRow("raw with own type") << typed;

        for (const QString& type : {QStringLiteral("text/plain"), QStringLiteral("application/xml"),
                                    QStringLiteral("application/atom+xml")}) {
            SavedRequest charset = json;
            charset.headers = {row(QStringLiteral("X-Before"), QStringLiteral("1")),
                               row(QStringLiteral("Content-Type"), type)};
            QTest::addRow("charset added to %s", qPrintable(type)) << charset;
        }

        // Data options make curl switch to POST unless the method is stated.
        SavedRequest getWithBody = json;
        getWithBody.method = QStringLiteral("GET");
        QTest::newRow("GET with a body") << getWithBody;

        // curl refuses its -I option together with -d, so this pair needs care.
        SavedRequest headWithBody = json;
        headWithBody.method = QStringLiteral("HEAD");
        QTest::newRow("HEAD with a body") << headWithBody;

        SavedRequest encoded = request(QStringLiteral("POST"), QStringLiteral("/form"));
        encoded.bodyType = QStringLiteral("x-www-form-urlencoded");
        // A raw & or = would split the pair, and encoders disagree on *, ~ and !.
        encoded.formBody = {row(QStringLiteral("name"), QStringLiteral("a b&c=d é*~!")),
                            row(QStringLiteral("two words@x"), QStringLiteral("{{page}}")),
                            row(QStringLiteral("empty"), QString()),
                            row(QStringLiteral("name"), QStringLiteral("later"))};
        QTest::newRow("url-encoded, a name twice") << encoded;

        SavedRequest encodedTyped = encoded;
        encodedTyped.headers = {row(QStringLiteral("CONTENT-type"),
                                    QStringLiteral("application/x-www-form-urlencoded; charset=utf-8"))};
        QTest::newRow("url-encoded with its own type") << encodedTyped;

        SavedRequest multipart = request(QStringLiteral("PATCH"), QStringLiteral("/upload"));
        multipart.bodyType = QStringLiteral("form-data");
        multipart.headers = {row(QStringLiteral("Content-Type"), QStringLiteral("text/plain"))};
        // With curl's -F, ";type=" sets a part's type and a leading @ reads a file.
        multipart.formBody = {row(QStringLiteral("title"), QStringLiteral("x;type=text/html")),
                              row(QStringLiteral("file"), QStringLiteral("@/etc/hostname")),
                              row(QStringLiteral("skip"), QStringLiteral("no"), false),
                              row(QStringLiteral("title"), QStringLiteral("later é"))};
        QTest::newRow("multipart, a name twice, a type of the user's") << multipart;

        QTest::newRow("reference without a value")
            << request(QStringLiteral("GET"), QStringLiteral("/items/{{missing}}?q={{missing}}"));
        QTest::newRow("DELETE") << request(QStringLiteral("DELETE"), QStringLiteral("/items/7"));
        QTest::newRow("HEAD") << request(QStringLiteral("HEAD"), QStringLiteral("/items"));
    }
    void sameRequestOnTheWire() {
        QFETCH(SavedRequest, request);
        TestHttpServer server;
        const VariableMap variables{{QStringLiteral("base"), QString::fromLatin1(server.url(""))},
                                    {QStringLiteral("page"), QStringLiteral("2")}};

        const QFuture<HttpResult> sent = sendRequest(request, variables);
        QVERIFY(awaitFuture(sent));
        QCOMPARE(sent.result().statusCode, 200);

        QProcess shell;
        // The options are appended to the generated text, so that text must end inside the curl
        // command.
        shell.start(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), buildCurl(request, variables) + QStringLiteral(" -s -o /dev/null")});
        QVERIFY(awaitTrue([&shell] { return shell.state() == QProcess::NotRunning; }));
        QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());

        // Exit code 0 alone does not prove that anything was sent; exactly two recorded requests
        // do.
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(observe(server.requests()[1], request, HeaderForm::exact),
                 observe(server.requests()[0], request, HeaderForm::exact));
    }
};

QTEST_GUILESS_MAIN(TestCurlReplay)
#include "tst_curl_replay.moc"
