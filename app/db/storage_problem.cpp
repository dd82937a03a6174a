#include "db/storage_problem.h"

#include "db/database.h"

namespace orvella {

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

bool isStorageFailure(const std::exception& error) {
    return dynamic_cast<const StorageError*>(&error) || dynamic_cast<const DatabaseError*>(&error);
}

} // namespace orvella
