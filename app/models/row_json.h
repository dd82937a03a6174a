#pragma once

#include "models/collection.h"
#include "models/folder.h"
#include "models/saved_request.h"
#include "models/variable.h"

#include <QVariantMap>

#include <nlohmann/json.hpp>

namespace orvella::rows {

// The records' row maps as JSON objects, keys in the column order of the row form: texts, integers
// and null.
nlohmann::ordered_json toJson(const Collection& collection);
nlohmann::ordered_json toJson(const Folder& folder);
nlohmann::ordered_json toJson(const SavedRequest& request);
nlohmann::ordered_json toJson(const Variable& variable);

// A row map from such an object, for the records' fromMap. Nested arrays or objects raise FormatError.
QVariantMap fromJson(const nlohmann::ordered_json& row);

} // namespace orvella::rows
