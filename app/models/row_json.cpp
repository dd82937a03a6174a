/*
 * Carries records between their row maps and JSON objects. On the way out, each toJson overload
 * takes the record's toMap and picks the listed columns in a fixed order. On the way in, fromJson
 * rebuilds a row map from whatever members the object has, without checking column names. Required
 * columns and their types are checked later, when a record's fromMap reads that map.
 */
#include "models/row_json.h"

#include "models/errors.h"
#include "models/json_text.h"

#include <initializer_list>

namespace orvella::rows {

namespace {

using Json = nlohmann::ordered_json;

// Only a qint64 stays a number, which is how sort_order is held; other non-null types are written
// as their text form.
Json jsonValue(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return nullptr;
    if (value.metaType().id() == QMetaType::LongLong)
        return value.toLongLong();
    return toJsonString(value.toString());
}

// QVariantMap iterates in key order, so the list sets the order of the members. A listed column
// that the map lacks is written as null, and a map column that is not listed is left out, so a new
// column has to be added to the list too.
Json ordered(const QVariantMap& row, std::initializer_list<const char*> columns) {
    Json json = Json::object();
    for (const char* column : columns)
        json[column] = jsonValue(row.value(QLatin1String(column)));
    return json;
}

} // namespace

Json toJson(const Collection& collection) {
    return ordered(collection.toMap(), {"id", "name", "sort_order", "icon", "color", "auth_json"});
}

Json toJson(const Folder& folder) {
    return ordered(folder.toMap(),
                   {"id", "collection_id", "parent_id", "name", "sort_order", "icon", "color", "auth_json"});
}

Json toJson(const SavedRequest& request) {
    return ordered(request.toMap(), {"id", "collection_id", "folder_id", "sort_order", "name", "method",
                                     "url", "params_json", "headers_json", "body_type", "body_form_json",
                                     "body_raw", "body_raw_language", "auth_json"});
}

Json toJson(const Variable& variable) {
    return ordered(variable.toMap(), {"id", "collection_id", "folder_id", "name", "value"});
}

QVariantMap fromJson(const Json& row) {
    if (!row.is_object())
        throw FormatError(QStringLiteral("A row must be an object"));
    QVariantMap map;
    for (const auto& [key, value] : row.items()) {
        const QString column = fromJsonString(key);
        switch (value.type()) {
        case Json::value_t::null:
            map.insert(column, QVariant());
            break;
        case Json::value_t::string:
            map.insert(column, fromJsonString(value.get<std::string>()));
            break;
        // The parser yields number_unsigned for 3 and number_integer for -3; both become a qint64,
        // which the integer readers accept.
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            map.insert(column, QVariant::fromValue(value.get<qint64>()));
            break;
        // A float stays a double, so 3.0 in sort_order passes here and is rejected with
        // FormatError by integerOr.
        case Json::value_t::number_float:
            map.insert(column, value.get<double>());
            break;
        case Json::value_t::boolean:
            map.insert(column, value.get<bool>());
            break;
        default:
            throw FormatError(QStringLiteral("Column %1: a nested value").arg(column));
        }
    }
    return map;
}

} // namespace orvella::rows
