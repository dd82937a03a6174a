/*
 * Sends saved requests through sendRequest to a local HTTP server and checks both ends: the bytes
 * the server received and the HttpResult, or the exception, that came back. A test builds a
 * SavedRequest, scripts the server's answer if the default will not do, and starts the send. The
 * server's log and the future may be read once the send has ended, so the tests wait on the future
 * first. Failures travel inside the future as exceptions and are turned into text, which lets a
 * failed comparison show the message. Where sending has to be refused, the tests also count
 * connections, to prove that nothing reached the server.
 */
#include "app_info.h"
#include "models/errors.h"
#include "models/saved_request.h"
#include "services/http/http_client.h"
#include "services/http/request_auth.h"
#include "services/http/request_service.h"
#include "services/text/body_formatter.h"

#include "support/await.h"
#include "support/test_http_server.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

using namespace orvella;
using namespace orvella::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Starts from a blank request, so a test sets just the fields it is about. The URL may hold
// {{name}} placeholders; they stay in place until the send resolves them.
SavedRequest requestTo(const QByteArray& url, const QString& method = QStringLiteral("GET")) {
    SavedRequest request = SavedRequest::blank(QStringLiteral("c"), std::nullopt, QStringLiteral("r"));
    request.url = QString::fromLatin1(url);
    request.method = method;
    return request;
}

// Blocks until the future has ended, so a caller can read the server's log at once, even when it
// drops the returned future. A send that hangs stops the whole program through qFatal: QVERIFY
// ends in a plain return, which a function with a return value cannot use.
QFuture<HttpResult> send(const SavedRequest& request, const VariableMap& variables = {},
                         std::chrono::milliseconds headTimeout = 60s) {
    QFuture<HttpResult> future = sendRequest(request, variables, headTimeout);
    if (!awaitFuture(future))
        qFatal("sendRequest did not end");
    return future;
}

// The message of a failed send when it failed with that type of error, or "none".
template <typename Error = std::exception> QString failureOf(const QFuture<HttpResult>& future) {
    try {
        // result() throws again whatever exception ended the send; the value itself is not needed
        // here.
        future.result();
    } catch (const std::exception& failure) {
        // With the default type any std::exception is accepted. With a named type, an exception of
        // another type comes back with a prefix, so a comparison with the exact message fails and
        // still shows what was thrown.
        if constexpr (!std::is_same_v<Error, std::exception>) {
            if (!dynamic_cast<const Error*>(&failure))
                return u"unexpected error: "_s + QString::fromUtf8(failure.what());
        }
        return QString::fromUtf8(failure.what());
    }
    return u"none"_s;
}

// Both texts are read as UTF-8, so a literal such as "é" reaches the request as one character. The
// tests pass false for enabled to check that a row is left out.
KeyValue row(const char* key, const char* value, bool enabled = true) {
    return {QString::fromUtf8(key), QString::fromUtf8(value), enabled};
}

// Builds the variables that replace {{name}} placeholders: {"v", "1"} turns {{v}} into 1.
VariableMap vars(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    VariableMap map;
    for (const auto& [name, value] : pairs)
        map.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    return map;
}

// A body just long enough to be decoded on a worker: accented letters, a control byte and a
// three-byte character, which reads as UTF-8 and as Latin-1 alike.
QByteArray bodyForWorker() {
    // Each round adds 11 bytes, so the body ends at the first multiple of 11 that reaches
    // kWorkerBodyBytes, at most 10 bytes over. Whole rounds also mean that it does not end inside
    // a character.
    QByteArray body;
    while (body.size() < kWorkerBodyBytes)
        body += "caf\xC3\xA9 \x01\xE2\x82\xAC\n";
    return body;
}

} // namespace

// Qt Test runs each private slot as a test. A slot with a partner named with _data runs once per
// row that the partner adds, and QFETCH reads that row's columns by name and exact type.
class TstSendRequest : public QObject {
    Q_OBJECT
private slots:
    void bodies_data();
    void bodies();
    void multipartBody();
    void urlencodedWithAnotherContentType();
    void headerRowsInOrder();
    void userAgent_data();
    void userAgent();
    void headCarriesNoBody_data();
    void headCarriesNoBody();
    void undefinedVariableAsHeaderName();
    void parameterRowsAreNotAdded();
    void resultOfAnErrorStatus();
    void bodyDecoding_data();
    void bodyDecoding();
    void gzipAnswerDecoded();
    void largeBodyKeepsItsBytesOnlyAsPdf_data();
    void largeBodyKeepsItsBytesOnlyAsPdf();
    void startOfALongBodyComesFirst_data();
    void startOfALongBodyComesFirst();
    void redirects_data();
    void redirects();
    void credentialsStayWithTheirHost_data();
    void credentialsStayWithTheirHost();
    void headThatNeverComes();
    void slowBodyIsWaitedFor();
    void unreachablePort();
    void emptyUrl();
};

// Each row pairs the body settings of a request with the Content-Type values and body bytes the
// server must see. bodies() supplies the variables, v as 1 and k as key.
void TstSendRequest::bodies_data() {
    QTest::addColumn<QString>("bodyType");
    QTest::addColumn<QList<KeyValue>>("formRows");
    QTest::addColumn<QString>("rawBody");
    QTest::addColumn<QString>("rawLanguage");
    QTest::addColumn<QList<KeyValue>>("headers");
    QTest::addColumn<QByteArray>("contentType"); // null: no Content-Type at all; a line per field
    QTest::addColumn<QByteArray>("body");        // null: no body and no Content-Length

    const QList<KeyValue> none;
    const QString noRaw;
    // The placeholder sits against the closing brace of the JSON, so }}} must be read as the end
    // of {{v}} plus one brace. With no header row, the type comes from the raw language.
    QTest::newRow("raw json without header") << u"raw"_s << none << uR"({"a":{{v}}})"_s << u"json"_s << none
                                             << QByteArray("application/json") << QByteArray(R"({"a":1})");
    // The user's header row wins over the json language, and a text type without a charset gets
    // utf-8 added, since the body is written in UTF-8.
    QTest::newRow("raw json sent as text/plain")
        << u"raw"_s << none << u"{}"_s << u"json"_s << QList<KeyValue>{row("Content-Type", "text/plain")}
        << QByteArray("text/plain; charset=utf-8") << QByteArray("{}");
    QTest::newRow("raw +xml type takes a charset")
        << u"raw"_s << none << u"<a/>"_s << u"xml"_s
        << QList<KeyValue>{row("content-type", "application/soap+xml")}
        << QByteArray("application/soap+xml; charset=utf-8") << QByteArray("<a/>");
    // The user's own application/json goes out as typed; unlike the text and xml types above, it
    // gets no charset.
    QTest::newRow("raw json header keeps no charset")
        << u"raw"_s << none << u"[]"_s << u"text"_s
        << QList<KeyValue>{row("Content-Type", "application/json")} << QByteArray("application/json")
        << QByteArray("[]");
    // Both rows are sent, and each gets its charset. The expected values are joined by a line
    // break, which bodies() splits again.
    QTest::newRow("raw with two types of the user's, each with a charset")
        << u"raw"_s << none << u"x"_s << u"json"_s
        << QList<KeyValue>{row("Content-Type", "text/plain"), row("content-type", "application/xml")}
        << QByteArray("text/plain; charset=utf-8\napplication/xml; charset=utf-8") << QByteArray("x");
    QTest::newRow("raw charset of its own stays")
        << u"raw"_s << none << u"x"_s << u"text"_s
        << QList<KeyValue>{row("Content-Type", "text/csv; charset=latin1")}
        << QByteArray("text/csv; charset=latin1") << QByteArray("x");
    // A type taken from the raw language carries no charset even for text, while the bytes are
    // UTF-8: é goes out as C3 A9. The charset is added to types the user typed.
    QTest::newRow("raw text in UTF-8") << u"raw"_s << none << u"é"_s << u"text"_s << none
                                       << QByteArray("text/plain") << QByteArray("\xC3\xA9");
    QTest::newRow("raw javascript") << u"raw"_s << none << u"f()"_s << u"javascript"_s << none
                                    << QByteArray("application/javascript") << QByteArray("f()");
    // An empty raw text counts as no body, so the type that json would give is left out along with
    // Content-Length.
    QTest::newRow("empty raw body") << u"raw"_s << none << noRaw << u"json"_s << none << QByteArray()
                                    << QByteArray();
    // Keys are trimmed, so " a " and "a" are the same field: the later value 3 takes the place of
    // the first one, ahead of b. The disabled row and the blank key drop out. In the value of b, &
    // becomes %26, = becomes %3D and é becomes %C3%A9, while ~ stays as it is.
    QTest::newRow("urlencoded") << u"x-www-form-urlencoded"_s
                                << QList<KeyValue>{row(" a ", "1 2"), row("b", "x&y=é~"), row("a", "3"),
                                                   row("off", "0", false), row(" ", "blank key")}
                                << noRaw << u"json"_s << none
                                << QByteArray("application/x-www-form-urlencoded")
                                << QByteArray("a=3&b=x%26y%3D%C3%A9~");
    // Variables are resolved in keys as well as values, giving key=1. The user's header already
    // names the form type, so it is kept with its charset.
    QTest::newRow("urlencoded keeps its form header")
        << u"x-www-form-urlencoded"_s << QList<KeyValue>{row("{{k}}", "{{v}}")} << noRaw << u"json"_s
        << QList<KeyValue>{row("CONTENT-TYPE", "application/x-www-form-urlencoded; charset=utf-8")}
        << QByteArray("application/x-www-form-urlencoded; charset=utf-8") << QByteArray("key=1");
    // With no enabled row there is no body to encode, so a foreign Content-Type is no conflict and
    // goes out as typed, without a charset. Compare urlencodedWithAnotherContentType, where one
    // enabled row makes the send fail.
    QTest::newRow("urlencoded rows all disabled")
        << u"x-www-form-urlencoded"_s << QList<KeyValue>{row("a", "1", false)} << noRaw << u"json"_s
        << QList<KeyValue>{row("Content-Type", "text/plain")} << QByteArray("text/plain") << QByteArray();
    QTest::newRow("none ignores the raw text")
        << u"none"_s << none << u"ignored"_s << u"json"_s << none << QByteArray() << QByteArray();
}

void TstSendRequest::bodies() {
    QFETCH(QString, bodyType);
    QFETCH(QList<KeyValue>, formRows);
    QFETCH(QString, rawBody);
    QFETCH(QString, rawLanguage);
    QFETCH(QList<KeyValue>, headers);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);

    TestHttpServer server;
    SavedRequest request = requestTo(server.url("/b"), QStringLiteral("POST"));
    request.bodyType = bodyType;
    request.formBody = formRows;
    request.rawBody = rawBody;
    request.rawLanguage = rawLanguage;
    request.headers = headers;
    const QFuture<HttpResult> future = send(request, vars({{"v", "1"}, {"k", "key"}}));
    // Checked before the log is read: after a failed send the list of requests may be empty, and
    // first() needs at least one entry.
    QCOMPARE(failureOf(future), QStringLiteral("none"));

    const ReceivedRequest& got = server.requests().first();
    QCOMPARE(got.method, QByteArray("POST"));
    // Compares the whole list of values, so an extra or repeated Content-Type fails the test too.
    // A null column expects an empty list.
    QCOMPARE(got.headerValues("Content-Type"),
             contentType.isNull() ? QList<QByteArray>() : contentType.split('\n'));
    QCOMPARE(got.body, body.isNull() ? QByteArray("") : body);
    // The length counts encoded bytes, not characters: {"a":1} gives 7, and the single character é
    // gives 2. A null body must have no Content-Length.
    QCOMPARE(got.header("Content-Length"), body.isNull() ? QByteArray() : QByteArray::number(body.size()));
}

void TstSendRequest::multipartBody() {
    TestHttpServer server;
    SavedRequest request = requestTo(server.url("/upload"), QStringLiteral("PUT"));
    request.bodyType = QStringLiteral("form-data");
    // Two Content-Type rows, spelled differently, stand around another header, which shows where
    // the multipart type ends up and that the second row goes away.
    request.headers = {row("content-type", "text/plain"), row("X-After", "1"),
                       row("Content-Type", "text/html")};
    // Covers a repeated name, a line break and quotes in a value, a disabled row, and a quote in a
    // name.
    request.formBody = {row("name", "{{who}}"), row("note", "a \"b\"\r\nc"), row("name", "second"),
                        row("off", "x", false), row("q\"x", "é")};
    // Sent twice, the second time without variables, to compare the boundaries of two sends. Only
    // the first body is compared in full.
    send(request, vars({{"who", "me"}}));
    send(request);
    QCOMPARE(server.requests().size(), 2);

    QList<QByteArray> boundaries;
    // Cutting the list at content-type skips the headers sent ahead of the user's rows. The search
    // is by exact spelling, so it also proves that the first row's lower-case name was kept.
    for (const ReceivedRequest& got : server.requests()) {
        // The multipart type replaces the rows' Content-Type in the first one's place.
        QCOMPARE(got.headerNames().mid(got.headerNames().indexOf("content-type")),
                 (QList<QByteArray>{"content-type", "X-After", "User-Agent", "Content-Length"}));
        const QByteArray type = got.header("Content-Type");
        QVERIFY2(type.startsWith("multipart/form-data; boundary="), type.constData());
        // Everything after the first = is taken as the boundary, which therefore must be unquoted
        // and the last parameter.
        boundaries << type.mid(type.indexOf('=') + 1);
    }
    // A new boundary is made for each send, even when the same request is sent again.
    QVERIFY(boundaries[0] != boundaries[1]);
    QVERIFY(boundaries[0].size() >= 27);

    const QByteArray& b = boundaries[0];
    // The repeated name keeps its first place with its last value, so "second" stands where
    // {{who}} was and the note follows. A quote in a name becomes %22, since a bare one would end
    // the quoted name; quotes and line breaks in a value pass unchanged. The disabled row leaves
    // no part.
    const QByteArray expected =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nsecond\r\n" + "--" + b +
        "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\na \"b\"\r\nc\r\n" + "--" + b +
        "\r\nContent-Disposition: form-data; name=\"q%22x\"\r\n\r\n\xC3\xA9\r\n" + "--" + b + "--\r\n";
    QCOMPARE(server.requests()[0].body, expected);

    // No rows still make a multipart body: the closing boundary alone.
    request.formBody.clear();
    send(request);
    const ReceivedRequest& empty = server.requests().last();
    const QByteArray type = empty.header("Content-Type");
    QCOMPARE(empty.body, "--" + type.mid(type.indexOf('=') + 1) + "--\r\n");
}

// A form body cannot go out under a JSON type, so the send fails before it connects. The message
// names the type in lower case and without its parameters: "Application/JSON; charset=utf-8" is
// reported as application/json.
void TstSendRequest::urlencodedWithAnotherContentType() {
    TestHttpServer server;
    SavedRequest request = requestTo(server.url("/"), QStringLiteral("POST"));
    request.bodyType = QStringLiteral("x-www-form-urlencoded");
    request.formBody = {row("a", "1")};
    request.headers = {row("Content-Type", "Application/JSON; charset=utf-8")};
    const QFuture<HttpResult> future = send(request);
    QCOMPARE(
        failureOf<StateError>(future),
        QStringLiteral("Cannot set the body fields of a Request with content-type \"application/json\"."));
    QCOMPARE(server.connectionCount(), 0);
}

void TstSendRequest::headerRowsInOrder() {
    TestHttpServer server;
    SavedRequest request = requestTo(server.url("/h"));
    // Mixes names that differ in case, an exact repeat, a disabled row, a blank name and a name
    // built from a variable. The disabled and blank rows must be missing from the list expected
    // below.
    request.headers = {row("X-B", "1"),           row("X-A", "1"),          row("x-a", "2"),
                       row("X-Off", "1", false),  row("  ", "blank"),       row(" {{name}} ", " {{value}} "),
                       row("X-B", "exact twice"), row("Accept", "*/*; q=1")};
    send(request, vars({{"name", "X-Resolved"}, {"value", "v"}}));
    const ReceivedRequest& got = server.requests().first();
    // A name given twice goes twice, as written, in its places.
    QCOMPARE(got.headerNames(), (QList<QByteArray>{"Host", "Accept-Encoding", "X-B", "X-A", "x-a",
                                                   "X-Resolved", "X-B", "Accept", "User-Agent"}));
    // The lookup ignores case, so X-A finds the x-a row as well, in the order sent.
    QCOMPARE(got.headerValues("X-A"), (QList<QByteArray>{"1", "2"}));
    QCOMPARE(got.headerValues("X-B"), (QList<QByteArray>{"1", "exact twice"}));
    // Values are not trimmed; only the wire's own blanks around a value drop.
    QVERIFY(got.headerLines.contains("X-Resolved:  v "));
}

void TstSendRequest::userAgent_data() {
    QTest::addColumn<QList<KeyValue>>("headers");
    QTest::addColumn<QByteArray>("expected");
    // Taken from AppInfo rather than written out, so a new version number does not break the rows
    // below.
    const QByteArray program = AppInfo::userAgent().toUtf8();
    QVERIFY(program.startsWith("Orvella/") && program.endsWith(AppInfo::appVersion().toUtf8()));
    QTest::newRow("none given") << QList<KeyValue>{} << program;
    // A disabled row counts as no row, so the program's own value is sent.
    QTest::newRow("disabled row") << QList<KeyValue>{row("User-Agent", "mine", false)} << program;
    QTest::newRow("the user's wins") << QList<KeyValue>{row("user-AGENT", "mine/1")} << QByteArray("mine/1");
    // An empty value is still the user's choice: the header goes out empty instead of falling back
    // to the program's value.
    QTest::newRow("empty value of the user's") << QList<KeyValue>{row("User-Agent", "")} << QByteArray("");
}

void TstSendRequest::userAgent() {
    QFETCH(QList<KeyValue>, headers);
    QFETCH(QByteArray, expected);
    TestHttpServer server;
    SavedRequest request = requestTo(server.url("/"));
    request.headers = headers;
    send(request);
    // A list of one value also proves that the program's header is not sent beside the user's.
    QCOMPARE(server.requests().first().headerValues("User-Agent"), QList<QByteArray>{expected});
}

void TstSendRequest::headCarriesNoBody_data() {
    QTest::addColumn<QString>("bodyType");
    QTest::newRow("raw") << u"raw"_s;
    QTest::newRow("url-encoded") << u"x-www-form-urlencoded"_s;
    QTest::newRow("form-data") << u"form-data"_s;
}

// Only the user's own Content-Type row goes out, as typed: no body means no body type.
void TstSendRequest::headCarriesNoBody() {
    QFETCH(QString, bodyType);
    TestHttpServer server;
    SavedRequest request = requestTo(server.url("/"), QStringLiteral("HEAD"));
    request.bodyType = bodyType;
    // Raw text and a form row are both set, so whichever body type the row picks has something it
    // could send.
    request.rawBody = u"text"_s;
    request.formBody = {row("a", "1")};
    send(request);
    // The same request goes out again, now with a Content-Type of the user's; the checks below
    // tell the two sends apart by their place in the log.
    request.headers = {row("Content-Type", "text/plain")};
    send(request);
    QCOMPARE(server.requests().size(), 2);
    for (const ReceivedRequest& got : server.requests()) {
        QCOMPARE(got.method, QByteArray("HEAD"));
        QVERIFY(got.body.isEmpty());
        QVERIFY(!got.hasHeader("Content-Length"));
    }
    QVERIFY(!server.requests()[0].hasHeader("Content-Type"));
    // The type stays text/plain without a charset, unlike a POST with a raw body, where utf-8
    // would be added.
    QCOMPARE(server.requests()[1].headerValues("Content-Type"), QList<QByteArray>{"text/plain"});
}

// A placeholder with no variable is left as written. Braces are not allowed in a header name, so
// the send fails with the name as it stands, and no connection is opened.
void TstSendRequest::undefinedVariableAsHeaderName() {
    TestHttpServer server;
    SavedRequest request = requestTo(server.url("/"));
    request.headers = {row("{{missing}}", "1")};
    const QFuture<HttpResult> future = send(request);
    QCOMPARE(failureOf<HttpError>(future), QStringLiteral("Invalid header name: {{missing}}"));
    QCOMPARE(server.connectionCount(), 0);
}

// The query is taken from the URL alone. The disabled row does not remove off=1, the enabled row
// does not add extra=2, and {{q}} in the URL still resolves to k.
void TstSendRequest::parameterRowsAreNotAdded() {
    TestHttpServer server;
    SavedRequest request = requestTo(server.url("/p?off=1&{{q}}=x"));
    request.params = {row("off", "1", false), row("extra", "2")};
    send(request, vars({{"q", "k"}}));
    QCOMPARE(server.requests().first().target, QByteArray("/p?off=1&k=x"));
}

// An HTTP error status is an answer like any other: the future holds a result with status, reason,
// headers and body, and no exception.
void TstSendRequest::resultOfAnErrorStatus() {
    TestHttpServer server;
    ScriptedResponse missing = ScriptedResponse::text("no such thing", "text/plain; charset=utf-8");
    missing.status = 404;
    missing.reason = "Not Found";
    // The same name in two spellings, one value with trailing blanks, to check how received
    // headers are stored.
    missing.addHeader("Set-Thing", "a  ");
    missing.addHeader("set-thing", "b");
    server.respondWith(missing);
    const QFuture<HttpResult> future = send(requestTo(server.url("/gone")));
    QCOMPARE(failureOf(future), QStringLiteral("none"));
    const HttpResult result = future.result();
    QCOMPARE(result.statusCode, 404);
    QCOMPARE(result.reasonPhrase, QStringLiteral("Not Found"));
    QCOMPARE(result.body, QStringLiteral("no such thing"));
    QCOMPARE(result.size, 13);
    QCOMPARE(result.bodyBytes, std::optional<QByteArray>("no such thing"));
    // Names are stored in lower case and values without their trailing blanks. Repeated headers
    // stay separate entries in the order received, not joined into one. The 13 is the byte count
    // of "no such thing".
    const TextMap expected = {{u"content-type"_s, u"text/plain; charset=utf-8"_s},
                              {u"set-thing"_s, u"a"_s},
                              {u"set-thing"_s, u"b"_s},
                              {u"content-length"_s, u"13"_s}};
    QCOMPARE(result.headers, expected);
    // Zero is allowed, because a local answer can arrive in less than a millisecond.
    QVERIFY(result.elapsedMs >= 0);
    QVERIFY(qAbs(result.receivedAt.secsTo(QDateTime::currentDateTime())) < 5);
}

// The rows fix the order in which a charset is chosen. A known charset in the header decides;
// without one, JSON is UTF-8, while for text a byte-order mark or a page's meta charset decides.
// Failing those, text is UTF-8 if its bytes are valid as such, otherwise Latin-1.
void TstSendRequest::bodyDecoding_data() {
    QTest::addColumn<QByteArray>("contentType"); // null: no Content-Type header
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("invalidIn"); // the charset some bytes are not valid in

    QTest::newRow("json defaults to UTF-8") << QByteArray("application/json") << QByteArray("\"\xC3\xA9\"")
                                            << QStringLiteral("\"é\"") << QString();
    // The mark stays in the text as U+FEFF, so the text still matches the bytes received. The
    // literal is split before the a, which is a hex digit and would otherwise join the \xBF
    // escape.
    QTest::newRow("leading byte-order mark is text") << QByteArray("text/plain; charset=utf-8")
                                                     << QByteArray("\xEF\xBB\xBF"
                                                                   "a\xEF\xBB\xBF")
                                                     << QStringLiteral("\uFEFFa\uFEFF") << QString();
    // E9 alone would make plain text fall back to Latin-1, as in the next row. The mark at the
    // start settles on UTF-8, so here the byte is invalid and becomes U+FFFD.
    QTest::newRow("byte-order mark decides over Latin-1 bytes")
        << QByteArray("text/plain") << QByteArray("\xEF\xBB\xBFx\xE9") << QStringLiteral("\uFEFFx\uFFFD")
        << QStringLiteral("UTF-8");
    QTest::newRow("text without charset, not UTF-8, is Latin-1")
        << QByteArray("text/plain") << QByteArray("\xE9") << QStringLiteral("é") << QString();
    QTest::newRow("page without charset, valid UTF-8, is UTF-8")
        << QByteArray("text/html") << QByteArray("<p>caf\xC3\xA9</p>") << QStringLiteral("<p>café</p>")
        << QString();
    // The bytes C3 A9 are valid UTF-8, but the page declares ISO-8859-1, so they are read as the
    // two characters Ã©. The tag is matched in capitals too.
    QTest::newRow("meta charset decides")
        << QByteArray("text/html")
        << QByteArray("<META http-equiv=\"Content-Type\" content=\"text/html; "
                      "charset=ISO-8859-1\">\xC3\xA9")
        << QStringLiteral("<META http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">Ã©")
        << QString();
    // A declared UTF-8 rules out the fallback to Latin-1: E9 is reported as invalid instead of
    // being read as é.
    QTest::newRow("meta charset of UTF-8, bytes not")
        << QByteArray("text/html") << QByteArray("<meta charset='utf-8'>\xE9")
        << QStringLiteral("<meta charset='utf-8'>\uFFFD") << QStringLiteral("UTF-8");
    QTest::newRow("no header, valid UTF-8")
        << QByteArray() << QByteArray("\xC3\xA9") << QStringLiteral("é") << QString();
    // A charset name that is not known is treated as missing, which leaves the default for JSON.
    QTest::newRow("unknown charset of json is UTF-8")
        << QByteArray("application/json; charset=koi8-x") << QByteArray("\xC3\xA9") << QStringLiteral("é")
        << QString();
    QTest::newRow("quoted charset in capitals") << QByteArray("text/plain; Charset=\"UTF-8\"")
                                                << QByteArray("\xC3\xA9") << QStringLiteral("é") << QString();
    QTest::newRow("latin1 alias, UTF-8 bytes") << QByteArray("text/plain; charset=latin1")
                                               << QByteArray("\xC3\xA9") << QStringLiteral("Ã©") << QString();
    QTest::newRow("ascii alias") << QByteArray("text/plain; charset=ASCII") << QByteArray("abc")
                                 << QStringLiteral("abc") << QString();
    // C3 opens a two-byte character, but ( cannot continue it. Just the C3 is replaced, and the (
    // is kept.
    QTest::newRow("invalid UTF-8") << QByteArray("text/plain; charset=utf-8") << QByteArray("a\xC3(")
                                   << QStringLiteral("a\uFFFD(") << QStringLiteral("UTF-8");
    // The UTF-16 mark is not honoured for JSON: FF and FE are each an invalid UTF-8 byte, which
    // gives two replacement characters.
    QTest::newRow("json with a UTF-16 byte order mark")
        << QByteArray("application/json") << QByteArray("\xFF\xFE{}") << QStringLiteral("\uFFFD\uFFFD{}")
        << QStringLiteral("UTF-8");
    QTest::newRow("problem+json is UTF-8") << QByteArray("application/problem+json") << QByteArray("\"\xE9\"")
                                           << QStringLiteral("\"\uFFFD\"") << QStringLiteral("UTF-8");
    // ASCII ends at 7F, so E9 is invalid. The charset is reported in capitals however the header
    // spelled it.
    QTest::newRow("invalid US-ASCII") << QByteArray("text/plain; charset=us-ascii") << QByteArray("a\xE9")
                                      << QStringLiteral("a\uFFFD") << QStringLiteral("US-ASCII");
    // The trailing semicolon makes the header malformed; the body must still be decoded and the
    // header returned as it came.
    QTest::newRow("unparsable Content-Type")
        << QByteArray("text/html;") << QByteArray("x") << QStringLiteral("x") << QString();
    QTest::newRow("charset without a value") << QByteArray("text/plain; charset") << QByteArray("caf\xC3\xA9")
                                             << QStringLiteral("café") << QString();
}

// Every body is a result, its status and headers kept; bytes its charset cannot read are U+FFFD, said
// beside the text, and kept as they came.
void TstSendRequest::bodyDecoding() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, invalidIn);
    TestHttpServer server;
    ScriptedResponse response;
    // A status other than 200, so that the check below shows it came from the answer.
    response.status = 201;
    if (!contentType.isNull())
        response.headers = {{"Content-Type", contentType}};
    response.body = bytes;
    server.respondWith(response);
    const QFuture<HttpResult> future = send(requestTo(server.url("/")));
    QCOMPARE(failureOf(future), QStringLiteral("none"));
    const HttpResult result = future.result();
    QCOMPARE(result.statusCode, 201);
    QCOMPARE(result.body, text);
    QCOMPARE(result.invalidCharset, invalidIn);
    // The raw bytes are kept for these small bodies whether or not decoding replaced some of them.
    QCOMPARE(result.bodyBytes, std::optional(bytes));
    QCOMPARE(contentTypeOf(result.headers),
             contentType.isNull() ? std::nullopt : std::optional(QString::fromLatin1(contentType)));
}

void TstSendRequest::gzipAnswerDecoded() {
    TestHttpServer server;
    // 10 bytes of opening, 5000 times two bytes, and 3 bytes of ending make 10013 bytes, which
    // gzip shrinks to far fewer.
    const QByteArray json = "{\"items\":[" + QByteArray("1,").repeated(5000) + "1]}";
    ScriptedResponse response = ScriptedResponse::text(json, "application/json");
    response.gzip = true;
    server.respondWith(response);
    const QFuture<HttpResult> future = send(requestTo(server.url("/z")));
    QCOMPARE(failureOf(future), QStringLiteral("none"));
    QCOMPARE(future.result().body, QString::fromLatin1(json));
    // The size is that of the unpacked body, not of the bytes transferred.
    QCOMPARE(future.result().size, json.size());
    QCOMPARE(server.requests().first().header("Accept-Encoding").contains("gzip"), true);
}

// A large body is kept as text alone, from which its bytes come back; a PDF keeps its bytes to be
// saved as it came, and a small body keeps them too.
void TstSendRequest::largeBodyKeepsItsBytesOnlyAsPdf_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("kept");
    const QByteArray large = bodyForWorker();
    QTest::newRow("small text") << QByteArray("text/plain; charset=utf-8") << QByteArray("caf\xC3\xA9")
                                << true;
    QTest::newRow("large UTF-8 text") << QByteArray("application/json") << large << false;
    // In Latin-1 each byte is one character, so the text gives back the same bytes and they need
    // not be kept as well.
    QTest::newRow("large Latin-1 text") << QByteArray("text/plain; charset=iso-8859-1") << large << false;
    // FF is read as U+FFFD, from which the original byte cannot be recovered, so the raw bytes
    // have to stay.
    QTest::newRow("large text not valid UTF-8") << QByteArray("application/json") << large + "\xFF" << true;
    QTest::newRow("large PDF") << QByteArray("application/pdf") << large << true;
    // Long enough to be decoded in parts, its bytes given back on the way.
    const QByteArray longer = large.repeated(5);
    QTest::newRow("longer UTF-8 text") << QByteArray("application/json") << longer << false;
    QTest::newRow("longer Latin-1 text") << QByteArray("text/plain; charset=iso-8859-1") << longer << false;
    QTest::newRow("longer PDF") << QByteArray("application/pdf") << longer << true;
}

void TstSendRequest::largeBodyKeepsItsBytesOnlyAsPdf() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, kept);
    TestHttpServer server;
    server.respondWith(ScriptedResponse::text(bytes, contentType));
    const QFuture<HttpResult> future = send(requestTo(server.url("/")));
    QCOMPARE(failureOf(future), QStringLiteral("none"));
    const HttpResult result = future.result();
    QCOMPARE(result.size, bytes.size());
    QCOMPARE(result.bodyBytes.has_value(), kept);
    if (kept)
        QCOMPARE(*result.bodyBytes, bytes);
    // Text holding replacement characters cannot be turned back into its bytes, so the round trip
    // below does not apply.
    if (!result.invalidCharset.isEmpty())
        return;
    const bool utf8 = !contentType.contains("iso-8859-1");
    // Encoding the text again must give the received bytes exactly. This is what allows the bytes
    // to be dropped, and for the longer bodies it also shows that no character is lost or split
    // between parts.
    QCOMPARE(utf8 ? result.body.toUtf8() : result.body.toString().toLatin1(), bytes);
}

// Before a long body is decoded, the result comes with the decoded start of its body alone; bytes that
// are not valid UTF-8, at its start or later, are read as U+FFFD.
void TstSendRequest::startOfALongBodyComesFirst_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("invalidIn");
    const QByteArray large = bodyForWorker();
    QTest::newRow("small") << QByteArray("caf\xC3\xA9") << false << QString();
    QTest::newRow("large") << large << true << QString();
    QTest::newRow("large, not UTF-8 at the start") << "\xFF" + large << true << u"UTF-8"_s;
    // The bad byte lies beyond the part sent ahead, so it is the final result that has to report
    // it.
    QTest::newRow("large, not UTF-8 at the end") << large + "\xFF" << true << u"UTF-8"_s;
}

void TstSendRequest::startOfALongBodyComesFirst() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, started);
    QFETCH(QString, invalidIn);
    TestHttpServer server;
    server.respondWith(ScriptedResponse::text(bytes, "application/json"));
    QList<HttpResult> starts;
    // Calls sendRequest directly because send() takes no callback. The callback writes to a local
    // list by reference, so the future must have ended before this function returns.
    const QFuture<HttpResult> future = sendRequest(requestTo(server.url("/")), {}, 60s,
                                                   [&starts](HttpResult start) { starts.append(start); });
    QVERIFY(awaitFuture(future));
    QCOMPARE(failureOf(future), u"none"_s);
    QCOMPARE(future.result().invalidCharset, invalidIn);
    // A long body is announced exactly once, a small one not at all.
    QCOMPARE(starts.size(), started ? 1 : 0);
    if (!started)
        return;
    const HttpResult& start = starts.first();
    QCOMPARE(start.statusCode, 200);
    // The early result already gives the size of the whole body, though its text is just the
    // start.
    QCOMPARE(start.size, bytes.size());
    // The first 256 KB, less what would split a character.
    // Less two for each three-byte U+FFFD read from one byte.
    const qsizetype startBytes =
        start.body.toUtf8().size() - 2 * start.body.toString().count(QChar::ReplacementCharacter);
    // A character of up to four bytes may be cut at the limit, which loses at most three: the
    // start is 262141 to 262144 bytes long.
    QVERIFY(startBytes > 256 * 1024 - 4 && startBytes <= 256 * 1024);
    // Decoding the whole body replaces a bad first byte in the same way, so the start matches in
    // that row too.
    QVERIFY(QString::fromUtf8(bytes).startsWith(start.body.toString()));
}

void TstSendRequest::redirects_data() {
    QTest::addColumn<int>("hops");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("five are followed") << 5 << true;
    QTest::newRow("a sixth fails") << 6 << false;
}

void TstSendRequest::redirects() {
    QFETCH(int, hops);
    QFETCH(bool, succeeds);
    TestHttpServer server;
    // The path carries the step: /0 leads to /1 and so on until the number reaches hops. Even
    // steps answer 307 and odd ones 301, so both kinds are followed in one chain.
    server.setHandler([hops](const ReceivedRequest& got) {
        const int step = got.path().mid(1).toInt();
        if (step < hops)
            return ScriptedResponse::redirect(step % 2 ? 301 : 307, "/" + QByteArray::number(step + 1));
        return ScriptedResponse::text("arrived");
    });
    const QFuture<HttpResult> future = send(requestTo(server.url("/0")));
    if (succeeds) {
        QCOMPARE(failureOf(future), QStringLiteral("none"));
        QCOMPARE(future.result().body, QStringLiteral("arrived"));
        // Five redirects take six requests, from /0 to /5.
        QCOMPARE(server.requests().size(), hops + 1);
    } else {
        QVERIFY(failureOf<HttpError>(future).contains(QLatin1String("redirect"), Qt::CaseInsensitive));
        // Also six requests: /5 answers with the sixth redirect, and /6 is not asked for.
        QCOMPARE(server.requests().size(), 6);
    }
}

void TstSendRequest::credentialsStayWithTheirHost_data() {
    QTest::addColumn<QByteArray>("secondHost"); // empty: the first server itself
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("kept");
    QTest::newRow("same origin") << QByteArray() << 302 << true;
    QTest::newRow("another host") << QByteArray("127.0.0.2") << 302 << false;
    // The host is the same and the port differs, which is enough to make it another origin.
    QTest::newRow("another port") << QByteArray("127.0.0.1") << 307 << false;
    QTest::newRow("another host, 308") << QByteArray("127.0.0.2") << 308 << false;
}

void TstSendRequest::credentialsStayWithTheirHost() {
    QFETCH(QByteArray, secondHost);
    QFETCH(int, status);
    QFETCH(bool, kept);
    TestHttpServer first;
    TestHttpServer second(nullptr, secondHost.isEmpty() ? QByteArray("127.0.0.1") : secondHost);
    // With no second host the redirect leads back to the first server, whose handler therefore
    // answers /end as well. The second server is then left idle.
    TestHttpServer& target = secondHost.isEmpty() ? first : second;
    first.setHandler([&target, status](const ReceivedRequest& got) {
        if (got.path() == "/start")
            return ScriptedResponse::redirect(status, target.url("/end"));
        return ScriptedResponse::text("end");
    });
    second.respondWith(ScriptedResponse::text("end"));

    // X-Tenant is no sensitive name: it carries a credential because the authentication adds it.
    AuthConfigChanges key;
    key.keyName = u"X-Tenant"_s;
    key.keyValue = u"{{tenant}}"_s;
    const AuthConfig auth = AuthConfig(AuthType::apiKey).copyWith(key);
    SavedRequest request = requestTo(first.url("/start"));
    // Four credentials, and two ordinary headers that have to survive each redirect.
    request.headers = {
        row("Authorization", "Bearer t"), row("X-API-Key", "k1"), row("Cookie", "s=1"),
        row("X-Session-Id", "s2"),        row("X-Trace", "t1"),   row("Accept", "application/json")};
    request.auth = auth;
    const VariableMap variables = vars({{"tenant", "acme"}});
    // applyAuth returns the request that is actually sent, with {{tenant}} resolved from the same
    // variables.
    QFuture<HttpResult> future = sendRequest(applyAuth(request, auth, variables), variables);
    QVERIFY(awaitFuture(future));
    QCOMPARE(failureOf(future), u"none"_s);
    QCOMPARE(future.result().body, u"end"_s);

    const ReceivedRequest& start = first.requests().first();
    const ReceivedRequest& end = target.requests().last();
    // Makes sure the last request is the redirected one; in the same-origin row the log holds
    // /start as well.
    QCOMPARE(end.path(), QByteArray("/end"));
    const QList<QByteArray> credentials = {"Authorization", "X-API-Key", "Cookie", "X-Session-Id",
                                           "X-Tenant"};
    for (const QByteArray& name : credentials) {
        // The first request must carry each credential. Otherwise one missing at the end would not
        // prove that the redirect dropped it.
        QVERIFY2(start.hasHeader(name), name.constData());
        QCOMPARE(end.hasHeader(name), kept);
    }
    QCOMPARE(end.header("X-Trace"), QByteArray("t1"));
    QCOMPARE(end.header("Accept"), QByteArray("application/json"));
}

// The server accepts the request and stays silent, so the limit of 300 ms for the response head
// has to end the send.
void TstSendRequest::headThatNeverComes() {
    TestHttpServer server;
    ScriptedResponse silent;
    silent.silent = true;
    server.respondWith(silent);
    QElapsedTimer clock;
    clock.start();
    const QFuture<HttpResult> future = send(requestTo(server.url("/")), {}, 300ms);
    // The clock was started before the send, so this shows the limit was not cut short. No upper
    // bound is set, as a busy machine may take longer.
    QVERIFY(clock.elapsed() >= 300);
    try {
        // Expected to throw; reaching the next line means the send ended without an error.
        future.result();
        QFAIL("the send did not time out");
    } catch (const HttpError& error) {
        QCOMPARE(error.kind(), HttpError::Kind::Timeout);
    }
}

void TstSendRequest::slowBodyIsWaitedFor() {
    TestHttpServer server;
    ScriptedResponse slow = ScriptedResponse::text(QByteArray("0123456789").repeated(5));
    // 50 bytes in pieces of 10 make five pieces, and the four gaps of 150 ms between them come to
    // 600 ms, well past the 200 ms limit used below. The limit covers the wait for the head, not
    // the body.
    slow.chunkSize = 10;
    slow.chunkDelayMs = 150;
    server.respondWith(slow);
    const QFuture<HttpResult> future = send(requestTo(server.url("/")), {}, 200ms);
    QCOMPARE(failureOf(future), QStringLiteral("none"));
    QCOMPARE(future.result().body, QString::fromLatin1(QByteArray("0123456789").repeated(5)));
    // elapsedMs includes the time spent on the body. The bound is 50 ms below the 600 ms of gaps,
    // to allow for timers that fire a little early.
    QVERIFY(future.result().elapsedMs >= 550);
}

void TstSendRequest::unreachablePort() {
    quint16 port = 0;
    {
        // Listening on port 0 lets the system pick a free port. The probe closes at the end of
        // this block, before the send, which leaves a port number with no listener.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const QFuture<HttpResult> future = send(requestTo("127.0.0.1:" + QByteArray::number(port) + "/x"));
    try {
        future.result();
        QFAIL("the send reached a closed port");
    } catch (const HttpError& error) {
        // A refused connection is a Transfer error, distinct from the Timeout kind, and it must
        // bring a message to show.
        QCOMPARE(error.kind(), HttpError::Kind::Transfer);
        QVERIFY(!error.message().isEmpty());
    }
}

// The URL looks filled in until {{e}} resolves to nothing and only blanks remain, so the check for
// an empty URL has to come after the variables are resolved. No server is needed.
void TstSendRequest::emptyUrl() {
    const QFuture<HttpResult> future = send(requestTo("  {{e}} "), vars({{"e", ""}}));
    QCOMPARE(failureOf<FormatError>(future), QStringLiteral("URL is empty"));
}

QTEST_GUILESS_MAIN(TstSendRequest)
#include "tst_send_request.moc"
