#pragma once

#include "models/collection.h"
#include "models/folder.h"
#include "models/saved_request.h"
#include "models/variable.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace orvella {

using SavedRequestPtr = std::shared_ptr<SavedRequest>;

// The workspace's lists in tree order, as readers outside the state see them: the state provides
// them, so that services which walk the workspace need not know the state.
class WorkspaceLists {
public:
    virtual ~WorkspaceLists() = default;

    virtual const QList<Collection>& collections() const = 0;
    virtual const QList<Folder>& folders() const = 0;
    virtual const QList<SavedRequestPtr>& requests() const = 0;
    virtual const QList<Variable>& variables() const = 0;
    // Requests of the collection's root (folderId none) or of one folder, in list order.
    QList<SavedRequestPtr> requestsIn(const QString& collectionId,
                                      const std::optional<QString>& folderId) const;
    // Folders at the collection's top level (parentId none) or inside one folder, in list order.
    QList<Folder> childFolders(const QString& collectionId, const std::optional<QString>& parentId) const;
};

} // namespace orvella
