#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include "services/platform/single_instance.h"
#include "support/test_support.h"

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace orvella;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Claim = SingleInstance::Claim;

namespace {

// Points XDG_RUNTIME_DIR and TMPDIR at fresh directories for the lifetime of the object.
struct TempRuntime {
    QTemporaryDir runtime;
    QTemporaryDir tmp;
    TempRuntime() {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        qputenv("TMPDIR", tmp.path().toUtf8());
    }
    ~TempRuntime() {
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("TMPDIR");
    }
};

// A later start, in a thread of its own: the running instance answers from this thread's loop.
Claim claimFromAnotherStart(const QString& dataDirectory, const InstanceMessage& message) {
    QFuture<Claim> later = QtConcurrent::run([dataDirectory, message] {
        SingleInstance instance(dataDirectory);
        return instance.claim(message, 30s);
    });
    if (!QTest::qWaitFor([&] { return later.isFinished(); }, 60'000))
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

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void laterStartHandsItsMessageOver() {
        TempRuntime runtime;
        SingleInstance first(u"/data/a"_s);
        QCOMPARE(first.claim({}), Claim::primary);
        QSignalSpy received(&first, &SingleInstance::messageReceived);

        const InstanceMessage message{{u"/home/u/ä b.json"_s, u"/x\ny.yaml"_s}, "token-1"};
        QCOMPARE(claimFromAnotherStart(u"/data/a"_s, message), Claim::handedOver);
        QCOMPARE(received.size(), 1);
        const auto got = received.first().first().value<InstanceMessage>();
        QCOMPARE(got.files, message.files);
        QCOMPARE(got.activationToken, message.activationToken);

        // Another data directory has an instance of its own.
        QCOMPARE(claimFromAnotherStart(u"/data/b"_s, {}), Claim::primary);
        QCOMPARE(received.size(), 1);
    }

    void socketLeftBehindIsTakenOver_data() {
        QTest::addColumn<bool>("listening");
        QTest::newRow("crashed: nobody listens") << false;
        QTest::newRow("stuck: listens, never answers") << true;
    }
    void socketLeftBehindIsTakenOver() {
        QFETCH(bool, listening);
        TempRuntime runtime;
        SingleInstance start(u"/data/a"_s);
        QVERIFY(!start.socketPath().isEmpty());
        const int left = leaveSocket(start.socketPath(), listening);
        QCOMPARE(start.claim({}, 300ms), Claim::primary);
        ::close(left);

        QSignalSpy received(&start, &SingleInstance::messageReceived);
        QCOMPARE(claimFromAnotherStart(u"/data/a"_s, {{u"/f.json"_s}, {}}), Claim::handedOver);
        QCOMPARE(received.size(), 1);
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
    void socketDirectoryIsPrivate() {
        QFETCH(bool, runtimeSet);
        QFETCH(QString, existing);
        QFETCH(bool, available);
        TempRuntime runtime;
        if (!runtimeSet)
            qunsetenv("XDG_RUNTIME_DIR");
        const QString directory = runtimeSet ? runtime.runtime.filePath(u"app.orvella"_s)
                                             : runtime.tmp.filePath(u"app.orvella-%1"_s.arg(::getuid()));
        if (existing == u"open dir"_s) {
            QVERIFY(QDir().mkpath(directory));
            QVERIFY(QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                         QFile::ReadOther | QFile::ExeOther));
        } else if (existing == u"link"_s) {
            QTemporaryDir elsewhere;
            QVERIFY(QFile::link(elsewhere.path(), directory));
        } else if (existing == u"file"_s) {
            QFile file(directory);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        SingleInstance instance(u"/data/a"_s);
        QCOMPARE(instance.claim({}), available ? Claim::primary : Claim::unavailable);
        if (!available) {
            QVERIFY(instance.socketPath().isEmpty());
            return;
        }
        QCOMPARE(QFileInfo(instance.socketPath()).path(), directory);
        QCOMPARE(test::fileMode(directory), 0700);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
