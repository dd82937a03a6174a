// Sequential sendRequest calls against the curl command fetching the same URLs in one process, both
// served by a local nginx answering 1 KB. Rounds of both alternate, so that both see the same machine;
// prints requests per second of each round, then the median and spread of the rounds' ratios and the
// median CPU per request of each. BENCH_ROUNDS sets the number of rounds (default 9).

#include "local_nginx.h"
#include "models/saved_request.h"
#include "services/http/request_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvella;

namespace {

// CPU milliseconds, every thread, of this process or of its waited-for children.
double cpuMs(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

constexpr int requestCount = 5000;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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

    // A first round of each warms caches and connections; the following ones are measured.
    timeOurClient(server);
    timeCurl(server, root);
    const int rounds =
        qEnvironmentVariableIsSet("BENCH_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 9;
    std::vector<double> ratios, oursCpuPerRequest, curlCpuPerRequest;
    std::printf("sequential sends of a 1 KB answer, %d requests each round\n", requestCount);
    for (int round = 1; round <= rounds; ++round) {
        const double ownCpu = cpuMs(RUSAGE_SELF);
        const double oursMs = timeOurClient(server);
        const double oursCpu = cpuMs(RUSAGE_SELF) - ownCpu;
        const double childCpu = cpuMs(RUSAGE_CHILDREN);
        const double curlMs = timeCurl(server, root);
        const double curlCpu = cpuMs(RUSAGE_CHILDREN) - childCpu;
        const double ours = requestCount / (oursMs / 1000.0);
        const double reference = requestCount / (curlMs / 1000.0);
        ratios.push_back(ours / reference);
        oursCpuPerRequest.push_back(oursCpu * 1e3 / requestCount);
        curlCpuPerRequest.push_back(curlCpu * 1e3 / requestCount);
        std::printf("round %d: sendRequest %6.0f requests/s (%.0f ms, CPU %.0f us a request), curl %6.0f "
                    "requests/s (%.0f ms, CPU %.0f us a request), ratio %.2f\n",
                    round, ours, oursMs, oursCpuPerRequest.back(), reference, curlMs,
                    curlCpuPerRequest.back(), ours / reference);
        std::fflush(stdout);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf(
        "ratio over %d rounds: median %.2f, quartiles %.2f-%.2f, range %.2f-%.2f (goal: median >= 0.90)\n",
        rounds, median(ratios), ratios[ratios.size() / 4], ratios[(ratios.size() * 3) / 4], ratios.front(),
        ratios.back());
    std::printf("CPU per request, median: sendRequest %.0f us, curl %.0f us\n", median(oursCpuPerRequest),
                median(curlCpuPerRequest));
    return 0;
}
