#pragma once

#include "models/errors.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <string>

namespace orvella {

// Nesting bound of the documents read from files. Far deeper than any real document, and shallow enough
// that copying or writing a value (both recurse) stays well within a thread's stack.
constexpr int kMaxDocumentDepth = 512;

// A document nested deeper than kMaxDocumentDepth.
class DocumentTooDeepError : public FormatError {
public:
    using FormatError::FormatError;
};

// Decodes JSON text like ordered_json::parse (its exceptions for malformed text), refusing documents
// nested deeper than kMaxDocumentDepth with DocumentTooDeepError.
nlohmann::ordered_json parseBoundedJson(const std::string& text);

// The member `key` of an object, or null when `object` is null, not an object or lacks the key.
const nlohmann::ordered_json* memberOf(const nlohmann::ordered_json* object, const char* key);

// The string value as text, or `fallback` for a missing value or one of another type.
QString stringOr(const nlohmann::ordered_json* value, const QString& fallback = {});

} // namespace orvella
