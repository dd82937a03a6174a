#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace orvella {

// Reads the first YAML document of the UTF-8 text as plain JSON values, straight from the parser's events:
// mappings become objects with text keys ("<<" is a key like any other), sequences lists, plain scalars
// and those with a core tag other than str are typed by the YAML 1.2 core schema (null, true/false,
// integers, floats; "yes", "on" and the like stay text), other scalars stay text. A repeated key keeps
// its first position and takes its last value. Alias expansion and nesting are bounded. Malformed or
// hostile text, a NUL byte included, raises FormatError, which names the line and column where it can.
nlohmann::ordered_json readYamlDocument(std::string_view text);

} // namespace orvella
