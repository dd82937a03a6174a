#include "services/atomic_file.h"

#include "models/errors.h"

#include <QDir>
#include <QSaveFile>

namespace orvella {

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(path + QStringLiteral(": ") + file.errorString());
    // commit() alone reports success after a short write (disk full, size limit): flush and check
    // the size first, so that a partial file never replaces the old one.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.size() != bytes.size())
        throw AppError(path + QStringLiteral(": ") + file.errorString());
    if (!file.commit())
        throw AppError(path + QStringLiteral(": ") + file.errorString());
}

void makeDirectories(const QString& path) {
    if (!QDir().mkpath(path))
        throw AppError(path + QStringLiteral(": the directory cannot be created"));
}

} // namespace orvella
