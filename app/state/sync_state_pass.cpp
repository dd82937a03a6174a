// One sync pass: pull the server's changes since the cursor, then push what changed locally. Changes
// are judged per record (the request or variable, its collection, each folder on its path): a pulled
// record replaces the local one when the local one is unchanged since it was last synced, else the two
// merge field by field against the version last synced; an item whose merged content differs from what
// was pulled goes out with the push that follows.
#include "state/sync_state.h"

#include "i18n/i18n.h"
#include "models/document_json.h"
#include "models/errors.h"
#include "models/json_text.h"
#include "models/row_json.h"
#include "services/account/auth_api.h"
#include "services/crypto/sync_crypto.h"
#include "state/app_notice.h"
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

// The "folder" member and, when the folder has ancestors, "folder_path" (outermost first), each with its
// leading comma.
std::string folderMembersText(const std::string& own, const QList<std::string>& ancestors) {
    std::string text = R"(,"folder":)" + own;
    if (!ancestors.isEmpty()) {
        text += R"(,"folder_path":[)";
        for (qsizetype i = 0; i < ancestors.size(); ++i) {
            text += ancestors.at(i);
            text += i + 1 < ancestors.size() ? ',' : ']';
        }
    }
    return text;
}

std::string folderMembersText(const std::optional<Folder>& folder, const QList<Folder>& path) {
    if (!folder)
        return R"(,"folder":null)";
    QList<std::string> ancestors;
    for (const Folder& row : path)
        ancestors.append(rowText(row));
    return folderMembersText(rowText(*folder), ancestors);
}

// A pulled payload as this install builds it from the records it reads: columns it does not know are
// left out, so that a row kept as it came is not pushed back as changed.
std::string payloadTextOf(const SyncedRequest& item) {
    return R"({"v":1,"collection":)" + rowText(item.collection) +
           folderMembersText(item.folder, item.folderPath) + R"(,"request":)" + rowText(item.request) + '}';
}

std::string payloadTextOf(const SyncedVariable& item) {
    return R"({"v":1,"collection":)" + (item.collection ? rowText(*item.collection) : std::string("null")) +
           folderMembersText(item.folder, item.folderPath) + R"(,"variable":)" + rowText(item.variable) + '}';
}

// Where a record sits rather than what it holds: a move on one install never counts as an edit that
// another one's replaces.
bool isPlacement(const std::string& column) {
    return column == "id" || column == "collection_id" || column == "folder_id" || column == "parent_id" ||
           column == "sort_order";
}

// A column's value as compact JSON text; "" when the row lacks it (a lean row's default).
std::string columnText(const Json& row, const std::string& column) {
    const auto found = row.find(column);
    return found == row.end() ? std::string() : compactJsonBytes(*found);
}

// The local row with every column that changed on the pulled side only taken from there.
Json mergedRow(const Json& base, const Json& local, const Json& pulled) {
    Json merged = local;
    for (const auto& [column, value] : pulled.items()) {
        if (columnText(local, column) == columnText(base, column))
            merged[column] = value;
    }
    for (const auto& [column, value] : local.items()) {
        if (!pulled.contains(column) && columnText(base, column) == compactJsonBytes(value))
            merged.erase(column);
    }
    return merged;
}

template <typename Record> Record recordOf(const Json& row) {
    return Record::fromMap(rows::fromJson(row));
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
    // By id: every request for a step over several turns, and the stored rows of those with unsaved edits.
    QHash<QString, const SavedRequest*> requests;
    QHash<QString, const Collection*> collections;
    QHash<QString, const Folder*> folders;
    QHash<QString, const Variable*> variables;
    // Requests open in a tab with unsaved edits.
    QSet<QString> dirty;
    // The members of each folder, made once per step.
    QHash<QString, const FolderMembers*> members;

    enum class Span { turns, oneTurn };

    // With `storedRows`, a request with unsaved edits is seen as stored: a pull merges into that row.
    // A span of one turn looks requests up in the application state instead of copying the list.
    Index(AppState& app, bool storedRows, Span span = Span::turns)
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
        if (!storedRows || dirty.isEmpty())
            return;
        storedDirty = app.db().loadRequests(QStringList(dirty.cbegin(), dirty.cend()));
        for (const SavedRequest& row : std::as_const(storedDirty))
            requests.insert(row.id, &row);
    }
    QList<SavedRequest> storedDirty;

    // The stored row of `id`: the row on disk for a request with unsaved edits, else the listed one.
    const SavedRequest* request(const QString& id) const {
        const SavedRequest* found = requests.value(id);
        return found || !m_app ? found : m_app->requestById(id).get();
    }

private:
    const AppState* m_app;
};

// A push's look at the lists, carried from slice to slice.
struct SyncController::Collect {
    explicit Collect(AppState& app) : index(app, false) {}
    Index index;
    qsizetype nextRequest = 0;
    qsizetype nextVariable = 0;
    bool listsLooked = false; // every request and variable was looked at
    QHash<QString, ItemHash> itemHashes; // those of the items seen, replacing the kept ones at the end
    QList<PushEntry> entries;
};

// What the items of one pulled page decided so far.
struct SyncController::PageMerge {
    explicit PageMerge(AppState& app) : index(app, true, Index::Span::oneTurn) {}
    Index index;
    // Per record id, the version the page leaves in place (taken, merged or kept).
    QHash<QString, RecordState> chosen;
    // Per record id, the pulled version the page counts as synced.
    QHash<QString, RecordState> base;
    QStringList deletedIds;
    QList<SyncedRequest> requests;
    QList<SyncedVariable> variables;
    // Per item applied: the hash of the pulled payload and the record hashes to record once written.
    struct Applied {
        QString guid;
        QString remoteHash;
        RecordStates records;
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
        QList<std::string> ancestors;
        for (qsizetype i = chain.size() - 1; i > 0; --i) {
            const RowText& ancestor = _folderRow(chain.at(i));
            ancestors.append(ancestor.text);
            made.records.append({chain.at(i).id, ancestor.hash, ancestor.text});
        }
        made.text = folderMembersText(own.text, ancestors);
        made.records.append({folder->id, own.hash, own.text});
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

SyncController::RecordStates SyncController::_recordsOf(const QString& guid, const LocalItem& item) {
    RecordStates records;
    if (item.collection)
        records.append({item.collectionId, item.collection->hash, item.collection->text});
    if (item.folder)
        records += item.folder->records;
    records.append({guid, item.row->hash, item.row->text});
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

SyncController::Pulled SyncController::_read(const Json& payload) {
    if (payload.contains("variable")) {
        SyncedVariable item = _parseVariable(payload);
        QString hash = hashOfText(payloadTextOf(item));
        return Pulled{std::move(item), std::move(hash)};
    }
    SyncedRequest item = _parse(payload);
    QString hash = hashOfText(payloadTextOf(item));
    return Pulled{std::move(item), std::move(hash)};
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
// one or the local one is unchanged since it was last synced. When both changed, field by field against
// the version last synced (the base): a field changed on one side only comes from that side; one changed
// on both keeps the local value, since this pass is the later one, and the item goes out with the push.
// Without a base (a file of an earlier version) the local record stays whole. The item is handed to the
// application state when any record takes something pulled.
void SyncController::_mergePulled(PageMerge& page, const QString& guid, Pulled& pulled,
                                  const std::optional<LocalItem>& local) {
    // An item without record hashes (a file of an earlier version) judges its records by its own hash.
    const bool itemUnchanged = local && m_hashes.value(guid) == local->hash;
    RecordStates records; // the versions to record as synced once written
    bool write = false;
    enum class Outcome { taken, same, kept, merged };
    // Per record: what the item carries from now on; `merged` holds the record when it is neither
    // the local nor the pulled one.
    const auto decide = [&]<typename Record>(const Record& pulledRecord,
                                             const std::optional<RecordState>& mine,
                                             std::optional<Record>& merged) {
        const QString& id = pulledRecord.id;
        const std::string pulledText = rowText(pulledRecord);
        const RecordState pulledState{id, hashOfText(pulledText), pulledText};
        const auto chosen = page.chosen.constFind(id);
        const std::optional<RecordState> current =
            chosen != page.chosen.cend() ? std::optional(*chosen) : mine;
        _checkOwnEdits(id, pulledText, current);
        if (current && current->hash == pulledState.hash) {
            records.append(pulledState);
            page.base.insert(id, pulledState);
            return Outcome::same;
        }
        std::optional<RecordState> base;
        if (const auto inPage = page.base.constFind(id); inPage != page.base.cend()) {
            base = *inPage;
        } else if (const auto hash = m_recordHashes.value(id)) {
            const auto text = m_bases.value(id);
            base = RecordState{id, *hash, text ? text->toStdString() : std::string()};
        }
        if (!current || (base ? base->hash == current->hash : itemUnchanged)) {
            write = true;
            records.append(pulledState);
            page.base.insert(id, pulledState);
            page.chosen.insert(id, pulledState);
            return Outcome::taken;
        }
        if (!base || base->text.empty())
            return Outcome::kept;
        records.append(pulledState);
        page.base.insert(id, pulledState);
        Record record = recordOf<Record>(mergedRow(
            parseBoundedJson(base->text), parseBoundedJson(current->text), parseBoundedJson(pulledText)));
        std::string text = rowText(record);
        if (text == current->text)
            return Outcome::kept;
        write = true;
        page.chosen.insert(id, RecordState{id, hashOfText(text), text});
        merged = std::move(record);
        return Outcome::merged;
    };
    const auto stateOf = [](const QString& id, const RowText& row) {
        return std::optional(RecordState{id, row.hash, row.text});
    };
    // Each record of the item becomes the version decided for it.
    const auto settle = [&]<typename Record>(Record& row, const Record* held, const RowText* heldText) {
        std::optional<Record> merged;
        const Outcome outcome = decide(row, held ? stateOf(row.id, *heldText) : std::nullopt, merged);
        if (outcome == Outcome::kept && held)
            row = *held;
        else if (merged)
            row = std::move(*merged);
        return outcome;
    };
    const auto settleCollection = [&](Collection& row) {
        const Collection* held = page.index.collections.value(row.id);
        settle(row, held, held ? &_collectionRow(*held) : nullptr);
    };
    const auto settleFolders = [&](QList<Folder>& path, std::optional<Folder>& folder) {
        for (Folder& row : path) {
            const Folder* held = page.index.folders.value(row.id);
            settle(row, held, held ? &_folderRow(*held) : nullptr);
        }
        if (folder) {
            const Folder* held = page.index.folders.value(folder->id);
            settle(*folder, held, held ? &_folderRow(*held) : nullptr);
        }
    };

    if (SyncedVariable* variable = std::get_if<SyncedVariable>(&pulled.item)) {
        if (variable->collection)
            settleCollection(*variable->collection);
        settleFolders(variable->folderPath, variable->folder);
        const Variable* mine = page.index.variables.value(guid);
        settle(variable->variable, mine, mine ? &_variableRow(*mine) : nullptr);
        if (write)
            page.variables.append(std::move(*variable));
    } else {
        SyncedRequest& item = std::get<SyncedRequest>(pulled.item);
        settleCollection(item.collection);
        settleFolders(item.folderPath, item.folder);
        const SavedRequest* mine = page.index.request(guid);
        const Outcome outcome = settle(item.request, mine, mine ? &_requestRow(*mine) : nullptr);
        // A local row that stays, or equals the pulled one, is not written again.
        item.keepLocalRow = mine && (outcome == Outcome::kept || outcome == Outcome::same);
        // Unsaved edits in a tab stay on screen; the stored row takes what was pulled, so that
        // discarding them brings the pulled version.
        item.openEdits = page.index.dirty.contains(guid);
        if (write)
            page.requests.append(std::move(item));
    }
    if (write) {
        page.applied.append(PageMerge::Applied{guid, pulled.hash, std::move(records)});
        return;
    }
    // Nothing pulled is taken: the service's version is the one recorded, so that the local one, if it
    // differs, goes out with the push.
    _setHash(guid, pulled.hash);
    for (const RecordState& record : std::as_const(records))
        _setRecord(record);
}

// A version from elsewhere of a record that this install's pushes changed: the edit stands when the
// pulled version keeps it; when it replaces it while the local value is still that edit, the user is
// told. Either way the edits have had their answer.
void SyncController::_checkOwnEdits(const QString& id, const std::string& pulledText,
                                    const std::optional<RecordState>& current) {
    const std::optional<QString> noted = m_ownEdits.value(id);
    if (!noted)
        return;
    m_fileStale |= m_ownEdits.remove(id);
    const Json edits = parseBoundedJson(noted->toStdString());
    const Json pulled = parseBoundedJson(pulledText);
    const Json local = current ? parseBoundedJson(current->text) : Json::object();
    for (const auto& [column, edited] : edits.items()) {
        const std::string& value = edited.get_ref<const std::string&>();
        if (columnText(pulled, column) != value && columnText(local, column) == value) {
            const auto name = pulled.find("name");
            const QString shown =
                name != pulled.end() && name->is_string() ? fromJsonString(name->get<std::string>()) : id;
            showAppNotice(t("s.edit_replaced", {{QStringLiteral("name"), shown}}), NoticeKind::warning);
            return;
        }
    }
}

void SyncController::_noteOwnEdits(const RecordState& pushed) {
    const std::optional<QString> base = m_bases.value(pushed.id);
    if (!base)
        return;
    const std::string baseText = base->toStdString();
    if (baseText == pushed.text)
        return;
    const Json before = parseBoundedJson(baseText);
    const Json after = parseBoundedJson(pushed.text);
    // Edits of an earlier push still unanswered stay; a field changed again takes its new value.
    const std::optional<QString> earlier = m_ownEdits.value(pushed.id);
    Json edits = earlier ? parseBoundedJson(earlier->toStdString()) : Json::object();
    const auto note = [&](const std::string& column) {
        if (isPlacement(column))
            return;
        std::string value = columnText(after, column);
        if (value != columnText(before, column))
            edits[column] = std::move(value);
    };
    for (const auto& [column, value] : after.items())
        note(column);
    for (const auto& [column, value] : before.items())
        note(column);
    if (!edits.empty())
        m_fileStale |= m_ownEdits.set(pushed.id, QString::fromStdString(compactJsonBytes(edits)));
}

// Deletions that came while the request had unsaved edits here: once they are discarded and the stored
// request is still the one last synced, it goes; once saved with edits, those stand and are pushed.
void SyncController::_applyHeldDeletions() {
    if (m_heldDeletions.isEmpty())
        return;
    Index index(m_app, false);
    QStringList waiting;
    QStringList due;
    for (const QString& guid : std::as_const(m_heldDeletions)) {
        if (index.dirty.contains(guid)) {
            waiting.append(guid);
            continue;
        }
        const std::optional<LocalItem> local = _localItem(guid, index);
        const std::optional<QString> synced = m_recordHashes.value(guid);
        if (local && (synced ? *synced == local->row->hash : m_hashes.value(guid) == local->hash))
            due.append(guid);
    }
    m_heldDeletions = waiting;
    m_fileStale = true;
    if (due.isEmpty())
        return;
    QSet<QString> refused;
    for (const SkippedSyncItem& skipped : m_app.applySync(due, {}, {})) {
        logSkipped(skipped.id, skipped.reason);
        refused.insert(skipped.id);
    }
    for (const QString& guid : std::as_const(due)) {
        if (!refused.contains(guid)) {
            _removeHash(guid);
            _removeRecord(guid);
        }
    }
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
        if (first == 0) {
            m_pageOpened = 0;
            m_pageUnopened = 0;
            if (!items->empty())
                m_pushSettled = false;
        }
        QElapsedTimer slice;
        slice.start();
        for (; next < items->size() && slice.elapsed() < applySliceMs; ++next) {
            const Json& item = (*items)[next];
            QString guid = QStringLiteral("(no guid)");
            try {
                guid = requiredGuid(item);
                // This install's own version coming back answers none of its edits: they wait for a
                // version from elsewhere.
                if (_ownEcho(guid, item))
                    continue;
                if (!page)
                    page.emplace(m_app);
                const std::optional<LocalItem> local = _localItem(guid, page->index);
                if (isTrue(item, "deleted")) {
                    // Only an item whose own record is unchanged since it was last synced goes; one
                    // open with unsaved edits goes once they are discarded.
                    bool changed = false;
                    if (local) {
                        const std::optional<QString> synced = m_recordHashes.value(guid);
                        changed = synced ? *synced != local->row->hash : m_hashes.value(guid) != local->hash;
                    }
                    if (local && !changed && page->index.dirty.contains(guid)) {
                        if (!m_heldDeletions.contains(guid)) {
                            m_heldDeletions.append(guid);
                            m_fileStale = true;
                        }
                        continue;
                    }
                    if (local && !changed)
                        page->deletedIds.append(guid);
                    if (!changed) {
                        _removeHash(guid);
                        _removeRecord(guid);
                    }
                    continue;
                }
                if (m_heldDeletions.removeOne(guid))
                    m_fileStale = true;
                const auto sealed = item.find("data");
                const QString box = sealed != item.end() && sealed->is_string()
                                        ? fromJsonString(sealed->get<std::string>())
                                        : QString();
                QByteArray plain;
                try {
                    plain = SyncCrypto::decryptRequest(box, dataKey, guid).toUtf8();
                } catch (const SyncWrongKeyException&) {
                    ++m_pageUnopened;
                    throw FormatError(QStringLiteral("The item does not open with the data key"));
                }
                ++m_pageOpened;
                m_keyOpened = true;
                const std::string_view plainText(plain.constData(), std::size_t(plain.size()));
                // The local payload's very text (this install's own push coming back): nothing to read.
                if (local && hashOfText(plainText) == local->hash) {
                    _setHash(guid, local->hash);
                    for (const RecordState& record : _recordsOf(guid, *local))
                        _setRecord(record);
                    continue;
                }
                const Json remote = parseBoundedJson(plainText);
                if (!remote.is_object())
                    throw FormatError(QStringLiteral("A pulled item is not an object"));
                Pulled pulled = _read(remote);
                if (local && pulled.hash == local->hash) {
                    _setHash(guid, pulled.hash);
                    continue;
                }
                // The service still holds what this install last synced: the local changes since (a
                // deletion included) stand and go out with the push.
                if (m_hashes.value(guid) == pulled.hash)
                    continue;
                _mergePulled(*page, guid, pulled, local);
            } catch (const std::exception& failure) {
                logSkipped(guid, QString::fromUtf8(failure.what()));
                ++m_skippedItems;
            }
        }
        more = next < items->size();
    }
    // Nothing opens with the key, and nothing ever did: the key is wrong, not the items. The cursor
    // stays, so that the items come again once the right key is known.
    if (!more && m_pageUnopened > 0 && m_pageOpened == 0 && !m_keyOpened && m_hashes.size() == 0) {
        m_skippedItems -= m_pageUnopened;
        throw SyncWrongKeyException();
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
            for (const RecordState& record : applied.records)
                _setRecord(record);
        }
        for (const QString& id : std::as_const(page->deletedIds)) {
            if (!refused.contains(id)) {
                _removeHash(id);
                _removeRecord(id);
            }
        }
    }

    return more ? std::optional(next) : std::nullopt;
}

void SyncController::_push(const QByteArray& dataKey, quint64 generation, Done done) {
    try {
        _applyHeldDeletions();
    } catch (...) {
        return done(std::current_exception());
    }
    if (m_pushSettled)
        return done(nullptr);
    m_listsUntouched = true;
    // In a turn of its own: the pull's last slice had this one.
    QTimer::singleShot(0, this, [this, dataKey, generation, done = std::move(done)] {
        _collectSlice(dataKey, generation, std::make_shared<Collect>(m_app), done);
    });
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
    // What follows walks every hash and text kept: in a turn of its own, not after a full slice.
    if (!collect->listsLooked) {
        collect->listsLooked = true;
        QTimer::singleShot(0, this, [this, dataKey, generation, collect, done = std::move(done)] {
            _collectSlice(dataKey, generation, collect, done);
        });
        return;
    }

    for (const QString& guid : m_hashes.ids()) {
        if (!index.requests.contains(guid) && !index.variables.contains(guid))
            collect->entries.append(PushEntry{guid, std::nullopt, false, QString(), {}, QString()});
    }
    // Hashes of records that are no longer in the workspace.
    for (const QString& id : m_recordHashes.ids()) {
        if (!index.requests.contains(id) && !index.variables.contains(id) &&
            !index.collections.contains(id) && !index.folders.contains(id))
            _removeRecord(id);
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
                      for (const RecordState& record : entry.records) {
                          _noteOwnEdits(record);
                          _setRecord(record);
                      }
                      m_sentBoxes.insert(entry.guid, SentBox{entry.boxHash, entry.hash});
                  } else {
                      _removeHash(entry.guid);
                      _removeRecord(entry.guid);
                      m_sentBoxes.remove(entry.guid);
                  }
              }
              _saveFile();
              _pushChunk(dataKey, generation, entries, end, done);
          });
}

} // namespace orvella
