/*
 * Moves text between QString and JSON values with UTF-8 std::string as the form in between;
 * parsing goes through parseBoundedJson, so its depth limit holds here too.
 */
#include "models/json_text.h"

#include "models/document_json.h"
#include "models/errors.h"
#include "models/utf8_text.h"

namespace orvella {

std::string toJsonString(const QString& text) {
    return text.toStdString();
}

QString fromJsonString(const std::string& text) {
    return decodeUtf8(QByteArrayView(text.data(), qsizetype(text.size())));
}

QString compactJsonText(const nlohmann::ordered_json& value) {
    return fromJsonString(compactJsonBytes(value));
}

// Indent -1 keeps everything on one line. The replace handler writes U+FFFD for invalid UTF-8,
// where the default handler would throw.
std::string compactJsonBytes(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::ordered_json parseJsonText(const QString& text) {
    return parseBoundedJson(toJsonString(text));
}

} // namespace orvella
