#pragma once

#include <QByteArray>
#include <QString>

namespace orvella {

// Replaces the file at `path` with `bytes` in one step: readers see the old file or the new one,
// never a part. The directory must exist. Throws AppError with the system's error text on failure,
// leaving the old file as it was.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

// Creates `path` with all missing parents; throws AppError when that fails.
void makeDirectories(const QString& path);

} // namespace orvella
