/*
 * Sorts exceptions by their dynamic type into the few causes that can be told apart. A
 * StorageError already carries its cause, while a DatabaseError is matched by its message. A
 * DataLocationError builds its log text from the reason and the path.
 */
#include "db/storage_problem.h"

#include "db/database.h"

namespace orvella {

namespace {

QString describe(DataLocationError::Reason reason, const QString& path) {
    switch (reason) {
    case DataLocationError::Reason::cannotCreate:
        return path + QStringLiteral(": the directory cannot be created");
    case DataLocationError::Reason::readOnly:
        return path + QStringLiteral(": the directory cannot be written to");
    case DataLocationError::Reason::notAFile:
        return path + QStringLiteral(": not a regular file");
    }
    return path;
}

} // namespace

DataLocationError::DataLocationError(Reason reason, const QString& path)
    : AppError(describe(reason, path)), m_reason(reason), m_path(path) {}

// A DataLocationError derives from neither class tested here, so it gives unknown, and false in
// isStorageFailure().
StorageProblem storageProblemOf(const std::exception& error) {
    if (const auto* file = dynamic_cast<const StorageError*>(&error))
        return file->problem();
    if (const auto* database = dynamic_cast<const DatabaseError*>(&error)) {
        // A DatabaseError carries SQLite's own text, fixed for each result code.
        const QString text = database->message();
        if (text.contains(QLatin1String("database or disk is full")))
            return StorageProblem::diskFull;
        if (text.contains(QLatin1String("attempt to write a readonly database")))
            return StorageProblem::readOnly;
    }
    return StorageProblem::unknown;
}

// A DamagedDatabaseError counts as well, being a DatabaseError.
bool isStorageFailure(const std::exception& error) {
    return dynamic_cast<const StorageError*>(&error) || dynamic_cast<const DatabaseError*>(&error);
}

} // namespace orvella
