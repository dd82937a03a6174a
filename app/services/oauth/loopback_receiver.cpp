#include "services/oauth/loopback_receiver.h"

#include "services/http/query_encoding.h"

#include <QTcpSocket>
#include <QUrl>
#include <QtDebug>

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
    const qsizetype mark = target.indexOf('?');
    LoopbackRequest request;
    try {
        request.path = QUrl::fromPercentEncoding(mark < 0 ? target : target.first(mark));
        if (mark >= 0) {
            const QList<QByteArray> pairs = target.sliced(mark + 1).split('&');
            for (const QByteArray& pair : pairs) {
                if (pair.isEmpty())
                    continue;
                const qsizetype equals = pair.indexOf('=');
                const QByteArray name = equals < 0 ? pair : pair.first(equals);
                const QByteArray value = equals < 0 ? QByteArray() : pair.sliced(equals + 1);
                request.query.insert(decodeQueryComponent(QString::fromLatin1(name)),
                                     decodeQueryComponent(QString::fromLatin1(value)));
            }
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return request;
}

} // namespace

LoopbackReceiver::LoopbackReceiver(QByteArray page, Handler handler, QObject* parent)
    : QObject(parent), m_page(std::move(page)), m_handler(std::move(handler)) {
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackReceiver::accept);
}

bool LoopbackReceiver::listen(quint16 port) {
    return m_server.listen(QHostAddress::LocalHost, port);
}

void LoopbackReceiver::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
            *head += socket->readAll();
            if (head->contains("\r\n\r\n")) {
                disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
                answer(socket, *head);
            } else if (head->size() > maxHeadSize) {
                socket->abort();
            }
        });
    }
}

void LoopbackReceiver::answer(QTcpSocket* socket, const QByteArray& head) {
    const std::optional<LoopbackRequest> request = parseRequestLine(head.first(head.indexOf("\r\n")));
    bool found = false;
    if (request) {
        try {
            found = m_handler(*request);
        } catch (const std::exception& error) {
            qWarning() << "Loopback handler failed:" << error.what();
        }
    }
    if (found) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      QByteArray::number(m_page.size()) + "\r\nConnection: close\r\n\r\n" + m_page);
    } else {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    // Written now: whoever waits for this visit may close the receiver, and its sockets, right after.
    socket->flush();
    socket->disconnectFromHost();
}

} // namespace orvella
