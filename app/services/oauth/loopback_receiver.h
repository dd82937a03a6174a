#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <functional>
#include <optional>
#include <utility>

namespace orvella {

// The request line of one browser visit: the path and the decoded query (a repeated name keeps its last
// value).
struct LoopbackRequest {
    QString path;
    QMap<QString, QString> query;
};

// A small HTTP/1.1 server on 127.0.0.1 for browser redirects. It reads each request's line and headers
// only, answers, then closes the connection. A visit to the expected path whose query holds one of the
// answer keys is an answer: with the expected state it gets the page (200, text/html) and goes to the
// handler; with any other state it gets an error page (400) and goes nowhere, so that another program
// on this computer cannot end a login with a forged answer. Every other visit gets 404 with an empty
// body. Nothing else is served.
class LoopbackReceiver : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const LoopbackRequest&)>;

    LoopbackReceiver(QByteArray page, QStringList answerKeys, Handler handler, QObject* parent = nullptr);

    // Port 0 lets the system pick a free port. False on failure, with errorString() set.
    bool listen(quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }
    // The state an answer must carry, and the path it must come to (any path when empty or "/"). Until
    // a state is set, no answer is taken.
    void expect(const QString& state, const QString& path = QString());
    // Accepts nothing more; answers already being written are finished.
    void stopListening() { m_server.close(); }

    static const QByteArray wrongStatePage;

private:
    void accept();
    void answer(class QTcpSocket* socket, const QByteArray& head);
    // The status and page for a visit (none: not a request line we read), after handing an answer with
    // the right state to the handler.
    std::pair<QByteArray, QByteArray> respond(const std::optional<LoopbackRequest>& visit);

    QTcpServer m_server;
    QByteArray m_page;
    QStringList m_answerKeys;
    Handler m_handler;
    QString m_state;
    QString m_path;
};

} // namespace orvella
