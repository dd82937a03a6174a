/*
 * Checks that CURL_CA_BUNDLE and SSL_CERT_FILE decide which certificate the HTTP client trusts,
 * and that the first goes before the second. The openssl tool makes two self-signed certificates
 * once, before the rows run. Each row then sets the variables, starts a server that presents the
 * first certificate, sends one request and expects either its body or an error. The server answers
 * from signal handlers in the test's own thread, so events must be processed while the request is
 * under way.
 */
#include "services/http/http_client.h"

#include "support/await.h"
#include "support/http_exchange.h"

#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace orvella;
using namespace orvella::test;
using namespace Qt::StringLiterals;

// Sends to a local TLS server whose certificate no system store knows: only a CA bundle named in
// the environment lets the transfer trust it.

namespace {

// A self-signed certificate for 127.0.0.1 and its key, as PEM files in `dir` under `name`.
bool makeCertificate(const QTemporaryDir& dir, const QString& name) {
    QProcess openssl;
    // -nodes leaves the key unencrypted, since TlsServer reads it without a passphrase. The
    // address is also given as a subjectAltName of type IP, which is where clients look for it.
    openssl.start(u"openssl"_s,
                  {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                   u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-days"_s, u"2"_s, u"-subj"_s,
                   u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s, u"-keyout"_s,
                   dir.filePath(name + u".key"_s), u"-out"_s, dir.filePath(name + u".pem"_s)});
    // waitForFinished also returns false when the program could not be started, and the exit code
    // means something only after a normal exit.
    return openssl.waitForFinished(60'000) && openssl.exitStatus() == QProcess::NormalExit &&
           openssl.exitCode() == 0;
}

// Answers every request over TLS with "ok" and closes.
class TlsServer : public QSslServer {
public:
    explicit TlsServer(const QTemporaryDir& dir) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        QFile certificate(dir.filePath(u"server.pem"_s));
        QFile key(dir.filePath(u"server.key"_s));
        if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            qFatal("no certificate");
        configuration.setLocalCertificate(QSslCertificate(&certificate, QSsl::Pem));
        // The algorithm has to match the "ec" key that makeCertificate asks for.
        configuration.setPrivateKey(QSslKey(&key, QSsl::Ec, QSsl::Pem));
        setSslConfiguration(configuration);
        // QSslServer queues a socket once its handshake is done, so this signal marks one that is
        // ready to be taken.
        connect(this, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (auto* socket = qobject_cast<QSslSocket*>(nextPendingConnection())) {
                connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QSslSocket::readyRead, socket, [socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                    // Data still waiting to be written is sent before the connection closes, so
                    // the answer is not cut off.
                    socket->disconnectFromHost();
                });
            }
        });
        // Port 0 lets the system pick a free one, which the test reads back through serverPort().
        if (!listen(QHostAddress::LocalHost, 0))
            qFatal("cannot listen");
    }
};

} // namespace

class TstCaBundle : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase() {
        // A skip in initTestCase skips the whole class.
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend for the test server");
        QVERIFY(makeCertificate(m_dir, u"server"_s));
        // Made for the same address as the first, so a failure with it comes from trust and not
        // from the host name.
        QVERIFY(makeCertificate(m_dir, u"other"_s));
    }

    void environmentNamesTheBundle_data() {
        QTest::addColumn<QString>("curlBundle"); // file names in the test's folder; empty: unset
        QTest::addColumn<QString>("sslCertFile");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("system store only") << QString() << QString() << false;
        QTest::newRow("CURL_CA_BUNDLE") << u"server.pem"_s << QString() << true;
        QTest::newRow("SSL_CERT_FILE") << QString() << u"server.pem"_s << true;
        QTest::newRow("CURL_CA_BUNDLE before SSL_CERT_FILE") << u"server.pem"_s << u"other.pem"_s << true;
        // The right certificate is in SSL_CERT_FILE and the transfer still fails: once
        // CURL_CA_BUNDLE is set, the two are not merged.
        QTest::newRow("CURL_CA_BUNDLE of another CA") << u"other.pem"_s << u"server.pem"_s << false;
    }
    void environmentNamesTheBundle() {
        QFETCH(QString, curlBundle);
        QFETCH(QString, sslCertFile);
        QFETCH(bool, trusted);
        // An empty name removes the variable, which also clears a value inherited from the shell
        // that started the test.
        const auto setOrUnset = [this](const char* variable, const QString& file) {
            if (file.isEmpty())
                qunsetenv(variable);
            else
                qputenv(variable, QFile::encodeName(m_dir.filePath(file)));
        };
        setOrUnset("CURL_CA_BUNDLE", curlBundle);
        setOrUnset("SSL_CERT_FILE", sslCertFile);
        TlsServer server(m_dir);
        HttpRequest request;
        request.url = "https://127.0.0.1:" + QByteArray::number(server.serverPort()) + "/";
        const HttpReply reply = exchange(request);
        // Unset before the checks, because a failing QCOMPARE returns at once and would leave the
        // variables to later rows.
        qunsetenv("CURL_CA_BUNDLE");
        qunsetenv("SSL_CERT_FILE");
        QCOMPARE(!reply.error, trusted);
        if (trusted)
            QCOMPARE(reply.response.body, QByteArray("ok"));
    }
};

QTEST_GUILESS_MAIN(TstCaBundle)
#include "tst_ca_bundle.moc"
