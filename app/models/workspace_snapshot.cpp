/*
 * Copies each request into a record of its own, so later edits to the live records do not show in
 * the snapshot.
 */
#include "models/workspace_snapshot.h"

namespace orvella {

WorkspaceSnapshot::WorkspaceSnapshot(const WorkspaceLists& live)
    : m_collections(live.collections()), m_folders(live.folders()), m_variables(live.variables()) {
    m_requests.reserve(live.requests().size());
    for (const SavedRequestPtr& request : live.requests())
        m_requests.append(std::make_shared<SavedRequest>(*request));
}

} // namespace orvella
