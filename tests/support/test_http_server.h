#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <functional>
#include <utility>

namespace orvella::test {

// One request exactly as it arrived on the wire.
struct ReceivedRequest {
    QByteArray requestLine;        // "POST /a?b=1 HTTP/1.1"
    QByteArray method;             // "POST"
    QByteArray target;             // "/a?b=1", as written
    QList<QByteArray> headerLines; // raw "Name: value" lines, in order, duplicates kept
    QByteArray body;               // with a chunked transfer coding removed
    int connection = 0;            // 1-based number of the connection that carried it

    QByteArray path() const;  // target up to "?"
    QByteArray query() const; // target after "?", empty when none
    // Values of every field with that name (any letter case), trimmed, in order.
    QList<QByteArray> headerValues(QByteArrayView name) const;
    // The first such value, or a null array when the field is absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const { return !header(name).isNull(); }
    // Field names in order, as written.
    QList<QByteArray> headerNames() const;
};

// What the server answers to one request.
struct ScriptedResponse {
    int status = 200;
    QByteArray reason = "OK";
    QList<std::pair<QByteArray, QByteArray>> headers; // written verbatim, in order
    QByteArray body;
    bool gzip = false;       // body sent gzip-compressed, with Content-Encoding: gzip
    int chunkSize = 0;       // > 0: chunked transfer coding in pieces of this many bytes
    int chunkDelayMs = 0;    // pause between two chunks (a slow body)
    int headDelayMs = 0;     // pause before the status line
    bool silent = false;     // never answer: the head does not come, the connection stays open
    bool closeAfter = false; // close the connection once the answer is written

    void addHeader(QByteArray name, QByteArray value) { headers.append({std::move(name), std::move(value)}); }

    static ScriptedResponse text(QByteArray body, QByteArray contentType = "text/plain; charset=utf-8");
    static ScriptedResponse redirect(int status, QByteArray location);
};

// A real HTTP/1.1 server on 127.0.0.1 at a port the system picks, for tests. It records every request
// and answers each through the handler (default: 200 with an empty body). Keep-alive is honoured;
// Content-Length is added unless the response is chunked or names its own.
class TestHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ScriptedResponse(const ReceivedRequest&)>;

    // `host`: a loopback address such as 127.0.0.2, to stand for a second host.
    explicit TestHttpServer(QObject* parent = nullptr, const QByteArray& host = "127.0.0.1");

    quint16 port() const { return m_server.serverPort(); }
    // "http://<host>:<port>" followed by pathAndQuery.
    QByteArray url(QByteArrayView pathAndQuery = "/") const;
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Answers every request with the same response.
    void respondWith(const ScriptedResponse& response);

    const QList<ReceivedRequest>& requests() const { return m_requests; }
    int connectionCount() const { return m_connections; }
    // Stops accepting; open connections are closed.
    void close();

signals:
    void requestReceived(const orvella::test::ReceivedRequest& request);

private:
    class Connection;
    void accept();

    QTcpServer m_server;
    QByteArray m_host;
    Handler m_handler;
    QList<ReceivedRequest> m_requests;
    int m_connections = 0;
};

// The gzip form of data, for scripting compressed answers.
QByteArray gzipCompress(const QByteArray& data);

} // namespace orvella::test
