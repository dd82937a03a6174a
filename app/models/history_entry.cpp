/*
 * Turns a recorded send into a row map and back. Most columns pass through the row helpers, and
 * the key/value lists travel as JSON arrays. Response headers take a path of their own, because
 * one name may occur several times: they are written as an object with repeated members and read
 * back by an event reader that sees each of them. When that reader meets a value that is not a
 * string, the parsed document supplies the headers instead, with repeated names merged.
 */
#include "models/history_entry.h"

#include "models/errors.h"
#include "models/json_text.h"
#include "models/row_fields.h"

namespace orvella {

namespace {

// The object of the response headers, written member by member: a repeated field (Set-Cookie) keeps
// each of its rows, in order. Linear in the number of headers, which can be thousands.
QString headersToJson(const TextMap& headers) {
    // Assembled by hand because an ordered_json object holds one value per key. Headers a=1 and
    // a=2 give {"a":"1","a":"2"}, and an empty list gives {}.
    std::string text = "{";
    for (const auto& [name, value] : headers) {
        // Anything longer than the opening brace means a member was already written, so a comma is
        // due.
        if (text.size() > 1)
            text += ',';
        text += compactJsonBytes(toJsonString(name));
        text += ':';
        text += compactJsonBytes(toJsonString(value));
    }
    text += '}';
    return fromJsonString(text);
}

// The members of a flat object of strings in order, a repeated name included; it stops at any other
// value, which the document reader then reads.
class StringMembers : public nlohmann::json_sax<nlohmann::ordered_json> {
public:
    TextMap members;

    // The name arrived in the key() call just before, so pairs are appended as they appear in the
    // text, with no check for an earlier one of the same name.
    bool string(string_t& value) override {
        members.append({fromJsonString(m_key), fromJsonString(value)});
        return m_depth == 1;
    }
    bool key(string_t& name) override {
        m_key = name;
        return true;
    }
    // Returning false ends the parse. The outer object raises the depth from 0 to 1 and is
    // accepted; an object inside it would reach 2 and stops the reader.
    bool start_object(std::size_t) override { return ++m_depth == 1; }
    bool end_object() override { return --m_depth == 0; }
    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool start_array(std::size_t) override { return false; }
    bool end_array() override { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    int m_depth = 0;
    string_t m_key;
};

// An empty text, which fromMap also passes for a NULL column, gives no headers.
TextMap headersFromJson(const QString& text) {
    if (text.isEmpty())
        return {};
    // The full parse comes first so that malformed, too deeply nested or non-object text raises
    // FormatError; the event reader below reports a stop only as false.
    const nlohmann::ordered_json object = parseJsonText(text);
    if (!object.is_object())
        throw FormatError(QStringLiteral("Column response_headers_json: expected a JSON object"));
    const std::string bytes = toJsonString(text);
    StringMembers reader;
    if (nlohmann::ordered_json::sax_parse(bytes, &reader))
        return reader.members;
    // A fresh list, since the reader may have gathered some members before it stopped. Repeated
    // names are merged on this path: {"a":"1","a":"2","n":5} gives a=2 and n=5.
    TextMap headers;
    for (const auto& [name, value] : object.items()) {
        // A string is taken without its quotes; another value keeps its JSON text, so null becomes
        // the word null.
        const std::string valueText = value.is_string() ? value.get<std::string>() : value.dump();
        headers.append({fromJsonString(name), fromJsonString(valueText)});
    }
    return headers;
}

} // namespace

// status_code and error are NULL when unset. body_truncated is written as the integer 1 or 0,
// because the integer reader used by fromMap rejects a boolean.
QVariantMap HistoryEntry::toMap() const {
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("request_id"), requestId},
        {QStringLiteral("sent_at"), sentAt.toIsoString()},
        {QStringLiteral("method"), method},
        {QStringLiteral("url"), url},
        {QStringLiteral("resolved_url"), resolvedUrl},
        {QStringLiteral("params_json"), kvListToJson(params)},
        {QStringLiteral("headers_json"), kvListToJson(headers)},
        {QStringLiteral("body_type"), bodyType},
        {QStringLiteral("body_form_json"), kvListToJson(formBody)},
        {QStringLiteral("body_raw"), bodyRaw},
        {QStringLiteral("body_raw_language"), bodyRawLanguage},
        {QStringLiteral("status_code"), statusCode ? QVariant(*statusCode) : QVariant()},
        {QStringLiteral("reason_phrase"), reasonPhrase},
        {QStringLiteral("response_headers_json"), headersToJson(responseHeaders)},
        {QStringLiteral("response_body"), responseBody},
        {QStringLiteral("response_size"), responseSize},
        {QStringLiteral("elapsed_ms"), elapsedMs},
        {QStringLiteral("error"), rows::fromOptional(error)},
        {QStringLiteral("body_truncated"), qint64(bodyTruncated ? 1 : 0)},
        {QStringLiteral("auth_json"), auth.toStorage()},
    };
}

// A missing or NULL optional column takes the default given here, such as GET for method, while
// one of the wrong type raises FormatError.
HistoryEntry HistoryEntry::fromMap(const QVariantMap& row) {
    const auto text = [&row](const char* column, const QString& noneValue = QString()) {
        return rows::textOr(row, QLatin1String(column), noneValue);
    };
    // A NULL column becomes an empty text, which kvListFromJson reads as no rows.
    const auto list = [&text](const char* column) { return kvListFromJson(text(column)); };

    const QString sentAtText = rows::requiredText(row, QStringLiteral("sent_at"));
    const auto sentAt = Timestamp::parseIso(sentAtText);
    if (!sentAt)
        throw FormatError(QStringLiteral("Column sent_at: not an ISO-8601 time: ") + sentAtText);

    return HistoryEntry{
        .id = rows::requiredText(row, QStringLiteral("id")),
        .requestId = rows::requiredText(row, QStringLiteral("request_id")),
        .sentAt = *sentAt,
        .method = text("method", QStringLiteral("GET")),
        .url = text("url"),
        .resolvedUrl = text("resolved_url"),
        .params = list("params_json"),
        .headers = list("headers_json"),
        .bodyType = text("body_type", QStringLiteral("none")),
        .formBody = list("body_form_json"),
        .bodyRaw = text("body_raw"),
        .bodyRawLanguage = text("body_raw_language", QStringLiteral("json")),
        .statusCode = rows::optionalInteger(row, QStringLiteral("status_code")),
        .reasonPhrase = text("reason_phrase"),
        .responseHeaders = headersFromJson(text("response_headers_json")),
        .responseBody = text("response_body"),
        .responseSize = rows::integerOr(row, QStringLiteral("response_size"), 0),
        .elapsedMs = rows::integerOr(row, QStringLiteral("elapsed_ms"), 0),
        .error = rows::optionalText(row, QStringLiteral("error")),
        .bodyTruncated = rows::integerOr(row, QStringLiteral("body_truncated"), 0) != 0,
        .auth = AuthConfig::fromStorage(text("auth_json"), defaultInheritAuth()),
    };
}

} // namespace orvella
