#pragma once

#include "models/collection.h"
#include "models/folder.h"
#include "models/saved_request.h"
#include "models/variable.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvella {

// A pulled request with the containers it lives in; complete records with their own ids.
struct SyncedRequest {
    Collection collection;
    std::optional<Folder> folder;
    SavedRequest request;
    // The folder's ancestors, outermost first (empty when the writer sent none).
    QList<Folder> folderPath = {};
    // The request row is the local one, kept against the pulled one: only the containers are written.
    bool keepLocalRow = false;
    // The request has unsaved edits in a tab: its stored row is written, the open object stays.
    bool openEdits = false;
};

// A pulled variable with its scope's containers, when it has them.
struct SyncedVariable {
    std::optional<Collection> collection;
    std::optional<Folder> folder;
    Variable variable;
    QList<Folder> folderPath = {};
};

// A pulled item (or deletion) that could not be written, and why.
struct SkippedSyncItem {
    QString id;
    QString reason;
};

} // namespace orvella
