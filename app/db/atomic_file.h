#pragma once

#include "db/storage_problem.h"

#include <QByteArray>
#include <QString>

namespace orvella {

// Who may read a file we write: anyone the system's defaults allow, or its owner alone (everything in
// the data directory, which holds secrets).
enum class FileAccess { usual, ownerOnly };

// Replaces the file at `path` with `bytes` in one step: readers see the old file or the new one,
// never a part. The directory must exist. Throws StorageError with the system's error text on failure,
// leaving the old file as it was. With ownerOnly the new file is 0600 whatever the old one was.
void writeFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access = FileAccess::usual);

// A file exists where the program would write, and the user did not confirm that path.
class OverwriteRefusedError : public AppError {
public:
    explicit OverwriteRefusedError(const QString& path)
        : AppError(path + QStringLiteral(" already exists")), m_path(path) {}
    QString path() const { return m_path; }

private:
    QString m_path;
};

// Writes a file the user chose in a save dialog. `path` may differ from the confirmed one (an extension
// added): an existing file is replaced only when it is the confirmed one, else OverwriteRefusedError.
void writeChosenFile(const QString& path, const QByteArray& bytes, const QString& confirmedPath,
                     FileAccess access = FileAccess::usual);

// Creates `path` with all missing parents and makes it 0700; throws AppError when that fails.
void makePrivateDirectory(const QString& path);

// makePrivateDirectory for the data directory: throws DataLocationError, which says whether the
// directory cannot be made or takes no writes.
void makeDataDirectory(const QString& path);

// Makes `root` and every directory below it 0700 and every file 0600, without following links; a missing
// root is left alone. Returns the paths that could not be changed.
QStringList restrictToOwner(const QString& root);

} // namespace orvella
