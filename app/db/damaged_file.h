#pragma once

#include <QString>
#include <QStringList>

namespace orvella {

// A file that cannot be read is moved out of the way beside where it was, renamed with the date and time
// ("<name>.damaged-20261217-041500", a count added when that is taken); it is never deleted or
// changed. Files named by `path` plus each of `companions` (a database's journals) go along under the
// same new name.

// The free name the file would get now.
QString damagedAsidePath(const QString& path, const QStringList& companions = {});
// Throws AppError when a file cannot be moved.
void moveDamagedAside(const QString& path, const QString& aside, const QStringList& companions = {});
// Both in one; gives the new path.
QString keepDamagedAside(const QString& path, const QStringList& companions = {});

} // namespace orvella
