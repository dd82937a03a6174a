/*
 * Converts a folder to and from a map of column names to values; the two functions must agree on
 * every name and type.
 */
#include "models/folder.h"

#include "models/row_fields.h"

namespace orvella {

// A folder at the top level writes parent_id as NULL, which fromMap reads back as no parent.
QVariantMap Folder::toMap() const {
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("collection_id"), collectionId},
        {QStringLiteral("parent_id"), rows::fromOptional(parentId)},
        {QStringLiteral("name"), name},
        {QStringLiteral("sort_order"), sortOrder},
        {QStringLiteral("icon"), icon},
        {QStringLiteral("color"), color},
        {QStringLiteral("auth_json"), auth.toStorage()},
    };
}

// Only id, collection_id and name must be present; a NULL sort_order becomes 0 and a NULL icon
// "folder". A column of the wrong type raises FormatError instead of taking its default.
Folder Folder::fromMap(const QVariantMap& row) {
    return Folder{
        .id = rows::requiredText(row, QStringLiteral("id")),
        .collectionId = rows::requiredText(row, QStringLiteral("collection_id")),
        .parentId = rows::optionalText(row, QStringLiteral("parent_id")),
        .name = rows::requiredText(row, QStringLiteral("name")),
        .sortOrder = rows::integerOr(row, QStringLiteral("sort_order"), 0),
        .icon = rows::textOr(row, QStringLiteral("icon"), QStringLiteral("folder")),
        .color = rows::textOr(row, QStringLiteral("color"), QString()),
        .auth = AuthConfig::fromStorage(rows::textOr(row, QStringLiteral("auth_json"), QString()),
                                        defaultInheritAuth()),
    };
}

} // namespace orvella
