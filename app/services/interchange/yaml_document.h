#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace orvella {

// Reads the first YAML document of the text as plain JSON values: mappings become objects with text keys,
// sequences lists, plain scalars are typed by the YAML 1.2 core schema (null, true/false, integers,
// floats; "yes", "on" and the like stay text) and quoted or otherwise tagged scalars stay text.
// A repeated key keeps its first position and takes its last value. Alias expansion and nesting are
// bounded. Malformed or hostile text, a NUL byte included, raises FormatError.
nlohmann::ordered_json readYamlDocument(std::string_view text);

} // namespace orvella
