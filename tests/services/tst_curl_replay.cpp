/*
 * Sends the same stored request twice to a local test server, once through the program's own
 * sender and once as a generated curl command run by /bin/sh, and compares what arrived. The data
 * slot builds requests whose text is awkward for a shell or for curl's option syntax. Each
 * received request is reduced to an Observed value, which drops what may legitimately differ
 * between the two senders. The order matters: the program sends first and must be finished before
 * the shell starts, because the server's list is read by position.
 */
#include <QProcess>
#include <QTest>

#include "services/curl_generator.h"
#include "services/query_encoding.h"
#include "support/await.h"
#include "support/test_http_server.h"

using namespace orvella;
using namespace orvella::test;

namespace {

// Rows are enabled unless stated otherwise; a disabled one must be absent from both transmissions.
KeyValue row(const QString& key, const QString& value, bool enabled = true) {
    return KeyValue{key, value, enabled};
}

// What both senders must agree on: the fields the transport adds are left out, form bodies are compared
// field by field (the encoders differ in how they write a blank, multipart in the boundary).
struct Observed {
    QByteArray method;
    // Kept as the received bytes, not decoded, so a difference in percent encoding between the
    // senders shows up.
    QByteArray target;
    // Whole lines in order of arrival, so the spelling of names, the values and the sequence all
    // have to match.
    QList<QByteArray> headers;
    QByteArray mediaType;
    // Either this or body is filled, never both, depending on the media type.
    QList<std::pair<QString, QString>> fields;
    QByteArray body;

    // Compares the members one after another, so a member added later takes part in the comparison
    // without further code.
    bool operator==(const Observed&) const = default;
};

// Splits before decoding. In "n=a%26b" the %26 is data, and decoding first would turn it into a
// separator and produce two pairs.
QList<std::pair<QString, QString>> urlEncodedFields(const QByteArray& body) {
    QList<std::pair<QString, QString>> fields;
    for (const QByteArray& pair : body.split('&')) {
        // Only the first equals sign separates; later ones belong to the value.
        const qsizetype equals = pair.indexOf('=');
        fields.append({decodeQueryComponent(QString::fromLatin1(pair.left(equals))),
                       decodeQueryComponent(QString::fromLatin1(pair.mid(equals + 1)))});
    }
    return fields;
}

// Cuts the body at its boundary lines and reads the field name and content from each piece. It
// takes everything after "boundary=" as the boundary, so that has to be the last parameter and
// written without quotes.
QList<std::pair<QString, QString>> multipartFields(const QByteArray& body, const QByteArray& contentType) {
    const QByteArray boundary = "--" + contentType.mid(contentType.indexOf("boundary=") + 9);
    QList<std::pair<QString, QString>> fields;
    QList<QByteArray> parts;
    for (qsizetype at = body.indexOf(boundary); at >= 0;) {
        const qsizetype next = body.indexOf(boundary, at + boundary.size());
        // A piece runs from the end of one boundary to the start of the next. After the last one
        // there is no next, and the length -1 makes mid() read to the end.
        parts << body.mid(at + boundary.size(), next < 0 ? -1 : next - at - boundary.size());
        at = next;
    }
    for (const QByteArray& part : std::as_const(parts)) {
        const qsizetype nameAt = part.indexOf("name=\"");
        const qsizetype contentAt = part.indexOf("\r\n\r\n");
        // Skips the piece behind the closing boundary, which holds only the final dashes and line
        // break and so has no name or blank line.
        if (nameAt < 0 || contentAt < 0)
            continue;
        // 6 is the length of name=" itself. With nameAt 10 and the closing quote at 21, the name
        // starts at 16 and has 21 - 10 - 6 = 5 characters.
        const QByteArray name = part.mid(nameAt + 6, part.indexOf('"', nameAt + 6) - nameAt - 6);
        QByteArray value = part.mid(contentAt + 4);
        value.chop(2); // the line break before the next boundary
        fields.append({QString::fromUtf8(name), QString::fromUtf8(value)});
    }
    return fields;
}

// The content type is left out of the header lines because its boundary parameter differs from
// send to send; it is compared through mediaType instead.
Observed observe(const ReceivedRequest& received) {
    // Written in lower case, since names are lower-cased before the lookup.
    static const QList<QByteArray> transport = {"host",           "user-agent",   "accept", "accept-encoding",
                                                "content-length", "content-type", "expect", "connection"};
    Observed o{received.method, received.target, {}, {}, {}, {}};
    for (const QByteArray& line : received.headerLines) {
        const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
        if (!transport.contains(name))
            o.headers << line;
    }
    const QByteArray contentType = received.header("content-type");
    o.mediaType = contentType.left(contentType.indexOf(';')).trimmed();
    if (o.mediaType == "application/x-www-form-urlencoded")
        o.fields = urlEncodedFields(received.body);
    else if (o.mediaType == "multipart/form-data")
        o.fields = multipartFields(received.body, contentType);
    else
        o.body = received.body;
    return o;
}

// The URL keeps the {{base}} placeholder, so both senders have to substitute variables themselves
// before they can reach the server.
SavedRequest request(const QString& method, const QString& path) {
    SavedRequest r = SavedRequest::blank(QStringLiteral("c"), std::nullopt, QStringLiteral("r"));
    r.method = method;
    r.url = QStringLiteral("{{base}}") + path;
    return r;
}

} // namespace

// The generated command, run by a shell and curl, sends what the program itself sends.
class TestCurlReplay : public QObject {
    Q_OBJECT
private slots:
    void sameRequestOnTheWire_data() {
        QTest::addColumn<SavedRequest>("request");

        SavedRequest get = request(QStringLiteral("GET"), QStringLiteral("/items?q=a%20b&page={{page}}"));
        // The apostrophe would end a single-quoted shell word, and $HOME and `id` would be
        // expanded by the shell if the command left them unprotected. The disabled X-Off row must
        // not be sent.
        get.headers = {row(QStringLiteral("X-Quote"), QStringLiteral("it's {{page}}")),
                       row(QStringLiteral("Authorization"), QStringLiteral("Bearer abc$HOME`id`")),
                       row(QStringLiteral("X-Off"), QStringLiteral("no"), false)};
        QTest::newRow("GET with headers") << get;

        SavedRequest json = request(QStringLiteral("POST"), QStringLiteral("/json"));
        json.bodyType = QStringLiteral("raw");
        // Combines an apostrophe, double quotes, a non-ASCII letter and a command substitution.
        // The \\n here is a backslash and an n in the JSON text, not a line break.
        json.rawBody = QStringLiteral("{\"page\": {{page}}, \"text\": \"it's \\\"é\\\"\\n$(id)\"}");
        QTest::newRow("raw JSON") << json;

        SavedRequest typed = json;
        typed.method = QStringLiteral("PUT");
        typed.rawLanguage = QStringLiteral("text");
        // A content type set by the user meets a raw language of text, so both senders have to
        // resolve that conflict alike.
        typed.headers = {row(QStringLiteral("content-type"), QStringLiteral("application/json"))};
        QTest::newRow("raw with own type") << typed;

        SavedRequest getWithBody = json;
        // curl switches to POST as soon as it is given data, so the command has to state GET
        // explicitly.
        getWithBody.method = QStringLiteral("GET");
        QTest::newRow("GET with a body") << getWithBody;

        SavedRequest encoded = request(QStringLiteral("POST"), QStringLiteral("/form"));
        encoded.bodyType = QStringLiteral("x-www-form-urlencoded");
        // The & and = in the first value would break the pairs apart if left unencoded. In curl's
        // --data-urlencode an @ can introduce a file name, which makes the second key a trap.
        encoded.formBody = {row(QStringLiteral("name"), QStringLiteral("a b&c=d é")),
                            row(QStringLiteral("two words@x"), QStringLiteral("{{page}}")),
                            row(QStringLiteral("empty"), QString())};
        QTest::newRow("url-encoded") << encoded;

        SavedRequest multipart = request(QStringLiteral("PATCH"), QStringLiteral("/upload"));
        multipart.bodyType = QStringLiteral("form-data");
        // curl's -F gives a meaning to ";type=" and to a leading "@", so the command has to make
        // curl send the same fields as the program does.
        multipart.formBody = {row(QStringLiteral("title"), QStringLiteral("x;type=text/html")),
                              row(QStringLiteral("file"), QStringLiteral("@/etc/hostname")),
                              row(QStringLiteral("skip"), QStringLiteral("no"), false)};
        QTest::newRow("multipart") << multipart;

        QTest::newRow("DELETE") << request(QStringLiteral("DELETE"), QStringLiteral("/items/7"));
        // A reply to HEAD has no body, and curl must not be left waiting for one.
        QTest::newRow("HEAD") << request(QStringLiteral("HEAD"), QStringLiteral("/items"));
    }
    void sameRequestOnTheWire() {
        QFETCH(SavedRequest, request);
        TestHttpServer server;
        // The address is known only once the server exists, so the base variable is bound here and
        // not in the data slot.
        const VariableMap variables{{QStringLiteral("base"), QString::fromLatin1(server.url(""))},
                                    {QStringLiteral("page"), QStringLiteral("2")}};

        const QFuture<HttpResult> sent = sendRequest(request, variables);
        // Waiting here fixes the program's request at index 0, before curl can connect.
        QVERIFY(awaitFuture(sent));
        QCOMPARE(sent.result().statusCode, 200);

        QProcess shell;
        shell.start(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), buildCurl(request, variables) + QStringLiteral(" -s -o /dev/null")});
        // Polls the state instead of calling waitForFinished(), which would block this thread's
        // event loop while curl waits for its answer.
        QVERIFY(awaitTrue([&shell] { return shell.state() == QProcess::NotRunning; }));
        QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());

        // Exactly one request from each sender; a retry or a redirect that was followed would
        // shift the positions used below.
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(observe(server.requests()[1]), observe(server.requests()[0]));
    }
};

QTEST_GUILESS_MAIN(TestCurlReplay)
#include "tst_curl_replay.moc"
