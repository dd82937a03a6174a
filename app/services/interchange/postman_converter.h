#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

namespace orvella {

// Turns Postman collections (format 2.x) and environment or globals exports into interchange documents.
// What the workspace cannot hold (scripts, file uploads, other authentication kinds) is left out and the
// requests concerned are counted in the document's "skipped"; authentication becomes headers or query rows.
class PostmanConverter {
public:
    static bool isCollection(const nlohmann::ordered_json& object);
    static bool isEnvironment(const nlohmann::ordered_json& object);
    // A list-valued key holding anything but a list raises FormatError.
    static nlohmann::ordered_json convert(const nlohmann::ordered_json& collection);
    static nlohmann::ordered_json convertEnvironment(const nlohmann::ordered_json& environment);

    // The object elements of a list; null (absent) gives none, another non-list raises FormatError.
    static QList<const nlohmann::ordered_json*> _maps(const nlohmann::ordered_json* list);
    // Each element's string "key" to its "value" (the empty text unless a string); a later key wins.
    // An object (parameters as format 2.0 writes them) gives each member's name to its value.
    static QHash<QString, QString> _pairs(const nlohmann::ordered_json* list);
    // Whether any event carries a script with non-blank text.
    static bool _hasScript(const nlohmann::ordered_json* events);
};

} // namespace orvella
