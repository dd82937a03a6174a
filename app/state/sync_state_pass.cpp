// One sync pass: pull the server's changes since the cursor, then push what changed locally. The
// local version wins: an item with local changes is neither overwritten nor deleted by a pull.

#include "state/sync_state.h"

#include "models/document_json.h"
#include "models/errors.h"
#include "models/json_text.h"
#include "models/row_json.h"
#include "services/crypto/sync_crypto.h"
#include "state/app_state.h"

#include <QDebug>
#include <QHash>
#include <QSet>

#include <openssl/sha.h>

#include <algorithm>
#include <memory>
#include <string_view>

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

// SHA-256 of the text's UTF-8 bytes, 64 lower-case hexadecimal digits.
QString hashOfText(std::string_view text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

// The storage texts of the default settings, as rows hold them.
const std::string& noneAuthText() {
    static const std::string text = toJsonString(defaultNoneAuth().toStorage());
    return text;
}

const std::string& inheritAuthText() {
    static const std::string text = toJsonString(defaultInheritAuth().toStorage());
    return text;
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
    return hashOfText(compactJsonBytes(payload));
}

SyncController::Json SyncController::_lean(Json row, const std::string& defaultAuthStorage) {
    const auto auth = row.find("auth_json");
    if (auth != row.end() && auth->is_string() && auth->get_ref<const std::string&>() == defaultAuthStorage)
        row.erase(auth);
    return row;
}

const std::string& SyncController::_collectionRow(const Collection& collection) {
    return m_collectionRows.text(collection.id, collection, [&] {
        return compactJsonBytes(_lean(rows::toJson(collection), noneAuthText()));
    });
}

// The payload's "folder" member and, when the folder has ancestors, "folder_path": their rows
// outermost first, so that a reader can build the nesting even for folders that hold no item of their
// own. Each with its leading comma, as they follow "collection".
const std::string& SyncController::_folderMembers(const std::optional<QString>& folderId,
                                                  const Index& index) {
    static const std::string none = R"(,"folder":null)";
    const Folder* folder = folderId ? index.folders.value(*folderId) : nullptr;
    if (!folder)
        return none;
    QList<Folder> chain{*folder}; // the folder, then its ancestors from the nearest one out
    QSet<QString> seen{folder->id};
    for (const Folder* parent = folder->parentId ? index.folders.value(*folder->parentId) : nullptr;
         parent && !seen.contains(parent->id);
         parent = parent->parentId ? index.folders.value(*parent->parentId) : nullptr) {
        seen.insert(parent->id);
        chain.append(*parent);
    }
    return m_folderMembers.text(folder->id, chain, [&] {
        std::string members =
            R"(,"folder":)" + compactJsonBytes(_lean(rows::toJson(*folder), inheritAuthText()));
        if (chain.size() > 1) {
            Json path = Json::array();
            for (qsizetype i = chain.size() - 1; i > 0; --i)
                path.push_back(_lean(rows::toJson(chain.at(i)), inheritAuthText()));
            members += R"(,"folder_path":)" + compactJsonBytes(path);
        }
        return members;
    });
}

// Built as the members' texts joined: the same text as the payload object's compact form, without
// encoding again the rows that did not change or that many items share.
std::optional<std::string> SyncController::_payloadFor(const QString& guid, const Index& index) {
    const SavedRequest* request = index.requests.value(guid);
    if (!request)
        return _variablePayloadFor(guid, index);
    const Collection* collection = index.collections.value(request->collectionId);
    if (!collection)
        return std::nullopt;
    const std::string& row = m_requestRows.text(request->id, *request, [&] {
        return compactJsonBytes(_lean(rows::toJson(*request), inheritAuthText()));
    });
    return R"({"v":1,"collection":)" + _collectionRow(*collection) +
           _folderMembers(request->folderId, index) + R"(,"request":)" + row + '}';
}

std::optional<std::string> SyncController::_variablePayloadFor(const QString& id, const Index& index) {
    const Variable* variable = index.variables.value(id);
    if (!variable)
        return std::nullopt;
    const Collection* collection = nullptr;
    if (variable->collectionId) {
        collection = index.collections.value(*variable->collectionId);
        if (!collection)
            return std::nullopt;
    }
    const std::string& row = m_variableRows.text(variable->id, *variable,
                                                 [&] { return compactJsonBytes(rows::toJson(*variable)); });
    return R"({"v":1,"collection":)" + (collection ? _collectionRow(*collection) : std::string("null")) +
           _folderMembers(variable->folderId, index) + R"(,"variable":)" + row + '}';
}

void SyncController::_forgetRowTexts(bool unusedOnly) {
    if (unusedOnly) {
        m_collectionRows.dropUnused();
        m_folderMembers.dropUnused();
        m_requestRows.dropUnused();
        m_variableRows.dropUnused();
    } else {
        m_collectionRows.clear();
        m_folderMembers.clear();
        m_requestRows.clear();
        m_variableRows.clear();
    }
}

bool SyncController::_ownEcho(const QString& guid, const Json& item) {
    const auto sent = m_sentBoxes.constFind(guid);
    if (sent == m_sentBoxes.cend())
        return false;
    // Whatever comes for the guid is the server's latest: the box sent is not awaited any more.
    const SentBox box = *sent;
    m_sentBoxes.erase(sent);
    const auto data = item.find("data");
    return !isTrue(item, "deleted") && data != item.end() && data->is_string() &&
           hashOfText(data->get_ref<const std::string&>()) == box.boxHash && _storedHash(guid) == box.hash;
}

bool SyncController::_locallyModified(const QString& guid, const std::optional<QString>& localHash) const {
    if (!localHash)
        return false;
    if (m_app.isDirty(guid))
        return true;
    return _storedHash(guid) != *localHash;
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
        // Made when the first item needs the local lists: a page of this install's own items does not.
        std::optional<Index> index;
        for (const Json& item : *items) {
            QString guid = QStringLiteral("(no guid)");
            try {
                guid = requiredGuid(item);
                if (_ownEcho(guid, item))
                    continue;
                if (!index)
                    index.emplace(m_app);
                const std::optional<std::string> local = _payloadFor(guid, *index);
                const std::optional<QString> localHash =
                    local ? std::optional<QString>(hashOfText(*local)) : std::nullopt;
                const bool modified = _locallyModified(guid, localHash);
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
                const QByteArray plain = SyncCrypto::decryptRequest(box, dataKey, guid).toUtf8();
                // The local payload's very text (this install's own push coming back): nothing to read.
                const std::string_view plainText(plain.constData(), std::size_t(plain.size()));
                if (localHash && hashOfText(plainText) == *localHash) {
                    _setHash(guid, *localHash);
                    continue;
                }
                const Json remote = parseBoundedJson(plainText);
                if (!remote.is_object())
                    throw FormatError(QStringLiteral("A pulled item is not an object"));
                const QString remoteHash = _hash(remote);
                if (localHash && remoteHash == *localHash)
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
                _setHash(id, hashOfText(*payload));
        }
        for (const QString& id : std::as_const(deletedIds)) {
            if (!refused.contains(id))
                _removeHash(id);
        }
    }

    if (const auto cursor = data.find("cursor"); cursor != data.end() && cursor->is_string()) {
        QString next = fromJsonString(cursor->get<std::string>());
        if (m_cursor != next) {
            m_cursor = std::move(next);
            m_fileStale = true;
        }
    }
}

void SyncController::_push(const QByteArray& dataKey, quint64 generation, Done done) {
    auto entries = std::make_shared<QList<PushEntry>>();
    const Index index(m_app);
    const auto collect = [&](const QString& id, std::optional<std::string> payload, bool variable) {
        if (!payload)
            return;
        QString hash = hashOfText(*payload);
        if (_storedHash(id) != hash)
            entries->append(PushEntry{id, std::move(payload), variable, std::move(hash)});
    };
    for (const SavedRequestPtr& request : m_app.requests()) {
        if (!m_app.isDirty(request->id))
            collect(request->id, _payloadFor(request->id, index), false);
    }
    for (const Variable& variable : m_app.variables())
        collect(variable.id, _variablePayloadFor(variable.id, index), true);
    for (const QString& guid : _hashOrder()) {
        if (!index.requests.contains(guid) && !index.variables.contains(guid))
            entries->append(PushEntry{guid, std::nullopt, false, QString()});
    }
    _forgetRowTexts(true);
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
            PushEntry& entry = (*entries)[i];
            Json item = Json::object();
            item["guid"] = toJsonString(entry.guid);
            if (entry.payload) {
                std::string box = toJsonString(
                    SyncCrypto::encryptRequest(fromJsonString(*entry.payload), dataKey, entry.guid));
                entry.boxHash = hashOfText(box);
                item["kind"] = entry.variable ? "variable" : "request";
                item["deleted"] = false;
                item["data"] = std::move(box);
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
                  if (entry.payload) {
                      _setHash(entry.guid, entry.hash);
                      m_sentBoxes.insert(entry.guid, SentBox{entry.boxHash, entry.hash});
                  } else {
                      _removeHash(entry.guid);
                      m_sentBoxes.remove(entry.guid);
                  }
              }
              _saveFile();
              _pushChunk(dataKey, generation, entries, end, done);
          });
}

} // namespace orvella
