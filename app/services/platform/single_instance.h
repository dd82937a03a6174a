#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

namespace orvella {

// What a second start hands to the running program.
struct InstanceMessage {
    QStringList files;
    // The desktop's activation token of the second start (Wayland), so that the running window may
    // take the focus in its place; empty when there is none.
    QByteArray activationToken;
};

// One running program per data directory. The first start listens on a local socket named after
// its data directory; a later start hands its message over that socket and ends. The socket lives
// in a directory only the user can enter, which is what lets the listener trust its peers.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        primary,    // this process is the running instance and now listens
        handedOver, // the running instance took the message; this process should end
        unavailable // no private place for the socket: run on, alone
    };

    explicit SingleInstance(const QString& dataDirectory, QObject* parent = nullptr);

    // Hands `message` to the running instance, or becomes it when none answers within
    // `answerTimeout` (a socket left by a crashed or stuck one is taken over).
    Claim claim(const InstanceMessage& message,
                std::chrono::milliseconds answerTimeout = std::chrono::seconds(10));

    // Where the socket of this data directory is, or empty when no private directory can be had:
    // $XDG_RUNTIME_DIR/app.orvella, else a per-user directory under the system's temporary one.
    QString socketPath() const { return m_socketPath; }

signals:
    void messageReceived(const orvella::InstanceMessage& message);

private:
    bool handOver(const InstanceMessage& message, std::chrono::milliseconds answerTimeout);
    void serve();

    QString m_socketPath;
    QLocalServer m_server;
};

} // namespace orvella

Q_DECLARE_METATYPE(orvella::InstanceMessage)
