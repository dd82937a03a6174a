#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <string>

namespace orvella {

std::string toJsonString(const QString& text);
QString fromJsonString(const std::string& text);

// Compact JSON text (no blanks or line breaks); characters outside ASCII are kept as they are.
QString compactJsonText(const nlohmann::ordered_json& value);
// The same text as UTF-8 bytes.
std::string compactJsonBytes(const nlohmann::ordered_json& value);

// Decodes a JSON text as parseBoundedJson does; malformed text raises FormatError.
nlohmann::ordered_json parseJsonText(const QString& text);

} // namespace orvella
