#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include "db/storage_problem.h"
#include "services/platform/single_instance.h"
#include "support/test_support.h"

#include <QLocalSocket>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace orvella;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Claim = SingleInstance::Claim;

namespace {

// Points XDG_RUNTIME_DIR and TMPDIR at fresh directories for the lifetime of the object, and gives data
// directories under a third.
struct TempRuntime {
    QTemporaryDir runtime;
    QTemporaryDir tmp;
    QTemporaryDir data;
    TempRuntime() {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        qputenv("TMPDIR", tmp.path().toUtf8());
    }
    ~TempRuntime() {
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("TMPDIR");
    }
    QString dataDirectory(const QString& name) const { return data.filePath(name); }
};

// A later start, in a thread of its own, as another process would make it.
Claim claimFromAnotherStart(const QString& dataDirectory, const InstanceMessage& message,
                            std::chrono::milliseconds answerTimeout = 30s) {
    QFuture<Claim> later = QtConcurrent::run([dataDirectory, message, answerTimeout] {
        SingleInstance instance(dataDirectory);
        return instance.claim(message, answerTimeout);
    });
    if (!QTest::qWaitFor([&] { return later.isFinished(); }, 120'000))
        qFatal("the later start did not finish");
    return later.result();
}

// What a crashed instance leaves: a socket file nobody accepts on. `listening` keeps a stuck
// process's socket, which takes connections but never answers.
int leaveSocket(const QString& path, bool listening) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        qFatal("cannot bind %s", native.constData());
    if (listening)
        ::listen(fd, 4);
    return fd;
}

// The lock a running program holds on its data directory, taken here as that program would.
int holdLock(const QString& dataDirectory) {
    QDir().mkpath(dataDirectory);
    const int fd =
        ::open(QFile::encodeName(dataDirectory + u"/instance.lock"_s).constData(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        qFatal("cannot lock %s", qPrintable(dataDirectory));
    return fd;
}

QStringList filesOf(const QList<InstanceMessage>& messages) {
    QStringList files;
    for (const InstanceMessage& message : messages)
        files.append(message.files);
    return files;
}

QByteArray number(quint32 value) {
    const quint32 big = qToBigEndian(value);
    return QByteArray(reinterpret_cast<const char*>(&big), 4);
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void laterStartHandsItsMessageOver() {
        TempRuntime runtime;
        SingleInstance first(runtime.dataDirectory(u"a"_s));
        QCOMPARE(first.claim({}), Claim::primary);
        QSignalSpy waiting(&first, &SingleInstance::messagesWaiting);

        // A name of Latin-1 bytes comes as code units that are not UTF-16 text; they travel unchanged.
        const InstanceMessage message{
            {u"/home/u/ä b.json"_s, u"/x\ny.yaml"_s, u"/caf"_s + QChar(0xDCE9) + u".json"_s}, "token-1"};
        QCOMPARE(claimFromAnotherStart(runtime.dataDirectory(u"a"_s), message), Claim::handedOver);
        QTRY_COMPARE(waiting.size(), 1);
        const QList<InstanceMessage> got = first.takeMessages();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().files, message.files);
        QCOMPARE(got.first().activationToken, message.activationToken);
        QVERIFY(first.takeMessages().isEmpty());

        // Another data directory has an instance of its own.
        QCOMPARE(claimFromAnotherStart(runtime.dataDirectory(u"b"_s), {}), Claim::primary);
        QVERIFY(first.takeMessages().isEmpty());
    }

    // Only a program that has ended loses its place; one that lives but does not answer keeps it.
    void runningProgramIsNeverTakenOver_data() {
        QTest::addColumn<bool>("ownerAlive"); // holds the lock of the data directory
        QTest::addColumn<QString>("socket");  // what stands at the socket's place: none, bound, listening
        QTest::addColumn<Claim>("claim");
        QTest::newRow("crashed: its socket left behind") << false << u"bound"_s << Claim::primary;
        QTest::newRow("ended: a socket that still listens") << false << u"listening"_s << Claim::primary;
        QTest::newRow("stopped: listens, never answers") << true << u"listening"_s << Claim::notResponding;
        QTest::newRow("busy starting: no socket yet") << true << u"none"_s << Claim::notResponding;
    }
    void runningProgramIsNeverTakenOver() {
        QFETCH(bool, ownerAlive);
        QFETCH(QString, socket);
        QFETCH(Claim, claim);
        TempRuntime runtime;
        const QString data = runtime.dataDirectory(u"a"_s);
        SingleInstance start(data);
        QVERIFY(!start.socketPath().isEmpty());
        const int lock = ownerAlive ? holdLock(data) : -1;
        const int left = socket == u"none"_s ? -1 : leaveSocket(start.socketPath(), socket == u"listening"_s);
        QCOMPARE(start.claim({{u"/f.json"_s}, {}}, 300ms), claim);
        if (left >= 0)
            ::close(left);
        if (lock >= 0)
            ::close(lock);
        if (claim != Claim::primary)
            return;
        QCOMPARE(claimFromAnotherStart(data, {{u"/g.json"_s}, {}}), Claim::handedOver);
        QCOMPARE(filesOf(start.takeMessages()), QStringList{u"/g.json"_s});
    }

    // Starts at once: one becomes the program, every other hands its file to it, each exactly once.
    void startsAtOnceHandOverToOne() {
        TempRuntime runtime;
        const QString data = runtime.dataDirectory(u"a"_s);
        constexpr int starts = 20;
        std::vector<std::unique_ptr<SingleInstance>> instances;
        for (int i = 0; i < starts; ++i)
            instances.push_back(std::make_unique<SingleInstance>(data));
        std::vector<Claim> claims(starts);
        std::vector<std::thread> threads;
        for (int i = 0; i < starts; ++i)
            threads.emplace_back([&, i] {
                claims[i] = instances[i]->claim({{u"/%1.json"_s.arg(i)}, {}}, 60s);
            });
        for (std::thread& thread : threads)
            thread.join();
        const auto primary = std::find(claims.begin(), claims.end(), Claim::primary);
        QVERIFY(primary != claims.end());
        QCOMPARE(std::count(claims.begin(), claims.end(), Claim::handedOver), starts - 1);
        QStringList files = filesOf(instances[std::size_t(primary - claims.begin())]->takeMessages());
        QStringList expected;
        for (int i = 0; i < starts; ++i)
            if (i != primary - claims.begin())
                expected.append(u"/%1.json"_s.arg(i));
        files.sort();
        expected.sort();
        QCOMPARE(files, expected);
    }

    // What a peer sends is read with a limit on every count and length; the program stays and the next
    // start still hands over.
    void malformedMessagesAreDropped_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray head = number(0x4f52564c) + number(1);
        QTest::newRow("file count of 0xFFFFFFF0") << head + number(0xFFFFFFF0);
        QTest::newRow("path longer than any path") << head + number(1) + number(0x7FFFFFF0);
        QTest::newRow("path of an odd length") << head + number(1) + number(3) + QByteArray("abc");
        QTest::newRow("token longer than any token") << head + number(0) + number(1 << 20);
        QTest::newRow("other magic") << number(0x12345678) + number(1) + number(0) + number(0);
        QTest::newRow("other version") << number(0x4f52564c) + number(2) + number(0) + number(0);
        QTest::newRow("too little, then silence") << head + number(2);
    }
    void malformedMessagesAreDropped() {
        QFETCH(QByteArray, bytes);
        TempRuntime runtime;
        SingleInstance first(runtime.dataDirectory(u"a"_s));
        QCOMPARE(first.claim({}), Claim::primary);

        QLocalSocket peer;
        peer.connectToServer(first.socketPath());
        QVERIFY(peer.waitForConnected(5000));
        peer.write(bytes);
        QVERIFY(peer.waitForBytesWritten(5000));
        // The listener has a thread of its own: this one may block while it drops the peer.
        QVERIFY(peer.state() == QLocalSocket::UnconnectedState || peer.waitForDisconnected(60'000));
        QCOMPARE(peer.readAll(), QByteArray());
        QVERIFY(first.takeMessages().isEmpty());

        QCOMPARE(claimFromAnotherStart(runtime.dataDirectory(u"a"_s), {{u"/after.json"_s}, {}}),
                 Claim::handedOver);
        QCOMPARE(filesOf(first.takeMessages()), QStringList{u"/after.json"_s});
    }

    // Once the program stops answering on its way out, a later start waits for it to end and takes its
    // place instead of handing over a file nobody would import.
    void programOnItsWayOutIsWaitedFor() {
        TempRuntime runtime;
        const QString data = runtime.dataDirectory(u"a"_s);
        auto first = std::make_unique<SingleInstance>(data);
        QCOMPARE(first->claim({}), Claim::primary);
        first->stopListening();
        QFuture<Claim> later = QtConcurrent::run([data] {
            SingleInstance instance(data);
            return instance.claim({{u"/f.json"_s}, {}}, 60s);
        });
        QTest::qWait(200);
        QVERIFY(!later.isFinished());
        first.reset();
        QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), 60'000);
        QCOMPARE(later.result(), Claim::primary);
    }

    void socketDirectoryIsPrivate_data() {
        QTest::addColumn<bool>("runtimeSet");
        QTest::addColumn<QString>("existing"); // what stands at the directory's place beforehand
        QTest::addColumn<bool>("available");
        QTest::newRow("runtime directory") << true << QString() << true;
        QTest::newRow("no runtime directory: temporary one") << false << QString() << true;
        QTest::newRow("own directory open to others is closed") << true << u"open dir"_s << true;
        QTest::newRow("link in its place") << true << u"link"_s << false;
        QTest::newRow("file in its place") << false << u"file"_s << false;
    }
    // Without a private socket directory the first start runs alone; a later one says it cannot reach it
    // instead of opening the same workspace a second time.
    void socketDirectoryIsPrivate() {
        QFETCH(bool, runtimeSet);
        QFETCH(QString, existing);
        QFETCH(bool, available);
        TempRuntime runtime;
        if (!runtimeSet)
            qunsetenv("XDG_RUNTIME_DIR");
        const QString directory = runtimeSet ? runtime.runtime.filePath(u"app.orvella"_s)
                                             : runtime.tmp.filePath(u"app.orvella-%1"_s.arg(::getuid()));
        QTemporaryDir elsewhere;
        if (existing == u"open dir"_s) {
            QVERIFY(QDir().mkpath(directory));
            QVERIFY(QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                         QFile::ReadOther | QFile::ExeOther));
        } else if (existing == u"link"_s) {
            QVERIFY(QFile::link(elsewhere.path(), directory));
        } else if (existing == u"file"_s) {
            QFile file(directory);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        const QString data = runtime.dataDirectory(u"a"_s);
        SingleInstance instance(data);
        QCOMPARE(instance.claim({}), Claim::primary);
        QCOMPARE(instance.socketDirectory(), directory);
        if (!available) {
            QVERIFY(instance.socketPath().isEmpty());
            QCOMPARE(claimFromAnotherStart(data, {{u"/f.json"_s}, {}}), Claim::unreachable);
            QVERIFY(QDir(elsewhere.path()).isEmpty());
            return;
        }
        QCOMPARE(QFileInfo(instance.socketPath()).path(), directory);
        QCOMPARE(test::fileMode(directory), 0700);
    }

    void dataDirectoryThatCannotBeMadeIsSaid() {
        TempRuntime runtime;
        const QString data = runtime.dataDirectory(u"a"_s);
        QFile file(data);
        QVERIFY(file.open(QIODevice::WriteOnly));
        SingleInstance instance(data);
        try {
            instance.claim({});
            QFAIL("claimed a data directory that is a file");
        } catch (const DataLocationError& error) {
            QCOMPARE(error.reason(), DataLocationError::Reason::cannotCreate);
            QCOMPARE(error.path(), data);
        }
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
