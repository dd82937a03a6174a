/*
 * Renames a file and its companions to one shared, timestamped name beside the original. Choosing
 * the name and moving are separate steps, so a caller can learn the new path before the move;
 * keepDamagedAside runs both.
 */
#include "db/damaged_file.h"

#include "models/errors.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace orvella {

namespace {

// A name counts as taken even when just one companion exists under it.
bool anyExists(const QString& path, const QStringList& companions) {
    if (QFileInfo::exists(path))
        return true;
    for (const QString& companion : companions) {
        if (QFileInfo::exists(path + companion))
            return true;
    }
    return false;
}

} // namespace

QString damagedAsidePath(const QString& path, const QStringList& companions) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    // A second move within the same second gets "-2" after the stamp, then "-3", until no file or
    // companion has that name.
    for (int count = 2; anyExists(aside, companions); ++count)
        aside = path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(count);
    return aside;
}

QString keepDamagedAside(const QString& path, const QStringList& companions) {
    const QString aside = damagedAsidePath(path, companions);
    moveDamagedAside(path, aside, companions);
    return aside;
}

void moveDamagedAside(const QString& path, const QString& aside, const QStringList& companions) {
    // The main file goes first, so an exception from the loop below finds it already renamed.
    if (QFileInfo::exists(aside) || !QFile::rename(path, aside))
        throw AppError(QStringLiteral("Cannot move %1 aside to %2").arg(path, aside));
    // A journal left behind would be played into the new file that takes the old name.
    for (const QString& companion : companions) {
        // Companions that do not exist are skipped.
        if (QFileInfo::exists(path + companion) && !QFile::rename(path + companion, aside + companion))
            throw AppError(
                QStringLiteral("Cannot move %1 aside to %2").arg(path + companion, aside + companion));
    }
}

} // namespace orvella
