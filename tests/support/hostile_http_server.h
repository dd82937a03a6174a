#pragma once

#include <QByteArray>
#include <QThread>

#include <atomic>

namespace orvella::test {

// An HTTP/1.1 server on 127.0.0.1 that answers as a hostile server would. It runs on a thread of its
// own, so that what it sends costs the test's event loop nothing. Paths:
//   /headers/<n>          a 200 with n header fields X-<i>: <i> and a short body
//   /bomb/<coding>/<n>    a small body in that content coding (gzip, deflate, br, zstd) that decodes
//                         to n zero bytes
//   /endless              a chunked body with no Content-Length that never ends
//   /long-header/<n>      a 200 with one header field whose value is n bytes long
//   /not-http             a line of another protocol
//   /redirect-loop        a 302 to itself
//   /truncated            a body that ends 90 bytes short of its Content-Length
//   /bad-gzip             a body that claims gzip but is not
// Every answer closes its connection.
class HostileHttpServer {
public:
    HostileHttpServer();
    ~HostileHttpServer();
    HostileHttpServer(const HostileHttpServer&) = delete;
    HostileHttpServer& operator=(const HostileHttpServer&) = delete;

    QByteArray url(QByteArrayView path) const;
    // Connections of /endless that the client still holds open.
    int openEndless() const { return m_openEndless; }
    qint64 endlessBytesSent() const { return m_endlessBytes; }

    // n zero bytes in that content coding; empty for an unknown coding.
    static QByteArray compressedZeros(QByteArrayView coding, qint64 n);

private:
    class Worker;
    QThread m_thread;
    Worker* m_worker = nullptr;
    quint16 m_port = 0;
    std::atomic<int> m_openEndless{0};
    std::atomic<qint64> m_endlessBytes{0};
};

} // namespace orvella::test
