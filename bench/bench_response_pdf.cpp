// Builds PDF reports of formatted JSON responses of growing size (the largest far beyond the
// report's 200,000-character cut) and prints the time, the document size, the page count and the
// process's peak memory. With a directory argument it also writes each report there to be looked at.
#include "services/text/body_formatter.h"
#include "services/report/pdf_request_info.h"
#include "services/http/request_service.h"
#include "services/report/response_pdf.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>

#include <sys/resource.h>

#include <cstdio>

using namespace orvella;

namespace {

// Adds whole records until the target is reached, so the text always closes properly and may be
// slightly longer than asked. The long avatar string is the same in each record and contains no
// percent sign for `arg` to replace.
QString jsonBody(qsizetype targetChars) {
    QString body = QStringLiteral("[");
    for (int i = 0; body.size() < targetChars; ++i) {
        if (i)
            body += u',';
        body +=
            QStringLiteral("{\"id\":%1,\"name\":\"user %1\",\"email\":\"user%1@example.test\","
                           "\"token\":\"tok-%1\",\"active\":%2,\"score\":%3.25,"
                           "\"avatar\":\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJ"
                           "AAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==\"}")
                .arg(i)
                .arg(i % 2 ? QStringLiteral("true") : QStringLiteral("false"))
                .arg(i * 7);
    }
    return body + u']';
}

// The peak covers the whole process so far and never falls, so a row also reflects the cases
// before it. Linux reports it in kilobytes, which the division by 1024 in the table relies on.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while the application object is constructed, so this must come
    // first. A value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    PdfRequestInfo summary;
    summary.method = QStringLiteral("POST");
    summary.url = QStringLiteral("https://api.example.test/v1/users");
    summary.name = QStringLiteral("Create users");
    summary.params = {{QStringLiteral("page"), QStringLiteral("2")},
                      {QStringLiteral("api_key"), QStringLiteral("k-123")}};
    summary.headers = {{QStringLiteral("Authorization"), QStringLiteral("Bearer abc.def.ghi")},
                       {QStringLiteral("Accept"), QStringLiteral("application/json")}};
    summary.bodyLabel = QStringLiteral("raw, json");
    summary.body = formatBody(QStringLiteral("{\"name\":\"Ada\",\"password\":\"p\"}"),
                              QStringLiteral("application/json"));

    std::printf("%12s %10s %10s %8s %12s\n", "body chars", "build ms", "pdf KB", "pages", "peak RSS MB");
    // Sizes rise because the peak memory can't go down: a small case after a large one would show
    // the large one's peak. They are targets for the raw JSON, while the table prints the length
    // of the formatted text.
    for (const qsizetype size : {qsizetype(2'000), qsizetype(200'000), qsizetype(20'000'000)}) {
        const QString raw = jsonBody(size);
        const QString formatted = formatBody(raw, QStringLiteral("application/json"));
        const HttpResult result(200, QStringLiteral("OK"),
                                {{QStringLiteral("content-type"), QStringLiteral("application/json")},
                                 {QStringLiteral("set-cookie"), QStringLiteral("sid=s3cr3t; HttpOnly")}},
                                raw, 137, raw.toUtf8().size(), raw.toUtf8());
        // Both builds get the same formatted text, summary and result, so only the flag differs
        // between the two rows.
        for (const bool protect : {false, true}) {
            QElapsedTimer timer;
            timer.start();
            const QByteArray pdf = ResponsePdf::build(protect, formatted, summary, result);
            // Read before the pages are counted, so the time covers the build alone.
            const qint64 elapsed = timer.elapsed();
            // The word boundary keeps "/Type /Pages", the page tree's nodes, out of the count.
            // Being static, the expression is created once for all reports.
            static const QRegularExpression pageObject(QStringLiteral("/Type /Page\\b"));
            // Latin-1 maps each byte to one character, so binary data in the PDF can't upset the
            // conversion.
            const auto pages = QString::fromLatin1(pdf).count(pageObject);
            std::printf("%12lld %10lld %10lld %8lld %12.1f%s\n", static_cast<long long>(formatted.size()),
                        static_cast<long long>(elapsed), static_cast<long long>(pdf.size() / 1024),
                        static_cast<long long>(pages), peakKilobytes() / 1024.0,
                        protect ? "  (protected)" : "");
            if (!outDir.isEmpty()) {
                // Size and flag together keep the names apart, as in "report-2000.pdf" and
                // "report-2000-protected.pdf". The directory must already exist, since opening a
                // file doesn't create it; a report whose file can't be opened is skipped.
                QFile file(
                    QDir(outDir).filePath(QStringLiteral("report-%1%2.pdf")
                                              .arg(size)
                                              .arg(protect ? QStringLiteral("-protected") : QString())));
                if (file.open(QIODevice::WriteOnly))
                    file.write(pdf);
            }
        }
    }
    return 0;
}
