#include "pdf_text.h"

#include <QProcess>

namespace orvella::test {

QString pdfText(const QByteArray& pdf) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                                QStringLiteral("-"), QStringLiteral("-")});
    if (!process.waitForStarted())
        return QStringLiteral("pdftotext did not start: ") + process.errorString();
    process.write(pdf);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("pdftotext failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace orvella::test
