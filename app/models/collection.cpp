/*
 * Converts a Collection to a map keyed by column names and back; the two functions must spell the
 * keys alike, and the authentication travels as JSON text.
 */
#include "models/collection.h"

#include "models/row_fields.h"

namespace orvella {

QVariantMap Collection::toMap() const {
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("sort_order"), sortOrder},
        {QStringLiteral("icon"), icon},
        {QStringLiteral("color"), color},
        {QStringLiteral("auth_json"), auth.toStorage()},
    };
}

// The defaults repeat those of the struct's members. The explicit fallback matters for auth:
// fromStorage with the text alone would give type inherit instead of none.
Collection Collection::fromMap(const QVariantMap& row) {
    return Collection{
        .id = rows::requiredText(row, QStringLiteral("id")),
        .name = rows::requiredText(row, QStringLiteral("name")),
        .sortOrder = rows::integerOr(row, QStringLiteral("sort_order"), 0),
        .icon = rows::textOr(row, QStringLiteral("icon"), QStringLiteral("folder")),
        .color = rows::textOr(row, QStringLiteral("color"), QString()),
        .auth = AuthConfig::fromStorage(rows::textOr(row, QStringLiteral("auth_json"), QString()),
                                        defaultNoneAuth()),
    };
}

} // namespace orvella
