#pragma once

#include <QString>

#include <stdexcept>

namespace orvella {

// Base of the failures the program raises itself; the UI boundary shows message().
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Input that does not have the expected shape (a stored row, a JSON text, a file).
class FormatError : public AppError {
public:
    using AppError::AppError;
};

// An operation called in a state that does not allow it.
class StateError : public AppError {
public:
    using AppError::AppError;
};

} // namespace orvella
