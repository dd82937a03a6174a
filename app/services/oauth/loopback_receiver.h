#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>

namespace orvella {

// The request line of one browser visit: the path and the decoded query (a repeated name keeps its last
// value).
struct LoopbackRequest {
    QString path;
    QMap<QString, QString> query;
};

// A small HTTP/1.1 server on 127.0.0.1 for browser redirects. It reads each request's line and headers
// only, asks the handler, and answers the page (200, text/html) or 404 with an empty body, then closes
// the connection. Nothing else is served.
class LoopbackReceiver : public QObject {
    Q_OBJECT
public:
    // True: answer the page; false: 404.
    using Handler = std::function<bool(const LoopbackRequest&)>;

    LoopbackReceiver(QByteArray page, Handler handler, QObject* parent = nullptr);

    // Port 0 lets the system pick a free port. False on failure, with errorString() set.
    bool listen(quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }
    // Accepts nothing more; answers already being written are finished.
    void stopListening() { m_server.close(); }

private:
    void accept();
    void answer(class QTcpSocket* socket, const QByteArray& head);

    QTcpServer m_server;
    QByteArray m_page;
    Handler m_handler;
};

} // namespace orvella
