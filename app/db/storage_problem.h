#pragma once

#include "models/errors.h"

#include <exception>

namespace orvella {

// Why the disk refused a write, when the system says so.
enum class StorageProblem { unknown, diskFull, readOnly };

// A file that could not be written. message() holds the system's details, for the log.
class StorageError : public AppError {
public:
    StorageError(const QString& message, StorageProblem problem) : AppError(message), m_problem(problem) {}
    StorageProblem problem() const { return m_problem; }

private:
    StorageProblem m_problem;
};

// The problem behind a failed write of a file or of the database; unknown for anything else.
StorageProblem storageProblemOf(const std::exception& error);

// True for the failures of writing a file or the database, whose details mean nothing to a user.
bool isStorageFailure(const std::exception& error);

} // namespace orvella
