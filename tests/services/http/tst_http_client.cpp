/*
 * Drives HttpClient against a scripted local server and checks both ends of the exchange: the
 * bytes the server received and the reply the caller gets. The tests mostly pass an HttpRequest to
 * exchange and look at the returned HttpReply, whose error decides whether its response is worth
 * reading. Two tests call HttpClient::send themselves, because when and whether the callback runs
 * is what they check. Servers are locals of the test functions, so what can leak from one transfer
 * to the next is what the client keeps, and the last two tests look for exactly that.
 */
#include "services/http/http_client.h"

#include "support/await.h"
#include "support/http_exchange.h"
#include "support/test_http_server.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using namespace orvella;
using namespace orvella::test;
using namespace std::chrono_literals;

// Qt Test finds the private slots through the meta-object and runs them in the order of
// declaration. A slot whose name ends in _data is not a test of its own: it fills the table for
// the slot named without the suffix, which then runs once for each row.
class TstHttpClient : public QObject {
    Q_OBJECT
private slots:
    void headersGoOutVerbatimAndAlone();
    void bodyPresenceDecidesContentLength_data();
    void bodyPresenceDecidesContentLength();
    void refusesWhatWouldChangeTheRequest_data();
    void refusesWhatWouldChangeTheRequest();
    void wholeTransferLimit();
    void headLimitCoversTheRedirectChain();
    void finalResponseHeadersOnly();
    void announcedLengthOnlySizesTheBody_data();
    void announcedLengthOnlySizesTheBody();
    void destroyedContextGetsNoCallback();
    void concurrentTransfers();
    void nothingCarriesOverToTheNextTransfer_data();
    void nothingCarriesOverToTheNextTransfer();
    void endedConnectionsLeaveNoWatchBehind_data();
    void endedConnectionsLeaveNoWatchBehind();
};

void TstHttpClient::headersGoOutVerbatimAndAlone() {
    TestHttpServer server;
    HttpRequest request;
    request.url = server.url("/h");
    // The repeated name stands on both sides of another one, so sorting the headers, merging equal
    // names or keeping them in a map would change what the server sees. The mixed case and the
    // empty value must survive as well.
    request.headers = {{"X-Second", "2"}, {"x-first", "1"}, {"X-Second", "again"}, {"X-Empty", ""}};
    const HttpReply reply = exchange(request);
    // The error is optional and the message expression can be evaluated even when the check
    // passes, so what() is called only when there is an error to ask.
    QVERIFY2(!reply.error, reply.error ? reply.error->what() : "");
    QCOMPARE(server.requests().size(), 1);
    const ReceivedRequest& got = server.requests().first();
    QCOMPARE(got.requestLine, QByteArray("GET /h HTTP/1.1"));
    // Only what the transfer needs is added: Host and the accepted encodings.
    QCOMPARE(got.headerNames(),
             (QList<QByteArray>{"Host", "Accept-Encoding", "X-Second", "x-first", "X-Second", "X-Empty"}));
    // The lookup ignores case, while headerNames above keeps the spelling that was sent. Both
    // values come back, in sending order.
    QCOMPARE(got.headerValues("x-second"), (QList<QByteArray>{"2", "again"}));
    QCOMPARE(got.header("X-Empty"), QByteArray(""));

    // An Accept header of the caller must arrive as the single value. A default added by the
    // client beside it would make this list two entries long.
    request.headers = {{"accept", "text/html"}};
    exchange(request);
    QCOMPARE(server.requests().last().headerValues("Accept"), QList<QByteArray>{"text/html"});
}

// An empty contentLength column stands for a request without that header. The three rows without a
// body expect this whatever the method is, so the method must not decide whether a length is
// announced.
void TstHttpClient::bodyPresenceDecidesContentLength_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<std::optional<QByteArray>>("body");
    QTest::addColumn<QByteArray>("contentLength");

    QTest::newRow("GET without body") << QByteArray("GET") << std::optional<QByteArray>() << QByteArray();
    QTest::newRow("DELETE without body")
        << QByteArray("DELETE") << std::optional<QByteArray>() << QByteArray();
    QTest::newRow("POST without body") << QByteArray("POST") << std::optional<QByteArray>() << QByteArray();
    // An optional holding an empty array is a body of zero bytes and is announced as "0". The POST
    // row above has no value in the optional and expects no length, so the two must not be treated
    // alike.
    QTest::newRow("POST empty body") << QByteArray("POST") << std::optional<QByteArray>("")
                                     << QByteArray("0");
    QTest::newRow("PATCH body") << QByteArray("PATCH") << std::optional<QByteArray>("abc") << QByteArray("3");
    QTest::newRow("GET body") << QByteArray("GET") << std::optional<QByteArray>("q") << QByteArray("1");
    // Above curl's own threshold for asking "Expect: 100-continue".
    QTest::newRow("large PUT") << QByteArray("PUT") << std::optional<QByteArray>(QByteArray(2 << 20, 'x'))
                               << QByteArray::number(2 << 20);
}

void TstHttpClient::bodyPresenceDecidesContentLength() {
    QFETCH(QByteArray, method);
    QFETCH(std::optional<QByteArray>, body);
    QFETCH(QByteArray, contentLength);
    TestHttpServer server;
    HttpRequest request;
    request.method = method;
    request.url = server.url("/b");
    request.body = body;
    const HttpReply reply = exchange(request);
    QVERIFY2(!reply.error, reply.error ? reply.error->what() : "");
    const ReceivedRequest& got = server.requests().first();
    QCOMPARE(got.method, method);
    QCOMPARE(got.header("Content-Length"), contentLength);
    // A missing body and an empty one look the same here; the Content-Length check above is what
    // tells them apart.
    QCOMPARE(got.body, body.value_or(QByteArray()));
    // curl labels POST data as a form on its own unless told otherwise. The caller named no type,
    // so none may appear.
    QVERIFY(!got.hasHeader("Content-Type"));
    // This matters for the large PUT row with its 2 << 20 = 2097152 bytes, where curl would
    // otherwise ask the server for permission before sending the body.
    QVERIFY(!got.hasHeader("Expect"));
    QVERIFY(!got.hasHeader("Transfer-Encoding"));
}

// An empty url column means the address of the test server, and an empty message column means that
// the wording of the error is left open.
void TstHttpClient::refusesWhatWouldChangeTheRequest_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("headerName");
    QTest::addColumn<QByteArray>("headerValue");
    QTest::addColumn<QString>("message");

    QTest::newRow("braces in a name") << QByteArray("GET") << QByteArray() << QByteArray("{{h}}")
                                      << QByteArray("1") << QStringLiteral("Invalid header name: {{h}}");
    QTest::newRow("blank in a name") << QByteArray("GET") << QByteArray() << QByteArray("X A")
                                     << QByteArray("1") << QStringLiteral("Invalid header name: X A");
    // Written out as it is, this value would end its header line after "1" and start a second
    // header, X-Injected. The expected message names the header but does not repeat the value.
    QTest::newRow("line break in a value")
        << QByteArray("GET") << QByteArray() << QByteArray("X-A") << QByteArray("1\r\nX-Injected: 1")
        << QStringLiteral("Invalid value of the header X-A");
    // A blank separates the parts of the request line, so this method would bring a target of its
    // own into it.
    QTest::newRow("method with a blank") << QByteArray("GET /x") << QByteArray() << QByteArray("X-A")
                                         << QByteArray("1") << QStringLiteral("Invalid HTTP method: GET /x");
    QTest::newRow("file URL") << QByteArray("GET") << QByteArray("file:///etc/hostname") << QByteArray("X-A")
                              << QByteArray("1") << QString();
}

void TstHttpClient::refusesWhatWouldChangeTheRequest() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, headerName);
    QFETCH(QByteArray, headerValue);
    QFETCH(QString, message);
    TestHttpServer server;
    HttpRequest request;
    request.method = method;
    request.url = url.isEmpty() ? server.url("/") : url;
    request.headers = {{headerName, headerValue}};
    const HttpReply reply = exchange(request);
    QVERIFY(reply.error);
    if (!message.isEmpty())
        QCOMPARE(reply.error->message(), message);
    QVERIFY(reply.response.body.isEmpty());
    // The refusal has to come before connecting. A check made after the connection was opened
    // would still give an error but would be counted here.
    QCOMPARE(server.connectionCount(), 0);
}

void TstHttpClient::wholeTransferLimit() {
    TestHttpServer server;
    // 100 bytes in pieces of 10 make ten pieces, and with 100 ms between them the body takes
    // roughly a second. Every pause is shorter than the 300 ms limit, so a limit that started anew
    // with each piece would never fire; it has to run over the whole transfer.
    ScriptedResponse slow = ScriptedResponse::text(QByteArray(100, 'a'));
    slow.chunkSize = 10;
    slow.chunkDelayMs = 100;
    server.respondWith(slow);
    HttpRequest request;
    request.url = server.url("/slow");
    request.totalTimeout = 300ms;
    const HttpReply reply = exchange(request);
    QVERIFY(reply.error);
    QCOMPARE(reply.error->kind(), HttpError::Kind::Timeout);
}

void TstHttpClient::headLimitCoversTheRedirectChain() {
    TestHttpServer server;
    // The first request is answered at once with a redirect and the one that follows gets no
    // answer at all. If the limit ended with the first response head, the client would be left
    // waiting on the second.
    server.setHandler([](const ReceivedRequest& got) {
        if (got.path() == "/start")
            return ScriptedResponse::redirect(302, "/end");
        ScriptedResponse never;
        never.silent = true;
        return never;
    });
    HttpRequest request;
    request.url = server.url("/start");
    request.headTimeout = 300ms;
    const HttpReply reply = exchange(request);
    QVERIFY(reply.error);
    QCOMPARE(reply.error->kind(), HttpError::Kind::Timeout);
    QCOMPARE(reply.error->message(), QStringLiteral("No response from the server within 300 ms"));
    // Two requests prove that the redirect was followed and that the time ran out on the second
    // hop, not on the first.
    QCOMPARE(server.requests().size(), 2);
}

void TstHttpClient::finalResponseHeadersOnly() {
    TestHttpServer server;
    server.setHandler([](const ReceivedRequest& got) {
        if (got.path() == "/start") {
            ScriptedResponse hop = ScriptedResponse::redirect(301, "/end");
            hop.addHeader("X-Hop", "1");
            return hop;
        }
        ScriptedResponse end = ScriptedResponse::text("done");
        end.reason = "Fine Indeed";
        end.addHeader("X-End", "a");
        end.addHeader("X-End", "b");
        return end;
    });
    HttpRequest request;
    request.url = server.url("/start");
    const HttpReply reply = exchange(request);
    QVERIFY(!reply.error);
    QCOMPARE(reply.response.statusCode, 200);
    QCOMPARE(reply.response.reasonPhrase, QByteArray("Fine Indeed"));
    QCOMPARE(reply.response.body, QByteArray("done"));
    // The list is compared as a whole, so X-Hop from the redirect must be absent, the two X-End
    // values must stay separate and in order, and Content-Length is the 4 bytes of "done".
    HttpHeaderList expected = {{"Content-Type", "text/plain; charset=utf-8"},
                               {"X-End", "a"},
                               {"X-End", "b"},
                               {"Content-Length", "4"}};
    QCOMPARE(reply.response.headers, expected);
}

void TstHttpClient::announcedLengthOnlySizesTheBody_data() {
    QTest::addColumn<QByteArray>("announced"); // empty: the server's own Content-Length
    QTest::addColumn<bool>("gzip");
    QTest::addColumn<bool>("complete");
    QTest::newRow("as announced") << QByteArray() << false << true;
    // Here the announced length counts the compressed bytes, so the decoded body outgrows it.
    // Cutting the body off at that length would lose data.
    QTest::newRow("coded length, larger decoded body") << QByteArray() << true << true;
    QTest::newRow("no length") << QByteArray("none") << false << true;
    // Reserving memory for 10^15 bytes on the word of the server would fail at once. The length
    // may serve as a hint for the buffer, and the error has to come from the body ending early.
    QTest::newRow("far more announced than sent") << QByteArray("1000000000000000") << false << false;
}

void TstHttpClient::announcedLengthOnlySizesTheBody() {
    QFETCH(QByteArray, announced);
    QFETCH(bool, gzip);
    QFETCH(bool, complete);
    QByteArray body;
    // The numbers 0 to 19999, each followed by a blank, make 88890 digits and 20000 blanks, 108890
    // bytes in all. Since the text never repeats a number, a lost or doubled piece would show in
    // the comparison.
    for (int i = 0; i < 20000; ++i)
        body += QByteArray::number(i) + ' ';
    TestHttpServer server;
    ScriptedResponse response = ScriptedResponse::text(body);
    response.gzip = gzip;
    // Closing the connection after the answer ends the row that announces too much. On an open
    // connection the client would go on waiting for the remaining bytes.
    response.closeAfter = true;
    // "none" is a marker and is not sent as a header value: it switches the answer to pieces of
    // 4096 bytes. An empty column adds nothing and leaves the server's own length in place.
    if (announced == "none")
        response.chunkSize = 4096;
    else if (!announced.isEmpty())
        response.addHeader("Content-Length", announced);
    server.respondWith(response);
    HttpRequest request;
    request.url = server.url("/");
    const HttpReply reply = exchange(request);
    if (complete) {
        QVERIFY(!reply.error);
        QCOMPARE(reply.response.body, body);
    } else {
        // The transfer's own failure, never a body that could not be held.
        QVERIFY(reply.error);
        QCOMPARE(reply.error->kind(), HttpError::Kind::Transfer);
        QVERIFY2(!reply.error->message().contains(QStringLiteral("memory")),
                 qPrintable(reply.error->message()));
    }
}

void TstHttpClient::destroyedContextGetsNoCallback() {
    TestHttpServer server;
    bool called = false;
    {
        // The context dies at the end of this block, before the test waits for anything, so the
        // transfer outlives it. The called flag is declared outside the block because the callback
        // refers to it.
        QObject context;
        HttpRequest request;
        request.url = server.url("/");
        HttpClient::send(request, &context, [&called](HttpReply) { called = true; });
    }
    // The request still arrives although its context is gone: it is the callback that is dropped.
    // Waiting for the arrival also ensures that there is an answer which could have triggered the
    // callback.
    QVERIFY(awaitTrue([&] { return server.requests().size() == 1; }));
    // The answer needs a moment to travel back. Checking at once would pass even if the callback
    // were still on its way.
    QTest::qWait(50);
    QVERIFY(!called);
}

void TstHttpClient::concurrentTransfers() {
    TestHttpServer fast;
    TestHttpServer slow;
    ScriptedResponse late = ScriptedResponse::text("late");
    // The transfer started first gets its answer 300 ms late. If the client ran transfers one
    // after the other, "late" would come first in the list.
    late.headDelayMs = 300;
    slow.respondWith(late);
    fast.respondWith(ScriptedResponse::text("early"));

    QList<QByteArray> order;
    HttpRequest first;
    first.url = slow.url("/");
    // Without a context object the callback is not tied to a lifetime and must still run. It
    // refers to the local list, which is why the test waits for both entries before it goes on.
    HttpClient::send(first, nullptr, [&order](HttpReply reply) { order.append(reply.response.body); });
    HttpRequest second;
    second.url = fast.url("/");
    HttpClient::send(second, nullptr, [&order](HttpReply reply) { order.append(reply.response.body); });
    QVERIFY(awaitTrue([&] { return order.size() == 2; }));
    QCOMPARE(order, (QList<QByteArray>{"early", "late"}));
}

void TstHttpClient::nothingCarriesOverToTheNextTransfer_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<std::optional<QByteArray>>("body");
    QTest::addColumn<std::chrono::milliseconds>("totalTimeout");

    // A leftover of this row would show as an empty body in the later GET, because a HEAD answer
    // carries none. The PUT row would show in the received body or in an additional length header,
    // and PURGE in the request line.
    QTest::newRow("HEAD") << QByteArray("HEAD") << std::optional<QByteArray>() << 0ms;
    QTest::newRow("PUT with body") << QByteArray("PUT") << std::optional<QByteArray>("abc") << 0ms;
    QTest::newRow("own method") << QByteArray("PURGE") << std::optional<QByteArray>() << 0ms;
    // The earlier transfer is answered without delay and fits into 150 ms, while the later one
    // waits 400 ms for its answer and fails if that limit is still in force. The 0ms rows expect
    // success, so zero must not act as a deadline that has already passed.
    QTest::newRow("short whole limit") << QByteArray("GET") << std::optional<QByteArray>() << 150ms;
}

// Transfers one after the other share what the thread keeps for them, but none of the earlier one's
// method, body, headers or limits.
void TstHttpClient::nothingCarriesOverToTheNextTransfer() {
    QFETCH(QByteArray, method);
    QFETCH(std::optional<QByteArray>, body);
    QFETCH(std::chrono::milliseconds, totalTimeout);
    TestHttpServer server;
    server.setHandler([](const ReceivedRequest& got) {
        ScriptedResponse answer = ScriptedResponse::text("body");
        // The later GET answers after the earlier transfer's whole limit would have run out.
        if (got.path() == "/later")
            answer.headDelayMs = 400;
        return answer;
    });
    HttpRequest earlier;
    earlier.method = method;
    earlier.url = server.url("/earlier");
    earlier.body = body;
    earlier.totalTimeout = totalTimeout;
    earlier.headers = {{"X-Earlier", "1"}};
    const HttpReply first = exchange(earlier);
    QVERIFY2(!first.error, first.error ? first.error->what() : "");

    HttpRequest later;
    // Only the URL is set. Method, body, headers and limits stay at their defaults, so whatever
    // else the server sees beyond Host and Accept-Encoding would stem from the earlier transfer.
    later.url = server.url("/later");
    const HttpReply second = exchange(later);
    QVERIFY2(!second.error, second.error ? second.error->what() : "");
    QCOMPARE(second.response.body, QByteArray("body"));
    const ReceivedRequest& got = server.requests().last();
    QCOMPARE(got.requestLine, QByteArray("GET /later HTTP/1.1"));
    QCOMPARE(got.headerNames(), (QList<QByteArray>{"Host", "Accept-Encoding"}));
    QCOMPARE(got.body, QByteArray());
}

void TstHttpClient::endedConnectionsLeaveNoWatchBehind_data() {
    QTest::addColumn<bool>("announced");
    QTest::newRow("answer says Connection: close") << true;
    QTest::newRow("server goes while the connection is idle") << false;
}

// A connection kept between transfers keeps its socket watched; when it ends, whether the answer says
// so or the peer goes while it waits, nothing keeps watching its descriptor (a watch on a closed
// descriptor is reported as invalid), and later transfers run on new connections.
void TstHttpClient::endedConnectionsLeaveNoWatchBehind() {
    QFETCH(bool, announced);
    // Qt reports a notifier on an invalid descriptor as a warning and not through a return value,
    // so the warning itself has to fail the test. The pattern must be set before the first
    // transfer to cover all of them.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QSocketNotifier")));
    // This server lives through both halves of the test, while the one in the block below is
    // destroyed at its closing brace. That destruction is how the peer goes away from an idle
    // connection in the second row.
    TestHttpServer next;
    next.respondWith(ScriptedResponse::text("next"));
    {
        TestHttpServer first;
        ScriptedResponse answer = ScriptedResponse::text("first");
        answer.closeAfter = announced;
        first.respondWith(answer);
        HttpRequest request;
        request.url = first.url("/");
        for (int i = 0; i < 2; ++i)
            QCOMPARE(exchange(request).response.body, QByteArray("first"));
        // An answer that closes its connection forces a new one for the second transfer, hence 2.
        // Otherwise the second transfer reuses the first connection, and that one is still being
        // kept when the server goes.
        QCOMPARE(first.connectionCount(), announced ? 2 : 1);
    }
    // Time for the transfer thread to see the end of the connection before the next transfers.
    QTest::qWait(100);
    HttpRequest request;
    request.url = next.url("/");
    for (int i = 0; i < 2; ++i)
        QCOMPARE(exchange(request).response.body, QByteArray("next"));
    // Both transfers share one connection, so keeping connections still works after an earlier one
    // has ended.
    QCOMPARE(next.connectionCount(), 1);
}

// Runs the tests with an event loop but no GUI, so no display is needed. The moc include after it
// is required because a class with Q_OBJECT is defined in this .cpp.
QTEST_GUILESS_MAIN(TstHttpClient)
#include "tst_http_client.moc"
