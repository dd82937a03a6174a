/*
 * Serves extreme or broken HTTP answers and builds compressed bodies that expand to long runs of
 * zeros. The constructor starts a thread, moves the Worker there and waits until it listens, so
 * the port is known on return. On that thread the Worker collects a request up to its blank line
 * and picks the answer from the path. It then closes the connection, except for the endless body,
 * which it feeds until the client leaves. The counters for that body are atomic because the test
 * reads them from its own thread.
 */
#include "support/hostile_http_server.h"

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <memory>

namespace orvella::test {

namespace {

// The encoders are fed this one block again and again, so the n zeros never have to be in memory
// together.
constexpr qint64 kZeroBlock = 1 << 20;
constexpr qint64 kEndlessChunk = 256 * 1024;

// zlib framing: 31 window bits for gzip, 15 for the zlib stream HTTP calls deflate.
QByteArray zlibZeros(int windowBits, qint64 n) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    const QByteArray zeros(kZeroBlock, '\0');
    QByteArray out;
    char buffer[65536];
    qint64 left = n;
    int flush = Z_NO_FLUSH;
    do {
        const qint64 take = std::min(left, kZeroBlock);
        left -= take;
        // The last block carries Z_FINISH: 2.5 MiB goes in as 1, 1 and 0.5 MiB, with only the
        // third finishing. For n = 0 the loop still runs once and yields a valid empty stream.
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // The cast is there because zlib declares its input pointer non-const by default; deflate
        // only reads from it.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        stream.avail_in = static_cast<uInt>(take);
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, static_cast<qsizetype>(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return out;
}

QByteArray brotliZeros(qint64 n) {
    std::unique_ptr<BrotliEncoderState, void (*)(BrotliEncoderState*)> state(
        BrotliEncoderCreateInstance(nullptr, nullptr, nullptr), BrotliEncoderDestroyInstance);
    // Quality 5 is much faster than the encoder's default of 11.
    BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_QUALITY, 5);
    const QByteArray zeros(kZeroBlock, '\0');
    QByteArray out;
    qint64 left = n;
    while (true) {
        const qint64 take = std::min(left, kZeroBlock);
        left -= take;
        size_t availableIn = static_cast<size_t>(take);
        const uint8_t* in = reinterpret_cast<const uint8_t*>(zeros.constData());
        const BrotliEncoderOperation operation =
            left == 0 ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
        do {
            // With no output space offered, the encoder keeps its output inside, and
            // BrotliEncoderTakeOutput fetches it. A size of 0 passed there asks for all that is
            // ready.
            size_t availableOut = 0;
            if (!BrotliEncoderCompressStream(state.get(), operation, &availableIn, &in, &availableOut,
                                             nullptr, nullptr))
                return {};
            size_t size = 0;
            const uint8_t* produced = BrotliEncoderTakeOutput(state.get(), &size);
            out.append(reinterpret_cast<const char*>(produced), static_cast<qsizetype>(size));
        } while (availableIn > 0 || BrotliEncoderHasMoreOutput(state.get()));
        // If the stream is not finished yet, the next round feeds 0 bytes and asks to finish
        // again.
        if (operation == BROTLI_OPERATION_FINISH && BrotliEncoderIsFinished(state.get()))
            return out;
    }
}

QByteArray zstdZeros(qint64 n) {
    std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
    const QByteArray zeros(kZeroBlock, '\0');
    QByteArray out;
    QByteArray buffer(static_cast<qsizetype>(ZSTD_CStreamOutSize()), '\0');
    qint64 left = n;
    while (true) {
        const qint64 take = std::min(left, kZeroBlock);
        left -= take;
        const ZSTD_EndDirective mode = left == 0 ? ZSTD_e_end : ZSTD_e_continue;
        ZSTD_inBuffer input{zeros.constData(), static_cast<size_t>(take), 0};
        size_t remaining = 0;
        do {
            ZSTD_outBuffer output{buffer.data(), static_cast<size_t>(buffer.size()), 0};
            remaining = ZSTD_compressStream2(context.get(), &output, &input, mode);
            if (ZSTD_isError(remaining))
                return {};
            out.append(buffer.constData(), static_cast<qsizetype>(output.pos));
        } while (mode == ZSTD_e_end ? remaining != 0 : input.pos < input.size);
        if (mode == ZSTD_e_end)
            return out;
    }
}

} // namespace

QByteArray HostileHttpServer::compressedZeros(QByteArrayView coding, qint64 n) {
    if (coding == "gzip")
        return zlibZeros(31, n);
    if (coding == "deflate")
        return zlibZeros(15, n);
    if (coding == "br")
        return brotliZeros(n);
    if (coding == "zstd")
        return zstdZeros(n);
    return {};
}

// Lives on the server's thread, and so do its sockets and m_bombs, which therefore need no lock.
// The listener and the sockets are its children, so deleting the Worker closes whatever is still
// open.
class HostileHttpServer::Worker : public QObject {
public:
    explicit Worker(HostileHttpServer& owner) : m_owner(owner) {}

    // On the server's thread; the port listened on.
    quint16 listen() {
        auto* server = new QTcpServer(this);
        connect(server, &QTcpServer::newConnection, this, [this, server] {
            while (QTcpSocket* socket = server->nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system choose a free one, so several servers can run side by side.
        server->listen(QHostAddress::LocalHost, 0);
        return server->serverPort();
    }

private:
    void serve(QTcpSocket* socket) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The head may arrive in several pieces. The buffer is shared with the lambda and lives as
        // long as the connection does.
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
            // Once the blank line has been seen, later data is ignored, so each connection gets
            // one answer.
            if (head->contains("\r\n\r\n"))
                return;
            *head += socket->readAll();
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // "GET /bomb/gzip/1000 HTTP/1.1" gives the parts "", "bomb", "gzip" and "1000".
            // value() returns an empty array for a missing part, so a malformed request line ends
            // in the 404.
            const QList<QByteArray> words = head->first(end).split(' ');
            answer(socket, words.value(1).split('/'));
        });
    }

    // `path` split at "/": its first part is empty.
    void answer(QTcpSocket* socket, const QList<QByteArray>& path) {
        const QByteArray what = path.value(1);
        if (what == "headers") {
            const int count = path.value(2).toInt();
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n";
            for (int i = 0; i < count; ++i)
                head += "X-" + QByteArray::number(i) + ": " + QByteArray::number(i) + "\r\n";
            socket->write(head + "Connection: close\r\n\r\nok");
            // Closes only after the queued bytes are written, so the answer is not cut short.
            socket->disconnectFromHost();
        } else if (what == "bomb") {
            const QByteArray coding = path.value(2);
            // Compressing many zeros takes time, so each pair of coding and length, such as
            // "gzip/1000", is built once and then reused.
            const QByteArray key = coding + '/' + path.value(3);
            if (!m_bombs.contains(key))
                m_bombs.insert(key, compressedZeros(coding, path.value(3).toLongLong()));
            const QByteArray& body = m_bombs[key];
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Encoding: " +
                          coding + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        } else if (what == "long-header") {
            socket->write("HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(path.value(2).toInt(), 'a') +
                          "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            socket->disconnectFromHost();
        } else if (what == "redirect-loop") {
            socket->write("HTTP/1.1 302 Found\r\nLocation: /redirect-loop\r\nContent-Length: 0\r\n"
                          "Connection: close\r\n\r\n");
            socket->disconnectFromHost();
        } else if (what == "not-http") {
            socket->write("SSH-2.0-server\r\n\r\n");
            socket->disconnectFromHost();
        } else if (what == "truncated") {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789");
            socket->disconnectFromHost();
        } else if (what == "bad-gzip") {
            // The Content-Length is right, so the body arrives whole and only the decoding can
            // fail.
            socket->write("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n"
                          "Connection: close\r\n\r\n0123456789");
            socket->disconnectFromHost();
        } else if (what == "endless") {
            ++m_owner.m_openEndless;
            connect(socket, &QTcpSocket::disconnected, this, [this] { --m_owner.m_openEndless; });
            // abort() drops what is still queued and closes at once; the disconnected signal then
            // lowers the count.
            connect(socket, &QTcpSocket::errorOccurred, socket, [socket] { socket->abort(); });
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n");
            // Each write that gets through calls feed() again, so the first call below keeps the
            // body going.
            connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { feed(socket); });
            feed(socket);
        } else {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        }
    }

    // Keeps a little queued, never more, so that the body only grows as fast as it is read.
    void feed(QTcpSocket* socket) {
        // 262144 bytes are 40000 in hex, the chunk's size line. The zero-size chunk that would end
        // the body is never sent.
        static const QByteArray chunk =
            QByteArray::number(kEndlessChunk, 16) + "\r\n" + QByteArray(kEndlessChunk, 'x') + "\r\n";
        // From an empty queue this writes two chunks: after the first about 256 KiB wait, below
        // the limit of 512 KiB, and the second passes it.
        while (socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() < 2 * kEndlessChunk) {
            socket->write(chunk);
            // Counts the payload handed to the socket, without the chunk framing; the client may
            // not have read all of it yet.
            m_owner.m_endlessBytes += kEndlessChunk;
        }
    }

    HostileHttpServer& m_owner;
    QHash<QByteArray, QByteArray> m_bombs;
};

// The Worker has no parent, because an object with one cannot be moved to another thread.
HostileHttpServer::HostileHttpServer() : m_worker(new Worker(*this)) {
    m_thread.setObjectName(QStringLiteral("hostile-server"));
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    // Blocks until listen() has returned on the other thread, so m_port is written before anyone
    // can call url().
    QMetaObject::invokeMethod(
        m_worker, [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
}

HostileHttpServer::~HostileHttpServer() {
    m_thread.quit();
    // The Worker uses this object's counters, and a QThread must not be destroyed while it runs,
    // so the thread has to end first.
    m_thread.wait();
}

// The path must begin with "/", since nothing is put between it and the port.
QByteArray HostileHttpServer::url(QByteArrayView path) const {
    return "http://127.0.0.1:" + QByteArray::number(m_port) + path.toByteArray();
}

} // namespace orvella::test
