/*
 * Checks that the HTTP client stays within its limits, and words its errors well, when a server
 * misbehaves. The request path selects what HostileHttpServer does, while closed ports, TLS to a
 * plain server and silence use sockets set up in the test itself. Most cases wait for one finished
 * reply and then look at its error kind, message and body. The abort case uses HttpClient::send
 * directly, since it has to act in the middle of a transfer.
 */
#include "services/http/http_client.h"

#include "support/await.h"
#include "support/hostile_http_server.h"
#include "support/http_exchange.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using namespace orvella;
using namespace Qt::StringLiterals;
using namespace orvella::test;
using namespace std::chrono_literals;

namespace {

// A qint64, so that products such as 6 * kMiB have the type of the table columns, which QTest
// compares at run time.
constexpr qint64 kMiB = qint64(1) << 20;
// Kept small so that every case stays quick; the real limit is the same code with a larger number.
constexpr qint64 kLimit = 8 * kMiB;

} // namespace

class TstHostileResponses : public QObject {
    Q_OBJECT
private slots:
    void bodiesAreBounded_data();
    void bodiesAreBounded();
    void manyHeaders();
    void abortStopsAnEndlessBody();
    void failuresAreWordedForPeople_data();
    void failuresAreWordedForPeople();
    void timeLimitsAreNamed_data();
    void timeLimitsAreNamed();
};

void TstHostileResponses::bodiesAreBounded_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<qint64>("decodedSize"); // -1: over the limit
    // The number in the path is the size after decoding: 64 MiB against a limit of 8. What travels
    // is far smaller, so the limit has to count decoded bytes.
    for (const char* coding : {"gzip", "deflate", "br", "zstd"}) {
        QTest::addRow("%s bomb", coding)
            << "/bomb/" + QByteArray(coding) + "/" + QByteArray::number(64 * kMiB) << qint64(-1);
    }
    QTest::newRow("gzip under the limit") << "/bomb/gzip/" + QByteArray::number(6 * kMiB) << 6 * kMiB;
    // The limit itself is still allowed: 8 * 1048576 = 8388608 bytes pass.
    QTest::newRow("zstd exactly at the limit") << "/bomb/zstd/" + QByteArray::number(kLimit) << kLimit;
    QTest::newRow("endless body") << QByteArray("/endless") << qint64(-1);
}

void TstHostileResponses::bodiesAreBounded() {
    QFETCH(QByteArray, path);
    QFETCH(qint64, decodedSize);
    HostileHttpServer server;
    HttpRequest request;
    request.url = server.url(path);
    request.bodyLimit = kLimit;
    const HttpReply reply = test::exchange(request, 60s);
    if (decodedSize < 0) {
        // Checked first, because the lines below read the error and it may be empty.
        QVERIFY(reply.error);
        QCOMPARE(reply.error->kind(), HttpError::Kind::BodyLimit);
        QCOMPARE(reply.error->message(),
                 QStringLiteral("The response is larger than the limit of 8 MiB: the transfer was stopped."));
        // What had arrived before the stop is not handed over as if it were a body.
        QVERIFY(reply.response.body.isEmpty());
        // The server learns of the closed connection only when its events are processed, so the
        // count is polled.
        QVERIFY(awaitTrue([&] { return server.openEndless() == 0; }));
    } else {
        QVERIFY2(!reply.error, reply.error ? reply.error->what() : "");
        QCOMPARE(reply.response.body.size(), decodedSize);
        // The decoded body is nothing but zero bytes, so a count equal to the size shows that no
        // other byte got in.
        QCOMPARE(reply.response.body.count('\0'), decodedSize);
    }
}

void TstHostileResponses::manyHeaders() {
    HostileHttpServer server;
    HttpRequest request;
    request.url = server.url("/headers/15000");
    const HttpReply reply = test::exchange(request, 60s);
    QVERIFY2(!reply.error, reply.error ? reply.error->what() : "");
    // The 15000 numbered headers come with three more. Two of those stand before "X-0", which is
    // why it is at index 2.
    QCOMPARE(reply.response.headers.size(), 15003);
    QCOMPARE(reply.response.headers.at(2), (std::pair<QByteArray, QByteArray>("X-0", "0")));
    QCOMPARE(reply.response.body, QByteArray("ok"));
}

void TstHostileResponses::abortStopsAnEndlessBody() {
    HostileHttpServer server;
    HttpRequest request;
    request.url = server.url("/endless");
    std::optional<HttpReply> reply;
    const HttpTransferHandle transfer =
        HttpClient::send(request, nullptr, [&reply](HttpReply result) { reply = std::move(result); });
    // Waiting for more than 4 MiB makes sure that the abort hits a body already flowing and not a
    // connection still being made.
    QVERIFY(awaitTrue([&] { return server.endlessBytesSent() > 4 * kMiB; }));
    QVERIFY(!reply);
    transfer.abort();
    // An aborted transfer still reports through its callback, with the kind Aborted and no body.
    QVERIFY(awaitTrue([&] { return reply.has_value(); }));
    QVERIFY(reply->error);
    QCOMPARE(reply->error->kind(), HttpError::Kind::Aborted);
    QVERIFY(reply->response.body.isEmpty());
    QVERIFY(awaitTrue([&] { return server.openEndless() == 0; }));
}

// main needs only the class declaration, so the remaining member functions can be defined after
// it.
QTEST_GUILESS_MAIN(TstHostileResponses)
#include "tst_hostile_responses.moc"

void TstHostileResponses::failuresAreWordedForPeople_data() {
    QTest::addColumn<QByteArray>(
        "path"); // "closed" and "https" stand for a closed port and TLS to plain HTTP
    QTest::addColumn<QString>("message");
    QTest::newRow("header line over libcurl's limit")
        << QByteArray("/long-header/") + QByteArray::number(10 * kMiB)
        << u"The server sent a header line too long to read (over 100 KB)."_s;
    // No single line is long here. Even at the 8 bytes of "X-0: 0" with its line end, 100000
    // headers come to 800000 bytes, well over 300 KB.
    QTest::newRow("head over libcurl's limit in all")
        << QByteArray("/headers/100000")
        << u"The server sent too many or too large response headers (over 300 KB in all)."_s;
    QTest::newRow("another protocol")
        << QByteArray("/not-http") << u"The answer from 127.0.0.1 is not valid HTTP."_s;
    QTest::newRow("body cut short")
        << QByteArray("/truncated")
        << u"The connection to 127.0.0.1 broke off before the answer was complete."_s;
    QTest::newRow("redirect loop") << QByteArray("/redirect-loop")
                                   << u"The server redirected more than 5 times: the request was stopped."_s;
    QTest::newRow("false content coding")
        << QByteArray("/bad-gzip") << u"The response body could not be decoded from its content encoding."_s;
    QTest::newRow("closed port")
        << QByteArray("closed")
        << u"Could not connect to 127.0.0.1: the server refused the connection or cannot be reached."_s;
    QTest::newRow("TLS to a plain server")
        << QByteArray("https")
        << u"No secure connection to 127.0.0.1 could be made: its certificate is not trusted, or the encryption failed."_s;
}

void TstHostileResponses::failuresAreWordedForPeople() {
    QFETCH(QByteArray, path);
    QFETCH(QString, message);
    HostileHttpServer server;
    // Declared outside the branch that uses it, so that it is still listening when the request is
    // sent further down.
    QTcpServer plain;
    HttpRequest request;
    if (path == "closed") {
        // The probe closes at the end of this block: nothing listens on its port any more.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        // The port has to be read while the probe listens, since serverPort() gives 0 once it is
        // closed.
        request.url = "http://127.0.0.1:" + QByteArray::number(probe.serverPort()) + "/";
    } else if (path == "https") {
        // A plain HTTP answer to the TLS greeting, as a server without TLS gives.
        QVERIFY(plain.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
            while (QTcpSocket* socket = plain.nextPendingConnection()) {
                // Sent without reading anything first: the client speaks first in TLS, and its
                // greeting holds no HTTP request to wait for.
                socket->write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            }
        });
        request.url = "https://127.0.0.1:" + QByteArray::number(plain.serverPort()) + "/";
    } else {
        request.url = server.url(path);
    }
    const HttpReply reply = test::exchange(request, 60s);
    QVERIFY(reply.error);
    // The rows share one kind, so only the message tells these failures apart.
    QCOMPARE(reply.error->kind(), HttpError::Kind::Transfer);
    QCOMPARE(reply.error->message(), message);
}

// A transfer over its time limit says which limit ended it: no answer at all, or an answer too slow.
void TstHostileResponses::timeLimitsAreNamed_data() {
    QTest::addColumn<QByteArray>("path"); // "silent": a server that never answers
    QTest::addColumn<QString>("message");
    QTest::newRow("no head") << QByteArray("silent") << u"No response from the server within 300 ms"_s;
    QTest::newRow("body too slow") << QByteArray("/endless")
                                   << u"The server did not finish answering within 300 ms."_s;
}

void TstHostileResponses::timeLimitsAreNamed() {
    QFETCH(QByteArray, path);
    QFETCH(QString, message);
    HostileHttpServer server;
    QTcpServer silent;
    // Nothing takes connections from this server or writes to them, so the client gets connected
    // and then waits in vain.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    HttpRequest request;
    request.url = path == "silent" ? "http://127.0.0.1:" + QByteArray::number(silent.serverPort()) + "/"
                                   : server.url(path);
    // Both rows have the same limit. The message depends on how far the answer had come:
    // "/endless" has begun its body when the 300 ms are over, and the silent server has sent
    // nothing.
    request.totalTimeout = 300ms;
    const HttpReply reply = test::exchange(request, 60s);
    QVERIFY(reply.error);
    QCOMPARE(reply.error->kind(), HttpError::Kind::Timeout);
    QCOMPARE(reply.error->message(), message);
}
