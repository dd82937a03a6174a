#pragma once

#include "models/collection.h"
#include "models/folder.h"
#include "models/saved_request.h"
#include "models/variable.h"

#include <optional>

namespace orvella {

// A pulled request with the containers it lives in; complete records with their own ids.
struct SyncedRequest {
    Collection collection;
    std::optional<Folder> folder;
    SavedRequest request;
};

// A pulled variable with its scope's containers, when it has them.
struct SyncedVariable {
    std::optional<Collection> collection;
    std::optional<Folder> folder;
    Variable variable;
};

} // namespace orvella
