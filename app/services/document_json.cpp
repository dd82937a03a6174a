/*
 * Caps the nesting of JSON while it is being parsed and reads values from the result without
 * throwing on a missing or mistyped one. Lookups pass pointers, so memberOf calls chain and a null
 * falls through to stringOr's fallback.
 */
#include "services/document_json.h"

#include "models/json_text.h"

namespace orvella {

using nlohmann::ordered_json;

ordered_json parseBoundedJson(const std::string& text) {
    // The parser itself does not recurse; the callback sees the depth of every container it opens.
    const ordered_json::parser_callback_t bound = [](int depth, ordered_json::parse_event_t event,
                                                     ordered_json&) {
        const bool opens = event == ordered_json::parse_event_t::object_start ||
                           event == ordered_json::parse_event_t::array_start;
        // The outermost container has depth 0, so 512 nested ones pass and the 513th, at depth
        // 512, throws.
        if (opens && depth >= kMaxDocumentDepth)
            throw DocumentTooDeepError(QStringLiteral("The document is nested too deeply"));
        return true;
    };
    return ordered_json::parse(text, bound);
}

const ordered_json* memberOf(const ordered_json* object, const char* key) {
    if (object == nullptr || !object->is_object())
        return nullptr;
    const auto it = object->find(key);
    // Points into the object's own storage, so adding or erasing members can leave it dangling.
    return it == object->end() ? nullptr : &*it;
}

QString stringOr(const ordered_json* value, const QString& fallback) {
    return value != nullptr && value->is_string() ? fromJsonString(value->get<std::string>()) : fallback;
}

} // namespace orvella
