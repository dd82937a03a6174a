#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>

namespace orvella {

// What a second start hands to the running program.
struct InstanceMessage {
    QStringList files;
    // The desktop's activation token of the second start (Wayland), so that the running window may
    // take the focus in its place; empty when there is none.
    QByteArray activationToken;
};

class InstanceListener;

// One running program per data directory. The first start takes a lock on a file in the data
// directory and holds it for its whole life; a later start hands its message to it over a local
// socket and ends. Only the holder of the lock ever removes or makes the socket, so a busy or stopped
// program is never taken over: a later start waits for its answer or for the lock. The socket lives in
// a directory only the user can enter, which is what lets the listener trust its peers; it is served
// from a thread of its own, so a window busy with long work still answers.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        primary,       // this process holds the data directory (and listens, when it can)
        handedOver,    // the running program took the message; this process should end
        notResponding, // the running program holds the data directory but does not answer
        unreachable    // the running program holds it, and no private place for the socket exists
    };

    explicit SingleInstance(const QString& dataDirectory, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running program, or hands `message` to it. Waits up to `answerTimeout` for a running
    // one that is still starting or busy. Throws DataLocationError when the data directory cannot be
    // made or locked.
    Claim claim(const InstanceMessage& message,
                std::chrono::milliseconds answerTimeout = std::chrono::seconds(10));

    // Where the socket of this data directory is, or empty when no private directory can be had.
    QString socketPath() const { return m_socketPath; }
    // The directory meant for the socket, private or not: $XDG_RUNTIME_DIR/app.orvella, else a per-user
    // directory under the system's temporary one.
    QString socketDirectory() const { return m_socketDirectory; }

    // The messages of later starts that have arrived, oldest first; they leave the queue.
    QList<InstanceMessage> takeMessages();
    // Later starts get no answer from now on: they wait until this process has ended and take its place.
    // Messages already answered stay in the queue.
    void stopListening();

signals:
    // Messages wait in the queue (emitted on this object's thread).
    void messagesWaiting();

private:
    friend class InstanceListener;
    bool takeLock();
    void listen();
    void enqueue(const InstanceMessage& message);

    QString m_dataDirectory;
    QString m_socketDirectory;
    QString m_socketPath;
    int m_lockFd = -1;
    QThread m_thread;
    InstanceListener* m_listener = nullptr;
    QMutex m_queueMutex;
    QList<InstanceMessage> m_queue;
};

} // namespace orvella
