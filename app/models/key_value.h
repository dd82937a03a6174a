#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

namespace orvella {

// One row of query parameters, headers or form fields; edited in place by the key/value grid.
struct KeyValue {
    QString key;
    QString value;
    bool enabled = true;

    nlohmann::ordered_json toJson() const;
    // "key" and "value" must be text or absent, "enabled" a boolean or absent; else FormatError.
    static KeyValue fromJson(const nlohmann::ordered_json& json);

    bool operator==(const KeyValue&) const = default;
};

// Compact JSON array text of the rows, "[]" when empty.
QString kvListToJson(const QList<KeyValue>& rows);
// A null or empty text gives no rows; anything but an array of objects raises FormatError.
QList<KeyValue> kvListFromJson(const QString& text);

} // namespace orvella
