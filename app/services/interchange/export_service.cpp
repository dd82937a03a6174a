/*
 * Turns one request, folder or collection from the in-memory lists into a JSON document, prints
 * it, seals it under a password when one is given, and reads such documents back. Going out, build
 * makes the node and its header, renderText prints it on a worker and sealedWhenAsked wraps the
 * printed text in an envelope. Coming in, parseDocument takes an envelope, a plain document or a
 * foreign one it can convert; decrypt opens an envelope and sends the text through parse again.
 * The hide flag travels down through the node builders, which pass sensitive values to
 * ExportRedactor. Malformed structure ends in failInvalid, so the caller sees one message.
 */
#include "services/interchange/export_service.h"

#include "app_info.h"
#include "db/atomic_file.h"
#include "models/document_json.h"
#include "models/json_text.h"
#include "models/timestamp.h"
#include "models/utf8_text.h"
#include "models/workspace_lists.h"
#include "services/crypto/sync_crypto.h"
#include "services/interchange/export_redactor.h"
#include "services/interchange/openapi_converter.h"
#include "services/interchange/postman_converter.h"
#include "services/platform/freed_memory.h"

#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>

#include <algorithm>
#include <memory>

namespace orvella {

using nlohmann::ordered_json;

namespace {

// OpenSSL keeps state per thread (its error queue, its random generator). These continuations run on a
// pool thread, which may outlive OpenSSL's own clean-up at exit: the state goes when the work ends,
// thrown or not.
struct ReleasedThreadCrypto {
    // Has to be spelled out, because declaring the copy constructor below suppresses the implicit
    // default one.
    ReleasedThreadCrypto() = default;
    ReleasedThreadCrypto(const ReleasedThreadCrypto&) = delete;
    ReleasedThreadCrypto& operator=(const ReleasedThreadCrypto&) = delete;
    // Releases the state of the calling thread alone, so the object must be a local of the
    // continuation itself, declared before its first crypto call.
    ~ReleasedThreadCrypto() { OPENSSL_thread_stop(); }
};

// Readers compare the "format" member with these texts exactly, so changing one makes existing
// files unreadable.
const QString kPlainFormat = QStringLiteral("orvella-export");
const QString kEncryptedFormat = QStringLiteral("orvella-export-encrypted");

[[noreturn]] void failInvalid() {
    throw FormatError(ExportService::invalidFileMessage);
}

std::string str(const QString& text) {
    return toJsonString(text);
}

// The type is tested before get, which throws on a member that is not a string; a missing or
// differently typed member simply compares unequal.
bool isStringEqual(const ordered_json& object, const char* key, const QString& expected) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() && it->get<std::string>() == str(expected);
}

// The replace handler turns invalid UTF-8 into replacement characters; the default handler would
// throw and lose the whole export over one bad string.
QString renderText(const ordered_json& document) {
    return fromJsonString(document.dump(2, ' ', false, ordered_json::error_handler_t::replace));
}

// A collection's or folder's node: its own style and settings, then what lies directly inside it.
ordered_json containerNode(const WorkspaceLists& state, const QString& name, const QString& icon,
                           const QString& color, const AuthConfig& auth, const QString& collectionId,
                           const std::optional<QString>& folderId, bool hide, QSet<QString>& visited) {
    QList<Variable> variables;
    for (const Variable& variable : state.variables()) {
        // A folder takes the variables that carry its id. The collection takes those with its id
        // and no folder id, because the rest are written in their folders' nodes and would
        // otherwise appear twice.
        const bool inScope = folderId ? variable.folderId == folderId
                                      : variable.collectionId == collectionId && !variable.folderId;
        if (inScope)
            variables.append(variable);
    }
    // ordered_json keeps insertion order, so the order of these assignments is the order in the
    // file.
    ordered_json node = ordered_json::object();
    node["name"] = str(name);
    node["icon"] = str(icon);
    node["color"] = str(color);
    node["auth"] = ExportService::_auth(auth, hide);
    node["variables"] = ExportService::_variables(variables, hide);
    node["requests"] = ordered_json::array();
    for (const SavedRequestPtr& request : state.requestsIn(collectionId, folderId))
        node["requests"].push_back(ExportService::_request(*request, hide));
    node["folders"] = ordered_json::array();
    for (const Folder& child : state.childFolders(collectionId, folderId)) {
        // A parent chain that loops back (damaged data) must not recurse forever.
        if (visited.contains(child.id))
            continue;
        // Marked before descending, and the set is shared by the whole recursion: a folder met
        // again further down is skipped instead of being written a second time.
        visited.insert(child.id);
        node["folders"].push_back(containerNode(state, child.name, child.icon, child.color, child.auth,
                                                child.collectionId, child.id, hide, visited));
    }
    return node;
}

QString decodeOrFail(const QByteArray& bytes) {
    std::optional<QString> text = decodeUtf8Strict(bytes);
    if (!text)
        failInvalid();
    return *text;
}

// Tests presence and type only. Whether the text is valid base64 is found out in decrypt.
bool isBoxOrSalt(const ordered_json& envelope, const char* key) {
    const auto it = envelope.find(key);
    return it != envelope.end() && it->is_string();
}

} // namespace

const QString ExportService::invalidFileMessage = QStringLiteral("invalid export file");
const QByteArray ExportService::exportLabel = QByteArrayLiteral("orvella-export-v1");

QString exportKindName(ExportKind kind) {
    switch (kind) {
    case ExportKind::request:
        return QStringLiteral("request");
    case ExportKind::folder:
        return QStringLiteral("folder");
    case ExportKind::collection:
        return QStringLiteral("collection");
    }
    // Reached only by a value outside the enumeration. With no default label, the compiler can
    // warn when a new kind lacks its case.
    return {};
}

ordered_json ExportService::_kv(const KeyValue& row, bool hide) {
    if (!hide)
        return row.toJson();
    // Works on a copy, because the row belongs to the workspace and must keep its real value
    // there.
    KeyValue hidden = row;
    hidden.value = ExportRedactor::value(row.key, row.value);
    return hidden.toJson();
}

ordered_json ExportService::_auth(const AuthConfig& auth, bool hide) {
    return hide ? ExportRedactor::auth(auth).toJson() : auth.toJson();
}

ordered_json ExportService::_variables(const QList<Variable>& variables, bool hide) {
    ordered_json list = ordered_json::array();
    for (const Variable& variable : variables) {
        // The nested braces become an object because each inner pair starts with a string;
        // nlohmann would build an array from them otherwise.
        list.push_back(
            {{"name", str(variable.name)},
             {"value", str(hide ? ExportRedactor::value(variable.name, variable.value) : variable.value)}});
    }
    return list;
}

ordered_json ExportService::_request(const SavedRequest& request, bool hide) {
    auto rows = [hide](const QList<KeyValue>& list) {
        ordered_json out = ordered_json::array();
        for (const KeyValue& row : list)
            out.push_back(_kv(row, hide));
        return out;
    };
    const auto rawBody = [&]() {
        if (!hide)
            return request.rawBody;
        // A body declared as JSON goes straight to the JSON redactor. Other languages are judged
        // by content, so JSON pasted into a body marked as text is still treated as JSON.
        return request.rawLanguage == u"json" ? ExportRedactor::jsonBody(request.rawBody)
                                              : ExportRedactor::body(request.rawBody);
    };
    // The OpenAPI converter writes request nodes with these same member names, apart from "auth",
    // which it leaves out. A renamed member has to change in both places, and a reader must cope
    // with a missing "auth".
    ordered_json node = ordered_json::object();
    node["name"] = str(request.name);
    node["method"] = str(request.method);
    node["url"] = str(hide ? ExportRedactor::url(request.url) : request.url);
    node["params"] = rows(request.params);
    node["headers"] = rows(request.headers);
    node["body_type"] = str(request.bodyType);
    node["form_body"] = rows(request.formBody);
    node["raw_body"] = str(rawBody());
    node["raw_language"] = str(request.rawLanguage);
    node["auth"] = _auth(request.auth, hide);
    return node;
}

ordered_json ExportService::_folder(const WorkspaceLists& state, const Folder& folder, bool hide) {
    // Starts with the folder's own id, so a parent chain leading back to it does not write it
    // again inside itself.
    QSet<QString> visited{folder.id};
    return containerNode(state, folder.name, folder.icon, folder.color, folder.auth, folder.collectionId,
                         folder.id, hide, visited);
}

// The id is searched only in the list of the given kind. The node is made first and then placed
// under the header, so a failed lookup leaves no half-made document.
ordered_json ExportService::build(const WorkspaceLists& state, ExportKind kind, const QString& id,
                                  bool hide) {
    ordered_json node;
    switch (kind) {
    case ExportKind::request: {
        const auto& requests = state.requests();
        const auto it = std::find_if(requests.cbegin(), requests.cend(),
                                     [&](const SavedRequestPtr& request) { return request->id == id; });
        if (it == requests.cend())
            throw StateError(QStringLiteral("No request with id ") + id);
        node = _request(**it, hide);
        break;
    }
    case ExportKind::folder: {
        const auto& folders = state.folders();
        const auto it = std::find_if(folders.cbegin(), folders.cend(),
                                     [&](const Folder& folder) { return folder.id == id; });
        if (it == folders.cend())
            throw StateError(QStringLiteral("No folder with id ") + id);
        node = _folder(state, *it, hide);
        break;
    }
    case ExportKind::collection: {
        const auto& collections = state.collections();
        const auto it = std::find_if(collections.cbegin(), collections.cend(),
                                     [&](const Collection& collection) { return collection.id == id; });
        if (it == collections.cend())
            throw StateError(QStringLiteral("No collection with id ") + id);
        QSet<QString> visited;
        node = containerNode(state, it->name, it->icon, it->color, it->auth, it->id, std::nullopt, hide,
                             visited);
        break;
    }
    }

    // Serves both as the "type" value and as the key of the node; parseDocument reads the type
    // first and uses it to find the node.
    const std::string typeName = str(exportKindName(kind));
    ordered_json document = ordered_json::object();
    document["format"] = str(kPlainFormat);
    document["version"] = 1;
    document["app_version"] = str(AppInfo::appVersion());
    document["exported_at"] = str(Timestamp::now().toIsoString());
    document["type"] = typeName;
    if (hide)
        document["sensitive_hidden"] = true;
    document[typeName] = std::move(node);
    return document;
}

namespace {

// The text as it is, or sealed in the envelope under a key derived while the text is made.
QFuture<QString> sealedWhenAsked(QFuture<QString> text, const std::optional<QString>& password) {
    // Tests whether a password is present, not whether it has characters: an empty but present one
    // still leads to an envelope.
    if (!password)
        return text;
    // Fresh for each export, so two files made with the same password are sealed under different
    // keys.
    const QByteArray salt = SyncCrypto::randomBytes(16);
    // The printing task is already running when derivation starts. The continuation waits for it
    // in text.result(), which also rethrows a failure from building or printing into the returned
    // future.
    return SyncCrypto::keyFromPassphrase(*password, salt, SyncCrypto::defaultParams)
        .then([text, salt](const QByteArray& key) {
            const ReleasedThreadCrypto crypto;
            ordered_json envelope = ordered_json::object();
            envelope["format"] = str(kEncryptedFormat);
            envelope["version"] = 1;
            envelope["kdf"] = "argon2id";
            // Stored beside the salt so that decrypt can repeat the same derivation even after the
            // defaults have changed.
            envelope["kdf_params"] = str(SyncCrypto::defaultParams);
            envelope["salt"] = salt.toBase64().toStdString();
            envelope["data"] =
                str(SyncCrypto::_encrypt(text.result().toUtf8(), key, ExportService::exportLabel));
            return renderText(envelope);
        });
}

} // namespace

QFuture<QString> ExportService::render(ordered_json document, const std::optional<QString>& password) {
    // A large workspace takes seconds to print.
    return sealedWhenAsked(
        QtConcurrent::run([document = std::move(document)] { return renderText(document); }), password);
}

QFuture<QString> ExportService::buildAndRender(WorkspaceSnapshot lists, ExportKind kind, const QString& id,
                                               bool hide, const std::optional<QString>& password) {
    // An unknown id is noticed on the worker here, so its StateError comes out of the future and
    // not out of this call.
    return sealedWhenAsked(QtConcurrent::run([lists = std::move(lists), kind, id, hide] {
                               return renderText(build(lists, kind, id, hide));
                           }),
                           password);
}

void ExportService::write(const QString& path, const QString& text, const QString& confirmedPath,
                          FileAccess access) {
    writeChosenFile(path, text.toUtf8(), confirmedPath, access);
}

namespace {

// Plain document, converted document or locked envelope, as parse describes.
ordered_json parseDocument(std::string_view text) {
    ordered_json document;
    try {
        document = parseBoundedJson(text);
    } catch (const DocumentTooDeepError&) {
        // This handler must stay ahead of the FormatError one: JSON nested too deeply is refused
        // at once instead of being read a second time as YAML.
        failInvalid();
    } catch (const FormatError&) {
        std::optional<ordered_json> spec = OpenApiConverter::fromYaml(text);
        if (!spec)
            failInvalid();
        document = std::move(*spec);
    }
    if (!document.is_object())
        failInvalid();

    // Tested before the converters and the plain checks, because an envelope has neither "type"
    // nor a node and would fail there.
    if (isStringEqual(document, "format", kEncryptedFormat)) {
        if (!isBoxOrSalt(document, "salt") || !isBoxOrSalt(document, "data"))
            failInvalid();
        return document;
    }

    try {
        std::optional<ordered_json> converted;
        if (PostmanConverter::isCollection(document))
            converted = PostmanConverter::convert(document);
        else if (PostmanConverter::isEnvironment(document))
            converted = PostmanConverter::convertEnvironment(document);
        else if (OpenApiConverter::isSpec(document))
            converted = OpenApiConverter::convert(document);
        if (converted) {
            releaseInBackground(std::move(document));
            // A converted document skips the checks below, so the converters must deliver the
            // plain layout themselves. The move is needed because *converted is not a local name
            // and would be copied.
            return std::move(*converted);
        }
    } catch (const FormatError&) {
        failInvalid();
    } catch (const ordered_json::exception&) {
        // A foreign document with a member of an unexpected type can make nlohmann throw its own
        // exceptions, which are turned into the one import error here.
        failInvalid();
    }

    // The version must be an integer, but its value is not compared. The end tests come before the
    // dereferences and must stay in that order.
    const auto version = document.find("version");
    const auto type = document.find("type");
    if (!isStringEqual(document, "format", kPlainFormat) || version == document.end() ||
        !version->is_number_integer() || type == document.end() || !type->is_string())
        failInvalid();
    const std::string typeName = type->get<std::string>();
    // Restricting the names first keeps "type" from pointing at a header member. A document of
    // type "request" whose node sits under "folder" is refused just below.
    if (typeName != "request" && typeName != "folder" && typeName != "collection")
        failInvalid();
    const auto node = document.find(typeName);
    if (node == document.end() || !node->is_object())
        failInvalid();
    return document;
}

} // namespace

ordered_json ExportService::parse(const QString& text) {
    // Each character is at least one byte of the file.
    if (text.size() > maxFileBytes)
        throw FileTooLargeError(text.size());
    return parseDocument(str(text));
}

ordered_json ExportService::parseUtf8(std::string_view text) {
    // Exactly 536,870,912 bytes still pass; one more is refused before parsing begins.
    if (text.size() > std::size_t(maxFileBytes))
        throw FileTooLargeError(qint64(text.size()));
    return parseDocument(text);
}

bool ExportService::isEncrypted(const ordered_json& document) {
    return document.is_object() && isStringEqual(document, "format", kEncryptedFormat);
}

QFuture<ordered_json> ExportService::decrypt(const ordered_json& envelope, const QString& password) {
    if (!envelope.is_object() || !isBoxOrSalt(envelope, "salt") || !isBoxOrSalt(envelope, "data"))
        failInvalid();
    const QString data = fromJsonString(envelope["data"].get<std::string>());
    const auto salt = SyncCrypto::decodeBase64(fromJsonString(envelope["salt"].get<std::string>()));
    // The decoded data is thrown away, since _decrypt takes the text. Decoding it here refuses
    // damaged base64 at once, before the costly key derivation.
    if (!salt || !SyncCrypto::decodeBase64(data))
        failInvalid();
    // An envelope without "kdf_params" is opened with the defaults, while one that has them in
    // another type than a string is refused.
    QString params = SyncCrypto::defaultParams;
    if (const auto it = envelope.find("kdf_params"); it != envelope.end()) {
        if (!it->is_string())
            failInvalid();
        params = fromJsonString(it->get<std::string>());
    }
    // A file may ask for any cost; beyond the bounds it is unreadable rather than a hang.
    if (!SyncCrypto::withinBounds(SyncCrypto::_parseParams(params), *salt))
        failInvalid();

    // The data is captured by value because the envelope is the caller's and may be gone when the
    // key is ready.
    return SyncCrypto::keyFromPassphrase(password, *salt, params).then([data](const QByteArray& key) {
        const ReleasedThreadCrypto crypto;
        const QString text = decodeOrFail(SyncCrypto::_decrypt(data, key, exportLabel));
        ordered_json document = parse(text);
        // The content of an envelope must be an open document: returning another locked one would
        // hand the caller something it takes for readable.
        if (isEncrypted(document))
            failInvalid();
        return document;
    });
}

QString ExportService::withExtension(const QString& path, bool encrypted) {
    const QString extension = encrypted ? QStringLiteral(".orvella") : QStringLiteral(".json");
    // The comparison ignores case, so "Plan.JSON" stays as it is, while "plan.json" saved
    // encrypted becomes "plan.json.orvella".
    return path.toLower().endsWith(extension) ? path : path + extension;
}

QString ExportService::fileName(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        // Control characters and those Windows forbids in names become underscores: "a/b: c."
        // turns into "a_b_ c." here and loses its final dot below.
        const bool reserved = c.unicode() < 0x20 || QStringView(u"\\/:*?\"<>|").contains(c);
        out += reserved ? QChar(u'_') : c;
    }
    qsizetype end = out.size();
    // Dots and spaces go in one loop because they can alternate: "v1. ." ends as "v1". Windows
    // does not keep either at the end of a name.
    while (end > 0 && (out[end - 1] == u'.' || out[end - 1].isSpace()))
        --end;
    out = out.left(end).trimmed();
    // A name such as "..." has nothing left by now and still needs a usable file name.
    return out.isEmpty() ? QStringLiteral("export") : out;
}

} // namespace orvella
