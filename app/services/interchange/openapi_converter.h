#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace orvella {

// Turns an OpenAPI 3.x or Swagger 2.x description (JSON or YAML) into an interchange collection document:
// one request per operation in folders, a base-URL variable, example parameters and bodies generated from
// the schemas, and authentication as headers or query rows that refer to collection variables.
class OpenApiConverter {
public:
    static bool isSpec(const nlohmann::ordered_json& object);
    // The YAML text (UTF-8) as plain JSON values (plain scalars typed by the YAML 1.2 core schema) when it
    // is a mapping and a specification; none otherwise, also for hostile text (alias bombs, deep nesting).
    static std::optional<nlohmann::ordered_json> fromYaml(std::string_view text);
    // Never fails on unexpected shapes; a document that would expand beyond any sensible size raises
    // FormatError.
    static nlohmann::ordered_json convert(const nlohmann::ordered_json& spec);
};

} // namespace orvella
