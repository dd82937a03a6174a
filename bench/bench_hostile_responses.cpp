// The longest stall of the caller's event loop while the HTTP client takes hostile answers from a local
// server: compression bombs of each coding, an endless body and 15,000 header lines. The transfer thread
// does the work; the figure is what a window would feel.

#include "stall_meter.h"
#include "support/hostile_http_server.h"
#include "support/http_exchange.h"

#include <QCoreApplication>

#include <cstdio>

using namespace orvella;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kMiB = qint64(1) << 20;

void measure(const test::HostileHttpServer& server, const char* name, const QByteArray& path, qint64 limit) {
    HttpRequest request;
    request.url = server.url(path);
    request.bodyLimit = limit;
    bench::StallMeter meter;
    const HttpReply reply = test::exchange(std::move(request), 120s);
    std::printf("%-28s longest stall %7.1f ms  (%s)\n", name, meter.longestMs(),
                reply.error ? "stopped" : "complete");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    test::HostileHttpServer server;
    constexpr qint64 limit = 8 * kMiB;
    for (const char* coding : {"gzip", "deflate", "br", "zstd"})
        measure(server, (QByteArray(coding) + " bomb of 64 MiB").constData(),
                "/bomb/" + QByteArray(coding) + "/" + QByteArray::number(64 * kMiB), limit);
    measure(server, "gzip of 6 MiB", "/bomb/gzip/" + QByteArray::number(6 * kMiB), limit);
    measure(server, "endless body", "/endless", limit);
    measure(server, "15,000 header lines", "/headers/15000", 0);
    return 0;
}
