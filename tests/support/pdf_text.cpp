/*
 * Feeds an in-memory PDF to poppler's command-line tools, one through standard input and one
 * through a temporary file, and blocks until the tool ends or a minute has passed.
 */
#include "pdf_text.h"

#include <QProcess>
#include <QTemporaryFile>

namespace orvella::test {

QString pdfText(const QByteArray& pdf) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                                QStringLiteral("-"), QStringLiteral("-")});
    if (!process.waitForStarted())
        return QStringLiteral("pdftotext did not start: ") + process.errorString();
    process.write(pdf);
    // pdftotext reads its input to the end; with the channel left open it would wait for more and
    // run into the time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("pdftotext failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString pdfInfo(const QByteArray& pdf) {
    QTemporaryFile file;
    if (!file.open() || file.write(pdf) != pdf.size() || !file.flush())
        return QStringLiteral("cannot write the document: ") + file.errorString();
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {file.fileName()});
    if (!process.waitForStarted())
        return QStringLiteral("pdfinfo did not start: ") + process.errorString();
    const bool finished = process.waitForFinished(60000);
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    // Error text counts as a failure even with exit code 0, since pdfinfo can complain about a
    // file and still print its information.
    if (!finished || process.exitCode() != 0 || !errors.isEmpty())
        return QStringLiteral("pdfinfo failed: ") + errors;
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace orvella::test
