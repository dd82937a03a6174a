// AppState: creating, renaming, restyling, deleting, duplicating and moving tree nodes; the sidebar filter.
#include "state/app_state.h"

#include "i18n/i18n.h"
#include "models/ids.h"
#include "services/platform/settings_service.h"

#include <QHash>

#include <algorithm>

namespace orvella {

namespace {

// Applies a change already written to the database to the node's copy in memory; false when the node
// is not there (the lists are then reloaded as a whole).
template <typename Item, typename Change>
bool changeInMemory(QList<Item>& list, const QString& id, Change change) {
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const Item& item) { return item.id == id; });
    if (found == list.end())
        return false;
    change(*found);
    return true;
}

// Past the largest order of the siblings: moves and deletions leave gaps, so their count can land
// mid-list.
template <typename Items, typename OrderOf> qint64 orderAfter(const Items& siblings, OrderOf orderOf) {
    // Starting at -1 gives the first node of an empty list order 0. Siblings at 0, 1 and 7 give 8,
    // where their count of 3 would land before the last one.
    qint64 largest = -1;
    for (const auto& sibling : siblings)
        largest = std::max<qint64>(largest, orderOf(sibling));
    return largest + 1;
}

// Where a node lands among its new siblings: its own sort order, and the siblings whose order must
// change to make room. A move changes the moved node's place and nothing else whenever its new
// neighbours leave a gap; only without one are the fewest neighbours on one side pushed aside.
struct Placement {
    qint64 order = 0;
    QList<std::pair<qsizetype, qint64>> shifted; // index among the siblings, new order
};

// `orders`: the siblings' orders in list order, the node left out; `index`: the place it takes;
// `current`: its order when it already sits in this list, kept when it fits there.
Placement placeAt(const QList<qint64>& orders, qsizetype index, std::optional<qint64> current) {
    // Expects the orders ascending and an index from 0 to n. `lo` and `hi` are the orders on
    // either side of the place, empty at an end of the list.
    const qsizetype n = orders.size();
    const std::optional<qint64> lo = index > 0 ? std::optional(orders[index - 1]) : std::nullopt;
    const std::optional<qint64> hi = index < n ? std::optional(orders[index]) : std::nullopt;
    // A node that already lies strictly between its new neighbours keeps its order, so dropping it
    // where it was changes nothing.
    if (current && (!lo || *lo < *current) && (!hi || *current < *hi))
        return {*current, {}};
    if (!lo && !hi)
        return {0, {}};
    // The ends are open, so no sibling has to move: before a first order of 0 the node gets -1,
    // which is a valid order.
    if (!lo)
        return {*hi - 1, {}};
    if (!hi)
        return {*lo + 1, {}};
    // The middle leaves room on both sides where it can: between 4 and 9 the node gets 4 + 5 / 2 =
    // 6.
    if (*hi - *lo >= 2)
        return {*lo + (*hi - *lo) / 2, {}};
    // Tries pushing the later siblings up, stopping at the first one that already lies beyond the
    // order just given out. For orders 1, 2, 3, 7 and index 1 the node gets 2, and 2 and 3 become
    // 3 and 4: two shifts.
    Placement up{*lo + 1, {}};
    for (qint64 previous = up.order, j = index; j < n && orders[j] <= previous; ++j)
        up.shifted.append({j, ++previous});
    // The mirror image pushes the earlier siblings down. In the same example the node gets 1 and
    // the sibling at 1 becomes 0: one shift, so this side wins.
    Placement down{*hi - 1, {}};
    for (qint64 next = down.order, j = index - 1; j >= 0 && orders[j] >= next; --j)
        down.shifted.append({j, --next});
    // On a tie the later siblings are the ones that move.
    return down.shifted.size() < up.shifted.size() ? down : up;
}

// The index before the sibling beforeId, the end when there is none.
template <typename Item, typename IdOf>
qsizetype indexBefore(const QList<Item>& list, const std::optional<QString>& beforeId, IdOf idOf) {
    if (beforeId) {
        for (qsizetype i = 0; i < list.size(); ++i)
            if (idOf(list[i]) == *beforeId)
                return i;
    }
    // An id that is not in the list counts as none and also gives the end.
    return list.size();
}

template <typename Item, typename OrderOf> QList<qint64> ordersOf(const QList<Item>& list, OrderOf orderOf) {
    QList<qint64> orders;
    orders.reserve(list.size());
    for (const Item& item : list)
        orders.append(orderOf(item));
    return orders;
}

QVariantMap idAnd(const QString& id, std::initializer_list<std::pair<QString, QVariant>> fields) {
    // The row holds the id and only the columns to be changed, which is what updateRows is given
    // for a partial write.
    QVariantMap row{{QStringLiteral("id"), id}};
    for (const auto& [column, value] : fields)
        row.insert(column, value);
    return row;
}

} // namespace

// The pointer leads into m_collections and holds only until that list is changed or reloaded; null
// means that the id is unknown.
const Collection* AppState::_collectionById(const QString& collectionId) const {
    for (const Collection& collection : m_collections) {
        if (collection.id == collectionId)
            return &collection;
    }
    return nullptr;
}

SavedRequestPtr AppState::requestById(const QString& requestId) const {
    // An unknown id gives a null pointer, which callers have to test.
    return m_requestIndex.value(requestId);
}

// A container outside the lists (or a folder of another collection) would strand what is put there.
void AppState::_requireContainer(const QString& collectionId, const std::optional<QString>& folderId) const {
    if (!_collectionById(collectionId))
        throw StateError(QStringLiteral("Unknown collection ") + collectionId);
    if (!folderId)
        return;
    const Folder* folder = _folderById(*folderId);
    if (!folder || folder->collectionId != collectionId)
        throw StateError(QStringLiteral("Unknown folder ") + *folderId);
}

// Writes only where the requests sit: unsaved edits of their open tabs stay out of the database, so
// discarding them still brings back the stored request. Runs inside the caller's transaction.
void AppState::_writePlacement(const QList<SavedRequestPtr>& placed) {
    if (placed.isEmpty())
        return;
    QHash<QString, SavedRequestPtr> byId;
    for (const SavedRequestPtr& request : placed)
        byId.insert(request->id, request);
    // The stored row is the base, and just the three placement fields are laid over it from
    // memory. A request that has no stored row is not created here.
    for (SavedRequest& stored : m_db->loadRequests(byId.keys())) {
        const SavedRequestPtr request = byId.value(stored.id);
        if (!request)
            continue;
        stored.collectionId = request->collectionId;
        stored.folderId = request->folderId;
        stored.sortOrder = request->sortOrder;
        m_db->saveRequest(stored);
    }
}

qint64 AppState::_collectionOrderAtEnd() const {
    return orderAfter(m_collections, [](const Collection& c) { return c.sortOrder; });
}

qint64 AppState::_folderOrderAtEnd(const QString& collectionId,
                                   const std::optional<QString>& parentId) const {
    return orderAfter(childFolders(collectionId, parentId), [](const Folder& f) { return f.sortOrder; });
}

qint64 AppState::_requestOrderAtEnd(const QString& collectionId,
                                    const std::optional<QString>& folderId) const {
    return orderAfter(requestsIn(collectionId, folderId),
                      [](const SavedRequestPtr& r) { return r->sortOrder; });
}

void AppState::createCollection(const QString& name) {
    m_db->saveCollection(Collection{.id = newId(), .name = name, .sortOrder = _collectionOrderAtEnd()});
    _reload();
}

void AppState::createFolder(const QString& collectionId, const std::optional<QString>& parentId,
                            const QString& name) {
    m_db->saveFolder(Folder{.id = newId(),
                            .collectionId = collectionId,
                            .parentId = parentId,
                            .name = name,
                            .sortOrder = _folderOrderAtEnd(collectionId, parentId)});
    _reload();
}

void AppState::createRequest(const QString& collectionId, const std::optional<QString>& folderId) {
    // The order is computed from the siblings in memory before the request is saved, so the new
    // request does not count itself.
    SavedRequest request = SavedRequest::blank(collectionId, folderId, t("c.new_request"));
    request.sortOrder = _requestOrderAtEnd(collectionId, folderId);
    m_db->saveRequest(request);
    _reload();
    // The tab gets the object that the index holds after the reload, not the local one that was
    // saved. If the request cannot be found, no tab opens.
    if (const SavedRequestPtr stored = requestById(request.id))
        openRequest(stored);
}

void AppState::duplicateRequest(SavedRequestPtr request) {
    // Copies the object as it is in memory, so edits it holds that are not saved yet go into the
    // copy.
    SavedRequest copy = *request;
    copy.id = newId();
    copy.name = request->name + t("sb.copy_suffix");

    // The copy goes right after the original; only neighbours without room are moved aside.
    const QList<SavedRequestPtr> siblings = requestsIn(request->collectionId, request->folderId);
    // The search compares pointers, so an object that is not the listed one gives -1 and the copy
    // goes to the end.
    const qsizetype at = siblings.indexOf(request);
    // The copy has no place of its own yet, hence no current order. With siblings at 0, 1, 2 and
    // the first one duplicated, pushing down costs one shift against two: the original becomes -1
    // and the copy takes 0.
    const Placement place = placeAt(ordersOf(siblings, [](const SavedRequestPtr& r) { return r->sortOrder; }),
                                    at < 0 ? siblings.size() : at + 1, std::nullopt);
    copy.sortOrder = place.order;
    QList<SavedRequestPtr> shifted;
    for (const auto& [index, order] : place.shifted) {
        // The new order is set on the request object first because _writePlacement reads the
        // placement from there.
        siblings[index]->sortOrder = order;
        shifted.append(siblings[index]);
    }
    const auto copyPtr = std::make_shared<SavedRequest>(copy);
    // The copy and the moved neighbours are stored together, so a failure cannot leave two
    // requests with the same order.
    m_db->transaction([&] {
        m_db->saveRequest(*copyPtr);
        _writePlacement(shifted);
    });
    _reload();
    if (const SavedRequestPtr stored = requestById(copyPtr->id))
        openRequest(stored);
}

// A rename or a new style touches one node: no list is read again.
void AppState::renameCollection(const QString& collectionId, const QString& name) {
    m_db->updateRows(QStringLiteral("collections"), {idAnd(collectionId, {{QStringLiteral("name"), name}})});
    // If the collection is not in memory, the full reload replaces both the in-place change and
    // the notice below.
    if (!changeInMemory(m_collections, collectionId, [&](Collection& c) { c.name = name; }))
        return _reload();
    _treeChanged({.containers = true});
    emit changed();
}

void AppState::renameFolder(const QString& folderId, const QString& name) {
    m_db->updateRows(QStringLiteral("folders"), {idAnd(folderId, {{QStringLiteral("name"), name}})});
    if (!changeInMemory(m_folders, folderId, [&](Folder& f) { f.name = name; }))
        return _reload();
    _treeChanged({.containers = true});
    emit changed();
}

void AppState::updateCollectionStyle(const QString& collectionId, const QString& icon, const QString& color) {
    m_db->updateRows(
        QStringLiteral("collections"),
        {idAnd(collectionId, {{QStringLiteral("icon"), icon}, {QStringLiteral("color"), color}})});
    if (!changeInMemory(m_collections, collectionId, [&](Collection& c) {
            c.icon = icon;
            c.color = color;
        }))
        return _reload();
    _treeChanged({.containers = true});
    emit changed();
}

void AppState::updateFolderStyle(const QString& folderId, const QString& icon, const QString& color) {
    m_db->updateRows(QStringLiteral("folders"),
                     {idAnd(folderId, {{QStringLiteral("icon"), icon}, {QStringLiteral("color"), color}})});
    if (!changeInMemory(m_folders, folderId, [&](Folder& f) {
            f.icon = icon;
            f.color = color;
        }))
        return _reload();
    _treeChanged({.containers = true});
    emit changed();
}

void AppState::updateCollectionAuth(const QString& collectionId, const AuthConfig& auth) {
    // The auth goes into its column in its stored form. Unlike a rename, the change reaches the
    // lists through a reload and not in place.
    m_db->updateRows(QStringLiteral("collections"),
                     {idAnd(collectionId, {{QStringLiteral("auth_json"), auth.toStorage()}})});
    _reload();
}

void AppState::updateFolderAuth(const QString& folderId, const AuthConfig& auth) {
    m_db->updateRows(QStringLiteral("folders"),
                     {idAnd(folderId, {{QStringLiteral("auth_json"), auth.toStorage()}})});
    _reload();
}

void AppState::deleteCollection(const QString& collectionId) {
    m_db->deleteCollection(collectionId);
    _reload();
}

void AppState::deleteFolder(const QString& folderId) {
    m_db->deleteFolder(folderId);
    _reload();
}

void AppState::deleteRequest(const QString& requestId) {
    m_db->deleteRequest(requestId);
    // The request's view state lives in the settings, outside the database row, and has to be
    // dropped separately. It is kept if the deletion throws.
    m_settings.forgetRequestView(requestId);
    _reload();
}

void AppState::moveCollection(const QString& collectionId, const std::optional<QString>& beforeId) {
    const Collection* moved = _collectionById(collectionId);
    if (!moved)
        throw StateError(QStringLiteral("Unknown collection ") + collectionId);
    QList<Collection> siblings;
    for (const Collection& collection : std::as_const(m_collections))
        if (collection.id != collectionId)
            siblings.append(collection);
    // The moved collection's own order is passed in so that it can stay. With A, B, C at 0, 1, 2
    // and C moved before B, both sides need one shift: C gets 1, B becomes 2 and A is not written.
    const Placement place =
        placeAt(ordersOf(siblings, [](const Collection& c) { return c.sortOrder; }),
                indexBefore(siblings, beforeId, [](const Collection& c) { return c.id; }), moved->sortOrder);
    // Every request carries its collection's row: a collection whose order stays is not written.
    QList<QVariantMap> rows;
    if (place.order != moved->sortOrder)
        rows.append(idAnd(collectionId, {{QStringLiteral("sort_order"), place.order}}));
    for (const auto& [index, order] : place.shifted)
        rows.append(idAnd(siblings[index].id, {{QStringLiteral("sort_order"), order}}));
    // The collection was dropped where it already was: no write, no reload.
    if (rows.isEmpty())
        return;
    m_db->updateRows(QStringLiteral("collections"), rows);
    _reload();
}

void AppState::moveFolder(const QString& folderId, const QString& collectionId,
                          const std::optional<QString>& beforeId) {
    const Folder* found = _folderById(folderId);
    if (!found)
        throw StateError(QStringLiteral("Unknown folder ") + folderId);
    // Runs before anything is changed, so an unknown target leaves the lists and the database as
    // they were.
    _requireContainer(collectionId, std::nullopt);
    // Worked on as a copy: the listed folder keeps its old place until the reload.
    Folder moved = *found;

    QList<Folder> siblings = childFolders(collectionId, std::nullopt);
    siblings.removeIf([&](const Folder& folder) { return folder.id == folderId; });
    // The old order means something only if the folder already sits at the top level of the target
    // collection; one from another list could fit between the new neighbours by chance.
    const bool sameList = moved.collectionId == collectionId && !moved.parentId;
    const Placement place = placeAt(ordersOf(siblings, [](const Folder& f) { return f.sortOrder; }),
                                    indexBefore(siblings, beforeId, [](const Folder& f) { return f.id; }),
                                    sameList ? std::optional(moved.sortOrder) : std::nullopt);
    moved.collectionId = collectionId;
    // A moved folder ends at the top level of the collection, even when it was a sub-folder
    // before.
    moved.parentId.reset();
    moved.sortOrder = place.order;
    QList<Folder> placed{moved};
    for (const auto& [index, order] : place.shifted) {
        placed.append(siblings[index]);
        placed.last().sortOrder = order;
    }

    // The sub-tree follows into the target collection; the seen set stops at a cycle of stored parents.
    QList<Folder> below;
    QSet<QString> subtree{folderId};
    // `below` is both the result and the queue, with -1 standing for the moved folder itself. If
    // it holds A and A holds B, round -1 finds A, round 0 finds B and round 1 finds nothing, which
    // ends the loop. Parents therefore come before their children.
    for (qsizetype scanned = -1; scanned < below.size(); ++scanned) {
        // The id is copied, not referenced, because appending to `below` can move its elements in
        // memory.
        const QString parent = scanned < 0 ? folderId : below[scanned].id;
        for (const Folder& folder : std::as_const(m_folders)) {
            if (folder.parentId == parent && !subtree.contains(folder.id)) {
                subtree.insert(folder.id);
                Folder child = folder;
                child.collectionId = collectionId;
                below.append(child);
            }
        }
    }
    QList<SavedRequestPtr> carried;
    for (const SavedRequestPtr& request : std::as_const(m_requests)) {
        if (request->folderId && subtree.contains(*request->folderId) &&
            request->collectionId != collectionId) {
            // Changed on the listed object, from which _writePlacement takes the new collection.
            // Folder and order stay, as the request does not move within its folder.
            request->collectionId = collectionId;
            carried.append(request);
        }
    }

    // The sub-tree's variables go with it: left behind, the old collection's deletion would take them.
    QList<Variable> carriedVariables;
    for (const Variable& variable : std::as_const(m_variables)) {
        if (variable.folderId && subtree.contains(*variable.folderId) &&
            variable.collectionId != collectionId) {
            // Variables are changed as copies and saved as whole rows; the list in memory gets
            // them with the reload.
            Variable movedVariable = variable;
            movedVariable.collectionId = collectionId;
            carriedVariables.append(movedVariable);
        }
    }

    // One transaction keeps the sub-tree together: a failure part-way must not store the folder in
    // one collection and its contents in another. The moved folder is written before what lies
    // below it.
    m_db->transaction([&] {
        for (const Folder& folder : std::as_const(placed))
            m_db->saveFolder(folder);
        for (const Folder& folder : std::as_const(below))
            m_db->saveFolder(folder);
        _writePlacement(carried);
        for (const Variable& variable : std::as_const(carriedVariables))
            m_db->saveVariable(variable);
    });
    _reload();
}

void AppState::moveRequest(const QString& requestId, const QString& collectionId,
                           const std::optional<QString>& folderId, const std::optional<QString>& beforeId) {
    const SavedRequestPtr moved = requestById(requestId);
    if (!moved)
        throw StateError(QStringLiteral("Unknown request ") + requestId);
    _requireContainer(collectionId, folderId);

    QList<SavedRequestPtr> siblings = requestsIn(collectionId, folderId);
    // The removal also tells whether the request was in the target list already, and so whether
    // its current order can be kept. Left in, it would count as its own neighbour.
    const bool sameList = siblings.removeAll(moved) > 0;
    const Placement place =
        placeAt(ordersOf(siblings, [](const SavedRequestPtr& r) { return r->sortOrder; }),
                indexBefore(siblings, beforeId, [](const SavedRequestPtr& r) { return r->id; }),
                sameList ? std::optional(moved->sortOrder) : std::nullopt);
    // The fields are set only after the placement is known, since placeAt still needs the old
    // order.
    moved->collectionId = collectionId;
    moved->folderId = folderId;
    moved->sortOrder = place.order;
    // The request itself is written even if its order stays, because its collection or folder may
    // have changed.
    QList<SavedRequestPtr> placed{moved};
    for (const auto& [index, order] : place.shifted) {
        siblings[index]->sortOrder = order;
        placed.append(siblings[index]);
    }
    m_db->transaction([&] { _writePlacement(placed); });
    _reload();
}

void AppState::setSidebarQuery(const QString& text) {
    m_sidebarQuery = text;
    // Which nodes are visible depends on the text, so a new filter counts as a new state of the
    // tree.
    ++m_treeRevision;
    emit changed();
}

bool AppState::nameMatches(const QString& name) const {
    // An empty filter matches everything. Both sides are lowered, so "API" finds "Rapid".
    return m_sidebarQuery.isEmpty() || name.toLower().contains(m_sidebarQuery.toLower());
}

bool AppState::requestVisible(const SavedRequest& request) const {
    return nameMatches(request.name) || nameMatches(request.url);
}

bool AppState::folderVisible(const Folder& folder) const {
    // Each call from outside starts with an empty set, which the recursion then shares.
    QSet<QString> seen;
    return _folderVisible(folder, seen);
}

bool AppState::_folderVisible(const Folder& folder, QSet<QString>& seen) const {
    // A folder met before adds nothing new, as its first visit already checks it. This also ends
    // the recursion when stored parents form a cycle.
    if (seen.contains(folder.id))
        return false;
    seen.insert(folder.id);
    if (nameMatches(folder.name))
        return true;
    // A folder whose own name does not match stays visible as the way to a match below it, at any
    // depth. The sub-folders come last because they need the recursion.
    for (const SavedRequestPtr& request : requestsIn(folder.collectionId, folder.id))
        if (requestVisible(*request))
            return true;
    for (const Folder& child : childFolders(folder.collectionId, folder.id))
        if (_folderVisible(child, seen))
            return true;
    return false;
}

bool AppState::collectionVisible(const Collection& collection) const {
    if (nameMatches(collection.name))
        return true;
    // Only the top level is walked here; deeper requests are reached through folderVisible.
    for (const SavedRequestPtr& request : requestsIn(collection.id, std::nullopt))
        if (requestVisible(*request))
            return true;
    for (const Folder& folder : childFolders(collection.id, std::nullopt))
        if (folderVisible(folder))
            return true;
    return false;
}

} // namespace orvella
