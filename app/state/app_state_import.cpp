// Import into the workspace: the AppState members that bring records in from interchange documents
// and pasted cURL commands.
#include "state/app_state.h"

#include "i18n/i18n.h"
#include "models/errors.h"
#include "models/ids.h"
#include "models/json_text.h"
#include "services/http/when_finished.h"
#include "services/interchange/export_redactor.h"
#include "services/platform/freed_memory.h"

#include <QHash>
#include <QMutex>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <climits>
#include <exception>

#include <utility>
#include <vector>

namespace orvella {

using nlohmann::ordered_json;

namespace {

const QStringList kMethods = {QStringLiteral("GET"),    QStringLiteral("POST"),   QStringLiteral("PUT"),
                              QStringLiteral("PATCH"),  QStringLiteral("DELETE"), QStringLiteral("HEAD"),
                              QStringLiteral("OPTIONS")};
const QStringList kBodyTypes = {QStringLiteral("none"), QStringLiteral("form-data"),
                                QStringLiteral("x-www-form-urlencoded"), QStringLiteral("raw")};
const QStringList kRawLanguages = {QStringLiteral("json"), QStringLiteral("html"), QStringLiteral("xml"),
                                   QStringLiteral("text"), QStringLiteral("javascript")};

[[noreturn]] void failType(const QString& what) {
    throw FormatError(what);
}

// The member under `key`, or null when the node has none.
const ordered_json& member(const ordered_json& node, const char* key) {
    static const ordered_json missing;
    const auto it = node.find(key);
    return it == node.end() ? missing : *it;
}

const ordered_json& requireObject(const ordered_json& node, const char* what) {
    if (!node.is_object())
        failType(QStringLiteral("%1 is not an object").arg(QString::fromUtf8(what)));
    return node;
}

// The list under `key`; none when missing or null, a type error for anything else.
const ordered_json* optionalList(const ordered_json& node, const char* key) {
    const auto it = node.find(key);
    if (it == node.end() || it->is_null())
        return nullptr;
    if (!it->is_array())
        failType(QStringLiteral("\"%1\" is not a list").arg(QString::fromUtf8(key)));
    return &*it;
}

QString text(const ordered_json& node, const char* key, const QString& fallback) {
    const auto it = node.find(key);
    if (it == node.end() || !it->is_string())
        return fallback;
    return fromJsonString(it->get<std::string>());
}

QString oneOf(const QString& value, const QStringList& allowed, const QString& fallback) {
    return allowed.contains(value) ? value : fallback;
}

QList<KeyValue> rows(const ordered_json& node, const char* key) {
    QList<KeyValue> out;
    const ordered_json* list = optionalList(node, key);
    if (!list)
        return out;
    for (const ordered_json& element : *list) {
        if (!element.is_object())
            continue;
        bool enabled = true;
        if (const auto it = element.find("enabled"); it != element.end() && !it->is_null()) {
            if (!it->is_boolean())
                failType(QStringLiteral("\"enabled\" is not a boolean"));
            enabled = it->get<bool>();
        }
        out.append(KeyValue{text(element, "key", {}), text(element, "value", {}), enabled});
    }
    return out;
}

AuthConfig auth(const ordered_json& node, const AuthConfig& fallback) {
    return AuthConfig::fromJson(member(node, "auth"), fallback);
}

// A document exported with its secrets hidden carries the marker where a value was: each text loses it,
// so a hidden value arrives empty. Other documents keep every text as the user wrote it.
void removeHiddenMarkers(ordered_json& document) {
    const auto hidden = document.find("sensitive_hidden");
    if (hidden == document.end() || !hidden->is_boolean() || !hidden->get<bool>())
        return;
    std::vector<ordered_json*> pending{&document};
    while (!pending.empty()) {
        ordered_json& value = *pending.back();
        pending.pop_back();
        if (value.is_string()) {
            const QString text = fromJsonString(value.get<std::string>());
            if (text.contains(ExportRedactor::marker))
                value = toJsonString(ExportRedactor::strip(text));
        } else if (value.is_structured()) {
            for (ordered_json& element : value)
                pending.push_back(&element);
        }
    }
}

// Every record an import will write, built completely before the first write.
struct ImportPlan {
    QList<Collection> collections;
    QList<Folder> folders;
    QList<SavedRequest> requests;
    QList<Variable> variables;
};

// What the UI thread knows when an import starts: where its content goes and the names of unnamed
// nodes in the language of the moment. The records are then built and written on a worker.
struct ImportPlacement {
    // An existing collection, or none for a new one.
    std::optional<QString> targetCollectionId;
    qint64 collectionOrder = 0;
    // After the target collection's top-level folders and requests.
    qint64 folderOrder = 0;
    qint64 requestOrder = 0;
    QString collectionName;
    QString folderName;
    QString requestName;
};

SavedRequest requestFromNode(const ImportPlacement& placement, const ordered_json& node,
                             const QString& collectionId, const std::optional<QString>& folderId,
                             qint64 sortOrder) {
    requireObject(node, "request");
    SavedRequest request;
    request.id = newId();
    request.collectionId = collectionId;
    request.folderId = folderId;
    request.sortOrder = sortOrder;
    request.name = text(node, "name", placement.requestName);
    request.method =
        oneOf(text(node, "method", QStringLiteral("GET")).toUpper(), kMethods, QStringLiteral("GET"));
    request.url = text(node, "url", {});
    request.params = rows(node, "params");
    request.headers = rows(node, "headers");
    request.bodyType =
        oneOf(text(node, "body_type", QStringLiteral("none")), kBodyTypes, QStringLiteral("none"));
    request.formBody = rows(node, "form_body");
    request.rawBody = text(node, "raw_body", {});
    request.rawLanguage =
        oneOf(text(node, "raw_language", QStringLiteral("json")), kRawLanguages, QStringLiteral("json"));
    request.auth = auth(node, defaultInheritAuth());
    return request;
}

Folder folderFromNode(const ImportPlacement& placement, const ordered_json& node, const QString& collectionId,
                      const std::optional<QString>& parentId, qint64 sortOrder) {
    requireObject(node, "folder");
    Folder folder;
    folder.id = newId();
    folder.collectionId = collectionId;
    folder.parentId = parentId;
    folder.name = text(node, "name", placement.folderName);
    folder.sortOrder = sortOrder;
    folder.icon = text(node, "icon", QStringLiteral("folder"));
    folder.color = text(node, "color", {});
    folder.auth = auth(node, defaultInheritAuth());
    return folder;
}

// Deeper folder nesting than any real collection has; beyond it a file is refused, not imported, since the
// tree, its export and the inheritance walk all descend level by level.
constexpr int kMaxFolderDepth = 100;

// Adds a container node's variables, requests and sub-folders, and theirs, to the plan.
// A request node and the place its request goes to.
struct RequestNode {
    const ordered_json* node;
    std::optional<QString> folderId;
    qint64 sortOrder;
};

// Requests built from their nodes in their order, on this thread alone: what the workspace keeps of an
// import then lies together in one heap, where records built on the pool's threads would hold pages of
// every thread's heap among what those threads freed. The first malformed node raises its FormatError.
QList<SavedRequest> requestsFromNodes(const ImportPlacement& placement, const std::vector<RequestNode>& nodes,
                                      const QString& collectionId) {
    QList<SavedRequest> requests;
    requests.reserve(qsizetype(nodes.size()));
    for (const RequestNode& node : nodes)
        requests.append(requestFromNode(placement, *node.node, collectionId, node.folderId, node.sortOrder));
    return requests;
}

void planContent(ImportPlan& plan, const ImportPlacement& placement, const ordered_json& root,
                 const QString& collectionId, const std::optional<QString>& rootFolderId) {
    std::vector<RequestNode> requestNodes;
    struct Pending {
        const ordered_json* node;
        std::optional<QString> folderId;
        int depth;
    };
    std::vector<Pending> pending{{&root, rootFolderId, rootFolderId ? 1 : 0}};
    while (!pending.empty()) {
        const Pending current = pending.back();
        pending.pop_back();
        const ordered_json& node = *current.node;
        if (const ordered_json* variables = optionalList(node, "variables")) {
            for (const ordered_json& element : *variables) {
                if (!element.is_object())
                    continue;
                const QString name = text(element, "name", {});
                if (!name.isEmpty())
                    plan.variables.append(
                        Variable{newId(), collectionId, current.folderId, name, text(element, "value", {})});
            }
        }
        if (const ordered_json* requests = optionalList(node, "requests")) {
            qint64 order = 0;
            for (const ordered_json& element : *requests) {
                if (element.is_object())
                    requestNodes.push_back({&element, current.folderId, order++});
            }
        }
        if (const ordered_json* folders = optionalList(node, "folders")) {
            qint64 order = 0;
            std::vector<Pending> children;
            for (const ordered_json& element : *folders) {
                if (!element.is_object())
                    continue;
                if (current.depth >= kMaxFolderDepth)
                    failType(QStringLiteral("folders are nested too deeply"));
                plan.folders.append(
                    folderFromNode(placement, element, collectionId, current.folderId, order++));
                children.push_back({&element, plan.folders.last().id, current.depth + 1});
            }
            // Reversed, so folders are planned in document order.
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }
    plan.requests.append(requestsFromNodes(placement, requestNodes, collectionId));
}

// Every record of the document, built completely before the first write. A malformed document raises
// FormatError.
ImportPlan planImport(const ordered_json& document, const ImportPlacement& placement) {
    requireObject(document, "document");
    const QString type = text(document, "type", {});
    ImportPlan plan;

    if (type == u"collection") {
        const ordered_json& node = requireObject(member(document, "collection"), "collection");
        Collection collection;
        collection.id = newId();
        collection.name = text(node, "name", placement.collectionName);
        collection.sortOrder = placement.collectionOrder;
        collection.icon = text(node, "icon", QStringLiteral("folder"));
        collection.color = text(node, "color", {});
        collection.auth = auth(node, defaultNoneAuth());
        plan.collections.append(collection);
        planContent(plan, placement, node, collection.id, std::nullopt);
        return plan;
    }
    const bool isFolder = type == u"folder";
    const char* key = isFolder ? "folder" : "request";
    const ordered_json& node = requireObject(member(document, key), key);

    QString collectionId;
    qint64 folderOrder = placement.folderOrder;
    qint64 requestOrder = placement.requestOrder;
    if (placement.targetCollectionId) {
        collectionId = *placement.targetCollectionId;
    } else {
        Collection collection;
        collection.id = newId();
        collection.name = text(node, "name", placement.collectionName);
        collection.sortOrder = placement.collectionOrder;
        plan.collections.append(collection);
        collectionId = collection.id;
        folderOrder = 0;
        requestOrder = 0;
    }
    if (isFolder) {
        plan.folders.append(folderFromNode(placement, node, collectionId, std::nullopt, folderOrder));
        planContent(plan, placement, node, collectionId, plan.folders.last().id);
    } else {
        plan.requests.append(requestFromNode(placement, node, collectionId, std::nullopt, requestOrder));
    }
    return plan;
}

// On a worker: builds the records, lets the document go and writes the records in one transaction
// through a connection of its own. Imports write one after another, so that none waits on the lock of
// another until SQLite gives up.
QList<SavedRequestPtr> writeImport(ordered_json document, const ImportPlacement& placement,
                                   const QString& databasePath) {
    if (document.is_object())
        removeHiddenMarkers(document);
    ImportPlan plan = planImport(document, placement);
    releaseInBackground(std::move(document));
    static QMutex writing;
    const QMutexLocker locked(&writing);
    AppDatabase db;
    db.openExisting(databasePath);
    db.insertNew(plan.collections, plan.folders, plan.requests, plan.variables);
    QList<SavedRequestPtr> written;
    written.reserve(plan.requests.size());
    for (SavedRequest& request : plan.requests)
        written.append(std::make_shared<SavedRequest>(std::move(request)));
    // In the order of the request list, which then only merges them in.
    std::stable_sort(written.begin(), written.end(), AppDatabase::listedBeforeShared);
    return written;
}

} // namespace

QFuture<bool> AppState::importData(ordered_json document, const std::optional<QString>& targetCollectionId) {
    ImportPlacement placement;
    placement.collectionOrder = _collectionOrderAtEnd();
    placement.collectionName = t("sb.new_collection");
    placement.folderName = t("c.new_folder");
    placement.requestName = t("c.new_request");
    const auto type = document.is_object() ? document.find("type") : document.end();
    const bool isCollection = type != document.end() && type->is_string() && *type == "collection";
    const bool targetExists =
        targetCollectionId && std::any_of(m_collections.cbegin(), m_collections.cend(),
                                          [&](const Collection& c) { return c.id == *targetCollectionId; });
    if (!isCollection && targetExists) {
        placement.targetCollectionId = targetCollectionId;
        placement.folderOrder = _folderOrderAtEnd(*targetCollectionId, std::nullopt);
        placement.requestOrder = _requestOrderAtEnd(*targetCollectionId, std::nullopt);
    }

    auto done = std::make_shared<QPromise<bool>>();
    done->start();
    QFuture<QList<SavedRequestPtr>> writing =
        QtConcurrent::run([document = std::move(document), placement,
                           path = m_db->path()](QPromise<QList<SavedRequestPtr>>& promise) mutable {
            try {
                promise.addResult(writeImport(std::move(document), placement, path));
            } catch (...) {
                promise.setException(std::current_exception());
            }
        });
    whenFinished(writing, this,
                 [this, done](std::optional<QList<SavedRequestPtr>> written, std::exception_ptr error) {
                     try {
                         if (error)
                             std::rethrow_exception(error);
                         // The rows just written are what the database would give back: the lists
                         // take them instead of reading thousands of requests again. What was changed
                         // meanwhile is in the lists already: every change reloads them.
                         _reloadTaking(*written);
                         done->addResult(true);
                     } catch (...) {
                         done->setException(std::current_exception());
                     }
                     done->finish();
                 });
    return done->future();
}

int AppState::importRequestCount(const ordered_json& document) {
    // Read after a successful write: anything unexpected counts as nothing rather than failing.
    if (!document.is_object())
        return 0;
    const auto type = document.find("type");
    const std::string typeName = type != document.end() && type->is_string() ? type->get<std::string>() : "";
    if (typeName == "variables")
        return 0;
    if (typeName == "request")
        return 1;
    const auto root = document.find(typeName == "folder" ? "folder" : "collection");
    if (root == document.end() || !root->is_object())
        return 0;

    int count = 0;
    std::vector<const ordered_json*> pending{&*root};
    while (!pending.empty()) {
        const ordered_json& node = *pending.back();
        pending.pop_back();
        const auto requests = node.find("requests");
        if (requests != node.end() && requests->is_array())
            count += int(std::count_if(requests->begin(), requests->end(),
                                       [](const ordered_json& element) { return element.is_object(); }));
        const auto folders = node.find("folders");
        if (folders != node.end() && folders->is_array()) {
            for (const ordered_json& folder : *folders) {
                if (folder.is_object())
                    pending.push_back(&folder);
            }
        }
    }
    return count;
}

int AppState::importSkippedCount(const ordered_json& document) {
    if (!document.is_object())
        return 0;
    const ordered_json& skipped = member(document, "skipped");
    if (skipped.is_number_unsigned())
        return int(std::min<quint64>(skipped.get<quint64>(), INT_MAX));
    return skipped.is_number_integer() ? int(std::clamp<qint64>(skipped.get<qint64>(), 0, INT_MAX)) : 0;
}

AppState::VariableImportResult AppState::importVariables(const ordered_json& document,
                                                         const std::optional<QString>& collectionId,
                                                         bool emptySecrets) {
    requireObject(document, "document");
    QList<Variable> toStore;
    VariableImportResult result;
    // The scope's variables as they were before the call, by name (the first of equal names): a name twice
    // in one document is new twice. Looked up once per entry, so indexed rather than searched.
    QHash<QString, QString> existingIds;
    for (const Variable& v : std::as_const(m_variables)) {
        if (v.collectionId == collectionId && !v.folderId && !existingIds.contains(v.name))
            existingIds.insert(v.name, v.id);
    }
    if (const ordered_json* list = optionalList(document, "variables")) {
        for (const ordered_json& element : *list) {
            if (!element.is_object())
                continue;
            const auto name = element.find("name");
            if (name == element.end() || !name->is_string() || name->get<std::string>().empty())
                continue;
            const QString variableName = fromJsonString(name->get<std::string>());
            const auto value = element.find("value");
            const auto secret = element.find("secret");
            const bool emptied =
                emptySecrets && secret != element.end() && secret->is_boolean() && secret->get<bool>();
            const QString variableValue = emptied || value == element.end() || !value->is_string()
                                              ? QString()
                                              : fromJsonString(value->get<std::string>());
            const auto existing = existingIds.constFind(variableName);
            const bool found = existing != existingIds.cend();
            toStore.append(Variable{found ? *existing : newId(), collectionId, std::nullopt, variableName,
                                    variableValue});
            ++result.total;
            if (found)
                ++result.updated;
        }
    }
    m_db->transaction([&] {
        for (const Variable& variable : std::as_const(toStore))
            m_db->saveVariable(variable);
    });
    _reload();
    return result;
}

bool AppState::addRequest(SavedRequest request) {
    request.sortOrder = _requestOrderAtEnd(request.collectionId, request.folderId);
    m_db->saveRequest(request);
    _reload();
    if (const SavedRequestPtr stored = requestById(request.id))
        openRequest(stored);
    return true;
}

} // namespace orvella
