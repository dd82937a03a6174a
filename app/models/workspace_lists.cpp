/*
 * Filters the workspace's lists down to the direct children of one place, by a linear scan that
 * keeps the list order.
 */
#include "models/workspace_lists.h"

namespace orvella {

QList<SavedRequestPtr> WorkspaceLists::requestsIn(const QString& collectionId,
                                                  const std::optional<QString>& folderId) const {
    QList<SavedRequestPtr> result;
    // An empty optional equals only another empty one, so no folder id selects the root's
    // requests, not those of every folder.
    for (const SavedRequestPtr& request : requests())
        if (request->collectionId == collectionId && request->folderId == folderId)
            result.append(request);
    return result;
}

QList<Folder> WorkspaceLists::childFolders(const QString& collectionId,
                                           const std::optional<QString>& parentId) const {
    QList<Folder> result;
    for (const Folder& folder : folders())
        if (folder.collectionId == collectionId && folder.parentId == parentId)
            result.append(folder);
    return result;
}

} // namespace orvella
