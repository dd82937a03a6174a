/*
 * Creates requests and converts them to and from row maps. A new request gets its id here and its
 * remaining fields from the struct's defaults. Lists of parameters, headers and form fields are
 * held in the row as JSON array text, and the scalar fields as plain columns. Reading a row is
 * stricter than for a history entry: method, url and the raw body columns must be present.
 */
#include "models/saved_request.h"

#include "models/ids.h"
#include "models/row_fields.h"

namespace orvella {

// Fields not named here keep their in-class defaults: method GET, body type none, raw language
// json and sortOrder 0. No folderId places the request directly in the collection.
SavedRequest SavedRequest::blank(const QString& collectionId, const std::optional<QString>& folderId,
                                 const QString& name) {
    return SavedRequest{.id = newId(), .collectionId = collectionId, .folderId = folderId, .name = name};
}

// The column names must match those read by fromMap and those listed in the JSON export of a
// request.
QVariantMap SavedRequest::toMap() const {
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("collection_id"), collectionId},
        {QStringLiteral("folder_id"), rows::fromOptional(folderId)},
        {QStringLiteral("sort_order"), sortOrder},
        {QStringLiteral("name"), name},
        {QStringLiteral("method"), method},
        {QStringLiteral("url"), url},
        {QStringLiteral("params_json"), kvListToJson(params)},
        {QStringLiteral("headers_json"), kvListToJson(headers)},
        {QStringLiteral("body_type"), bodyType},
        {QStringLiteral("body_form_json"), kvListToJson(formBody)},
        {QStringLiteral("body_raw"), rawBody},
        {QStringLiteral("body_raw_language"), rawLanguage},
        {QStringLiteral("auth_json"), auth.toStorage()},
    };
}

SavedRequest SavedRequest::fromMap(const QVariantMap& row) {
    // A missing or NULL list column gives an empty list; malformed JSON in it raises FormatError.
    const auto list = [&row](const char* column) {
        return kvListFromJson(rows::textOr(row, QLatin1String(column), QString()));
    };
    // Designated initializers must follow the declaration order of the struct, so a new field
    // takes the same place in both.
    return SavedRequest{
        .id = rows::requiredText(row, QStringLiteral("id")),
        .collectionId = rows::requiredText(row, QStringLiteral("collection_id")),
        .folderId = rows::optionalText(row, QStringLiteral("folder_id")),
        .sortOrder = rows::integerOr(row, QStringLiteral("sort_order"), 0),
        .name = rows::requiredText(row, QStringLiteral("name")),
        .method = rows::requiredText(row, QStringLiteral("method")),
        .url = rows::requiredText(row, QStringLiteral("url")),
        .params = list("params_json"),
        .headers = list("headers_json"),
        .bodyType = rows::requiredText(row, QStringLiteral("body_type")),
        .formBody = list("body_form_json"),
        .rawBody = rows::requiredText(row, QStringLiteral("body_raw")),
        .rawLanguage = rows::requiredText(row, QStringLiteral("body_raw_language")),
        .auth = AuthConfig::fromStorage(rows::textOr(row, QStringLiteral("auth_json"), QString()),
                                        defaultInheritAuth()),
    };
}

} // namespace orvella
