#include "services/http/http_client.h"

#include "support/await.h"
#include "support/hostile_http_server.h"
#include "support/http_exchange.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace orvella;
using namespace orvella::test;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kMiB = qint64(1) << 20;
// Kept small so that every case stays quick; the real limit is the same code with a larger number.
constexpr qint64 kLimit = 8 * kMiB;

// How late a 10 ms timer fires while the event loop runs: the longest stall of the caller's thread.
class LatenessProbe {
public:
    LatenessProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_worst = std::max(m_worst, m_since.restart() - kInterval); });
        m_since.start();
        m_timer.start(kInterval);
    }
    qint64 worstMs() const { return m_worst; }

private:
    static constexpr qint64 kInterval = 10;
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_worst = 0;
};

HttpReply exchange(HttpRequest request, LatenessProbe* probe = nullptr) {
    HttpReply reply = test::exchange(std::move(request), 60s);
    if (probe)
        qInfo("%s: longest stall of the event loop %lld ms", QTest::currentDataTag(), probe->worstMs());
    return reply;
}

} // namespace

class TstHostileResponses : public QObject {
    Q_OBJECT
private slots:
    void bodiesAreBounded_data();
    void bodiesAreBounded();
    void manyHeaders();
    void abortStopsAnEndlessBody();
};

void TstHostileResponses::bodiesAreBounded_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<qint64>("decodedSize"); // -1: over the limit
    for (const char* coding : {"gzip", "deflate", "br", "zstd"}) {
        QTest::addRow("%s bomb", coding)
            << "/bomb/" + QByteArray(coding) + "/" + QByteArray::number(64 * kMiB) << qint64(-1);
    }
    QTest::newRow("gzip under the limit") << "/bomb/gzip/" + QByteArray::number(6 * kMiB) << 6 * kMiB;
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
    LatenessProbe probe;
    const HttpReply reply = exchange(request, &probe);
    if (decodedSize < 0) {
        QVERIFY(reply.error);
        QCOMPARE(reply.error->kind(), HttpError::Kind::BodyLimit);
        QCOMPARE(reply.error->message(),
                 QStringLiteral("The response is larger than the limit of 8 MiB: the transfer was stopped."));
        QVERIFY(reply.response.body.isEmpty());
        QVERIFY(awaitTrue([&] { return server.openEndless() == 0; }));
    } else {
        QVERIFY2(!reply.error, reply.error ? reply.error->what() : "");
        QCOMPARE(reply.response.body.size(), decodedSize);
        QCOMPARE(reply.response.body.count('\0'), decodedSize);
    }
    // Generous: the transfer thread does the work, the caller's loop only waits.
    QVERIFY2(probe.worstMs() < 1000, qPrintable(QString::number(probe.worstMs())));
}

void TstHostileResponses::manyHeaders() {
    HostileHttpServer server;
    HttpRequest request;
    request.url = server.url("/headers/15000");
    LatenessProbe probe;
    const HttpReply reply = exchange(request, &probe);
    QVERIFY2(!reply.error, reply.error ? reply.error->what() : "");
    QCOMPARE(reply.response.headers.size(), 15003);
    QCOMPARE(reply.response.headers.at(2), (std::pair<QByteArray, QByteArray>("X-0", "0")));
    QCOMPARE(reply.response.body, QByteArray("ok"));
    QVERIFY2(probe.worstMs() < 1000, qPrintable(QString::number(probe.worstMs())));
}

void TstHostileResponses::abortStopsAnEndlessBody() {
    HostileHttpServer server;
    HttpRequest request;
    request.url = server.url("/endless");
    std::optional<HttpReply> reply;
    const HttpTransferHandle transfer =
        HttpClient::send(request, nullptr, [&reply](HttpReply result) { reply = std::move(result); });
    QVERIFY(awaitTrue([&] { return server.endlessBytesSent() > 4 * kMiB; }));
    QVERIFY(!reply);
    transfer.abort();
    QVERIFY(awaitTrue([&] { return reply.has_value(); }));
    QVERIFY(reply->error);
    QCOMPARE(reply->error->kind(), HttpError::Kind::Aborted);
    QVERIFY(reply->response.body.isEmpty());
    QVERIFY(awaitTrue([&] { return server.openEndless() == 0; }));
}

QTEST_GUILESS_MAIN(TstHostileResponses)
#include "tst_hostile_responses.moc"
