#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtGlobal>

#include <optional>

namespace orvella::rows {

// Readers of database row columns. A missing column and SQL NULL both count as none; a value of
// the wrong type raises FormatError naming the column.

QString requiredText(const QVariantMap& row, const QString& column);
std::optional<QString> optionalText(const QVariantMap& row, const QString& column);
QString textOr(const QVariantMap& row, const QString& column, const QString& noneValue);
std::optional<qint64> optionalInteger(const QVariantMap& row, const QString& column);
qint64 integerOr(const QVariantMap& row, const QString& column, qint64 noneValue);

// The column value of an optional text: NULL for none.
QVariant fromOptional(const std::optional<QString>& value);

} // namespace orvella::rows
