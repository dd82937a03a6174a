// One sync pass: pull the server's changes since the cursor, then push what changed locally. The
// local version wins: an item with local changes is neither overwritten nor deleted by a pull.

#include "state/sync_state.h"

#include "models/errors.h"
#include "models/json_text.h"
#include "models/row_json.h"
#include "services/sync_crypto.h"
#include "state/app_state.h"

#include <QCryptographicHash>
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

} // namespace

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

std::optional<Json> SyncController::_payloadFor(const QString& guid) const {
    const auto& requests = m_app.requests();
    const auto request =
        std::find_if(requests.cbegin(), requests.cend(),
                     [&](const SavedRequestPtr& candidate) { return candidate->id == guid; });
    if (request == requests.cend())
        return _variablePayloadFor(guid);
    const auto& collections = m_app.collections();
    const auto collection = std::find_if(collections.cbegin(), collections.cend(), [&](const Collection& c) {
        return c.id == (*request)->collectionId;
    });
    if (collection == collections.cend())
        return std::nullopt;
    std::optional<Json> folder;
    if ((*request)->folderId) {
        const auto& folders = m_app.folders();
        const auto found = std::find_if(folders.cbegin(), folders.cend(),
                                        [&](const Folder& f) { return f.id == *(*request)->folderId; });
        if (found != folders.cend())
            folder = rows::toJson(*found);
    }
    const QString inherit = defaultInheritAuth().toStorage();
    Json payload = Json::object();
    payload["v"] = 1;
    payload["collection"] = *_lean(rows::toJson(*collection), defaultNoneAuth().toStorage());
    payload["folder"] = folder ? *_lean(folder, inherit) : Json(nullptr);
    payload["request"] = *_lean(rows::toJson(**request), inherit);
    return payload;
}

std::optional<Json> SyncController::_variablePayloadFor(const QString& id) const {
    const auto& variables = m_app.variables();
    const auto variable =
        std::find_if(variables.cbegin(), variables.cend(), [&](const Variable& v) { return v.id == id; });
    if (variable == variables.cend())
        return std::nullopt;
    std::optional<Json> collection;
    if (variable->collectionId) {
        const auto& collections = m_app.collections();
        const auto found = std::find_if(collections.cbegin(), collections.cend(),
                                        [&](const Collection& c) { return c.id == *variable->collectionId; });
        if (found == collections.cend())
            return std::nullopt;
        collection = rows::toJson(*found);
    }
    std::optional<Json> folder;
    if (variable->folderId) {
        const auto& folders = m_app.folders();
        const auto found = std::find_if(folders.cbegin(), folders.cend(),
                                        [&](const Folder& f) { return f.id == *variable->folderId; });
        if (found != folders.cend())
            folder = rows::toJson(*found);
    }
    Json payload = Json::object();
    payload["v"] = 1;
    payload["collection"] = collection ? *_lean(collection, defaultNoneAuth().toStorage()) : Json(nullptr);
    payload["folder"] = folder ? *_lean(folder, defaultInheritAuth().toStorage()) : Json(nullptr);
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
        for (const Json& item : *items) {
            const QString guid = requiredGuid(item);
            const std::optional<Json> local = _payloadFor(guid);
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
            if (local && _hash(remote) == _hash(*local))
                _setHash(guid, _hash(*local));
            else if (remote.contains("variable"))
                variables.append(_parseVariable(remote));
            else
                requests.append(_parse(remote));
        }
    }

    if (!deletedIds.isEmpty() || !requests.isEmpty() || !variables.isEmpty()) {
        m_app.applySync(deletedIds, requests, variables);
        QStringList appliedIds;
        for (const SyncedRequest& item : std::as_const(requests))
            appliedIds.append(item.request.id);
        for (const SyncedVariable& item : std::as_const(variables))
            appliedIds.append(item.variable.id);
        for (const QString& id : std::as_const(appliedIds)) {
            if (const auto payload = _payloadFor(id))
                _setHash(id, _hash(*payload));
        }
        for (const QString& id : std::as_const(deletedIds))
            _removeHash(id);
    }

    if (const auto cursor = data.find("cursor"); cursor != data.end() && cursor->is_string())
        m_cursor = fromJsonString(cursor->get<std::string>());
}

void SyncController::_push(const QByteArray& dataKey, quint64 generation, Done done) {
    auto entries = std::make_shared<QList<PushEntry>>();
    QSet<QString> localIds;
    for (const SavedRequestPtr& request : m_app.requests()) {
        localIds.insert(request->id);
        if (m_app.isDirty(request->id))
            continue;
        if (const auto payload = _payloadFor(request->id)) {
            const QString hash = _hash(*payload);
            if (_storedHash(request->id) != hash)
                entries->append(PushEntry{request->id, payload, hash});
        }
    }
    for (const Variable& variable : m_app.variables()) {
        localIds.insert(variable.id);
        if (const auto payload = _variablePayloadFor(variable.id)) {
            const QString hash = _hash(*payload);
            if (_storedHash(variable.id) != hash)
                entries->append(PushEntry{variable.id, payload, hash});
        }
    }
    for (const QString& guid : _hashOrder()) {
        if (!localIds.contains(guid))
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
