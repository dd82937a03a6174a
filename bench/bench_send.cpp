// Sequential sendRequest calls against the curl command fetching the same URLs in one process, both
// served by a local nginx answering 1 KB. Prints requests per second for both and their ratio.

#include "models/saved_request.h"
#include "services/request_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace orvella;

namespace {

constexpr int requestCount = 2000;

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

bool waitUntilListening(quint16 port) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(50))
            return true;
        QTest::qWait(20);
    }
    return false;
}

QByteArray urlOf(quint16 port, int index) {
    return "http://127.0.0.1:" + QByteArray::number(port) + "/kb?i=" + QByteArray::number(index);
}

// Milliseconds for requestCount sequential sends, each started when the previous one ended.
double timeOurClient(quint16 port) {
    SavedRequest request = SavedRequest::blank(QStringLiteral("c"), std::nullopt, QStringLiteral("bench"));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < requestCount; ++i) {
        request.url = QString::fromLatin1(urlOf(port, i));
        QFuture<HttpResult> future = sendRequest(request, {});
        while (!future.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (future.result().size != 1024)
            qFatal("unexpected body size");
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Milliseconds for one curl process fetching the same URLs one after the other.
double timeCurl(quint16 port, const QString& directory) {
    QByteArray config;
    for (int i = 0; i < requestCount; ++i)
        config += "url = \"" + urlOf(port, i) + "\"\noutput = \"/dev/null\"\n";
    const QString configPath = directory + QStringLiteral("/curl.conf");
    if (!writeFile(configPath, config))
        qFatal("cannot write the curl configuration");
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-K"), configPath});
    if (!curl.waitForFinished(120'000) || curl.exitCode() != 0)
        qFatal("curl failed");
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString nginx =
        QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
    if (nginx.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) {
        std::fprintf(stderr, "bench_send needs nginx and curl (scripts/setup installs them)\n");
        return 1;
    }

    QTemporaryDir directory;
    const QString root = directory.path();
    const quint16 port = freePort();
    const QByteArray conf = "daemon off; master_process off; worker_processes 1;\n"
                            "pid " +
                            root.toUtf8() + "/nginx.pid; error_log " + root.toUtf8() +
                            "/error.log;\n"
                            "events { worker_connections 64; }\n"
                            "http { access_log off; keepalive_requests 100000;\n"
                            "  client_body_temp_path " +
                            root.toUtf8() + "/body; proxy_temp_path " + root.toUtf8() +
                            "/proxy;\n  fastcgi_temp_path " + root.toUtf8() + "/fcgi; uwsgi_temp_path " +
                            root.toUtf8() + "/uwsgi; scgi_temp_path " + root.toUtf8() +
                            "/scgi;\n"
                            "  server { listen 127.0.0.1:" +
                            QByteArray::number(port) + "; root " + root.toUtf8() +
                            "; default_type text/plain; } }\n";
    if (!writeFile(root + QStringLiteral("/nginx.conf"), conf) ||
        !writeFile(root + QStringLiteral("/kb"), QByteArray(1024, 'x'))) {
        qFatal("cannot write the nginx files");
    }
    QProcess server;
    server.start(nginx,
                 {QStringLiteral("-p"), root, QStringLiteral("-c"), root + QStringLiteral("/nginx.conf")});
    if (!server.waitForStarted() || !waitUntilListening(port)) {
        std::fprintf(stderr, "nginx did not start: %s\n", server.readAllStandardError().constData());
        return 1;
    }

    // A first round of each warms caches and connections; the second is measured.
    timeOurClient(port);
    timeCurl(port, root);
    const double oursMs = timeOurClient(port);
    const double curlMs = timeCurl(port, root);
    server.terminate();
    server.waitForFinished(5000);

    const double ours = requestCount / (oursMs / 1000.0);
    const double reference = requestCount / (curlMs / 1000.0);
    std::printf("sequential sends of a 1 KB answer, %d requests each\n", requestCount);
    std::printf("sendRequest : %8.0f requests/s (%.1f ms)\n", ours, oursMs);
    std::printf("curl        : %8.0f requests/s (%.1f ms)\n", reference, curlMs);
    std::printf("ratio       : %8.2f (goal >= 0.70)\n", ours / reference);
    return 0;
}
