#include "db/atomic_file.h"

#include "models/errors.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#include <unistd.h>

namespace orvella {

namespace {

constexpr QFile::Permissions kOwnerFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kOwnerDirectory = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

StorageProblem problemOfErrno(int code) {
    if (code == ENOSPC || code == EDQUOT)
        return StorageProblem::diskFull;
    if (code == EROFS || code == EACCES || code == EPERM)
        return StorageProblem::readOnly;
    return StorageProblem::unknown;
}

// Read errno before anything else can change it.
[[noreturn]] void failWrite(const QString& path, const QSaveFile& file) {
    const StorageProblem problem = problemOfErrno(errno);
    throw StorageError(path + QStringLiteral(": ") + file.errorString(), problem);
}

} // namespace

void writeFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access) {
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        failWrite(path, file);
    // Set on the temporary file before anything is written to it; the rename keeps it.
    if (access == FileAccess::ownerOnly && !file.setPermissions(kOwnerFile))
        failWrite(path, file);
    // commit() alone reports success after a short write (disk full, size limit): flush and check
    // the size first, so that a partial file never replaces the old one.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.size() != bytes.size())
        failWrite(path, file);
    if (!file.commit())
        failWrite(path, file);
}

void writeChosenFile(const QString& path, const QByteArray& bytes, const QString& confirmedPath,
                     FileAccess access) {
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString confirmed = QDir::cleanPath(QFileInfo(confirmedPath).absoluteFilePath());
    if (target != confirmed && QFileInfo::exists(target))
        throw OverwriteRefusedError(target);
    writeFileAtomically(target, bytes, access);
}

void makePrivateDirectory(const QString& path) {
    // A new directory is empty until this returns, so nothing is exposed before the mode is set.
    if (!QDir().mkpath(path) || !QFile::setPermissions(path, kOwnerDirectory))
        throw AppError(path + QStringLiteral(": the directory cannot be created"));
}

void makeDataDirectory(const QString& path) {
    try {
        makePrivateDirectory(path);
        return;
    } catch (const AppError&) {
    }
    if (!QFileInfo(path).isDir())
        throw DataLocationError(DataLocationError::Reason::cannotCreate, path);
    if (::access(QFile::encodeName(path).constData(), W_OK) != 0)
        throw DataLocationError(DataLocationError::Reason::readOnly, path);
    // Writable, but its mode is not ours to change (another owner): its files are still made 0600.
    qWarning().noquote() << QStringLiteral("Cannot restrict access to ") + path;
}

QStringList restrictToOwner(const QString& root) {
    QStringList failed;
    const QFileInfo rootInfo(root);
    if (!rootInfo.isDir() || rootInfo.isSymLink())
        return failed;
    if (!QFile::setPermissions(root, kOwnerDirectory))
        failed.append(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            continue;
        if (!QFile::setPermissions(path, info.isDir() ? kOwnerDirectory : kOwnerFile))
            failed.append(path);
    }
    return failed;
}

} // namespace orvella
