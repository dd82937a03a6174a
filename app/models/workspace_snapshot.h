#pragma once

#include "models/workspace_lists.h"

namespace orvella {

// The workspace's lists as they were when taken, for work on another thread while the editors go on
// changing the live request records in place. Cheap to take: the lists and the records' texts are
// implicitly shared, so only the request records themselves are copied, each a reference per field.
class WorkspaceSnapshot : public WorkspaceLists {
public:
    explicit WorkspaceSnapshot(const WorkspaceLists& live);

    const QList<Collection>& collections() const override { return m_collections; }
    const QList<Folder>& folders() const override { return m_folders; }
    const QList<SavedRequestPtr>& requests() const override { return m_requests; }
    const QList<Variable>& variables() const override { return m_variables; }

private:
    QList<Collection> m_collections;
    QList<Folder> m_folders;
    QList<SavedRequestPtr> m_requests;
    QList<Variable> m_variables;
};

} // namespace orvella
