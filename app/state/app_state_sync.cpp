// The sync hand-over: writes the items of one pulled page into the workspace. Folders are written
// parents first, a folder whose parent cannot be found goes to its collection's top level, and an item
// that the database refuses is skipped instead of stopping the page.
#include "state/app_state.h"

#include "db/database.h"

#include <QHash>
#include <QScopedValueRollback>
#include <QSet>

#include <algorithm>
#include <variant>

namespace orvella {

namespace {

// One pulled item with the container rows it needs, in the order they are written.
struct PlannedItem {
    QString id;
    std::optional<QString> collectionId;
    QStringList folderIds; // outermost first
    std::variant<SavedRequest, Variable> row;
    bool writeRow = true; // false: only the containers are written
};

// Where each folder hangs: the workspace's folders overlaid by the page's rows.
class FolderTree {
public:
    // The workspace's folders, then the page's rows over them.
    FolderTree(const QList<Folder>& known, const QHash<QString, Folder>& pulled) {
        for (const Folder& folder : known)
            m_nodes.insert(folder.id, Node{folder.collectionId, folder.parentId});
        for (const Folder& folder : pulled)
            m_nodes.insert(folder.id, Node{folder.collectionId, folder.parentId});
    }

    // Settles a pulled folder row: its parent must be known (here or in the page), in the same
    // collection, and must not lie inside the folder itself (two installs moving folders into each
    // other); else the folder goes to the top level of its collection.
    void settle(Folder& folder) {
        if (folder.parentId && !acceptsParent(folder))
            folder.parentId.reset();
        m_nodes.insert(folder.id, Node{folder.collectionId, folder.parentId});
    }

private:
    struct Node {
        QString collectionId;
        std::optional<QString> parentId;
    };

    bool acceptsParent(const Folder& folder) const {
        const auto parent = m_nodes.constFind(*folder.parentId);
        if (parent == m_nodes.cend() || parent->collectionId != folder.collectionId)
            return false;
        std::optional<QString> next = *folder.parentId;
        for (qsizetype steps = 0; next; ++steps) {
            if (*next == folder.id || steps > m_nodes.size())
                return false;
            const auto node = m_nodes.constFind(*next);
            next = node == m_nodes.cend() ? std::nullopt : node->parentId;
        }
        return true;
    }

    QHash<QString, Node> m_nodes;
};

// Only failures that the item's own rows cause are skipped; a full disk or a locked file fails the
// page, so that the cursor stays and the items come again.
bool causedByTheItem(const DatabaseError& error) {
    return QString::fromUtf8(error.what()).contains(QLatin1String("constraint failed"));
}

} // namespace

QList<SkippedSyncItem> AppState::applySync(const QStringList& deletedIds,
                                           const QList<SyncedRequest>& syncedRequests,
                                           const QList<SyncedVariable>& syncedVariables) {
    // The newest row of every container in the page (later items were pushed later).
    QHash<QString, Collection> collections;
    QHash<QString, Folder> folders;
    QStringList folderOrder;
    QList<PlannedItem> items;
    const auto takeFolders = [&](const QList<Folder>& path, const std::optional<Folder>& folder) {
        QList<Folder> chain = path;
        if (folder)
            chain.append(*folder);
        for (const Folder& row : std::as_const(chain)) {
            if (!folders.contains(row.id))
                folderOrder.append(row.id);
            folders.insert(row.id, row);
        }
    };
    for (const SyncedRequest& item : syncedRequests) {
        collections.insert(item.collection.id, item.collection);
        takeFolders(item.folderPath, item.folder);
        items.append(PlannedItem{item.request.id, item.collection.id, {}, item.request, !item.keepLocalRow});
    }
    for (const SyncedVariable& item : syncedVariables) {
        if (item.collection)
            collections.insert(item.collection->id, *item.collection);
        takeFolders(item.folderPath, item.folder);
        items.append(PlannedItem{item.variable.id,
                                 item.collection ? std::optional<QString>(item.collection->id) : std::nullopt,
                                 {},
                                 item.variable});
    }

    // Parents first: ancestors travel before the folder in every path, and a parent that arrives
    // with another item of the page is settled before its children are written.
    FolderTree tree(m_folders, folders);
    for (const QString& id : std::as_const(folderOrder))
        tree.settle(folders[id]);
    for (PlannedItem& item : items) {
        const std::optional<QString> folderId =
            std::visit([](const auto& row) { return row.folderId; }, item.row);
        for (std::optional<QString> next = folderId;
             next && folders.contains(*next) && !item.folderIds.contains(*next);
             next = folders.value(*next).parentId)
            item.folderIds.prepend(*next);
    }

    // A container row equal to the stored one is not written again: most items of a page share theirs
    // with the workspace.
    QHash<QString, const Collection*> storedCollections;
    for (const Collection& collection : std::as_const(m_collections))
        storedCollections.insert(collection.id, &collection);
    QHash<QString, const Folder*> storedFolders;
    for (const Folder& folder : std::as_const(m_folders))
        storedFolders.insert(folder.id, &folder);
    bool containersWritten = false;
    const auto writeItem = [&](const PlannedItem& item, QSet<QString>& written) {
        if (item.collectionId && !written.contains(*item.collectionId)) {
            const Collection collection = collections.value(*item.collectionId);
            if (const Collection* stored = storedCollections.value(collection.id);
                !stored || !(*stored == collection)) {
                m_db->saveCollection(collection);
                containersWritten = true;
            }
            written.insert(*item.collectionId);
        }
        for (const QString& id : item.folderIds) {
            if (written.contains(id))
                continue;
            const Folder folder = folders.value(id);
            if (const Folder* stored = storedFolders.value(id); !stored || !(*stored == folder)) {
                m_db->saveFolder(folder);
                containersWritten = true;
            }
            written.insert(id);
        }
        if (!item.writeRow)
            return;
        if (const auto* request = std::get_if<SavedRequest>(&item.row))
            m_db->saveRequest(*request);
        else
            m_db->saveVariable(std::get<Variable>(item.row));
    };
    const auto deleteItem = [&](const QString& id) {
        m_db->deleteRequest(id);
        m_db->deleteVariable(id);
    };

    QList<SkippedSyncItem> skipped;
    try {
        m_db->transaction([&] {
            QSet<QString> written;
            for (const PlannedItem& item : std::as_const(items))
                writeItem(item, written);
            for (const QString& id : deletedIds)
                deleteItem(id);
        });
    } catch (const DatabaseError& pageFailure) {
        if (!causedByTheItem(pageFailure))
            throw;
        // One transaction per item finds the items that the database refuses.
        QSet<QString> written;
        const auto attempt = [&](const QString& id, const std::function<void(QSet<QString>&)>& work) {
            QSet<QString> writtenNow = written;
            try {
                m_db->transaction([&] { work(writtenNow); });
                written = writtenNow;
            } catch (const DatabaseError& failure) {
                if (!causedByTheItem(failure))
                    throw;
                skipped.append(SkippedSyncItem{id, QString::fromUtf8(failure.what())});
            }
        };
        for (const PlannedItem& item : std::as_const(items))
            attempt(item.id, [&](QSet<QString>& writtenNow) { writeItem(item, writtenNow); });
        for (const QString& id : deletedIds)
            attempt(id, [&](QSet<QString>&) { deleteItem(id); });
    }

    QSet<QString> changedIds(deletedIds.cbegin(), deletedIds.cend());
    for (const SyncedRequest& item : syncedRequests) {
        if (!item.keepLocalRow && !item.openEdits)
            changedIds.insert(item.request.id);
    }
    for (const SkippedSyncItem& item : std::as_const(skipped))
        changedIds.remove(item.id);
    // The lists take what was written instead of reading everything back: a pull applies its pages in
    // small slices, and reading the whole workspace for each would cost more than the slice. Only a
    // slice that replaces or deletes listed requests walks the list to take them out.
    bool listed = false;
    for (const QString& id : std::as_const(changedIds))
        listed = m_requestIndex.remove(id) || listed;
    if (listed)
        m_requests.removeIf([&](const SavedRequestPtr& request) { return changedIds.contains(request->id); });
    const QSet<QString> deleted(deletedIds.cbegin(), deletedIds.cend());
    QList<SavedRequestPtr> written;
    for (const SyncedRequest& item : syncedRequests) {
        if (changedIds.contains(item.request.id) && !deleted.contains(item.request.id))
            written.append(std::make_shared<SavedRequest>(item.request));
    }
    std::stable_sort(written.begin(), written.end(), AppDatabase::listedBeforeShared);
    _placeWrittenRequests(written);
    if (containersWritten) {
        m_collections = m_db->loadCollections();
        m_folders = m_db->loadFolders();
        _followMovedFolders();
    }
    if (!syncedVariables.isEmpty() || !deletedIds.isEmpty())
        m_variables = m_db->loadVariables();
    _reportUnreadableRows();
    QStringList touched;
    for (const SavedRequestPtr& request : std::as_const(written))
        touched.append(request->id);
    for (const QString& id : deletedIds) {
        if (changedIds.contains(id))
            touched.append(id);
    }
    _treeChanged({.containers = containersWritten, .requests = touched});
    // Only a deletion closes tabs.
    _closeTabsWhere([&](const QString& requestId) {
        return deleted.contains(requestId) && changedIds.contains(requestId);
    });
    _persistTabs();

    // One change notice, sent once the tabs below show the pulled rows: the views refresh once.
    for (RequestTabPtr& tab : m_tabs) {
        if (!changedIds.contains(tab->request()->id) || tab->dirty())
            continue;
        const SavedRequestPtr stored = requestById(tab->request()->id);
        if (!stored)
            continue;
        const bool wasActive = tab == m_activeTab;
        tab = std::make_shared<RequestTab>(stored);
        if (wasActive)
            m_activeTab = tab;
    }
    const QScopedValueRollback applying(m_applyingPull, true);
    emit changed();
    return skipped;
}

// A folder that a pull moved to another collection takes along what it holds here (sub-folders,
// variables and requests, unsaved ones too), each changed in its place only: otherwise they would stay
// in the old collection, shown nowhere.
void AppState::_followMovedFolders() {
    QHash<QString, const Folder*> folders;
    for (const Folder& folder : std::as_const(m_folders))
        folders.insert(folder.id, &folder);
    QList<Folder> movedFolders;
    for (qsizetype round = 0, moved = 1; moved > 0 && round <= m_folders.size(); ++round) {
        moved = 0;
        for (Folder& folder : m_folders) {
            const Folder* parent = folder.parentId ? folders.value(*folder.parentId) : nullptr;
            if (parent && parent->collectionId != folder.collectionId) {
                folder.collectionId = parent->collectionId;
                movedFolders.append(folder);
                ++moved;
            }
        }
    }
    QList<SavedRequestPtr> carried;
    for (const SavedRequestPtr& request : std::as_const(m_requests)) {
        const Folder* folder = request->folderId ? folders.value(*request->folderId) : nullptr;
        if (folder && folder->collectionId != request->collectionId) {
            request->collectionId = folder->collectionId;
            carried.append(request);
        }
    }
    QList<Variable> carriedVariables;
    for (Variable& variable : m_variables) {
        const Folder* folder = variable.folderId ? folders.value(*variable.folderId) : nullptr;
        if (folder && variable.collectionId != folder->collectionId) {
            variable.collectionId = folder->collectionId;
            carriedVariables.append(variable);
        }
    }
    if (movedFolders.isEmpty() && carried.isEmpty() && carriedVariables.isEmpty())
        return;
    m_db->transaction([&] {
        for (const Folder& folder : std::as_const(movedFolders))
            m_db->saveFolder(folder);
        _writePlacement(carried);
        for (const Variable& variable : std::as_const(carriedVariables))
            m_db->saveVariable(variable);
    });
}

} // namespace orvella
