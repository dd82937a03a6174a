/*
 * Recognises Postman collections and environments that are already parsed as JSON and rewrites
 * them as the application's own export documents. For a collection, a Conversion walks the item
 * tree recursively, passing the authentication and script state in force down to each request, and
 * adds up the requests that lose something on the way. That count belongs in the finished
 * document, so it is read only after the walk. Environments take a separate, flat path that yields
 * a list of variables. Elements of the wrong type inside a list are passed over, while a value
 * that should be a list and is not raises FormatError.
 */
#include "services/interchange/postman_converter.h"

#include "models/errors.h"
#include "models/json_text.h"
#include "models/key_value.h"
#include "models/document_json.h"
#include "services/interchange/export_redactor.h"
#include "services/http/request_service.h"

#include <QLocale>

#include <optional>

namespace orvella {

using nlohmann::ordered_json;

namespace {

// Common to the schema addresses of collection format versions 2.0 and 2.1, on the old host
// (schema.getpostman.com) and the current one (schema.postman.com), over http or https.
const std::string kCollectionSchema = "postman.com/json/collection/";

// Languages a raw body may keep. Another name, such as "yaml", becomes "text" when the request is
// converted.
const QStringList kRawLanguages = {QStringLiteral("json"), QStringLiteral("html"), QStringLiteral("xml"),
                                   QStringLiteral("text"), QStringLiteral("javascript")};

std::string str(const QString& text) {
    return toJsonString(text);
}

// Holds only for a JSON boolean true. A missing member, the string "true" or the number 1 all give
// false, so a row with such a "disabled" value stays enabled.
bool isTrue(const ordered_json* value) {
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

ordered_json rowsJson(const QList<KeyValue>& rows) {
    ordered_json list = ordered_json::array();
    for (const KeyValue& row : rows)
        list.push_back(row.toJson());
    return list;
}

// Rows of a query, header-like or form list: key and value as strings, enabled unless disabled is true.
KeyValue rowOf(const ordered_json& element) {
    // The third field is the enabled flag, the reverse of the format's "disabled".
    return KeyValue{stringOr(memberOf(&element, "key")), stringOr(memberOf(&element, "value")),
                    !isTrue(memberOf(&element, "disabled"))};
}

// The text of a url object written without "raw", composed the way the format joins its parts: host
// labels with ".", path segments with "/", enabled query pairs; variables stay as written. None when the
// object holds neither a host nor a path.
std::optional<QString> composedUrl(const ordered_json& url) {
    // Reads host or path in either form: a string is taken as it is, an array is joined. Path
    // segments may also be objects that carry their text in "value". None means the part is
    // absent, which differs from an empty array: that gives empty text and counts as present.
    const auto joined = [](const ordered_json* parts, QChar separator) -> std::optional<QString> {
        if (parts == nullptr || parts->is_null())
            return std::nullopt;
        if (parts->is_string())
            return stringOr(parts);
        if (!parts->is_array())
            return std::nullopt;
        QStringList texts;
        for (const ordered_json& part : *parts)
            texts << (part.is_object() ? stringOr(memberOf(&part, "value")) : stringOr(&part));
        return texts.join(separator);
    };
    const std::optional<QString> host = joined(memberOf(&url, "host"), u'.');
    const std::optional<QString> path = joined(memberOf(&url, "path"), u'/');
    if (!host && !path)
        return std::nullopt;

    QString text;
    // A protocol is written only in front of a host; with a path alone the result starts at the
    // path.
    if (const QString protocol = stringOr(memberOf(&url, "protocol")); !protocol.isEmpty() && host)
        text = protocol + QStringLiteral("://");
    text += host.value_or(QString());
    const ordered_json* port = memberOf(&url, "port");
    // The port may be a JSON integer or a string, so 8080 and "8080" give the same text.
    const QString portText =
        port != nullptr && port->is_number_integer() ? QString::number(port->get<qint64>()) : stringOr(port);
    if (!portText.isEmpty())
        text += u':' + portText;
    // Adds the slash between host and path only when the path lacks one. Host ["{{host}}"], port
    // 8080 and path ["v1", "users"] give "{{host}}:8080/v1/users".
    if (path && !path->isEmpty())
        text += (path->startsWith(u'/') ? QString() : QStringLiteral("/")) + *path;

    const ordered_json* query = memberOf(&url, "query");
    QStringList pairs;
    if (query != nullptr && query->is_array()) {
        for (const ordered_json& element : *query) {
            if (!element.is_object() || isTrue(memberOf(&element, "disabled")))
                continue;
            const ordered_json* value = memberOf(&element, "value");
            const QString key = stringOr(memberOf(&element, "key"));
            // Keeps the difference between a key without a value and one with an empty value: a
            // null or missing value gives "flag", an empty string gives "flag=".
            pairs << (value != nullptr && value->is_string() ? key + u'=' + stringOr(value) : key);
        }
    }
    if (!pairs.isEmpty())
        text += u'?' + pairs.join(u'&');
    if (const QString hash = stringOr(memberOf(&url, "hash")); !hash.isEmpty())
        text += u'#' + hash;
    return text;
}

// The URL text of a request's "url": a string, an object's "raw", or the object's parts. None when a
// value is there but gives no URL.
std::optional<QString> urlTextOf(const ordered_json* url) {
    // A missing url is not a failure: it gives empty text, and the request is not counted as
    // skipped for it. Only none, returned for a wrong type or an object without usable parts,
    // makes the caller count it.
    if (url == nullptr || url->is_null())
        return QString();
    if (url->is_string())
        return stringOr(url);
    if (!url->is_object())
        return std::nullopt;
    const ordered_json* raw = memberOf(url, "raw");
    // "raw" wins over the separate parts whenever it is a string, even an empty one.
    if (raw != nullptr && raw->is_string())
        return stringOr(raw);
    return composedUrl(*url);
}

// Header names are compared without regard to case, as HTTP treats them, so an explicit
// "authorization" row keeps a generated "Authorization" from being added beside it.
bool hasHeader(const QList<KeyValue>& headers, const QString& name) {
    const QString wanted = name.toLower();
    return std::any_of(headers.cbegin(), headers.cend(),
                       [&](const KeyValue& row) { return row.key.toLower() == wanted; });
}

// The plain text of an environment value: numbers in decimal notation, booleans as words.
QString plainText(const ordered_json& value) {
    if (value.is_string())
        return fromJsonString(value.get<std::string>());
    if (value.is_null())
        return {};
    if (value.is_number_float())
        return QString::number(value.get<double>(), 'f', QLocale::FloatingPointShortest);
    return compactJsonText(value);
}

// State of one collection's conversion. The authentication pointers handed from level to level
// point into the source JSON, so that JSON must outlive the walk and stay unchanged during it.
class Conversion {
public:
    // Converts a folder or the collection root, which share one shape. The result carries no name:
    // the caller sets it, since the root takes its name from "info" and a folder from its own
    // item. Authentication set here replaces the inherited one for everything below, whereas a
    // script found at any level stays in force for all levels under it.
    ordered_json node(const ordered_json& object, const ordered_json* inheritedAuth, bool inheritedScript,
                      int depth) {
        // Folders nest by recursion; the bound keeps a hostile document from exhausting the stack.
        if (depth > kMaxDocumentDepth)
            throw FormatError(QStringLiteral("Folders are nested too deeply"));
        const ordered_json* own = ownAuth(object);
        const ordered_json* auth = own != nullptr ? own : inheritedAuth;
        const bool script = inheritedScript || PostmanConverter::_hasScript(memberOf(&object, "event"));

        ordered_json requests = ordered_json::array();
        ordered_json folders = ordered_json::array();
        for (const ordered_json* item : PostmanConverter::_maps(memberOf(&object, "item"))) {
            // An item is a folder exactly when it holds an "item" array, even an empty one;
            // anything else is treated as a request. Requests and folders go to separate lists,
            // each keeping its source order.
            const ordered_json* children = memberOf(item, "item");
            if (children != nullptr && children->is_array()) {
                ordered_json folder = node(*item, auth, script, depth + 1);
                folder["name"] = str(stringOr(memberOf(item, "name"), QStringLiteral("Folder")));
                folders.push_back(std::move(folder));
            } else {
                requests.push_back(request(*item, auth, script));
            }
        }

        ordered_json result = ordered_json::object();
        result["icon"] = "folder";
        result["color"] = "";
        result["variables"] = variables(object);
        result["requests"] = std::move(requests);
        result["folders"] = std::move(folders);
        return result;
    }

    // Number of requests that could not be carried over in full. Each still appears in the result
    // and counts once, however many reasons apply. A script on the collection root thus counts
    // every request: three requests below it give 3.
    int skipped = 0;

private:
    static ordered_json variables(const ordered_json& object) {
        ordered_json list = ordered_json::array();
        for (const ordered_json* variable : PostmanConverter::_maps(memberOf(&object, "variable"))) {
            const QString name = stringOr(memberOf(variable, "key"));
            // A variable without a name could not be referred to, so it is dropped.
            if (name.isEmpty())
                continue;
            ordered_json entry = ordered_json::object();
            entry["name"] = str(name);
            entry["value"] = str(stringOr(memberOf(variable, "value")));
            list.push_back(std::move(entry));
        }
        return list;
    }

    // Builds one request node. The order matters: parameters and headers are read first, then
    // authentication adds its row to them, and only then is the URL built, so that an API key sent
    // in the query is among the parameters passed for it.
    ordered_json request(const ordered_json& item, const ordered_json* inheritedAuth, bool inheritedScript) {
        // Stands in when "request" is not an object, so the lookups below need no separate case.
        // It is static because the reference must stay valid, and its address is compared below to
        // tell a missing request from one that is an empty object.
        static const ordered_json noRequest = ordered_json::object();
        const ordered_json* requestMember = memberOf(&item, "request");
        const bool requestIsUrl = requestMember != nullptr && requestMember->is_string();
        const ordered_json& request =
            requestMember != nullptr && requestMember->is_object() ? *requestMember : noRequest;
        bool skip = inheritedScript || PostmanConverter::_hasScript(memberOf(&item, "event"));
        // A request the format does not describe would come in empty; the user is told through the count.
        if (!requestIsUrl && &request == &noRequest)
            skip = true;

        // The format allows a request written as its URL alone: a GET of it.
        const ordered_json* url = requestIsUrl ? requestMember : memberOf(&request, "url");
        const std::optional<QString> readUrl = urlTextOf(url);
        if (!readUrl)
            skip = true;
        const QString urlText = readUrl.value_or(QString());
        QList<KeyValue> params;
        const ordered_json* query = memberOf(url, "query");
        // A query array takes precedence over the query in the URL text, even when it is empty, as
        // its rows also hold the disabled flag and disabled parameters. Without the array the rows
        // are parsed from the text.
        if (query != nullptr && query->is_array()) {
            for (const ordered_json& element : *query) {
                if (element.is_object())
                    params.append(rowOf(element));
            }
        } else {
            params = parseUrlParams(urlText);
        }

        QList<KeyValue> headers;
        for (const ordered_json* header : PostmanConverter::_maps(memberOf(&request, "header"))) {
            KeyValue row = rowOf(*header);
            // Header rows without a name are dropped here, unlike query and form rows, which are
            // kept.
            if (!row.key.isEmpty())
                headers.append(row);
        }

        const ordered_json* own = ownAuth(request);
        // The nearest setting wins. An own "noauth" is a setting too, so it stops inherited
        // authentication instead of falling back to it.
        if (!applyAuth(own != nullptr ? own : inheritedAuth, params, headers))
            skip = true;

        QString bodyType = QStringLiteral("none");
        QList<KeyValue> form;
        QString rawBody;
        // Applies when a raw body names no language, and also to GraphQL bodies, which are sent as
        // JSON text.
        QString rawLanguage = QStringLiteral("json");
        const ordered_json* body = memberOf(&request, "body");
        if (body != nullptr && body->is_object()) {
            const QString mode = stringOr(memberOf(body, "mode"));
            if (mode == u"raw") {
                bodyType = QStringLiteral("raw");
                rawBody = stringOr(memberOf(body, "raw"));
                const QString language =
                    stringOr(memberOf(memberOf(memberOf(body, "options"), "raw"), "language"));
                // An absent language keeps the "json" default, while a named but unsupported one
                // becomes "text".
                if (!language.isEmpty())
                    rawLanguage = kRawLanguages.contains(language) ? language : QStringLiteral("text");
            } else if (mode == u"urlencoded" || mode == u"formdata") {
                const bool formData = mode == u"formdata";
                bodyType = formData ? QStringLiteral("form-data") : QStringLiteral("x-www-form-urlencoded");
                for (const ordered_json* field : PostmanConverter::_maps(
                         memberOf(body, mode == u"urlencoded" ? "urlencoded" : "formdata"))) {
                    KeyValue row = rowOf(*field);
                    // A file field keeps its key but loses its value, and the request is counted
                    // as incomplete. The check applies to form-data only.
                    if (formData && stringOr(memberOf(field, "type")) == u"file") {
                        row.value.clear();
                        skip = true;
                    }
                    form.append(row);
                }
            } else if (mode == u"graphql") {
                const ordered_json* graphql = memberOf(body, "graphql");
                if (graphql != nullptr && graphql->is_object()) {
                    bodyType = QStringLiteral("raw");
                    rawBody = graphqlBody(*graphql);
                }
            } else if (mode == u"file" || mode == u"binary") {
                // The body stays "none", as file content is not carried over.
                skip = true;
            }
        }

        // All reasons share one flag, so a request with both a script and a file field adds 1, not
        // 2.
        if (skip)
            ++skipped;

        ordered_json node = ordered_json::object();
        node["name"] = str(stringOr(memberOf(&item, "name"), QStringLiteral("Request")));
        node["method"] = str(stringOr(memberOf(&request, "method"), QStringLiteral("GET")).toUpper());
        // Uses the parameter list as it stands after authentication, the same list that is written
        // to "params", so both are built from the same rows.
        node["url"] = str(buildUrlWithParams(urlText, params));
        node["params"] = rowsJson(params);
        node["headers"] = rowsJson(headers);
        node["body_type"] = str(bodyType);
        node["form_body"] = rowsJson(form);
        node["raw_body"] = str(rawBody);
        node["raw_language"] = str(rawLanguage);
        return node;
    }

    // The authentication an item sets for itself and what lies below it; none when it sets none or says to
    // take its parent's ("inherit").
    static const ordered_json* ownAuth(const ordered_json& object) {
        // Returning none for "inherit" makes the caller keep what came from above; "noauth" is
        // returned like any other type and so overrides it.
        const ordered_json* auth = memberOf(&object, "auth");
        if (auth == nullptr || !auth->is_object() || stringOr(memberOf(auth, "type")) == u"inherit")
            return nullptr;
        return auth;
    }

    // Turns the authentication into a header or query row; false when it could not be carried over.
    static bool applyAuth(const ordered_json* auth, QList<KeyValue>& params, QList<KeyValue>& headers) {
        // No authentication at all and an object without a type both count as "noauth", which is
        // carried over by adding nothing.
        const QString type = auth == nullptr ? QStringLiteral("noauth")
                                             : stringOr(memberOf(auth, "type"), QStringLiteral("noauth"));
        if (type == u"noauth")
            return true;
        // Other types cannot be expressed as one fixed header or query row, so the caller counts
        // the request.
        if (type != u"bearer" && type != u"basic" && type != u"apikey")
            return false;
        // The parameters lie in a member named after the type, for example "bearer" beside "type":
        // "bearer". The temporary string behind c_str() lives until the end of this full
        // expression, long enough for the lookup.
        const QHash<QString, QString> parameters =
            PostmanConverter::_pairs(memberOf(auth, str(type).c_str()));
        const QString authorization = QStringLiteral("Authorization");
        if (type == u"bearer") {
            const QString token = parameters.value(QStringLiteral("token"));
            // An Authorization header the request already has takes precedence. That case, like an
            // empty token, still returns true and is not counted as a loss.
            if (!token.isEmpty() && !hasHeader(headers, authorization))
                headers.append(KeyValue{authorization, QStringLiteral("Bearer ") + token, true});
            return true;
        }
        if (type == u"basic") {
            const QString username = parameters.value(QStringLiteral("username"));
            const QString password = parameters.value(QStringLiteral("password"));
            // The encoded value cannot be computed ahead from a variable reference.
            if (username.contains(QStringLiteral("{{")) || password.contains(QStringLiteral("{{")))
                return false;
            if (!hasHeader(headers, authorization)) {
                // Joins the two with a colon and encodes the UTF-8 bytes: "user" and "pass" give
                // "user:pass" and then "dXNlcjpwYXNz".
                const QByteArray encoded = (username + u':' + password).toUtf8().toBase64();
                headers.append(
                    KeyValue{authorization, QStringLiteral("Basic ") + QString::fromLatin1(encoded), true});
            }
            return true;
        }
        const QString key = parameters.value(QStringLiteral("key"));
        // Without a name there is no row to write, so nothing is added and nothing is counted as
        // lost.
        if (key.isEmpty())
            return true;
        const KeyValue row{key, parameters.value(QStringLiteral("value")), true};
        // Only "query" leads to a parameter; a missing or different place means a header. The
        // header gives way to an existing one of the same name, while the query row is appended
        // without such a check.
        if (parameters.value(QStringLiteral("in")) == u"query")
            params.append(row);
        else if (!hasHeader(headers, key))
            headers.append(row);
        return true;
    }

    // Writes the GraphQL body as the JSON object sent over HTTP. The variables arrive as JSON text
    // and are decoded first, so that they are nested as an object and not as a quoted string;
    // blank text or a decoded null leaves the member out.
    static QString graphqlBody(const ordered_json& graphql) {
        ordered_json body = ordered_json::object();
        body["query"] = str(stringOr(memberOf(&graphql, "query")));
        const QString variables = stringOr(memberOf(&graphql, "variables")).trimmed();
        if (!variables.isEmpty()) {
            try {
                ordered_json decoded = parseBoundedJson(str(variables));
                if (!decoded.is_null())
                    body["variables"] = std::move(decoded);
            } catch (const std::exception&) {
                // Variables that do not decode are left out; the query alone still works.
            }
        }
        // Indents by two spaces. The replace handler substitutes invalid UTF-8, where the default
        // handler would throw.
        return fromJsonString(body.dump(2, ' ', false, ordered_json::error_handler_t::replace));
    }
};

} // namespace

bool PostmanConverter::isCollection(const ordered_json& object) {
    const ordered_json* info = memberOf(&object, "info");
    const ordered_json* schema = memberOf(info, "schema");
    const ordered_json* item = memberOf(&object, "item");
    // The checks run left to right, so the schema is read as a string only once it is known to be
    // one. The search accepts the marker anywhere in the address, which leaves the version part
    // after it free.
    return info != nullptr && info->is_object() && schema != nullptr && schema->is_string() &&
           schema->get<std::string>().find(kCollectionSchema) != std::string::npos && item != nullptr &&
           item->is_array();
}

// The scope marker alone settles it when present. Without it, a document with "info" or "item" is
// ruled out, and each entry of "values" must have a string key. An empty list passes this last
// test, because all_of is true for an empty range.
bool PostmanConverter::isEnvironment(const ordered_json& object) {
    const ordered_json* values = memberOf(&object, "values");
    if (values == nullptr || !values->is_array())
        return false;
    const QString scope = stringOr(memberOf(&object, "_postman_variable_scope"));
    if (scope == u"environment" || scope == u"globals")
        return true;
    if (memberOf(&object, "info") != nullptr || memberOf(&object, "item") != nullptr)
        return false;
    return std::all_of(values->begin(), values->end(), [](const ordered_json& element) {
        const ordered_json* key = memberOf(&element, "key");
        return key != nullptr && key->is_string();
    });
}

ordered_json PostmanConverter::convert(const ordered_json& collection) {
    Conversion conversion;
    // The root starts at depth 0 with no authentication and no script to inherit.
    ordered_json root = conversion.node(collection, nullptr, false, 0);
    root["name"] = str(stringOr(memberOf(memberOf(&collection, "info"), "name"), QStringLiteral("Postman")));

    ordered_json document = ordered_json::object();
    document["format"] = "orvella-export";
    document["version"] = 1;
    document["type"] = "collection";
    document["source"] = "postman";
    // Valid only because node() has finished above; during the walk the count is still growing.
    document["skipped"] = conversion.skipped;
    document["collection"] = std::move(root);
    return document;
}

ordered_json PostmanConverter::convertEnvironment(const ordered_json& environment) {
    ordered_json variables = ordered_json::array();
    for (const ordered_json* element : _maps(memberOf(&environment, "values"))) {
        const ordered_json* key = memberOf(element, "key");
        if (key == nullptr || !key->is_string())
            continue;
        const QString name = fromJsonString(key->get<std::string>()).trimmed();
        const ordered_json* enabled = memberOf(element, "enabled");
        // A variable is left out only when "enabled" is the boolean false; a missing or
        // non-boolean flag keeps it. The name was trimmed before, so one made of spaces counts as
        // empty.
        if (name.isEmpty() || (enabled != nullptr && enabled->is_boolean() && !enabled->get<bool>()))
            continue;
        const ordered_json* value = memberOf(element, "value");
        ordered_json entry = ordered_json::object();
        entry["name"] = str(name);
        entry["value"] = str(value == nullptr ? QString() : plainText(*value));
        // Marked secret by the declared type or by the name, so a variable with a telling name is
        // marked even when its type does not say so.
        entry["secret"] =
            stringOr(memberOf(element, "type")) == u"secret" || ExportRedactor::isSensitiveName(name);
        variables.push_back(std::move(entry));
    }

    ordered_json document = ordered_json::object();
    document["format"] = "orvella-export";
    document["version"] = 1;
    document["type"] = "variables";
    document["source"] = "postman";
    document["name"] = str(stringOr(memberOf(&environment, "name"), QStringLiteral("Postman")));
    document["variables"] = std::move(variables);
    return document;
}

// Gives the objects of a list in order and leaves out other elements. A null pointer, meaning the
// member is absent, gives an empty result, while a present value that is not an array raises
// FormatError. The pointers refer to elements of the given list and hold only while it exists
// unchanged.
QList<const ordered_json*> PostmanConverter::_maps(const ordered_json* list) {
    QList<const ordered_json*> maps;
    if (list == nullptr)
        return maps;
    if (!list->is_array())
        throw FormatError(QStringLiteral("A list was expected"));
    for (const ordered_json& element : *list) {
        if (element.is_object())
            maps.append(&element);
    }
    return maps;
}

// Reads authentication parameters by name in either layout: one object, or a list of entries with
// "key" and "value". If a list repeats a key, the last entry wins, because insert replaces the
// earlier value.
QHash<QString, QString> PostmanConverter::_pairs(const ordered_json* list) {
    QHash<QString, QString> pairs;
    // Format 2.0 writes a kind's parameters as one object of name to value.
    if (list != nullptr && list->is_object()) {
        for (const auto& [key, value] : list->items())
            pairs.insert(fromJsonString(key), stringOr(&value));
        return pairs;
    }
    for (const ordered_json* element : _maps(list)) {
        const ordered_json* key = memberOf(element, "key");
        if (key != nullptr && key->is_string())
            pairs.insert(fromJsonString(key->get<std::string>()), stringOr(memberOf(element, "value")));
    }
    return pairs;
}

// True when an event holds script text other than white space. Blank scripts do not count, so an
// empty event entry does not mark a request as skipped. The code may be an array of lines, joined
// by line breaks, or a single string.
bool PostmanConverter::_hasScript(const ordered_json* events) {
    for (const ordered_json* event : _maps(events)) {
        const ordered_json* script = memberOf(event, "script");
        if (script == nullptr || !script->is_object())
            continue;
        const ordered_json* exec = memberOf(script, "exec");
        QString text;
        if (exec != nullptr && exec->is_array()) {
            QStringList lines;
            for (const ordered_json& line : *exec)
                lines << stringOr(&line);
            text = lines.join(u'\n');
        } else {
            text = stringOr(exec);
        }
        if (!text.trimmed().isEmpty())
            return true;
    }
    return false;
}

} // namespace orvella
