/*
 * Converts a variable to and from a row map. Both directions must use the same keys, or a value
 * written by one is not found by the other.
 */
#include "models/variable.h"

#include "models/row_fields.h"

namespace orvella {

QVariantMap Variable::toMap() const {
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("collection_id"), rows::fromOptional(collectionId)},
        {QStringLiteral("folder_id"), rows::fromOptional(folderId)},
        {QStringLiteral("name"), name},
        {QStringLiteral("value"), value},
    };
}

// The two owner ids are read as optional, since their absence is what marks a global or
// collection-wide variable.
Variable Variable::fromMap(const QVariantMap& row) {
    return Variable{
        .id = rows::requiredText(row, QStringLiteral("id")),
        .collectionId = rows::optionalText(row, QStringLiteral("collection_id")),
        .folderId = rows::optionalText(row, QStringLiteral("folder_id")),
        .name = rows::requiredText(row, QStringLiteral("name")),
        .value = rows::requiredText(row, QStringLiteral("value")),
    };
}

} // namespace orvella
