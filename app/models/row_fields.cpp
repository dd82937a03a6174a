/*
 * Reads typed values out of a row map. Two base readers, one for text and one for integers,
 * separate none from a wrong type, and the variants with a default build on them. Types are
 * checked, not converted: the text "5" in an integer column raises FormatError.
 */
#include "models/row_fields.h"

#include "models/errors.h"

namespace orvella::rows {

namespace {

// QVariantMap::value gives an invalid QVariant for a missing column, so this one test covers both
// a missing column and NULL.
bool isNone(const QVariant& value) {
    return !value.isValid() || value.isNull();
}

// Booleans and floating-point values do not count as integers, so a flag has to be stored as 0 or
// 1.
bool isInteger(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void wrongType(const QString& column, const char* expected) {
    throw FormatError(QStringLiteral("Column %1: expected %2").arg(column, QLatin1String(expected)));
}

} // namespace

QString requiredText(const QVariantMap& row, const QString& column) {
    const QVariant value = row.value(column);
    if (isNone(value) || value.metaType().id() != QMetaType::QString)
        wrongType(column, "text");
    return value.toString();
}

std::optional<QString> optionalText(const QVariantMap& row, const QString& column) {
    const QVariant value = row.value(column);
    if (isNone(value))
        return std::nullopt;
    if (value.metaType().id() != QMetaType::QString)
        wrongType(column, "text or NULL");
    return value.toString();
}

// The default replaces only none: a stored empty text stays empty, and a wrong type still raises
// FormatError.
QString textOr(const QVariantMap& row, const QString& column, const QString& noneValue) {
    return optionalText(row, column).value_or(noneValue);
}

std::optional<qint64> optionalInteger(const QVariantMap& row, const QString& column) {
    const QVariant value = row.value(column);
    if (isNone(value))
        return std::nullopt;
    if (!isInteger(value))
        wrongType(column, "integer or NULL");
    return value.toLongLong();
}

qint64 integerOr(const QVariantMap& row, const QString& column, qint64 noneValue) {
    return optionalInteger(row, column).value_or(noneValue);
}

// An invalid QVariant stands for NULL, the form that optionalText reads back as none.
QVariant fromOptional(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant();
}

} // namespace orvella::rows
