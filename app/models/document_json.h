#pragma once

#include "models/errors.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvella {

// Nesting bound of the documents read from files. Far deeper than any real document, and shallow enough
// that copying or writing a value (both recurse) stays well within a thread's stack.
constexpr int kMaxDocumentDepth = 512;

// A document nested deeper than kMaxDocumentDepth.
class DocumentTooDeepError : public FormatError {
public:
    using FormatError::FormatError;
};

// Decodes one JSON document, in time linear in the text however many members its objects have. Members
// keep the order of the text; a repeated key keeps its first position and takes its last value. Anything
// after the document but white space, a NUL byte included, makes the text malformed. Malformed text
// raises FormatError, nesting deeper than kMaxDocumentDepth DocumentTooDeepError.
nlohmann::ordered_json parseBoundedJson(std::string_view text);

// Builds an object member by member in linear time, with the member rules of parseBoundedJson.
class JsonObjectBuilder {
public:
    void set(std::string key, nlohmann::ordered_json value);
    nlohmann::ordered_json take();

private:
    // Gathered apart from the object: its members' keys are const, so every growth of the object
    // itself would copy them all.
    std::vector<std::pair<std::string, nlohmann::ordered_json>> m_members;
    // Filled once the object is large enough for a scan to cost more than the index.
    std::unordered_map<std::string, std::size_t> m_positions;
};

// Lookups by name for code that looks many names up in the same document (references, definitions):
// a large object is indexed on its first lookup instead of being scanned on every one. The document must
// outlive the lookup and stay unchanged.
class MemberLookup {
public:
    const nlohmann::ordered_json* find(const nlohmann::ordered_json* object, std::string_view key);

private:
    std::unordered_map<const nlohmann::ordered_json*,
                       std::unordered_map<std::string_view, const nlohmann::ordered_json*>>
        m_indexes;
};

// The member `key` of an object, or null when `object` is null, not an object or lacks the key.
const nlohmann::ordered_json* memberOf(const nlohmann::ordered_json* object, const char* key);

// The string value as text, or `fallback` for a missing value or one of another type.
QString stringOr(const nlohmann::ordered_json* value, const QString& fallback = {});

} // namespace orvella
