/*
 * Listens on the loopback address, gathers each connection's bytes up to the blank line that ends
 * the headers, and sends one reply. accept() wires up the sockets, answer() parses the first line
 * and writes the reply, and respond() chooses the status in between. The expected state and path
 * are shared by all connections and have to be set through expect() before a visit can succeed.
 * The handler runs before the reply is written, so it must not delete the receiver directly.
 */
#include "services/oauth/loopback_receiver.h"

#include "services/http/query_encoding.h"

#include <QTcpSocket>
#include <QUrl>
#include <QtDebug>

#include <algorithm>

namespace orvella {

namespace {

// A browser's request head is small; anything larger is not one.
constexpr qsizetype maxHeadSize = 64 * 1024;

// "GET /path?query HTTP/1.1" to path and query; none when the line is not of that form.
std::optional<LoopbackRequest> parseRequestLine(const QByteArray& line) {
    const QList<QByteArray> parts = line.trimmed().split(' ');
    if (parts.size() != 3 || !parts[1].startsWith('/'))
        return std::nullopt;
    const QByteArray& target = parts[1];
    // For "/cb?code=a&state=b" the mark is at 3: the path is "/cb" and the pairs are "code=a" and
    // "state=b".
    const qsizetype mark = target.indexOf('?');
    LoopbackRequest request;
    try {
        request.path = QUrl::fromPercentEncoding(mark < 0 ? target : target.first(mark));
        if (mark >= 0) {
            const QList<QByteArray> pairs = target.sliced(mark + 1).split('&');
            for (const QByteArray& pair : pairs) {
                if (pair.isEmpty())
                    continue;
                // Only the first '=' splits, so "a=b=c" gives the value "b=c". A bare "code" is
                // kept with an empty value and still counts as present.
                const qsizetype equals = pair.indexOf('=');
                const QByteArray name = equals < 0 ? pair : pair.first(equals);
                const QByteArray value = equals < 0 ? QByteArray() : pair.sliced(equals + 1);
                request.query.insert(decodeQueryComponent(QString::fromLatin1(name)),
                                     decodeQueryComponent(QString::fromLatin1(value)));
            }
        }
    } catch (const std::exception&) {
        // One component that fails to decode discards the whole visit, which respond() then
        // answers with 404.
        return std::nullopt;
    }
    return request;
}

} // namespace

const QByteArray LoopbackReceiver::wrongStatePage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Orvella</title></head>"
    "<body style=\"font-family:sans-serif;text-align:center;margin-top:20vh\"><h2>Orvella</h2>"
    "<p>This answer does not belong to the sign-in the app is waiting for. The app keeps waiting.</p>"
    "</body></html>";

LoopbackReceiver::LoopbackReceiver(QByteArray page, QStringList answerKeys, Handler handler, QObject* parent)
    : QObject(parent), m_page(std::move(page)), m_answerKeys(std::move(answerKeys)),
      m_handler(std::move(handler)) {
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackReceiver::accept);
}

void LoopbackReceiver::expect(const QString& state, const QString& path) {
    m_state = state;
    m_path = path;
}

bool LoopbackReceiver::listen(quint16 port) {
    return m_server.listen(QHostAddress::LocalHost, port);
}

void LoopbackReceiver::accept() {
    // One signal can stand for several waiting connections, so the queue is drained.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The head may arrive in pieces; the buffer is shared so that it outlives this call and
        // grows with each readyRead.
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
            *head += socket->readAll();
            if (head->contains("\r\n\r\n")) {
                // Bytes that follow the head, such as a body, must not trigger a second answer on
                // the same socket.
                disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
                answer(socket, *head);
            } else if (head->size() > maxHeadSize) {
                // Reached only while the blank line is still missing; the connection is dropped
                // without a reply.
                socket->abort();
            }
        });
    }
}

std::pair<QByteArray, QByteArray> LoopbackReceiver::respond(const std::optional<LoopbackRequest>& visit) {
    const std::pair<QByteArray, QByteArray> notFound{"404 Not Found", {}};
    if (!visit)
        return notFound;
    const LoopbackRequest& request = *visit;
    const bool answers = std::any_of(m_answerKeys.cbegin(), m_answerKeys.cend(),
                                     [&request](const QString& key) { return request.query.contains(key); });
    // Both sides are percent-decoded, and the match is exact: "/cb" does not accept "/cb/".
    const bool pathMatches = m_path.isEmpty() || m_path == QLatin1String("/") || m_path == request.path;
    if (!answers || !pathMatches)
        return notFound;
    // A missing state reads as an empty string and would equal an unset m_state, hence the
    // separate test for empty.
    if (m_state.isEmpty() || request.query.value(QStringLiteral("state")) != m_state)
        return {"400 Bad Request", wrongStatePage};
    try {
        m_handler(request);
    } catch (const std::exception& error) {
        // A failing handler is only logged: the browser still gets the page, and the exception
        // does not escape into Qt's event loop.
        qWarning() << "Loopback handler failed:" << error.what();
    }
    return {"200 OK", m_page};
}

void LoopbackReceiver::answer(QTcpSocket* socket, const QByteArray& head) {
    // The line end is certain to be found, because accept() calls this only after seeing the blank
    // line.
    const std::optional<LoopbackRequest> request = parseRequestLine(head.first(head.indexOf("\r\n")));
    const auto [status, page] = respond(request);
    QByteArray reply = "HTTP/1.1 " + status + "\r\n";
    if (!page.isEmpty())
        reply += "Content-Type: text/html; charset=utf-8\r\n";
    reply += "Content-Length: " + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
    socket->write(reply);
    // Written now: whoever waits for this visit may close the receiver, and its sockets, right after.
    socket->flush();
    socket->disconnectFromHost();
}

} // namespace orvella
