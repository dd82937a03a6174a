#pragma once

#include "fuzz_support.h"

#include <nlohmann/json.hpp>

namespace orvella::fuzz {

// What the importer and a later export rely on in a converted document: the interchange keys, the node
// under its type, and a value that can be written back as JSON.
inline void expectConvertedDocument(const nlohmann::ordered_json& document) {
    expect(document.is_object() && document.value("format", "") == "orvella-export",
           "a converted document is an interchange document");
    const std::string type = document.value("type", "");
    expect(document.contains(type), "the node is under its type");
    expect(!document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict).empty(),
           "the document can be written as JSON");
}

} // namespace orvella::fuzz
