#pragma once

#include <QByteArray>
#include <QString>

namespace orvella {

// Who may read a file we write: anyone the system's defaults allow, or its owner alone (everything in
// the data directory, which holds secrets).
enum class FileAccess { usual, ownerOnly };

// Replaces the file at `path` with `bytes` in one step: readers see the old file or the new one,
// never a part. The directory must exist. Throws AppError with the system's error text on failure,
// leaving the old file as it was. With ownerOnly the new file is 0600 whatever the old one was.
void writeFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access = FileAccess::usual);

// Creates `path` with all missing parents and makes it 0700; throws AppError when that fails.
void makePrivateDirectory(const QString& path);

// Makes `root` and every directory below it 0700 and every file 0600, without following links; a missing
// root is left alone. Returns the paths that could not be changed.
QStringList restrictToOwner(const QString& root);

} // namespace orvella
