// One sync pass: pull the server's changes since the cursor, then push what changed locally. The
// local version wins: an item with local changes is neither overwritten nor deleted by a pull.

#include "state/sync_state.h"

#include "models/errors.h"
#include "models/json_text.h"
#include "models/row_json.h"
#include "services/crypto/sync_crypto.h"
#include "state/app_state.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <memory>

namespace orvella {

namespace {

using Json = nlohmann::ordered_json;

class UserChangedDuringPass : public AppError {
public:
    UserChangedDuringPass() : AppError(QStringLiteral("The signed-in user changed during the pass")) {}
};

QString requiredGuid(const Json& item) {
    const auto guid = item.is_object() ? item.find("guid") : item.end();
    if (!item.is_object() || guid == item.end() || !guid->is_string())
        throw FormatError(QStringLiteral("A pulled item has no guid"));
    return fromJsonString(guid->get<std::string>());
}

bool isTrue(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && *found == true;
}

std::optional<Json> optionalObject(const Json& payload, const char* key) {
    const auto found = payload.find(key);
    if (found == payload.end() || found->is_null())
        return std::nullopt;
    return *found;
}

QList<Folder> folderList(const Json& payload) {
    QList<Folder> folders;
    const auto path = payload.find("folder_path");
    if (path == payload.end() || path->is_null())
        return folders;
    if (!path->is_array())
        throw FormatError(QStringLiteral("A pulled item's folder path is not a list"));
    for (const Json& row : *path) {
        if (!row.is_object())
            throw FormatError(QStringLiteral("A pulled item's folder path holds a non-object"));
        folders.append(Folder::fromMap(rows::fromJson(row)));
    }
    return folders;
}

void logSkipped(const QString& guid, const QString& reason) {
    qWarning().noquote()
        << QStringLiteral("Errore di sincronizzazione: item %1 skipped: %2").arg(guid, reason);
}

} // namespace

// The application state's lists by id, for one step of a pass (the lists do not change during it).
struct SyncController::Index {
    QHash<QString, const SavedRequest*> requests;
    QHash<QString, const Collection*> collections;
    QHash<QString, const Folder*> folders;
    QHash<QString, const Variable*> variables;

    explicit Index(const AppState& app) {
        for (const SavedRequestPtr& request : app.requests())
            requests.insert(request->id, request.get());
        for (const Collection& collection : app.collections())
            collections.insert(collection.id, &collection);
        for (const Folder& folder : app.folders())
            folders.insert(folder.id, &folder);
        for (const Variable& variable : app.variables())
            variables.insert(variable.id, &variable);
    }
};

QString SyncController::_hash(const Json& payload) {
    return QString::fromLatin1(
        QCryptographicHash::hash(compactJsonText(payload).toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<Json> SyncController::_lean(const std::optional<Json>& row, const QString& defaultAuthStorage) {
    if (!row)
        return std::nullopt;
    const auto auth = row->find("auth_json");
    if (auth == row->end() || !auth->is_string() ||
        fromJsonString(auth->get<std::string>()) != defaultAuthStorage)
        return row;
    Json lean = *row;
    lean.erase("auth_json");
    return lean;
}

// The folder's row and, when it has ancestors, "folder_path": their rows outermost first, so that a
// reader can build the nesting even for folders that hold no item of their own.
void SyncController::_addFolder(Json& payload, const std::optional<QString>& folderId, const Index& index) {
    const Folder* folder = folderId ? index.folders.value(*folderId) : nullptr;
    if (!folder) {
        payload["folder"] = nullptr;
        return;
    }
    const QString inherit = defaultInheritAuth().toStorage();
    payload["folder"] = *_lean(rows::toJson(*folder), inherit);
    Json path = Json::array();
    QSet<QString> seen{folder->id};
    for (const Folder* parent = folder->parentId ? index.folders.value(*folder->parentId) : nullptr;
         parent && !seen.contains(parent->id);
         parent = parent->parentId ? index.folders.value(*parent->parentId) : nullptr) {
        seen.insert(parent->id);
        path.insert(path.begin(), *_lean(rows::toJson(*parent), inherit));
    }
    if (!path.empty())
        payload["folder_path"] = std::move(path);
}

std::optional<Json> SyncController::_payloadFor(const QString& guid, const Index& index) const {
    const SavedRequest* request = index.requests.value(guid);
    if (!request)
        return _variablePayloadFor(guid, index);
    const Collection* collection = index.collections.value(request->collectionId);
    if (!collection)
        return std::nullopt;
    Json payload = Json::object();
    payload["v"] = 1;
    payload["collection"] = *_lean(rows::toJson(*collection), defaultNoneAuth().toStorage());
    _addFolder(payload, request->folderId, index);
    payload["request"] = *_lean(rows::toJson(*request), defaultInheritAuth().toStorage());
    return payload;
}

std::optional<Json> SyncController::_variablePayloadFor(const QString& id, const Index& index) const {
    const Variable* variable = index.variables.value(id);
    if (!variable)
        return std::nullopt;
    const Collection* collection = nullptr;
    if (variable->collectionId) {
        collection = index.collections.value(*variable->collectionId);
        if (!collection)
            return std::nullopt;
    }
    Json payload = Json::object();
    payload["v"] = 1;
    payload["collection"] =
        collection ? *_lean(rows::toJson(*collection), defaultNoneAuth().toStorage()) : Json(nullptr);
    _addFolder(payload, variable->folderId, index);
    payload["variable"] = rows::toJson(*variable);
    return payload;
}

bool SyncController::_locallyModified(const QString& guid, const std::optional<Json>& localPayload) const {
    if (!localPayload)
        return false;
    if (m_app.isDirty(guid))
        return true;
    return _storedHash(guid) != _hash(*localPayload);
}

SyncedRequest SyncController::_parse(const Json& payload) {
    const auto collection = optionalObject(payload, "collection");
    const auto request = optionalObject(payload, "request");
    if (!collection || !request)
        throw FormatError(QStringLiteral("A pulled request lacks its collection or its request"));
    const auto folder = optionalObject(payload, "folder");
    return SyncedRequest{
        .collection = Collection::fromMap(rows::fromJson(*collection)),
        .folder = folder ? std::optional<Folder>(Folder::fromMap(rows::fromJson(*folder))) : std::nullopt,
        .request = SavedRequest::fromMap(rows::fromJson(*request)),
        .folderPath = folderList(payload),
    };
}

SyncedVariable SyncController::_parseVariable(const Json& payload) {
    const auto collection = optionalObject(payload, "collection");
    const auto folder = optionalObject(payload, "folder");
    const auto variable = optionalObject(payload, "variable");
    if (!variable)
        throw FormatError(QStringLiteral("A pulled variable lacks its variable"));
    return SyncedVariable{
        .collection = collection ? std::optional<Collection>(Collection::fromMap(rows::fromJson(*collection)))
                                 : std::nullopt,
        .folder = folder ? std::optional<Folder>(Folder::fromMap(rows::fromJson(*folder))) : std::nullopt,
        .variable = Variable::fromMap(rows::fromJson(*variable)),
        .folderPath = folderList(payload),
    };
}

void SyncController::_pull(const QByteArray& dataKey, quint64 generation, Done done) {
    const Json body = m_cursor ? Json{{"cursor", toJsonString(*m_cursor)}} : Json::object();
    _call(QStringLiteral("app_sync_pull"), body,
          [this, dataKey, generation, done = std::move(done)](std::optional<Json> data,
                                                              std::exception_ptr error) {
              if (!error && !_sameUser(generation))
                  error = std::make_exception_ptr(UserChangedDuringPass());
              if (error)
                  return done(error);
              try {
                  _applyPulledPage(dataKey, *data);
              } catch (...) {
                  return done(std::current_exception());
              }
              if (isTrue(*data, "has_more"))
                  _pull(dataKey, generation, done);
              else
                  done(nullptr);
          });
}

void SyncController::_applyPulledPage(const QByteArray& dataKey, const Json& data) {
    QStringList deletedIds;
    QList<SyncedRequest> requests;
    QList<SyncedVariable> variables;

    const auto items = data.find("items");
    if (items != data.end() && !items->is_null()) {
        if (!items->is_array())
            throw FormatError(QStringLiteral("The pulled items are not a list"));
        const Index index(m_app);
        for (const Json& item : *items) {
            QString guid = QStringLiteral("(no guid)");
            try {
                guid = requiredGuid(item);
                const std::optional<Json> local = _payloadFor(guid, index);
                const bool modified = _locallyModified(guid, local);
                if (isTrue(item, "deleted")) {
                    if (local && !modified)
                        deletedIds.append(guid);
                    if (!modified)
                        _removeHash(guid);
                    continue;
                }
                if (modified)
                    continue;
                const auto sealed = item.find("data");
                const QString box = sealed != item.end() && sealed->is_string()
                                        ? fromJsonString(sealed->get<std::string>())
                                        : QString();
                const Json remote = parseJsonText(SyncCrypto::decryptRequest(box, dataKey, guid));
                if (!remote.is_object())
                    throw FormatError(QStringLiteral("A pulled item is not an object"));
                const QString remoteHash = _hash(remote);
                if (local && remoteHash == _hash(*local))
                    _setHash(guid, remoteHash);
                else if (_storedHash(guid) == remoteHash)
                    continue; // this install's own last state: a local deletion since then stands
                else if (remote.contains("variable"))
                    variables.append(_parseVariable(remote));
                else
                    requests.append(_parse(remote));
            } catch (const SyncWrongKeyException&) {
                throw;
            } catch (const std::exception& failure) {
                logSkipped(guid, QString::fromUtf8(failure.what()));
                ++m_skippedItems;
            }
        }
    }

    if (!deletedIds.isEmpty() || !requests.isEmpty() || !variables.isEmpty()) {
        QSet<QString> refused;
        for (const SkippedSyncItem& skipped : m_app.applySync(deletedIds, requests, variables)) {
            logSkipped(skipped.id, skipped.reason);
            ++m_skippedItems;
            refused.insert(skipped.id);
        }
        QStringList appliedIds;
        for (const SyncedRequest& item : std::as_const(requests))
            appliedIds.append(item.request.id);
        for (const SyncedVariable& item : std::as_const(variables))
            appliedIds.append(item.variable.id);
        const Index index(m_app);
        for (const QString& id : std::as_const(appliedIds)) {
            if (refused.contains(id))
                continue;
            if (const auto payload = _payloadFor(id, index))
                _setHash(id, _hash(*payload));
        }
        for (const QString& id : std::as_const(deletedIds)) {
            if (!refused.contains(id))
                _removeHash(id);
        }
    }

    if (const auto cursor = data.find("cursor"); cursor != data.end() && cursor->is_string())
        m_cursor = fromJsonString(cursor->get<std::string>());
}

void SyncController::_push(const QByteArray& dataKey, quint64 generation, Done done) {
    auto entries = std::make_shared<QList<PushEntry>>();
    const Index index(m_app);
    const auto collect = [&](const QString& id, const std::optional<Json>& payload) {
        if (!payload)
            return;
        const QString hash = _hash(*payload);
        if (_storedHash(id) != hash)
            entries->append(PushEntry{id, payload, hash});
    };
    for (const SavedRequestPtr& request : m_app.requests()) {
        if (!m_app.isDirty(request->id))
            collect(request->id, _payloadFor(request->id, index));
    }
    for (const Variable& variable : m_app.variables())
        collect(variable.id, _variablePayloadFor(variable.id, index));
    for (const QString& guid : _hashOrder()) {
        if (!index.requests.contains(guid) && !index.variables.contains(guid))
            entries->append(PushEntry{guid, std::nullopt, QString()});
    }
    _pushChunk(dataKey, generation, entries, 0, std::move(done));
}

void SyncController::_pushChunk(const QByteArray& dataKey, quint64 generation,
                                std::shared_ptr<QList<PushEntry>> entries, qsizetype start, Done done) {
    if (start >= entries->size())
        return done(nullptr);
    const qsizetype end = std::min(start + pushChunkSize, entries->size());
    Json items = Json::array();
    try {
        for (qsizetype i = start; i < end; ++i) {
            const PushEntry& entry = entries->at(i);
            Json item = Json::object();
            item["guid"] = toJsonString(entry.guid);
            if (entry.payload) {
                item["kind"] = entry.payload->contains("variable") ? "variable" : "request";
                item["deleted"] = false;
                item["data"] = toJsonString(
                    SyncCrypto::encryptRequest(compactJsonText(*entry.payload), dataKey, entry.guid));
            } else {
                item["deleted"] = true;
            }
            items.push_back(std::move(item));
        }
    } catch (...) {
        return done(std::current_exception());
    }
    _call(QStringLiteral("app_sync_push"), Json{{"items", std::move(items)}},
          [this, dataKey, generation, entries, start, end, done = std::move(done)](std::optional<Json>,
                                                                                   std::exception_ptr error) {
              if (!error && !_sameUser(generation))
                  error = std::make_exception_ptr(UserChangedDuringPass());
              if (error)
                  return done(error);
              for (qsizetype i = start; i < end; ++i) {
                  const PushEntry& entry = entries->at(i);
                  if (entry.payload)
                      _setHash(entry.guid, entry.hash);
                  else
                      _removeHash(entry.guid);
              }
              _saveFile();
              _pushChunk(dataKey, generation, entries, end, done);
          });
}

} // namespace orvella
