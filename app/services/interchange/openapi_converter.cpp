/*
 * Converts an OpenAPI 3 or Swagger 2 specification into a plain export document with one
 * collection, its requests grouped into folders by tag or path. run has convertAllPaths divide the
 * paths into parts; a separate Converter handles each part, and run merges their requests and
 * variables in path order. While a request is built, references are followed inside the
 * specification and example bodies are generated under budgets, with m_partial noting that a body
 * could not be carried over in full. A Converter refers to the specification without copying it,
 * so the document must outlive it unchanged. convert does not test the version, so isSpec should
 * be asked first.
 */
#include "services/interchange/openapi_converter.h"

#include "models/document_json.h"
#include "models/errors.h"
#include "models/json_text.h"
#include "models/key_value.h"
#include "models/text_cut.h"
#include "services/http/request_service.h"
#include "services/interchange/yaml_document.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QUrl>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <exception>
#include <numeric>
#include <vector>

namespace orvella {

using nlohmann::ordered_json;

namespace {

// References followed for one value; the last one always fails, so chains and cycles end.
constexpr int kMaxReferences = 12;
// Deepest generated example value and deepest allOf nesting merged into one schema.
constexpr int kMaxSampleDepth = 5;
constexpr int kMaxAllOfLevels = 6;
// Schemas that refer to themselves many times over would grow examples exponentially within the depth
// bound; past these budgets the rest of an example is left out (and flagged) instead.
constexpr std::int64_t kBodySampleBudget = 20'000;
// Room for fifty bodies that use up their own budget: 1,000,000 / 20,000.
constexpr std::int64_t kConversionSampleBudget = 1'000'000;
// Shared definitions can make every one of many operations large; a document expanding beyond this many
// characters of requests is refused rather than exhausting memory.
constexpr std::int64_t kMaxOutputChars = 128 * 1024 * 1024;
constexpr int kMaxNameLength = 80;
// Fewer paths than this are converted in one part: a part on another thread costs more than they take.
constexpr std::size_t kPathsPerPart = 64;

// The operations of one path come out in this order, whatever their order in the document. Other
// members of a path item, such as "parameters" or "summary", are thereby not mistaken for
// operations.
const std::array<const char*, 7> kMethods = {"get", "put", "post", "delete", "options", "head", "patch"};

std::string str(const QString& text) {
    return toJsonString(text);
}

// A negative indent gives one compact line. Invalid UTF-8 is replaced instead of making dump
// throw.
QString dumpText(const ordered_json& value, int indent) {
    return fromJsonString(value.dump(indent, ' ', false, ordered_json::error_handler_t::replace));
}

// The value as text: strings unchanged, numbers and booleans in their JSON form, lists and objects as
// compact JSON; none (and null) give the empty text.
QString textOf(const ordered_json* value) {
    if (value == nullptr || value->is_null())
        return {};
    if (value->is_string())
        return fromJsonString(value->get<std::string>());
    return dumpText(*value, -1);
}

// A member that is present with a value other than null.
const ordered_json* presentMember(const ordered_json* object, const char* key) {
    const ordered_json* value = memberOf(object, key);
    return value != nullptr && !value->is_null() ? value : nullptr;
}

const ordered_json* firstOfNonEmptyList(const ordered_json* list) {
    return list != nullptr && list->is_array() && !list->empty() ? &list->front() : nullptr;
}

bool isObject(const ordered_json* value) {
    return value != nullptr && value->is_object();
}

QString cutName(const QString& name) {
    return firstCharacters(name, kMaxNameLength);
}

QString segmentOfPointer(const QString& segment) {
    QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
    // "~1" must be replaced before "~0". The escaped "~01" then correctly ends as "~1"; in the
    // other order it would first become "~1" and then "/".
    decoded.replace(QStringLiteral("~1"), QStringLiteral("/"));
    decoded.replace(QStringLiteral("~0"), QStringLiteral("~"));
    return decoded;
}

ordered_json rowsJson(const QList<KeyValue>& rows) {
    ordered_json list = ordered_json::array();
    for (const KeyValue& row : rows)
        list.push_back(row.toJson());
    return list;
}

// At most one of the two is set, depending on where the scheme puts its credential; both are empty
// when no scheme could be carried over.
struct AuthRows {
    std::optional<KeyValue> header;
    std::optional<KeyValue> query;
};

// The initial values are already the answer for an operation without a body: type "none", no rows
// and no text.
struct Body {
    QString type = QStringLiteral("none");
    QList<KeyValue> form;
    QString raw;
    QString language = QStringLiteral("json");
};

// One operation converted: the folder it goes into, its request node, and whether its body needs checking.
struct ConvertedOperation {
    QString folder;
    ordered_json request;
    bool partial = false;
};

// The operations of a run of consecutive paths, the variables they introduced (first value of each
// name, in order of first use) and what they took of the budgets of the whole conversion.
struct ConvertedPaths {
    std::vector<ConvertedOperation> operations;
    QList<std::pair<QString, QString>> variables;
    std::int64_t samplesSpent = 0;
    std::int64_t outputChars = 0;
};

using PathEntries = ordered_json::object_t;

// Holds mutable state without locks, so one object belongs to one thread; parallel parts share
// nothing but the constant specification. The object that run is called on merges results and does
// not convert paths itself.
class Converter {
public:
    // The mere presence of "swagger" selects the Swagger 2 rules for bodies, security schemes and
    // the base URL.
    explicit Converter(const ordered_json& spec)
        : m_spec(spec), m_swagger(memberOf(&spec, "swagger") != nullptr) {}

    // The operations of paths [begin, end), in document order.
    ConvertedPaths convertPaths(PathEntries::const_iterator begin, PathEntries::const_iterator end) {
        ConvertedPaths converted;
        for (auto entry = begin; entry != end; ++entry) {
            // A path item may itself be a reference. One that leads to no object is passed over
            // with its operations.
            const ordered_json* pathItem = ref(&entry->second);
            if (!isObject(pathItem))
                continue;
            const QString path = fromJsonString(entry->first);
            for (const char* method : kMethods) {
                const ordered_json* operation = ref(memberOf(pathItem, method));
                if (!isObject(operation))
                    continue;
                // Must be finished before m_partial is read on the next line, because request
                // clears the flag and sets it anew for this operation's body.
                ordered_json node = request(path, QString::fromLatin1(method), *pathItem, *operation);
                converted.operations.push_back({folderOf(path, *operation), std::move(node), m_partial});
            }
        }
        // The list moves away while m_variableNames keeps its names, so an object can serve one
        // call only: in a second one, known names would be missing from the result.
        converted.variables = std::move(m_variables);
        converted.samplesSpent = kConversionSampleBudget - m_conversionSamplesLeft;
        converted.outputChars = m_outputChars;
        return converted;
    }

    // The paths converted in parts on the pool's threads when there are many, else in one. Each part
    // has the whole conversion's budgets; when the parts together spent so much that a sample budget
    // may have run short for some operation, everything is converted again in one part, in order,
    // so the outcome never depends on how the paths were split.
    static std::vector<ConvertedPaths> convertInParts(const ordered_json& spec, const PathEntries& paths,
                                                      std::size_t parts);

    static std::vector<ConvertedPaths> convertAllPaths(const ordered_json& spec, const PathEntries& paths) {
        // With 50 paths the quotient is 0 and is raised to one part; 200 paths give 3 parts, or 2
        // on a machine with two threads. The inner max keeps the upper bound from falling below
        // the lower one, which clamp requires.
        const std::size_t parts = std::clamp<std::size_t>(
            paths.size() / kPathsPerPart, 1, std::size_t(std::max(1, QThread::idealThreadCount())));
        std::vector<ConvertedPaths> converted = convertInParts(spec, paths, parts);
        std::int64_t samples = 0;
        std::int64_t chars = 0;
        for (const ConvertedPaths& part : converted) {
            samples += part.samplesSpent;
            chars += part.outputChars;
        }
        // Up to 980,000 samples in total, a single pass would still have had 20,000 left before
        // each operation, so the split result equals the unsplit one. Above that, a later
        // operation might have had less, and the work is repeated in one part.
        if (parts > 1 && samples > kConversionSampleBudget - kBodySampleBudget)
            return convertInParts(spec, paths, 1);
        // Each part enforces this limit on its own output, so several parts can pass singly and
        // still exceed it together. The repeated single pass above needs no such test.
        if (chars > kMaxOutputChars)
            failTooLarge();
        return converted;
    }

    ordered_json run() {
        // Added first, so that a path placeholder which is also called base_url cannot take its
        // place when the parts are merged.
        addVariable(QStringLiteral("base_url"), baseUrl());

        // A QHash has no order of its own; this list keeps the folders in order of first use.
        QList<QString> folderNames;
        QHash<QString, ordered_json> folderRequests;
        int skipped = 0;
        const ordered_json* paths = memberOf(&m_spec, "paths");
        if (isObject(paths)) {
            for (ConvertedPaths& part : convertAllPaths(m_spec, paths->get_ref<const PathEntries&>())) {
                // Parts cover consecutive paths and are visited in order, so the value kept for a
                // name is the one its first use in the document gave. as_const keeps the loop from
                // detaching the list.
                for (const auto& [name, value] : std::as_const(part.variables)) {
                    if (!m_variableNames.contains(name))
                        addVariable(name, value);
                }
                for (ConvertedOperation& operation : part.operations) {
                    auto folder = folderRequests.find(operation.folder);
                    if (folder == folderRequests.end()) {
                        folderNames.append(operation.folder);
                        folder = folderRequests.insert(operation.folder, ordered_json::array());
                    }
                    // A partial operation is counted in "skipped" but not dropped: its request has
                    // already gone into the folder.
                    folder->push_back(std::move(operation.request));
                    if (operation.partial)
                        ++skipped;
                }
            }
        }

        // A title that is missing or blank gives the collection the name "API".
        const QString title = textOf(memberOf(memberOf(&m_spec, "info"), "title")).trimmed();
        ordered_json collection = ordered_json::object();
        collection["name"] = str(title.isEmpty() ? QStringLiteral("API") : title);
        collection["icon"] = "folder";
        collection["color"] = "";
        collection["variables"] = ordered_json::array();
        for (const auto& [name, value] : m_variables)
            collection["variables"].push_back({{"name", str(name)}, {"value", str(value)}});
        collection["requests"] = ordered_json::array();
        collection["folders"] = ordered_json::array();
        for (const QString& name : folderNames) {
            ordered_json folder = ordered_json::object();
            folder["name"] = str(name);
            folder["icon"] = "folder";
            folder["color"] = "";
            folder["variables"] = ordered_json::array();
            folder["requests"] = std::move(folderRequests[name]);
            folder["folders"] = ordered_json::array();
            collection["folders"].push_back(std::move(folder));
        }

        // The same layout that ExportService::build produces, without "app_version" and
        // "exported_at" but with the origin and the number of partial requests. "format" must
        // match the plain format name there.
        ordered_json document = ordered_json::object();
        document["format"] = "orvella-export";
        document["version"] = 1;
        document["type"] = "collection";
        document["source"] = "openapi";
        document["skipped"] = skipped;
        document["collection"] = std::move(collection);
        return document;
    }

private:
    static QString folderOf(const QString& path, const ordered_json& operation) {
        // The first tag wins over the path, and further tags are ignored, so an operation lands in
        // one folder.
        if (const ordered_json* tag = firstOfNonEmptyList(memberOf(&operation, "tags")))
            return textOf(tag);
        // The first fixed segment names the folder: "/{tenant}/pets/{id}" goes to "pets", while
        // "/{id}" has none and goes to "default".
        for (const QString& segment : path.split(u'/')) {
            if (!segment.isEmpty() && !segment.startsWith(u'{'))
                return segment;
        }
        return QStringLiteral("default");
    }

    ordered_json request(const QString& path, const QString& method, const ordered_json& pathItem,
                         const ordered_json& operation) {
        const QList<const ordered_json*> params = parameters(pathItem, operation);

        // The possessive quantifier keeps an unclosed brace from causing backtracking, and a name
        // may not contain a slash. "/pets/{id}" becomes "/pets/{{id}}".
        static const QRegularExpression placeholder(QStringLiteral("\\{([^}/]++)\\}"));
        QString convertedPath;
        qsizetype copied = 0;
        for (auto it = placeholder.globalMatch(path); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const QString name = match.captured(1);
            convertedPath += path.mid(copied, match.capturedStart() - copied) + QStringLiteral("{{") + name +
                             QStringLiteral("}}");
            copied = match.capturedEnd();
            // The first path that uses a name decides its value; later paths with the same
            // placeholder share the variable.
            if (!m_variableNames.contains(name))
                addVariable(name, pathParameterValue(params, name));
        }
        convertedPath += path.mid(copied);

        QList<KeyValue> queryRows;
        QList<KeyValue> headerRows;
        for (const ordered_json* parameter : params) {
            const QString name = textOf(memberOf(parameter, "name"));
            if (name.isEmpty())
                continue;
            const ordered_json* required = memberOf(parameter, "required");
            // Only a literal true switches the row on. An optional parameter is still listed, but
            // disabled.
            const bool enabled = required != nullptr && required->is_boolean() && required->get<bool>();
            const QString location = textOf(memberOf(parameter, "in"));
            const KeyValue row{name, valueOf(*parameter), enabled};
            // Path parameters have become variables above, and body and form parameters are read
            // in swaggerBody. A cookie parameter matches neither branch and gets no row.
            if (location == u"query") {
                queryRows.append(row);
            } else if (location == u"header") {
                const QString lower = name.toLower();
                // OpenAPI has tools ignore header parameters of these names, since the security
                // scheme and the media types describe them. Authorization is added from the scheme
                // just below.
                if (lower != u"authorization" && lower != u"content-type" && lower != u"accept")
                    headerRows.append(row);
            }
        }

        const AuthRows authRows = auth(operation);
        if (authRows.header) {
            const QString lower = authRows.header->key.toLower();
            // Header names are compared without case: an operation that lists "x-api-key" as a
            // parameter keeps that row and does not get a second one from an "X-API-Key" scheme.
            const bool exists = std::any_of(headerRows.cbegin(), headerRows.cend(),
                                            [&](const KeyValue& row) { return row.key.toLower() == lower; });
            if (!exists)
                headerRows.append(*authRows.header);
        }
        if (authRows.query)
            queryRows.append(*authRows.query);

        // Only the body decides whether the request could be carried over faithfully.
        m_partial = false;
        // Each body starts with 20,000 samples, or with what is left of the conversion if that is
        // less, so one large schema cannot use up the share of the others.
        m_bodySamplesLeft = std::min(kBodySampleBudget, m_conversionSamplesLeft);
        const Body body = m_swagger ? swaggerBody(params, operation) : openApiBody(operation);

        // The first text that is not blank is taken: the summary, then the operation id, then a
        // name such as "GET /pets/{id}" with the path as the document writes it.
        QString name = textOf(memberOf(&operation, "summary")).trimmed();
        if (name.isEmpty())
            name = textOf(memberOf(&operation, "operationId")).trimmed();
        if (name.isEmpty())
            name = method.toUpper() + u' ' + path;

        ordered_json node = ordered_json::object();
        node["name"] = str(cutName(name));
        node["method"] = str(method.toUpper());
        // base_url stays a variable, so changing it once redirects the whole collection. The query
        // rows go into the URL as well as into "params" below.
        const QString url = buildUrlWithParams(QStringLiteral("{{base_url}}") + convertedPath, queryRows);
        node["url"] = str(url);
        node["params"] = rowsJson(queryRows);
        node["headers"] = rowsJson(headerRows);
        node["body_type"] = str(body.type);
        node["form_body"] = rowsJson(body.form);
        node["raw_body"] = str(body.raw);
        node["raw_language"] = str(body.language);

        // Counted after each request, so an expanding document is stopped soon after it passes the
        // limit and not when memory is already full.
        countOutput(url.size() + body.raw.size());
        for (const QList<KeyValue>* rows :
             std::array<const QList<KeyValue>*, 3>{&queryRows, &headerRows, &body.form}) {
            for (const KeyValue& row : *rows)
                countOutput(row.key.size() + row.value.size());
        }
        return node;
    }

    void countOutput(qsizetype chars) {
        m_outputChars += chars;
        if (m_outputChars > kMaxOutputChars)
            failTooLarge();
    }

    [[noreturn]] static void failTooLarge() {
        throw FormatError(QStringLiteral("The specification expands beyond what can be imported"));
    }

    QString pathParameterValue(const QList<const ordered_json*>& params, const QString& name) {
        for (const ordered_json* parameter : params) {
            if (textOf(memberOf(parameter, "in")) == u"path" && textOf(memberOf(parameter, "name")) == name)
                return valueOf(*parameter);
        }
        // A placeholder that no parameter describes still becomes a variable, with an empty value
        // to fill in.
        return {};
    }

    // Path-level parameters, then the operation's; an operation parameter of the same location and name
    // takes the path-level one's place.
    QList<const ordered_json*> parameters(const ordered_json& pathItem, const ordered_json& operation) {
        // The pointers lead into the specification itself, so resolving a parameter does not copy
        // it.
        QList<const ordered_json*> merged;
        QHash<QString, qsizetype> positions;
        for (const ordered_json* owner : {&pathItem, &operation}) {
            const ordered_json* list = memberOf(owner, "parameters");
            if (list == nullptr || !list->is_array())
                continue;
            for (const ordered_json& element : *list) {
                const ordered_json* parameter = ref(&element);
                if (!isObject(parameter))
                    continue;
                // Location and name together identify a parameter: "query:limit" and
                // "header:limit" stay two separate entries.
                const QString key =
                    textOf(memberOf(parameter, "in")) + u':' + textOf(memberOf(parameter, "name"));
                if (const auto it = positions.constFind(key); it != positions.cend()) {
                    // Overwritten in place, so the operation's version keeps the position of the
                    // path-level one.
                    merged[*it] = parameter;
                } else {
                    positions.insert(key, merged.size());
                    merged.append(parameter);
                }
            }
        }
        return merged;
    }

    QString valueOf(const ordered_json& parameter) {
        // OpenAPI 3 puts type and default into "schema", while Swagger 2 writes them on the
        // parameter itself, which then serves as its own schema.
        const ordered_json* schema = map(memberOf(&parameter, "schema"));
        if (schema == nullptr)
            schema = &parameter;
        // An explicit example beats a default, and a default beats the first enum value: with
        // default 20 and enum [10, 20] the result is "20". A null counts as missing, and with
        // nothing found the text is empty.
        const ordered_json* value = presentMember(&parameter, "example");
        if (value == nullptr)
            value = presentMember(schema, "example");
        if (value == nullptr)
            value = presentMember(schema, "default");
        if (value == nullptr)
            value = firstOfNonEmptyList(memberOf(schema, "enum"));
        return textOf(value);
    }

    AuthRows auth(const ordered_json& operation) {
        // An operation's own "security" replaces the global one even when it is an empty list.
        // That is how a public operation opts out, so the test is for presence and not for
        // content.
        const ordered_json* requirements = memberOf(&operation, "security");
        if (requirements == nullptr)
            requirements = memberOf(&m_spec, "security");
        // The list holds alternatives. The first is used, and of it the first scheme; an empty
        // object there means access without credentials and adds no row.
        const ordered_json* first = firstOfNonEmptyList(requirements);
        if (!isObject(first) || first->empty())
            return {};
        const std::string schemeName = first->begin().key();
        // Swagger 2 keeps its schemes at the top level, OpenAPI 3 under "components".
        const ordered_json* schemes = m_swagger
                                          ? memberOf(&m_spec, "securityDefinitions")
                                          : memberOf(memberOf(&m_spec, "components"), "securitySchemes");
        const ordered_json* scheme = map(m_members.find(schemes, schemeName));
        if (scheme == nullptr)
            return {};

        const QString type = textOf(memberOf(scheme, "type"));
        const QString httpScheme = textOf(memberOf(scheme, "scheme")).toLower();
        // Writes a row such as "Bearer {{token}}" and makes sure the variable exists. Its value is
        // empty because a specification holds no credentials; a variable already added under that
        // name keeps its value.
        auto authorization = [this](const QString& prefix, const QString& variable) {
            addVariableOnce(variable);
            return AuthRows{KeyValue{QStringLiteral("Authorization"),
                                     prefix + QStringLiteral(" {{") + variable + QStringLiteral("}}"), true},
                            std::nullopt};
        };
        // Swagger 2 calls the type "basic" itself, while OpenAPI 3 has type "http" with the scheme
        // "basic".
        if (type == u"basic" || (type == u"http" && httpScheme == u"basic"))
            return authorization(QStringLiteral("Basic"), QStringLiteral("basic_auth"));
        if (type == u"http" && httpScheme == u"bearer")
            return authorization(QStringLiteral("Bearer"), QStringLiteral("token"));
        if (type == u"oauth2" || type == u"openIdConnect")
            return authorization(QStringLiteral("Bearer"), QStringLiteral("access_token"));
        const QString keyName = textOf(memberOf(scheme, "name"));
        // The scheme's "name" is the header or query name to send, so a key scheme without it
        // cannot be turned into a row.
        if (type == u"apiKey" && !keyName.isEmpty()) {
            addVariableOnce(QStringLiteral("api_key"));
            const KeyValue row{keyName, QStringLiteral("{{api_key}}"), true};
            if (textOf(memberOf(scheme, "in")) == u"query")
                return AuthRows{std::nullopt, row};
            return AuthRows{row, std::nullopt};
        }
        return {};
    }

    Body swaggerBody(const QList<const ordered_json*>& params, const ordered_json& operation) {
        QString mediaType = QStringLiteral("application/json");
        // The operation's list replaces the document's, and the first entry of the list decides.
        // JSON is assumed where neither gives one.
        for (const ordered_json* owner : {&operation, &m_spec}) {
            if (const ordered_json* first = firstOfNonEmptyList(memberOf(owner, "consumes"))) {
                mediaType = textOf(first).toLower();
                break;
            }
        }

        Body body;
        // A body parameter takes precedence: form parameters are looked at only when there is
        // none.
        const auto bodyParameter = std::find_if(params.cbegin(), params.cend(), [](const ordered_json* p) {
            return textOf(memberOf(p, "in")) == u"body";
        });
        if (bodyParameter != params.cend()) {
            body.type = QStringLiteral("raw");
            if (mediaType.contains(u"xml")) {
                body.language = QStringLiteral("xml");
                // No XML is generated from a schema, so the body stays empty and the request is
                // flagged.
                m_partial = true;
            } else if (const ordered_json* example = presentMember(*bodyParameter, "example")) {
                body.raw = jsonText(example);
            } else {
                const ordered_json sampled = sample(memberOf(*bodyParameter, "schema"), 0);
                body.raw = jsonText(&sampled);
            }
            return body;
        }
        for (const ordered_json* parameter : params) {
            if (textOf(memberOf(parameter, "in")) == u"formData")
                body.form.append(KeyValue{textOf(memberOf(parameter, "name")), valueOf(*parameter), true});
        }
        // Without form rows the type stays "none", even if "consumes" names a form type.
        if (!body.form.isEmpty())
            body.type = mediaType.contains(u"multipart") ? QStringLiteral("form-data")
                                                         : QStringLiteral("x-www-form-urlencoded");
        return body;
    }

    Body openApiBody(const ordered_json& operation) {
        Body body;
        const ordered_json* content = memberOf(map(memberOf(&operation, "requestBody")), "content");
        // No usable content means the request has no body, which is a faithful result and is not
        // flagged here.
        if (!isObject(content) || content->empty())
            return body;
        const std::string mediaKey = pickMedia(*content);
        const ordered_json* media = map(memberOf(content, mediaKey.c_str()));
        if (media == nullptr)
            return body;
        const ordered_json* example = mediaExample(*media);
        const ordered_json* schema = memberOf(media, "schema");

        const QString mediaType = fromJsonString(mediaKey).toLower();
        // The suffix covers structured types such as "application/problem+json", whose bodies are
        // written like ordinary JSON.
        if (mediaType == u"application/json" || mediaType.endsWith(u"+json")) {
            body.type = QStringLiteral("raw");
            if (example != nullptr) {
                body.raw = jsonText(example);
            } else {
                const ordered_json sampled = sample(schema, 0);
                body.raw = jsonText(&sampled);
            }
        } else if (mediaType.startsWith(u"application/x-www-form-urlencoded")) {
            body.type = QStringLiteral("x-www-form-urlencoded");
            body.form = formRows(schema);
        } else if (mediaType.startsWith(u"multipart/form-data")) {
            body.type = QStringLiteral("form-data");
            body.form = formRows(schema);
        } else {
            body.type = QStringLiteral("raw");
            body.language = mediaType.contains(u"xml")    ? QStringLiteral("xml")
                            : mediaType.contains(u"html") ? QStringLiteral("html")
                                                          : QStringLiteral("text");
            // Samples are generated as JSON, which would be wrong for XML, HTML or plain text. So
            // only an example given as text is used, and otherwise the body stays empty and is
            // flagged.
            if (example != nullptr && example->is_string())
                body.raw = fromJsonString(example->get<std::string>());
            else
                m_partial = true;
        }
        return body;
    }

    QList<KeyValue> formRows(const ordered_json* schemaValue) {
        QList<KeyValue> rows;
        const ordered_json* properties = memberOf(map(schemaValue), "properties");
        if (!isObject(properties))
            return rows;
        // Lets a property whose schema does not resolve to an object keep its row: valueOf finds
        // nothing in the empty schema and gives an empty value.
        static const ordered_json emptySchema = ordered_json::object();
        for (auto entry = properties->begin(); entry != properties->end(); ++entry) {
            const ordered_json* schema = ref(&entry.value());
            rows.append(KeyValue{fromJsonString(entry.key()),
                                 valueOf(isObject(schema) ? *schema : emptySchema), true});
        }
        return rows;
    }

    static std::string pickMedia(const ordered_json& content) {
        // JSON wins wherever it stands in the list, because example bodies can be generated for
        // it.
        for (auto entry = content.begin(); entry != content.end(); ++entry) {
            const QString lower = fromJsonString(entry.key()).toLower();
            if (lower == u"application/json" || lower.endsWith(u"+json"))
                return entry.key();
        }
        // The prefixes form the outer loop, so their order counts and not the document's: with
        // "text/plain" listed before "multipart/form-data", the form is picked. Matching by prefix
        // lets parameters such as a charset follow.
        for (const char* prefix : {"application/x-www-form-urlencoded", "multipart/form-data",
                                   "application/xml", "text/xml", "text/plain", "text/html"}) {
            for (auto entry = content.begin(); entry != content.end(); ++entry) {
                if (fromJsonString(entry.key()).toLower().startsWith(QLatin1String(prefix)))
                    return entry.key();
            }
        }
        // The content must not be empty here; openApiBody has tested that before the call.
        return content.begin().key();
    }

    const ordered_json* mediaExample(const ordered_json& media) {
        if (const ordered_json* example = presentMember(&media, "example"))
            return example;
        const ordered_json* examples = memberOf(&media, "examples");
        if (!isObject(examples) || examples->empty())
            return nullptr;
        // The first named example stands for the rest. It may be a reference, and one without a
        // "value" gives no example.
        return presentMember(map(&examples->front()), "value");
    }

    // A text that already is JSON is kept as written; anything else is written as indented JSON.
    static QString jsonText(const ordered_json* value) {
        if (value != nullptr && value->is_string()) {
            try {
                // Parsed only as a test, with the result dropped. The text {"a":1} is returned as
                // written, while hello fails and comes out below in quotes.
                parseBoundedJson(value->get<std::string>());
                return fromJsonString(value->get<std::string>());
            } catch (const std::exception&) {
                // Not JSON: written below as a JSON string.
            }
        }
        // A missing value is printed as null, the same text that a failed sample gives.
        return dumpText(value == nullptr ? ordered_json() : *value, 2);
    }

    // Both counters fall together. The body's counter starts no higher than the conversion's, so
    // stopping at zero here also keeps the other from going negative.
    bool spendSample() {
        if (m_bodySamplesLeft <= 0)
            return false;
        --m_bodySamplesLeft;
        --m_conversionSamplesLeft;
        return true;
    }

    // Null stands for "none": a schema that could not be sampled, which marks the request as partial.
    ordered_json sample(const ordered_json* schemaValue, int depth) {
        // Paid before the depth test, so calls that end without a value cost a sample too. Depths
        // 0 to 5 can give a value; depth 6 gives null.
        const bool withinBudget = spendSample();
        const ordered_json* schema = depth > kMaxSampleDepth || !withinBudget ? nullptr : map(schemaValue);
        if (schema == nullptr) {
            m_partial = true;
            return nullptr;
        }
        // A value stated by the specification ends the descent here, so nothing below this schema
        // is generated. The order is the same as in valueOf.
        if (const ordered_json* example = presentMember(schema, "example"))
            return *example;
        if (const ordered_json* fallback = presentMember(schema, "default"))
            return *fallback;
        if (const ordered_json* first = firstOfNonEmptyList(memberOf(schema, "enum")))
            return *first;
        for (const char* choice : {"oneOf", "anyOf"}) {
            const ordered_json* alternatives = memberOf(schema, choice);
            if (alternatives != nullptr && alternatives->is_array()) {
                // Flagged because the first alternative is only one of several possible bodies.
                // The deeper level passed on makes alternatives that contain each other reach the
                // depth limit.
                m_partial = true;
                return alternatives->empty() ? ordered_json() : sample(&alternatives->front(), depth + 1);
            }
        }

        // The vector keeps the order of the properties, and the hash finds an earlier one of the
        // same name without a search.
        std::vector<std::pair<std::string, const ordered_json*>> properties;
        QHash<QString, std::size_t> positions;
        collectProperties(*schema, 0, properties, positions);
        const QString type = textOf(memberOf(schema, "type"));
        // A schema with properties counts as an object even if it names no type. An object without
        // properties gives {}.
        if (type == u"object" || !properties.empty()) {
            JsonObjectBuilder object;
            for (const auto& [name, propertySchema] : properties)
                object.set(name, sample(propertySchema, depth + 1));
            return object.take();
        }
        const ordered_json* items = memberOf(schema, "items");
        // One element stands for the whole list. If "items" is missing, the inner call finds no
        // schema, so the result is [null] and the request is flagged.
        if (type == u"array" || items != nullptr)
            return ordered_json::array({sample(items, depth + 1)});
        if (type == u"integer" || type == u"number")
            return 0;
        if (type == u"boolean")
            return false;
        // What is left is treated as text. A known format gets a placeholder in that format, and
        // an unknown type or format ends as "string".
        const QString format = textOf(memberOf(schema, "format"));
        if (format == u"date-time")
            return "2024-01-01T00:00:00Z";
        if (format == u"date")
            return "2024-01-01";
        if (format == u"uuid")
            return "00000000-0000-0000-0000-000000000000";
        if (format == u"email")
            return "user@example.com";
        if (format == u"uri" || format == u"url")
            return "https://example.com";
        if (format == u"binary" || format == u"byte")
            return "";
        return "string";
    }

    // The allOf parts' properties first (recursively), then the schema's own; a later property of the same
    // name replaces the earlier one's schema in its place.
    void collectProperties(const ordered_json& schema, int allOfLevel,
                           std::vector<std::pair<std::string, const ordered_json*>>& properties,
                           QHash<QString, std::size_t>& positions) {
        const ordered_json* allOf = memberOf(&schema, "allOf");
        if (allOf != nullptr && allOf->is_array() && allOfLevel < kMaxAllOfLevels) {
            for (const ordered_json& part : *allOf) {
                const ordered_json* resolved = ref(&part);
                // Each part costs a sample. A schema whose allOf names itself eight times would
                // otherwise grow to 8^6 = 262,144 parts at the deepest of six levels; the body
                // budget stops it at 20,000.
                if (isObject(resolved) && spendSample())
                    collectProperties(*resolved, allOfLevel + 1, properties, positions);
            }
        }
        const ordered_json* own = memberOf(&schema, "properties");
        if (!isObject(own))
            return;
        for (auto entry = own->begin(); entry != own->end(); ++entry) {
            const QString name = fromJsonString(entry.key());
            if (const auto it = positions.constFind(name); it != positions.cend()) {
                // With "id" and "name" from a part and "id" again in the schema itself, the order
                // stays "id", "name", and "id" is sampled from the schema's own definition.
                properties[*it].second = &entry.value();
            } else {
                positions.insert(name, properties.size());
                properties.emplace_back(entry.key(), &entry.value());
            }
        }
    }

    // Follows local references ("#/..."); none for external, broken or too long chains.
    const ordered_json* ref(const ordered_json* value) {
        for (int followed = 0; isObject(value);) {
            const ordered_json* target = memberOf(value, "$ref");
            // An object without a text "$ref" is the end of the chain and the answer. Where there
            // is one, other members beside it are ignored.
            if (target == nullptr || !target->is_string())
                return value;
            value = resolvePointer(fromJsonString(target->get<std::string>()));
            // Up to eleven references in a row can succeed and the twelfth gives up, so two
            // schemas that refer to each other end here as well.
            if (++followed == kMaxReferences) {
                m_partial = true;
                return nullptr;
            }
        }
        return value;
    }

    // Reduces a missing value, a broken reference and a value of another type to null, so callers
    // have one case to test.
    const ordered_json* map(const ordered_json* value) {
        const ordered_json* resolved = ref(value);
        return isObject(resolved) ? resolved : nullptr;
    }

    const ordered_json* resolvePointer(const QString& reference) {
        if (!reference.startsWith(QStringLiteral("#/")))
            return nullptr;
        const ordered_json* current = &m_spec;
        // Split before decoding, so an escaped slash stays inside its segment: "#/paths/~1pets"
        // leads to "paths" and then to "/pets".
        for (const QString& segment : reference.mid(2).split(u'/')) {
            current = m_members.find(current, str(segmentOfPointer(segment)));
            if (current == nullptr)
                return nullptr;
        }
        return current;
    }

    QString baseUrl() const {
        if (m_swagger) {
            const QString host = textOf(memberOf(&m_spec, "host"));
            if (host.isEmpty())
                return {};
            // https is used when it is listed or when no schemes are given; otherwise the first
            // listed scheme is taken.
            QString scheme = QStringLiteral("https");
            const ordered_json* schemes = memberOf(&m_spec, "schemes");
            if (const ordered_json* first = firstOfNonEmptyList(schemes)) {
                const bool hasHttps =
                    std::any_of(schemes->begin(), schemes->end(),
                                [](const ordered_json& s) { return textOf(&s) == u"https"; });
                if (!hasHttps)
                    scheme = textOf(first);
            }
            const QString basePath = textOf(memberOf(&m_spec, "basePath"));
            // A base path of "/" is dropped, because the paths bring their own leading slash and
            // the two would double.
            return scheme + QStringLiteral("://") + host + (basePath == u"/" ? QString() : basePath);
        }
        // Only the first server is used. Without one, base_url exists with an empty value.
        const ordered_json* server = firstOfNonEmptyList(memberOf(&m_spec, "servers"));
        if (!isObject(server))
            return {};
        QString url = textOf(memberOf(server, "url"));
        const ordered_json* variables = memberOf(server, "variables");
        if (isObject(variables)) {
            for (auto entry = variables->begin(); entry != variables->end(); ++entry) {
                // A server variable without a default is replaced by nothing, so no brace is left
                // in the URL. The address "/{version}/" with default "v2" becomes "/v2/" and loses
                // its last slash below.
                const QString value =
                    entry.value().is_object() ? textOf(memberOf(&entry.value(), "default")) : QString();
                url.replace(u'{' + fromJsonString(entry.key()) + u'}', value);
            }
        }
        if (url.endsWith(u'/'))
            url.chop(1);
        return url;
    }

    // Does not test for duplicates: a caller must look the name up in m_variableNames first, or
    // the collection would list it twice.
    void addVariable(const QString& name, const QString& value) {
        m_variableNames.insert(name);
        m_variables.append({name, value});
    }

    void addVariableOnce(const QString& name) {
        if (!m_variableNames.contains(name))
            addVariable(name, {});
    }

    // A reference, so the specification must stay alive and unchanged while the object and the
    // pointers taken from it are in use.
    const ordered_json& m_spec;
    const bool m_swagger;
    QList<std::pair<QString, QString>> m_variables;
    // Holds the same names as m_variables, for quick lookup; addVariable is the place that keeps
    // the two in step.
    QSet<QString> m_variableNames;
    // Set deep inside ref and sample as a side effect. It has a meaning only from the body
    // conversion of one request until the next request begins.
    bool m_partial = false;
    // References and scheme names are looked up by name again and again in the same objects.
    MemberLookup m_members;
    std::int64_t m_bodySamplesLeft = 0;
    std::int64_t m_conversionSamplesLeft = kConversionSampleBudget;
    std::int64_t m_outputChars = 0;
};

std::vector<ConvertedPaths> Converter::convertInParts(const ordered_json& spec, const PathEntries& paths,
                                                      std::size_t parts) {
    // Sized in advance so that each part writes to its own slot; the threads then need no lock,
    // and the results are in path order whichever part ends first.
    std::vector<ConvertedPaths> converted(parts);
    std::vector<std::exception_ptr> errors(parts);
    std::vector<std::size_t> indexes(parts);
    std::iota(indexes.begin(), indexes.end(), std::size_t(0));
    const auto convertPart = [&](std::size_t part) {
        try {
            // The bounds meet without gaps or overlap: 200 paths in 3 parts give 0 to 66, 66 to
            // 133 and 133 to 200, each end excluded. The iterator arithmetic works because
            // ordered_json keeps its members in a vector.
            converted[part] = Converter(spec).convertPaths(
                paths.begin() + std::ptrdiff_t(paths.size() * part / parts),
                paths.begin() + std::ptrdiff_t(paths.size() * (part + 1) / parts));
        } catch (...) {
            // Kept for later, so that one failing part does not cut the others short while they
            // use the local vectors.
            errors[part] = std::current_exception();
        }
    };
    if (parts == 1)
        convertPart(0);
    else
        QtConcurrent::blockingMap(indexes, convertPart);
    // The error of the earliest part is the one thrown, so the outcome does not depend on which
    // thread failed first.
    for (const std::exception_ptr& error : errors) {
        if (error)
            std::rethrow_exception(error);
    }
    return converted;
}

} // namespace

// Read through textOf, because YAML without quotes gives a number: both "2.0" and 2.0 start with
// "2" as text.
bool OpenApiConverter::isSpec(const ordered_json& object) {
    const ordered_json* openapi = memberOf(&object, "openapi");
    const ordered_json* swagger = memberOf(&object, "swagger");
    return (openapi != nullptr && textOf(openapi).startsWith(u'3')) ||
           (swagger != nullptr && textOf(swagger).startsWith(u'2'));
}

std::optional<ordered_json> OpenApiConverter::fromYaml(std::string_view text) {
    try {
        ordered_json document = readYamlDocument(text);
        // Much ordinary text is valid YAML, often a single string, so parsing alone proves
        // nothing; the object and version tests decide.
        if (document.is_object() && isSpec(document))
            return document;
    } catch (const std::exception&) {
        // Not YAML, or hostile YAML: not a specification.
    }
    return std::nullopt;
}

// Throws FormatError when the requests grow beyond the output limit.
ordered_json OpenApiConverter::convert(const ordered_json& spec) {
    return Converter(spec).run();
}

} // namespace orvella
