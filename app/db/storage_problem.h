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

// The data directory, or the workspace file in it, cannot be used where it is. message() is for the log;
// reason() and path() let the window say it in the user's words.
class DataLocationError : public AppError {
public:
    enum class Reason {
        cannotCreate, // the directory does not exist and cannot be made
        readOnly,     // the directory exists but takes no writes
        notAFile      // a directory, or something else, stands where the file belongs
    };
    DataLocationError(Reason reason, const QString& path);
    Reason reason() const { return m_reason; }
    const QString& path() const { return m_path; }

private:
    Reason m_reason;
    QString m_path;
};

// The problem behind a failed write of a file or of the database; unknown for anything else.
StorageProblem storageProblemOf(const std::exception& error);

// True for the failures of writing a file or the database, whose details mean nothing to a user.
bool isStorageFailure(const std::exception& error);

} // namespace orvella
