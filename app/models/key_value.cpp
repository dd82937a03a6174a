/*
 * Converts key/value rows to JSON objects and lists of rows to JSON array text. Reading is strict
 * about types but lenient about absent members. The first bad row raises FormatError for the whole
 * list, so a caller never receives part of it.
 */
#include "models/key_value.h"

#include "models/errors.h"
#include "models/json_text.h"

namespace orvella {

namespace {

// An absent member gives an empty text, but one that is present as null or a number raises
// FormatError.
QString textMember(const nlohmann::ordered_json& json, const char* name) {
    const auto it = json.find(name);
    if (it == json.end())
        return {};
    if (!it->is_string())
        throw FormatError(QStringLiteral("Key/value row: \"%1\" must be a text").arg(QLatin1String(name)));
    return fromJsonString(it->get<std::string>());
}

} // namespace

nlohmann::ordered_json KeyValue::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["key"] = toJsonString(key);
    json["value"] = toJsonString(value);
    json["enabled"] = enabled;
    return json;
}

KeyValue KeyValue::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object())
        throw FormatError(QStringLiteral("Key/value row: expected a JSON object"));
    // The row starts enabled, so {"key":"a"} gives the key a, an empty value and enabled true.
    KeyValue row{textMember(json, "key"), textMember(json, "value"), true};
    if (const auto it = json.find("enabled"); it != json.end()) {
        if (!it->is_boolean())
            throw FormatError(QStringLiteral("Key/value row: \"enabled\" must be a boolean"));
        row.enabled = it->get<bool>();
    }
    return row;
}

QString kvListToJson(const QList<KeyValue>& rows) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const KeyValue& row : rows)
        array.push_back(row.toJson());
    return compactJsonText(array);
}

QList<KeyValue> kvListFromJson(const QString& text) {
    // Empty text is not valid JSON, so it is answered here before the parser would reject it.
    if (text.isEmpty())
        return {};
    const nlohmann::ordered_json json = parseJsonText(text);
    if (!json.is_array())
        throw FormatError(QStringLiteral("Key/value list: expected a JSON array"));
    QList<KeyValue> rows;
    rows.reserve(static_cast<qsizetype>(json.size()));
    for (const auto& element : json)
        rows.append(KeyValue::fromJson(element));
    return rows;
}

} // namespace orvella
