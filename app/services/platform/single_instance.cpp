#include "services/platform/single_instance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace orvella {

namespace {

constexpr quint32 messageMagic = 0x4f52564c; // "ORVL"
constexpr quint32 messageVersion = 1;
constexpr char acceptedReply = 'A';
// A message is a few paths; anything larger is not from us.
constexpr qint64 maxMessageBytes = 1 << 20;

// Makes `path` a directory that only this user can enter, or says it cannot be one.
bool makePrivateDirectory(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    return (info.st_mode & 077) == 0 || ::chmod(native.constData(), 0700) == 0;
}

QString privateSocketDirectory() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString base = QDir::isAbsolutePath(runtime) ? runtime + QStringLiteral("/app.orvella")
                                                       : QDir::tempPath() + QStringLiteral("/app.orvella-") +
                                                             QString::number(::getuid());
    return makePrivateDirectory(base) ? QDir::cleanPath(base) : QString();
}

QByteArray encode(const InstanceMessage& message) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << messageMagic << messageVersion << message.files << message.activationToken;
    return bytes;
}

} // namespace

SingleInstance::SingleInstance(const QString& dataDirectory, QObject* parent) : QObject(parent) {
    const QString directory = privateSocketDirectory();
    if (directory.isEmpty())
        return;
    const QByteArray key = QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(dataDirectory)),
                                                    QCryptographicHash::Sha256)
                               .toHex()
                               .left(16);
    m_socketPath = directory + QStringLiteral("/instance-") + QString::fromLatin1(key);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::serve);
}

SingleInstance::Claim SingleInstance::claim(const InstanceMessage& message,
                                            std::chrono::milliseconds answerTimeout) {
    if (m_socketPath.isEmpty())
        return Claim::unavailable;
    // Two starts at once must not both take over a stale socket, each removing the other's.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    lock.tryLock(answerTimeout + std::chrono::seconds(5));
    if (handOver(message, answerTimeout))
        return Claim::handedOver;
    QLocalServer::removeServer(m_socketPath);
    return m_server.listen(m_socketPath) ? Claim::primary : Claim::unavailable;
}

bool SingleInstance::handOver(const InstanceMessage& message, std::chrono::milliseconds answerTimeout) {
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(int(answerTimeout.count())))
        return false;
    socket.write(encode(message));
    // The running instance answers from its event loop, which may still be starting up.
    const QDeadlineTimer deadline(answerTimeout);
    while (socket.bytesAvailable() < 1) {
        if (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired() ||
            !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    char reply = 0;
    return socket.getChar(&reply) && reply == acceptedReply;
}

void SingleInstance::serve() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > maxMessageBytes) {
                socket->abort();
                return;
            }
            QDataStream in(socket);
            in.setVersion(QDataStream::Qt_6_4);
            in.startTransaction();
            quint32 magic = 0;
            quint32 version = 0;
            InstanceMessage message;
            in >> magic >> version >> message.files >> message.activationToken;
            if (!in.commitTransaction()) {
                if (in.status() == QDataStream::ReadCorruptData)
                    socket->abort();
                return; // otherwise the rest has yet to come
            }
            if (magic != messageMagic || version != messageVersion) {
                socket->abort();
                return;
            }
            emit messageReceived(message);
            socket->putChar(acceptedReply);
            socket->disconnectFromServer();
        });
    }
}

} // namespace orvella
