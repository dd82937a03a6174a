#include "services/platform/single_instance.h"

#include "db/atomic_file.h"
#include "db/storage_problem.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutexLocker>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvella {

// The wire form of a message: every count and length is checked against a limit before anything is
// kept, so that a hostile peer cannot make the reader reserve memory it did not send.
namespace instance_message {

namespace {

constexpr quint32 maxFiles = 10'000;
constexpr quint32 maxPathBytes = 64 * 1024;
constexpr quint32 maxTokenBytes = 4096;
constexpr qsizetype maxMessageBytes = 4 * 1024 * 1024;

enum class Decoded { complete, incomplete, malformed };

constexpr quint32 magic = 0x4f52564c; // "ORVL"
constexpr quint32 version = 1;
constexpr quint32 nullLength = 0xffffffff;

void appendNumber(QByteArray& out, quint32 value) {
    const quint32 big = qToBigEndian(value);
    out.append(reinterpret_cast<const char*>(&big), sizeof big);
}

// Reads the message front to back; every read says whether the bytes were there.
class Reader {
public:
    explicit Reader(QByteArrayView bytes) : m_bytes(bytes) {}
    bool number(quint32& value) {
        if (m_bytes.size() - m_at < 4)
            return false;
        value = qFromBigEndian<quint32>(m_bytes.data() + m_at);
        m_at += 4;
        return true;
    }
    bool bytes(quint32 length, QByteArrayView& out) {
        if (m_bytes.size() - m_at < qsizetype(length))
            return false;
        out = m_bytes.sliced(m_at, length);
        m_at += length;
        return true;
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

// The layout the program has always sent: big-endian numbers, each path as its length in bytes and
// UTF-16 code units, the token as its length and bytes.
QByteArray encode(const InstanceMessage& message) {
    QByteArray out;
    appendNumber(out, magic);
    appendNumber(out, version);
    appendNumber(out, quint32(message.files.size()));
    for (const QString& file : message.files) {
        appendNumber(out, quint32(file.size() * 2));
        for (const QChar unit : file) {
            const quint16 big = qToBigEndian(unit.unicode());
            out.append(reinterpret_cast<const char*>(&big), sizeof big);
        }
    }
    appendNumber(out, quint32(message.activationToken.size()));
    out.append(message.activationToken);
    return out;
}

Decoded decode(QByteArrayView bytes, InstanceMessage& message) {
    if (bytes.size() > maxMessageBytes)
        return Decoded::malformed;
    Reader in(bytes);
    quint32 head = 0;
    quint32 count = 0;
    if (!in.number(head))
        return Decoded::incomplete;
    if (head != magic)
        return Decoded::malformed;
    if (!in.number(head))
        return Decoded::incomplete;
    if (head != version)
        return Decoded::malformed;
    if (!in.number(count))
        return Decoded::incomplete;
    if (count > maxFiles)
        return Decoded::malformed;
    QStringList files;
    for (quint32 i = 0; i < count; ++i) {
        quint32 length = 0;
        QByteArrayView utf16;
        if (!in.number(length))
            return Decoded::incomplete;
        if (length > maxPathBytes || length % 2 != 0)
            return Decoded::malformed;
        if (!in.bytes(length, utf16))
            return Decoded::incomplete;
        QString file(qsizetype(length / 2), Qt::Uninitialized);
        for (qsizetype unit = 0; unit < file.size(); ++unit)
            file[unit] = QChar(qFromBigEndian<quint16>(utf16.data() + 2 * unit));
        files.append(file);
    }
    quint32 tokenLength = 0;
    QByteArrayView token;
    if (!in.number(tokenLength))
        return Decoded::incomplete;
    if (tokenLength == nullLength)
        tokenLength = 0;
    if (tokenLength > maxTokenBytes)
        return Decoded::malformed;
    if (!in.bytes(tokenLength, token))
        return Decoded::incomplete;
    message = {files, token.toByteArray()};
    return Decoded::complete;
}

} // namespace

} // namespace instance_message

namespace {

constexpr char acceptedReply = 'A';
// A later start sends its message at once: a connection that has not within this time is dropped.
constexpr int readLimitMs = 5000;
// Later starts at once beyond any real desktop's; more wait in the socket's backlog.
constexpr int maxOpenConnections = 64;
constexpr int retryPauseMs = 50;

// Makes `path` a directory that only this user can enter, or says it cannot be one.
bool makePrivateSocketDirectory(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    return (info.st_mode & 077) == 0 || ::chmod(native.constData(), 0700) == 0;
}

QString socketDirectoryPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return QDir::cleanPath(QDir::isAbsolutePath(runtime)
                               ? runtime + QStringLiteral("/app.orvella")
                               : QDir::tempPath() + QStringLiteral("/app.orvella-") +
                                     QString::number(::getuid()));
}

enum class HandOver { accepted, noAnswer };

// A later start that waited in vain (this program was stopped past its wait) has closed its end and
// told its user that the program does not respond: its message, read only now, is not taken.
bool peerStillWaits(QLocalSocket& socket) {
    if (socket.state() != QLocalSocket::ConnectedState)
        return false;
    char next = 0;
    const ssize_t peeked = ::recv(int(socket.socketDescriptor()), &next, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked > 0 || (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// One attempt: connects, sends and waits for the answer until `deadline`.
HandOver handOver(const QString& socketPath, const QByteArray& message, const QDeadlineTimer& deadline) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return HandOver::noAnswer;
    socket.write(message);
    while (socket.bytesAvailable() < 1) {
        if (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired() ||
            !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    char reply = 0;
    return socket.getChar(&reply) && reply == acceptedReply ? HandOver::accepted : HandOver::noAnswer;
}

} // namespace

// Serves the socket on the instance's own thread: reads each message with its limits, queues it and
// answers only then.
class InstanceListener : public QObject {
public:
    // The server is a child, so that it moves to the listener's thread with it.
    explicit InstanceListener(SingleInstance& instance) : m_instance(instance), m_server(this) {
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        connect(&m_server, &QLocalServer::newConnection, this, &InstanceListener::accept);
    }
    bool listen(const QString& path) { return m_server.listen(path); }
    void close() {
        m_server.close();
        for (QLocalSocket* socket : findChildren<QLocalSocket*>())
            socket->abort();
    }

private:
    void accept() {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            if (m_open >= maxOpenConnections) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            ++m_open;
            connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
                --m_open;
                socket->deleteLater();
            });
            QTimer::singleShot(readLimitMs, socket, [socket] { socket->abort(); });
            auto received = std::make_shared<QByteArray>();
            auto reading = std::make_shared<QMetaObject::Connection>();
            *reading = connect(socket, &QLocalSocket::readyRead, this, [this, socket, received, reading] {
                received->append(socket->readAll());
                InstanceMessage message;
                switch (instance_message::decode(*received, message)) {
                case instance_message::Decoded::incomplete:
                    return;
                case instance_message::Decoded::malformed:
                    socket->abort();
                    return;
                case instance_message::Decoded::complete:
                    break;
                }
                disconnect(*reading);
                if (!peerStillWaits(*socket)) {
                    socket->abort();
                    return;
                }
                // Answered once it is queued: from here on the message is this program's to import.
                m_instance.enqueue(message);
                socket->putChar(acceptedReply);
                socket->disconnectFromServer();
            });
        }
    }

    SingleInstance& m_instance;
    QLocalServer m_server;
    int m_open = 0;
};

SingleInstance::SingleInstance(const QString& dataDirectory, QObject* parent)
    : QObject(parent), m_dataDirectory(QDir::cleanPath(dataDirectory)),
      m_socketDirectory(socketDirectoryPath()) {
    if (!makePrivateSocketDirectory(m_socketDirectory))
        return;
    const QByteArray key =
        QCryptographicHash::hash(QFile::encodeName(m_dataDirectory), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    m_socketPath = m_socketDirectory + QStringLiteral("/instance-") + QString::fromLatin1(key);
}

SingleInstance::~SingleInstance() {
    stopListening();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool SingleInstance::takeLock() {
    if (m_lockFd < 0) {
        makeDataDirectory(m_dataDirectory);
        // A lock needs no write access: a data directory that cannot take a new file may still hold one.
        const QByteArray path = QFile::encodeName(m_dataDirectory + QStringLiteral("/instance.lock"));
        m_lockFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_lockFd < 0)
            m_lockFd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (m_lockFd < 0)
            throw DataLocationError(DataLocationError::Reason::readOnly, m_dataDirectory);
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno == EWOULDBLOCK)
        return false;
    // A file system without locks: the socket alone keeps later starts out, as far as it can.
    qWarning("The data directory cannot be locked: %s", std::strerror(errno));
    return true;
}

SingleInstance::Claim SingleInstance::claim(const InstanceMessage& message,
                                            std::chrono::milliseconds answerTimeout) {
    const QByteArray bytes = instance_message::encode(message);
    const QDeadlineTimer deadline(answerTimeout);
    for (;;) {
        if (takeLock()) {
            listen();
            return Claim::primary;
        }
        // The holder is alive: it answers, or it ends and leaves the lock to the next try.
        if (m_socketPath.isEmpty())
            return Claim::unreachable;
        if (handOver(m_socketPath, bytes, deadline) == HandOver::accepted)
            return Claim::handedOver;
        if (deadline.hasExpired())
            return Claim::notResponding;
        QThread::msleep(retryPauseMs);
    }
}

void SingleInstance::listen() {
    if (m_socketPath.isEmpty()) {
        qWarning("No private runtime directory: later starts cannot hand their files over");
        return;
    }
    // Whatever is at the socket's place was left by a holder of the lock that has ended.
    QLocalServer::removeServer(m_socketPath);
    m_listener = new InstanceListener(*this);
    m_listener->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_listener, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("instance listener"));
    m_thread.start();
    bool listening = false;
    QMetaObject::invokeMethod(
        m_listener, [this, &listening] { listening = m_listener->listen(m_socketPath); },
        Qt::BlockingQueuedConnection);
    if (!listening)
        qWarning().noquote() << QStringLiteral("Cannot listen on ") + m_socketPath;
}

void SingleInstance::stopListening() {
    if (!m_listener)
        return;
    QMetaObject::invokeMethod(
        m_listener, [listener = m_listener] { listener->close(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    m_listener = nullptr;
}

void SingleInstance::enqueue(const InstanceMessage& message) {
    {
        const QMutexLocker locked(&m_queueMutex);
        m_queue.append(message);
    }
    QMetaObject::invokeMethod(this, &SingleInstance::messagesWaiting, Qt::QueuedConnection);
}

QList<InstanceMessage> SingleInstance::takeMessages() {
    const QMutexLocker locked(&m_queueMutex);
    return std::exchange(m_queue, {});
}

} // namespace orvella
