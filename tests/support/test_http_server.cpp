/*
 * Answers HTTP requests on real loopback sockets with scripted responses and records what arrived.
 * A parser for each accepted socket buffers bytes, cuts off one complete request, records it with
 * the server, asks the handler for a response and writes that from a timer. While a response is
 * pending, later requests on that socket wait in the buffer, so answers leave in the order of the
 * requests. All of it runs on the event loop, so a test must keep the loop turning while it waits.
 */
#include "support/test_http_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <zlib.h>

namespace orvella::test {

QByteArray ReceivedRequest::path() const {
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? target : target.first(mark);
}

QByteArray ReceivedRequest::query() const {
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.sliced(mark + 1);
}

QList<QByteArray> ReceivedRequest::headerValues(QByteArrayView name) const {
    QList<QByteArray> values;
    for (const QByteArray& line : headerLines) {
        const qsizetype colon = line.indexOf(':');
        // A position of 0 would be an empty name and -1 a line without a colon; both are skipped.
        if (colon > 0 && line.first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            values.append(line.sliced(colon + 1).trimmed());
    }
    return values;
}

QByteArray ReceivedRequest::header(QByteArrayView name) const {
    const QList<QByteArray> values = headerValues(name);
    return values.isEmpty() ? QByteArray() : values.first();
}

QList<QByteArray> ReceivedRequest::headerNames() const {
    QList<QByteArray> names;
    // A line without a colon gives an empty name (-1 raised to 0), so the result has as many
    // entries as headerLines.
    for (const QByteArray& line : headerLines)
        names.append(line.first(qMax<qsizetype>(0, line.indexOf(':'))));
    return names;
}

ScriptedResponse ScriptedResponse::text(QByteArray body, QByteArray contentType) {
    ScriptedResponse response;
    response.headers = {{"Content-Type", std::move(contentType)}};
    response.body = std::move(body);
    return response;
}

ScriptedResponse ScriptedResponse::redirect(int status, QByteArray location) {
    ScriptedResponse response;
    response.status = status;
    response.reason = "Redirect";
    response.headers = {{"Location", std::move(location)}};
    return response;
}

QByteArray gzipCompress(const QByteArray& data) {
    z_stream stream{};
    // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of
    // its own format.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // The single deflate() call below can finish only if the whole result fits, so the buffer
    // starts at zlib's upper bound and is cut to total_out afterwards.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// One accepted connection: reads requests one after the other and writes their answers.
class TestHttpServer::Connection : public QObject {
public:
    // The socket is the parent, so the connection goes with it, and timers that have this object
    // as context no longer fire.
    Connection(QTcpSocket* socket, int number, TestHttpServer& server)
        : QObject(socket), m_socket(socket), m_number(number), m_server(server) {
        connect(socket, &QTcpSocket::readyRead, this, [this] { readAvailable(); });
    }

private:
    // Runs for new bytes and again after an answer: a request that arrived meanwhile is already in
    // m_buffer and would bring no further readyRead.
    void readAvailable() {
        m_buffer += m_socket->readAll();
        while (!m_busy && takeRequest()) {
        }
    }

    // Takes one complete request from the buffer and starts its answer.
    bool takeRequest() {
        // Nothing leaves m_buffer until the request is complete, so a false return just means that
        // parsing starts over when more bytes come.
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return false;
        ReceivedRequest request;
        request.connection = m_number;
        QList<QByteArray> lines = m_buffer.first(headEnd).split('\n');
        for (QByteArray& line : lines) {
            if (line.endsWith('\r'))
                line.chop(1);
        }
        request.requestLine = lines.takeFirst();
        const QList<QByteArray> parts = request.requestLine.split(' ');
        // value() gives an empty array for a missing part, so a malformed request line is recorded
        // rather than tripping an index check.
        request.method = parts.value(0);
        request.target = parts.value(1);
        request.headerLines = lines;

        qsizetype consumed = headEnd + 4;
        if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
            if (!takeChunkedBody(consumed, request.body))
                return false;
        } else {
            // Without the field this is 0, so a plain GET is complete at its blank line.
            const qsizetype length = request.header("Content-Length").toLongLong();
            if (m_buffer.size() - consumed < length)
                return false;
            request.body = m_buffer.sliced(consumed, length);
            consumed += length;
        }
        m_buffer.remove(0, consumed);

        m_server.m_requests.append(request);
        emit m_server.requestReceived(request);
        // Set before the handler runs, so that a handler that spins the event loop can't start the
        // next request on this connection.
        m_busy = true;
        ScriptedResponse response = m_server.m_handler(request);
        if (request.header("Connection").toLower() == "close")
            response.closeAfter = true;
        // m_busy stays true here, so later requests on this connection remain unanswered in the
        // buffer as well.
        if (response.silent)
            return true;
        const bool headOnly = request.method == "HEAD";
        QTimer::singleShot(response.headDelayMs, this,
                           [this, response, headOnly] { writeAnswer(response, headOnly); });
        return true;
    }

    // Decodes a chunked body from `position`; false while it is incomplete.
    bool takeChunkedBody(qsizetype& position, QByteArray& body) {
        // Works on a copy of the position and hands results over only at the end. For "5;x",
        // "hello", "0" and an empty line: the size line ends at 3, data starts at 5, the next size
        // line at 12, and the body ends at 17, counted from its start.
        qsizetype at = position;
        QByteArray decoded;
        while (true) {
            const qsizetype lineEnd = m_buffer.indexOf("\r\n", at);
            if (lineEnd < 0)
                return false;
            QByteArray sizeText = m_buffer.sliced(at, lineEnd - at);
            sizeText = sizeText.first(sizeText.contains(';') ? sizeText.indexOf(';') : sizeText.size());
            const qsizetype size = sizeText.trimmed().toLongLong(nullptr, 16);
            at = lineEnd + 2;
            if (size == 0) {
                const qsizetype trailerEnd = m_buffer.indexOf("\r\n", at);
                if (trailerEnd < 0)
                    return false;
                position = trailerEnd + 2;
                body = decoded;
                return true;
            }
            if (m_buffer.size() < at + size + 2)
                return false;
            decoded += m_buffer.sliced(at, size);
            at += size + 2;
        }
    }

    void writeAnswer(const ScriptedResponse& response, bool headOnly) {
        // Compressed before the head is built, because Content-Length counts the bytes that are
        // sent, not the original ones.
        const QByteArray body = response.gzip ? gzipCompress(response.body) : response.body;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
        bool namesLength = false;
        for (const auto& [name, value] : response.headers) {
            head += name + ": " + value + "\r\n";
            namesLength = namesLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
        }
        if (response.gzip)
            head += "Content-Encoding: gzip\r\n";
        if (response.chunkSize > 0)
            head += "Transfer-Encoding: chunked\r\n";
        else if (!namesLength)
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        if (response.closeAfter)
            head += "Connection: close\r\n";
        m_socket->write(head + "\r\n");
        // A HEAD answer keeps the length or chunked field that a GET would get but has no body,
        // which the client would take for the next answer.
        if (headOnly) {
            finishAnswer(response.closeAfter);
        } else if (response.chunkSize > 0) {
            writeChunks(body, response);
        } else {
            m_socket->write(body);
            finishAnswer(response.closeAfter);
        }
    }

    // Writes one piece and reschedules itself with the remainder. Ten bytes with chunkSize 4 go
    // out as 4, 4 and 2, and the closing zero chunk follows the last piece without a pause; an
    // empty body is the zero chunk alone.
    void writeChunks(QByteArray rest, const ScriptedResponse& response) {
        const QByteArray piece = rest.first(qMin<qsizetype>(response.chunkSize, rest.size()));
        rest.remove(0, piece.size());
        if (!piece.isEmpty())
            m_socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        if (rest.isEmpty()) {
            m_socket->write("0\r\n\r\n");
            finishAnswer(response.closeAfter);
            return;
        }
        // Passes the piece to the system before the pause, so the client can see it as a separate
        // arrival.
        m_socket->flush();
        QTimer::singleShot(response.chunkDelayMs, this,
                           [this, rest, response] { writeChunks(rest, response); });
    }

    void finishAnswer(bool close) {
        if (close) {
            // Bytes still queued are sent before the socket closes. m_busy stays true, so no
            // further request is taken.
            m_socket->disconnectFromHost();
            return;
        }
        m_busy = false;
        // Posted rather than called, so a row of waiting requests doesn't nest ever deeper in the
        // call stack.
        QTimer::singleShot(0, this, [this] { readAvailable(); });
    }

    QTcpSocket* m_socket;
    int m_number;
    TestHttpServer& m_server;
    QByteArray m_buffer;
    bool m_busy = false;
};

TestHttpServer::TestHttpServer(QObject* parent, const QByteArray& host)
    : QObject(parent), m_host(host), m_handler([](const ReceivedRequest&) { return ScriptedResponse(); }) {
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::accept);
    m_server.listen(QHostAddress(QString::fromLatin1(host)), 0);
}

QByteArray TestHttpServer::url(QByteArrayView pathAndQuery) const {
    return "http://" + m_host + ':' + QByteArray::number(port()) + pathAndQuery.toByteArray();
}

void TestHttpServer::respondWith(const ScriptedResponse& response) {
    m_handler = [response](const ReceivedRequest&) { return response; };
}

void TestHttpServer::close() {
    m_server.close();
    // Finds the sockets because accept() makes them children of this object. abort() drops unsent
    // bytes, so a half-written answer ends there.
    const QList<QTcpSocket*> sockets = findChildren<QTcpSocket*>();
    for (QTcpSocket* socket : sockets)
        socket->abort();
}

void TestHttpServer::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // A pending socket belongs to the QTcpServer at first; moving it here is what lets close()
        // find it.
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        new Connection(socket, ++m_connections, *this);
    }
}

} // namespace orvella::test
