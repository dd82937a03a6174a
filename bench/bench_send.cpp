// Sequential sendRequest calls against the curl command fetching the same URLs in one process, both
// served by a local nginx answering 1 KB. Prints requests per second for both and their ratio.

#include "local_nginx.h"
#include "models/saved_request.h"
#include "services/http/request_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace orvella;

namespace {

constexpr int requestCount = 2000;

QByteArray urlOf(const bench::LocalNginx& server, int index) {
    return server.url("/kb?i=" + QByteArray::number(index));
}

// Milliseconds for requestCount sequential sends, each started when the previous one ended.
double timeOurClient(const bench::LocalNginx& server) {
    SavedRequest request = SavedRequest::blank(QStringLiteral("c"), std::nullopt, QStringLiteral("bench"));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < requestCount; ++i) {
        request.url = QString::fromLatin1(urlOf(server, i));
        QFuture<HttpResult> future = sendRequest(request, {});
        while (!future.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (future.result().size != 1024)
            qFatal("unexpected body size");
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Milliseconds for one curl process fetching the same URLs one after the other.
double timeCurl(const bench::LocalNginx& server, const QString& directory) {
    QByteArray config;
    for (int i = 0; i < requestCount; ++i)
        config += "url = \"" + urlOf(server, i) + "\"\noutput = \"/dev/null\"\n";
    const QString configPath = directory + QStringLiteral("/curl.conf");
    if (!bench::writeFile(configPath, config))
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
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) {
        std::fprintf(stderr, "bench_send needs nginx and curl (scripts/setup installs them)\n");
        return 1;
    }
    QTemporaryDir directory;
    const QString root = directory.path();
    if (!bench::writeFile(root + QStringLiteral("/kb"), QByteArray(1024, 'x')))
        qFatal("cannot write the served file");
    bench::LocalNginx server(root, "text/plain");
    if (!server.running()) {
        std::fprintf(stderr, "nginx did not start: %s\n", server.errors().constData());
        return 1;
    }

    // A first round of each warms caches and connections; the second is measured.
    timeOurClient(server);
    timeCurl(server, root);
    const double oursMs = timeOurClient(server);
    const double curlMs = timeCurl(server, root);

    const double ours = requestCount / (oursMs / 1000.0);
    const double reference = requestCount / (curlMs / 1000.0);
    std::printf("sequential sends of a 1 KB answer, %d requests each\n", requestCount);
    std::printf("sendRequest : %8.0f requests/s (%.1f ms)\n", ours, oursMs);
    std::printf("curl        : %8.0f requests/s (%.1f ms)\n", reference, curlMs);
    std::printf("ratio       : %8.2f (goal >= 0.70)\n", ours / reference);
    return 0;
}
