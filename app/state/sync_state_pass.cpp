// One sync pass: pull the server's changes since the cursor, then push what changed locally. Changes
// are judged per record (the request or variable, its collection, each folder on its path): a pulled
// record replaces the local one only when the local one is unchanged since it was last synced, and an
// item whose merged content differs from what was pulled goes out with the push that follows.
#include "state/sync_state.h"

#include "models/document_json.h"
#include "models/errors.h"
#include "models/json_text.h"
#include "models/row_json.h"
#include "services/account/auth_api.h"
#include "services/crypto/sync_crypto.h"
#include "state/app_state.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTimer>

#include <openssl/sha.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace orvella {

namespace {

using Json = nlohmann::ordered_json;

// A push looks at the lists in slices of this much time, so that the window keeps turning.
constexpr qint64 collectSliceMs = 20;
// A pulled page is merged in slices of this much time, each then written with its own transaction,
// which takes about twice as long again.
constexpr qint64 applySliceMs = 10;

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

Json leanRow(Json row, const std::string& defaultAuthStorage) {
    const auto auth = row.find("auth_json");
    if (auth != row.end() && auth->is_string() && auth->get_ref<const std::string&>() == defaultAuthStorage)
        row.erase(auth);
    return row;
}

// The rows as payloads carry them.
std::string rowText(const Collection& collection) {
    return compactJsonBytes(leanRow(rows::toJson(collection), noneAuthText()));
}

std::string rowText(const Folder& folder) {
    return compactJsonBytes(leanRow(rows::toJson(folder), inheritAuthText()));
}

std::string rowText(const SavedRequest& request) {
    return compactJsonBytes(leanRow(rows::toJson(request), inheritAuthText()));
}

std::string rowText(const Variable& variable) {
    return compactJsonBytes(rows::toJson(variable));
}

void logSkipped(const QString& guid, const QString& reason) {
    qWarning().noquote()
        << QStringLiteral("Errore di sincronizzazione: item %1 skipped: %2").arg(guid, reason);
}

// A refusal of the cursor itself: the service lost or never knew the position.
bool cursorRefused(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AuthException& failure) {
        return failure.status() == 400 || failure.code() == QLatin1String("invalid_cursor") ||
               failure.code() == QLatin1String("unknown_cursor");
    } catch (...) {
        return false;
    }
}

} // namespace

// The application state's lists by id, as they were when the step began: the lists are copies (the
// state replaces its lists on every reload, so these stay as they were), which lets a push look at
// them across several turns of the event loop. A step within one turn (a slice of a pull) finds the
// requests through the state's own index instead and keeps no copy of their list: indexing tens of
// thousands of them for every slice would cost more than the slice, and a copy held while the slice
// writes would make the state copy its list again.
struct SyncController::Index {
    QList<Collection> collectionList;
    QList<Folder> folderList;
    QList<SavedRequestPtr> requestList;
    QList<Variable> variableList;
    QHash<QString, const SavedRequest*> requests; // made for a step over several turns only
    QHash<QString, const Collection*> collections;
    QHash<QString, const Folder*> folders;
    QHash<QString, const Variable*> variables;
    // Requests open in a tab with unsaved edits.
    QSet<QString> dirty;
    // The members of each folder, made once per step.
    QHash<QString, const FolderMembers*> members;

    enum class Span { turns, oneTurn };

    explicit Index(const AppState& app, Span span = Span::turns)
        : collectionList(app.collections()), folderList(app.folders()),
          requestList(span == Span::turns ? app.requests() : QList<SavedRequestPtr>()),
          variableList(app.variables()), m_app(span == Span::oneTurn ? &app : nullptr) {
        if (!m_app) {
            requests.reserve(requestList.size());
            for (const SavedRequestPtr& request : std::as_const(requestList))
                requests.insert(request->id, request.get());
        }
        for (const Collection& collection : std::as_const(collectionList))
            collections.insert(collection.id, &collection);
        for (const Folder& folder : std::as_const(folderList))
            folders.insert(folder.id, &folder);
        for (const Variable& variable : std::as_const(variableList))
            variables.insert(variable.id, &variable);
        for (const RequestTabPtr& tab : app.tabs()) {
            if (tab->dirty())
                dirty.insert(tab->request()->id);
        }
    }

    const SavedRequest* request(const QString& id) const {
        return m_app ? m_app->requestById(id).get() : requests.value(id);
    }

private:
    const AppState* m_app;
};

// A push's look at the lists, carried from slice to slice.
struct SyncController::Collect {
    explicit Collect(const AppState& app) : index(app) {}
    Index index;
    qsizetype nextRequest = 0;
    qsizetype nextVariable = 0;
    QHash<QString, ItemHash> itemHashes; // those of the items seen, replacing the kept ones at the end
    QList<PushEntry> entries;
};

// What the items of one pulled page decided so far.
struct SyncController::PageMerge {
    explicit PageMerge(const AppState& app) : index(app, Index::Span::oneTurn) {}
    Index index;
    // Per record id, the hash of the version the page leaves in place (taken or kept).
    QHash<QString, QString> chosen;
    QSet<QString> taken; // the records whose pulled version the page took
    QStringList deletedIds;
    QList<SyncedRequest> requests;
    QList<SyncedVariable> variables;
    // Per item applied: the hash of the pulled payload and the record hashes to record once written.
    struct Applied {
        QString guid;
        QString remoteHash;
        QList<std::pair<QString, QString>> records;
    };
    QList<Applied> applied;
};

QString SyncController::_hash(const Json& payload) {
    return hashOfText(compactJsonBytes(payload));
}

SyncController::Json SyncController::_lean(Json row, const std::string& defaultAuthStorage) {
    return leanRow(std::move(row), defaultAuthStorage);
}

SyncController::RowText SyncController::_rowText(std::string text) {
    QString hash = hashOfText(text);
    return RowText{std::move(text), std::move(hash), ++m_textVersion};
}

const SyncController::RowText& SyncController::_collectionRow(const Collection& collection) {
    return m_collectionRows.text(collection.id, collection, [&] { return _rowText(rowText(collection)); });
}

const SyncController::RowText& SyncController::_folderRow(const Folder& folder) {
    return m_folderRows.text(folder.id, folder, [&] { return _rowText(rowText(folder)); });
}

const SyncController::RowText& SyncController::_requestRow(const SavedRequest& request) {
    return m_requestRows.text(request.id, request, [&] { return _rowText(rowText(request)); });
}

const SyncController::RowText& SyncController::_variableRow(const Variable& variable) {
    return m_variableRows.text(variable.id, variable, [&] { return _rowText(rowText(variable)); });
}

// The payload's "folder" member and, when the folder has ancestors, "folder_path": their rows
// outermost first, so that a reader can build the nesting even for folders that hold no item of their
// own.
const SyncController::FolderMembers& SyncController::_folderMembers(const QString& folderId, Index& index) {
    if (const FolderMembers* made = index.members.value(folderId))
        return *made;
    const Folder* folder = index.folders.value(folderId);
    QList<Folder> chain{*folder}; // the folder, then its ancestors from the nearest one out
    QSet<QString> seen{folder->id};
    for (const Folder* parent = folder->parentId ? index.folders.value(*folder->parentId) : nullptr;
         parent && !seen.contains(parent->id);
         parent = parent->parentId ? index.folders.value(*parent->parentId) : nullptr) {
        seen.insert(parent->id);
        chain.append(*parent);
    }
    const FolderMembers& members = m_folderMembers.text(folder->id, chain, [&] {
        FolderMembers made;
        const RowText& own = _folderRow(*folder);
        made.text = R"(,"folder":)" + own.text;
        if (chain.size() > 1) {
            made.text += R"(,"folder_path":[)";
            for (qsizetype i = chain.size() - 1; i > 0; --i) {
                const RowText& ancestor = _folderRow(chain.at(i));
                made.text += ancestor.text;
                made.text += i > 1 ? ',' : ']';
                made.records.append({chain.at(i).id, ancestor.hash});
            }
        }
        made.records.append({folder->id, own.hash});
        made.version = ++m_textVersion;
        return made;
    });
    // The rows of the ancestors stay wanted while the chain's text is taken from the kept one.
    for (const Folder& link : std::as_const(chain))
        _folderRow(link);
    index.members.insert(folderId, &members);
    return members;
}

std::string SyncController::_payloadText(const LocalItem& item) {
    static const std::string noFolder = R"(,"folder":null)";
    std::string text = R"({"v":1,"collection":)";
    text += item.collection ? item.collection->text : std::string("null");
    text += item.folder ? item.folder->text : noFolder;
    text += item.variable ? R"(,"variable":)" : R"(,"request":)";
    text += item.row->text;
    text += '}';
    return text;
}

QList<std::pair<QString, QString>> SyncController::_recordsOf(const QString& guid, const LocalItem& item) {
    QList<std::pair<QString, QString>> records;
    if (item.collection)
        records.append({item.collectionId, item.collection->hash});
    if (item.folder)
        records += item.folder->records;
    records.append({guid, item.row->hash});
    return records;
}

// Built from the members' kept texts: the same text as the payload object's compact form, without
// encoding again the rows that did not change or that many items share; its hash is taken again only
// when one of those texts changed.
std::optional<SyncController::LocalItem> SyncController::_localItem(const QString& guid, Index& index) {
    LocalItem item;
    std::optional<QString> folderId;
    if (const SavedRequest* request = index.request(guid)) {
        const Collection* collection = index.collections.value(request->collectionId);
        if (!collection)
            return std::nullopt;
        item.collection = &_collectionRow(*collection);
        item.collectionId = collection->id;
        item.row = &_requestRow(*request);
        folderId = request->folderId;
    } else if (const Variable* variable = index.variables.value(guid)) {
        if (variable->collectionId) {
            const Collection* collection = index.collections.value(*variable->collectionId);
            if (!collection)
                return std::nullopt;
            item.collection = &_collectionRow(*collection);
            item.collectionId = collection->id;
        }
        item.row = &_variableRow(*variable);
        item.variable = true;
        folderId = variable->folderId;
    } else {
        return std::nullopt;
    }
    if (folderId && index.folders.contains(*folderId))
        item.folder = &_folderMembers(*folderId, index);

    const ItemHash versions{item.collection ? item.collection->version : 0,
                            item.folder ? item.folder->version : 0, item.row->version, QString()};
    const auto kept = m_itemHashes.constFind(guid);
    if (kept != m_itemHashes.cend() && kept->collection == versions.collection &&
        kept->folder == versions.folder && kept->row == versions.row) {
        item.hash = kept->hash;
    } else {
        item.hash = hashOfText(_payloadText(item));
        ItemHash made = versions;
        made.hash = item.hash;
        m_itemHashes.insert(guid, made);
    }
    return item;
}

void SyncController::_forgetRowTexts(bool unusedOnly) {
    if (unusedOnly) {
        m_collectionRows.dropUnused();
        m_folderRows.dropUnused();
        m_folderMembers.dropUnused();
        m_requestRows.dropUnused();
        m_variableRows.dropUnused();
    } else {
        m_collectionRows.clear();
        m_folderRows.clear();
        m_folderMembers.clear();
        m_requestRows.clear();
        m_variableRows.clear();
        m_itemHashes.clear();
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
           hashOfText(data->get_ref<const std::string&>()) == box.boxHash && m_hashes.value(guid) == box.hash;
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

void SyncController::_pull(const QByteArray& dataKey, quint64 generation, bool fromStart, Done done) {
    const bool sentCursor = m_cursor.has_value();
    const Json body = m_cursor ? Json{{"cursor", toJsonString(*m_cursor)}} : Json::object();
    _call(QStringLiteral("app_sync_pull"), body,
          [this, dataKey, generation, fromStart, sentCursor,
           done = std::move(done)](std::optional<Json> data, std::exception_ptr error) {
              if (!error && !_sameUser(generation))
                  error = std::make_exception_ptr(UserChangedDuringPass());
              // A cursor the service does not take any more would fail every later pass: pull once
              // from the start instead (items equal to the local ones are not applied).
              if (error && sentCursor && !fromStart && _sameUser(generation) && cursorRefused(error)) {
                  m_cursor.reset();
                  m_fileStale = true;
                  m_pushSettled = false;
                  return _pull(dataKey, generation, true, done);
              }
              if (error)
                  return done(error);
              auto page = std::make_shared<const Json>(std::move(*data));
              _applyPulledSlice(
                  dataKey, generation, page, 0,
                  [this, dataKey, generation, fromStart, page, done](std::exception_ptr failed) {
                      if (failed)
                          return done(failed);
                      if (isTrue(*page, "has_more"))
                          _pull(dataKey, generation, fromStart, done);
                      else
                          done(nullptr);
                  });
          });
}

// Decides each record of a pulled item against the local one: the pulled version when there is no local
// one or the local one is unchanged since it was last synced, else the local version stays (and goes
// out with the push). The item is handed to the application state when any pulled record is taken.
void SyncController::_mergePulled(PageMerge& page, const QString& guid, const Json& remote,
                                  const QString& remoteHash, const std::optional<LocalItem>& local) {
    // An item without record hashes (a file of an earlier version) judges its records by its own hash.
    const bool itemUnchanged = local && m_hashes.value(guid) == local->hash;
    QList<std::pair<QString, QString>> records; // the record hashes to store once written
    bool write = false;
    // Per record: the pulled version is taken, is the same as the one in place, or loses to a local
    // change (the local row then replaces it in the item).
    enum class Outcome { taken, same, kept };
    const auto decide = [&](const QString& id, const std::string& remoteText,
                            const std::optional<QString>& localHash, bool keepLocal) {
        const QString pulled = hashOfText(remoteText);
        const auto chosen = page.chosen.constFind(id);
        const std::optional<QString> current =
            chosen != page.chosen.cend() ? std::optional(*chosen) : localHash;
        if (current && *current == pulled) {
            records.append({id, pulled});
            return Outcome::same;
        }
        // A record taken earlier in the page counts as synced in that version.
        const std::optional<QString> synced = page.taken.contains(id) ? current : m_recordHashes.value(id);
        if (current && (keepLocal || !(synced ? *synced == *current : itemUnchanged))) {
            page.chosen.insert(id, *current);
            return Outcome::kept;
        }
        write = true;
        records.append({id, pulled});
        page.chosen.insert(id, pulled);
        page.taken.insert(id);
        return Outcome::taken;
    };
    const auto localCollection = [&](const QString& id) -> std::optional<QString> {
        const Collection* collection = page.index.collections.value(id);
        return collection ? std::optional(_collectionRow(*collection).hash) : std::nullopt;
    };
    const auto localFolder = [&](const QString& id) -> std::optional<QString> {
        const Folder* folder = page.index.folders.value(id);
        return folder ? std::optional(_folderRow(*folder).hash) : std::nullopt;
    };
    const auto mergeCollection = [&](Collection& row) {
        const Collection* held = page.index.collections.value(row.id);
        if (decide(row.id, rowText(row), localCollection(row.id), false) == Outcome::kept && held)
            row = *held;
    };
    const auto mergeFolder = [&](Folder& row) {
        const Folder* held = page.index.folders.value(row.id);
        if (decide(row.id, rowText(row), localFolder(row.id), false) == Outcome::kept && held)
            row = *held;
    };

    if (remote.contains("variable")) {
        SyncedVariable item = _parseVariable(remote);
        if (item.collection)
            mergeCollection(*item.collection);
        for (Folder& row : item.folderPath)
            mergeFolder(row);
        if (item.folder)
            mergeFolder(*item.folder);
        const Variable* mine = page.index.variables.value(guid);
        if (decide(guid, rowText(item.variable),
                   mine ? std::optional(_variableRow(*mine).hash) : std::nullopt, false) == Outcome::kept &&
            mine)
            item.variable = *mine;
        if (write)
            page.variables.append(std::move(item));
    } else {
        SyncedRequest item = _parse(remote);
        mergeCollection(item.collection);
        for (Folder& row : item.folderPath)
            mergeFolder(row);
        if (item.folder)
            mergeFolder(*item.folder);
        const SavedRequest* mine = page.index.request(guid);
        // A request with unsaved edits keeps its row whatever came; one equal to the pulled row is not
        // written again.
        if (decide(guid, rowText(item.request), mine ? std::optional(_requestRow(*mine).hash) : std::nullopt,
                   page.index.dirty.contains(guid)) != Outcome::taken &&
            mine) {
            item.request = *mine;
            item.keepLocalRow = true;
        }
        if (write)
            page.requests.append(std::move(item));
    }
    if (write) {
        page.applied.append(PageMerge::Applied{guid, remoteHash, std::move(records)});
        return;
    }
    // Nothing pulled is taken: the service's version is the one recorded, so that the local one, if it
    // differs, goes out with the push.
    _setHash(guid, remoteHash);
    for (const auto& [id, hash] : std::as_const(records))
        _setRecordHash(id, hash);
}

// Applies a pulled page from its item `first` on, a slice of time at a time so that the window keeps
// turning. Each slice is merged against the lists as they are then and written before the next one:
// an edit made between two slices is seen by the next. The cursor moves once the last slice is in.
void SyncController::_applyPulledSlice(const QByteArray& dataKey, quint64 generation,
                                       std::shared_ptr<const Json> data, std::size_t first, Done done) {
    if (!_sameUser(generation))
        return done(std::make_exception_ptr(UserChangedDuringPass()));
    std::optional<std::size_t> next;
    try {
        next = _applyPulledItems(dataKey, *data, first);
    } catch (...) {
        return done(std::current_exception());
    }
    if (next) {
        QTimer::singleShot(0, this, [this, dataKey, generation, data, next = *next, done = std::move(done)] {
            _applyPulledSlice(dataKey, generation, data, next, done);
        });
        return;
    }
    if (const auto cursor = data->find("cursor"); cursor != data->end() && cursor->is_string()) {
        QString nextCursor = fromJsonString(cursor->get<std::string>());
        if (m_cursor != nextCursor) {
            m_cursor = std::move(nextCursor);
            m_fileStale = true;
        }
    }
    done(nullptr);
}

std::optional<std::size_t> SyncController::_applyPulledItems(const QByteArray& dataKey, const Json& data,
                                                             std::size_t first) {
    // Made when the first item needs the local lists: a page of this install's own items does not.
    std::optional<PageMerge> page;
    std::size_t next = first;
    bool more = false;

    const auto items = data.find("items");
    if (items != data.end() && !items->is_null()) {
        if (!items->is_array())
            throw FormatError(QStringLiteral("The pulled items are not a list"));
        if (first == 0 && !items->empty())
            m_pushSettled = false;
        QElapsedTimer slice;
        slice.start();
        for (; next < items->size() && slice.elapsed() < applySliceMs; ++next) {
            const Json& item = (*items)[next];
            QString guid = QStringLiteral("(no guid)");
            try {
                guid = requiredGuid(item);
                if (_ownEcho(guid, item))
                    continue;
                if (!page)
                    page.emplace(m_app);
                const std::optional<LocalItem> local = _localItem(guid, page->index);
                if (isTrue(item, "deleted")) {
                    // Only an item whose own record is unchanged since it was last synced goes.
                    bool changed = false;
                    if (local) {
                        const std::optional<QString> synced = m_recordHashes.value(guid);
                        changed =
                            page->index.dirty.contains(guid) ||
                            (synced ? *synced != local->row->hash : m_hashes.value(guid) != local->hash);
                    }
                    if (local && !changed)
                        page->deletedIds.append(guid);
                    if (!changed) {
                        _removeHash(guid);
                        _removeRecordHash(guid);
                    }
                    continue;
                }
                const auto sealed = item.find("data");
                const QString box = sealed != item.end() && sealed->is_string()
                                        ? fromJsonString(sealed->get<std::string>())
                                        : QString();
                const QByteArray plain = SyncCrypto::decryptRequest(box, dataKey, guid).toUtf8();
                const std::string_view plainText(plain.constData(), std::size_t(plain.size()));
                // The local payload's very text (this install's own push coming back): nothing to read.
                if (local && hashOfText(plainText) == local->hash) {
                    _setHash(guid, local->hash);
                    for (const auto& [id, hash] : _recordsOf(guid, *local))
                        _setRecordHash(id, hash);
                    continue;
                }
                const Json remote = parseBoundedJson(plainText);
                if (!remote.is_object())
                    throw FormatError(QStringLiteral("A pulled item is not an object"));
                const QString remoteHash = _hash(remote);
                if (local && remoteHash == local->hash) {
                    _setHash(guid, remoteHash);
                    continue;
                }
                // The service still holds what this install last synced: the local changes since (a
                // deletion included) stand and go out with the push.
                if (m_hashes.value(guid) == remoteHash)
                    continue;
                _mergePulled(*page, guid, remote, remoteHash, local);
            } catch (const SyncWrongKeyException&) {
                throw;
            } catch (const std::exception& failure) {
                logSkipped(guid, QString::fromUtf8(failure.what()));
                ++m_skippedItems;
            }
        }
        more = next < items->size();
    }

    if (page && (!page->deletedIds.isEmpty() || !page->requests.isEmpty() || !page->variables.isEmpty())) {
        QSet<QString> refused;
        for (const SkippedSyncItem& skipped :
             m_app.applySync(page->deletedIds, page->requests, page->variables)) {
            logSkipped(skipped.id, skipped.reason);
            ++m_skippedItems;
            refused.insert(skipped.id);
        }
        for (const PageMerge::Applied& applied : std::as_const(page->applied)) {
            if (refused.contains(applied.guid))
                continue;
            _setHash(applied.guid, applied.remoteHash);
            for (const auto& [id, hash] : applied.records)
                _setRecordHash(id, hash);
        }
        for (const QString& id : std::as_const(page->deletedIds)) {
            if (!refused.contains(id)) {
                _removeHash(id);
                _removeRecordHash(id);
            }
        }
    }

    return more ? std::optional(next) : std::nullopt;
}

void SyncController::_push(const QByteArray& dataKey, quint64 generation, Done done) {
    if (m_pushSettled)
        return done(nullptr);
    m_listsUntouched = true;
    _collectSlice(dataKey, generation, std::make_shared<Collect>(m_app), std::move(done));
}

// Collects the changes, a slice at a time: every request that has no unsaved edits and every variable
// whose payload differs from the one last synced, then the deletions.
void SyncController::_collectSlice(const QByteArray& dataKey, quint64 generation,
                                   std::shared_ptr<Collect> collect, Done done) {
    if (!_sameUser(generation))
        return done(std::make_exception_ptr(UserChangedDuringPass()));
    Index& index = collect->index;
    QElapsedTimer slice;
    slice.start();
    const auto look = [&](const QString& id) {
        std::optional<LocalItem> item = _localItem(id, index);
        if (!item)
            return;
        collect->itemHashes.insert(id, m_itemHashes.value(id));
        if (m_hashes.value(id) != item->hash)
            collect->entries.append(PushEntry{id, _payloadText(*item), item->variable, item->hash,
                                              _recordsOf(id, *item), QString()});
    };
    try {
        for (; collect->nextRequest < index.requestList.size(); ++collect->nextRequest) {
            if (slice.elapsed() >= collectSliceMs) {
                QTimer::singleShot(0, this, [this, dataKey, generation, collect, done = std::move(done)] {
                    _collectSlice(dataKey, generation, collect, done);
                });
                return;
            }
            const QString& id = index.requestList.at(collect->nextRequest)->id;
            if (!index.dirty.contains(id))
                look(id);
        }
        for (; collect->nextVariable < index.variableList.size(); ++collect->nextVariable)
            look(index.variableList.at(collect->nextVariable).id);
    } catch (...) {
        return done(std::current_exception());
    }

    for (const QString& guid : m_hashes.ids()) {
        if (!index.requests.contains(guid) && !index.variables.contains(guid))
            collect->entries.append(PushEntry{guid, std::nullopt, false, QString(), {}, QString()});
    }
    // Hashes of records that are no longer in the workspace.
    for (const QString& id : m_recordHashes.ids()) {
        if (!index.requests.contains(id) && !index.variables.contains(id) &&
            !index.collections.contains(id) && !index.folders.contains(id))
            _removeRecordHash(id);
    }
    m_itemHashes = std::move(collect->itemHashes);
    _forgetRowTexts(true);
    auto entries = std::make_shared<QList<PushEntry>>(std::move(collect->entries));
    _pushChunk(dataKey, generation, entries, 0, std::move(done));
}

void SyncController::_pushChunk(const QByteArray& dataKey, quint64 generation,
                                std::shared_ptr<QList<PushEntry>> entries, qsizetype start, Done done) {
    if (start >= entries->size()) {
        m_pushSettled = m_listsUntouched;
        return done(nullptr);
    }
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
                      for (const auto& [id, hash] : entry.records)
                          _setRecordHash(id, hash);
                      m_sentBoxes.insert(entry.guid, SentBox{entry.boxHash, entry.hash});
                  } else {
                      _removeHash(entry.guid);
                      _removeRecordHash(entry.guid);
                      m_sentBoxes.remove(entry.guid);
                  }
              }
              _saveFile();
              _pushChunk(dataKey, generation, entries, end, done);
          });
}

} // namespace orvella
