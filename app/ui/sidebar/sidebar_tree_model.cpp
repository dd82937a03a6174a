#include "ui/sidebar/sidebar_tree_model.h"

#include "i18n/i18n.h"
#include "services/platform/settings_service.h"
#include "ui/common/node_style.h"
#include "ui/request/auth_editor.h"

#include <QSet>

#include <functional>

namespace orvella {

namespace {

QString containerKey(const QString& collectionId, const std::optional<QString>& parentId) {
    return parentId ? collectionId + QChar(0x1F) + *parentId : collectionId;
}

QSet<QString> storedCollapsed(AppState& state) {
    const QStringList collapsed = state.settings().collapsedNodes();
    return QSet<QString>(collapsed.cbegin(), collapsed.cend());
}

// Walks the state's lists once: the children of every container (of one collection when given) and
// the filter's verdicts, so the tree is built in time linear in its size.
class TreeBuilder {
public:
    TreeBuilder(AppState& state, const QSet<QString>& collapsed,
                const std::optional<QString>& onlyCollection = std::nullopt)
        : m_state(state), m_query(state.sidebarQuery().toLower()), m_collapsed(collapsed) {
        for (const Folder& folder : state.folders())
            if (!onlyCollection || folder.collectionId == *onlyCollection)
                m_folders[containerKey(folder.collectionId, folder.parentId)].append(&folder);
        for (const SavedRequestPtr& request : state.requests())
            if (!onlyCollection || request->collectionId == *onlyCollection)
                m_requests[containerKey(request->collectionId, request->folderId)].append(request.get());
        m_authLabel = t("au.tab") + QStringLiteral(": ");
        if (const RequestTabPtr& tab = state.activeTab())
            m_activeId = tab->request()->id;
    }

    QVector<SidebarRow> build(int& visibleCollections) {
        visibleCollections = 0;
        // Room for every node at once: growing a list of tens of thousands of rows copies it again and again.
        m_rows.reserve(m_state.collections().size() + m_state.folders().size() + m_state.requests().size());
        for (const Collection& collection : m_state.collections()) {
            if (!collectionVisible(collection))
                continue;
            ++visibleCollections;
            SidebarRow row{.kind = SidebarRow::Kind::collection,
                           .id = collection.id,
                           .collectionId = collection.id,
                           .depth = 0,
                           .name = collection.name,
                           .glyph = nodeIconByKey(collection.icon).filled,
                           .color = collection.color,
                           .authMarker = authMarker(collection.auth)};
            row.open = searching() || !m_collapsed.contains(row.key());
            m_rows.append(row);
            if (row.open)
                addChildren(collection.id, std::nullopt, 1, matches(collection.name));
        }
        return std::move(m_rows);
    }

    // The rows below an open node. Only without a filter, which shows every node open.
    QVector<SidebarRow> childrenOf(const SidebarRow& node) {
        const bool folder = node.kind == SidebarRow::Kind::folder;
        addChildren(node.collectionId, folder ? std::optional(node.id) : std::nullopt, node.depth + 1, true);
        return std::move(m_rows);
    }

private:
    bool searching() const { return !m_query.isEmpty(); }
    bool matches(const QString& text) const { return m_query.isEmpty() || text.toLower().contains(m_query); }
    bool requestVisible(const SavedRequest& request) const {
        return matches(request.name) || matches(request.url);
    }

    QString authMarker(const AuthConfig& auth) const {
        if (auth.type() == AuthType::none || auth.type() == AuthType::inherit)
            return {};
        return m_authLabel + authTypeLabel(auth.type());
    }

    // Its name matches, or a request directly in it, or a sub-folder (recursively) is visible.
    bool folderVisible(const Folder& folder) {
        if (!searching())
            return true;
        if (const auto known = m_folderVisible.constFind(folder.id); known != m_folderVisible.cend())
            return *known;
        m_folderVisible.insert(folder.id, false); // a cycle of stored parents ends here
        bool visible = matches(folder.name);
        const QString key = containerKey(folder.collectionId, folder.id);
        for (const SavedRequest* request : m_requests.value(key))
            visible = visible || requestVisible(*request);
        for (const Folder* child : m_folders.value(key))
            visible = visible || folderVisible(*child);
        m_folderVisible.insert(folder.id, visible);
        return visible;
    }

    bool collectionVisible(const Collection& collection) {
        if (matches(collection.name))
            return true;
        for (const SavedRequest* request : m_requests.value(containerKey(collection.id, std::nullopt)))
            if (requestVisible(*request))
                return true;
        for (const Folder* folder : m_folders.value(containerKey(collection.id, std::nullopt)))
            if (folderVisible(*folder))
                return true;
        return false;
    }

    // Folders first, then requests, each in stored order; a matching ancestor shows all it holds.
    void addChildren(const QString& collectionId, const std::optional<QString>& parentId, int depth,
                     bool ancestorMatches) {
        const QString key = containerKey(collectionId, parentId);
        for (const Folder* folder : m_folders.value(key)) {
            if (!(ancestorMatches || folderVisible(*folder)))
                continue;
            SidebarRow row{.kind = SidebarRow::Kind::folder,
                           .id = folder->id,
                           .collectionId = collectionId,
                           .folderId = parentId,
                           .depth = depth,
                           .name = folder->name,
                           .glyph = nodeIconByKey(folder->icon).outlined,
                           .color = folder->color,
                           .authMarker = authMarker(folder->auth)};
            row.open = searching() || !m_collapsed.contains(row.key());
            m_rows.append(row);
            if (row.open)
                addChildren(collectionId, folder->id, depth + 1, ancestorMatches || matches(folder->name));
        }
        for (const SavedRequest* request : m_requests.value(key)) {
            if (!(ancestorMatches || requestVisible(*request)))
                continue;
            m_rows.append(SidebarRow{.kind = SidebarRow::Kind::request,
                                     .id = request->id,
                                     .collectionId = collectionId,
                                     .folderId = parentId,
                                     .depth = depth,
                                     .name = request->name,
                                     .method = request->method,
                                     .active = request->id == m_activeId});
        }
    }

    const AppState& m_state;
    const QString m_query;
    QHash<QString, QList<const Folder*>> m_folders;
    QHash<QString, QList<const SavedRequest*>> m_requests;
    const QSet<QString>& m_collapsed;
    QHash<QString, bool> m_folderVisible;
    QString m_authLabel;
    QString m_activeId;
    QVector<SidebarRow> m_rows;
};

} // namespace

QString SidebarRow::key() const {
    switch (kind) {
    case Kind::collection:
        return QStringLiteral("col-") + id;
    case Kind::folder:
        return QStringLiteral("folder-") + id;
    case Kind::request:
        break;
    }
    return QStringLiteral("request-") + id;
}

QString SidebarRow::parentKey() const {
    if (kind == Kind::collection)
        return {};
    return folderId ? QStringLiteral("folder-") + *folderId : QStringLiteral("col-") + collectionId;
}

bool SidebarRow::looksLike(const SidebarRow& other) const {
    return kind == other.kind && id == other.id && collectionId == other.collectionId &&
           folderId == other.folderId && depth == other.depth && name == other.name && glyph == other.glyph &&
           color == other.color && method == other.method && authMarker == other.authMarker &&
           open == other.open && active == other.active;
}

SidebarTreeModel::SidebarTreeModel(AppState& state, QObject* parent)
    : QAbstractListModel(parent), m_state(state) {
    refresh();
}

int SidebarTreeModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SidebarTreeModel::data(const QModelIndex& index, int role) const {
    const SidebarRow* row = rowOf(index);
    if (!row)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return row->name;
    return {};
}

const SidebarRow* SidebarTreeModel::rowOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this || index.row() >= m_rows.size())
        return nullptr;
    return &m_rows.at(index.row());
}

QModelIndex SidebarTreeModel::indexOfKey(const QString& key) const {
    const auto row = m_rowOfKey.constFind(key);
    return row == m_rowOfKey.cend() ? QModelIndex() : index(*row);
}

void SidebarTreeModel::refresh() {
    if (m_builtRevision != m_state.treeRevision()) {
        m_builtRevision = m_state.treeRevision();
        m_builtFolds = m_state.foldRevision();
        applyRows(buildRows());
        return;
    }
    if (m_builtFolds != m_state.foldRevision()) {
        m_builtFolds = m_state.foldRevision();
        applyFolds();
    }
    refreshActive();
}

QVector<SidebarRow> SidebarTreeModel::buildRows() {
    const RequestTabPtr& tab = m_state.activeTab();
    const SavedRequest* active = tab ? tab->request().get() : nullptr;
    m_activeId = active ? active->id : QString();
    m_activeName = active ? active->name : QString();
    m_activeMethod = active ? active->method : QString();
    m_activeUrl = active ? active->url : QString();
    m_shownCollapsed = storedCollapsed(m_state);
    return TreeBuilder(m_state, m_shownCollapsed).build(m_visibleCollections);
}

// The nodes opened or closed since the rows were built show or drop the rows below them; the rest of
// the tree is left as it is. A node inside a closed one has no rows: it is built when its parent opens.
void SidebarTreeModel::applyFolds() {
    const QSet<QString> collapsed = storedCollapsed(m_state);
    QSet<QString> toggled = collapsed + m_shownCollapsed;
    toggled -= collapsed & m_shownCollapsed;
    m_shownCollapsed = collapsed;
    if (!m_state.sidebarQuery().isEmpty())
        return; // filtering shows every node open
    for (const QString& key : std::as_const(toggled)) {
        const auto found = m_rowOfKey.constFind(key);
        if (found == m_rowOfKey.cend())
            continue;
        const int at = *found;
        const bool open = !collapsed.contains(key);
        if (m_rows[at].open == open)
            continue;
        m_rows[at].open = open;
        emit dataChanged(index(at), index(at));
        if (open)
            insertChildren(at, collapsed);
        else
            removeChildren(at);
    }
}

void SidebarTreeModel::insertChildren(int at, const QSet<QString>& collapsed) {
    const SidebarRow& node = m_rows[at];
    QVector<SidebarRow> children = TreeBuilder(m_state, collapsed, node.collectionId).childrenOf(node);
    const int count = int(children.size());
    if (count == 0)
        return;
    beginInsertRows({}, at + 1, at + count);
    shiftIndex(at + 1, count);
    m_rows.insert(at + 1, count, SidebarRow{});
    std::move(children.begin(), children.end(), m_rows.begin() + at + 1);
    for (int i = at + 1; i <= at + count; ++i)
        m_rowOfKey.insert(m_rows[i].key(), i);
    endInsertRows();
}

void SidebarTreeModel::removeChildren(int at) {
    const int depth = m_rows[at].depth;
    int end = at + 1;
    while (end < m_rows.size() && m_rows[end].depth > depth)
        ++end;
    const int count = end - at - 1;
    if (count == 0)
        return;
    beginRemoveRows({}, at + 1, end - 1);
    for (int i = at + 1; i < end; ++i)
        m_rowOfKey.remove(m_rows[i].key());
    m_rows.remove(at + 1, count);
    shiftIndex(end, -count);
    endRemoveRows();
}

void SidebarTreeModel::shiftIndex(int from, int by) {
    for (auto row = m_rowOfKey.begin(); row != m_rowOfKey.end(); ++row)
        if (*row >= from)
            *row += by;
}

// Only the rows between the unchanged head and tail are removed and inserted; rows kept in place
// that look different are reported as changed.
void SidebarTreeModel::applyRows(QVector<SidebarRow> rows) {
    const qsizetype oldCount = m_rows.size(), newCount = rows.size();
    qsizetype head = 0;
    while (head < oldCount && head < newCount && m_rows[head].kind == rows[head].kind &&
           m_rows[head].id == rows[head].id)
        ++head;
    qsizetype tail = 0;
    while (tail < oldCount - head && tail < newCount - head &&
           m_rows[oldCount - 1 - tail].kind == rows[newCount - 1 - tail].kind &&
           m_rows[oldCount - 1 - tail].id == rows[newCount - 1 - tail].id)
        ++tail;

    // Rows kept in place that look different, by their new place: found before the new list, already
    // built, is taken whole, and reported once it is.
    const qsizetype removed = oldCount - head - tail, inserted = newCount - head - tail;
    QList<qsizetype> changed;
    for (qsizetype i = 0; i < head; ++i) {
        if (!m_rows[i].looksLike(rows[i]))
            changed.append(i);
    }
    for (qsizetype i = newCount - tail; i < newCount; ++i) {
        if (!m_rows[i - newCount + oldCount].looksLike(rows[i]))
            changed.append(i);
    }
    if (removed > 0) {
        beginRemoveRows({}, int(head), int(head + removed - 1));
        m_rows.remove(head, removed);
        endRemoveRows();
    }
    if (inserted > 0) {
        beginInsertRows({}, int(head), int(head + inserted - 1));
        m_rows = std::move(rows);
        endInsertRows();
    } else {
        m_rows = std::move(rows);
    }
    for (const qsizetype i : std::as_const(changed))
        emit dataChanged(index(int(i)), index(int(i)));
    reindex();
}

void SidebarTreeModel::reindex() {
    m_rowOfKey.clear();
    m_rowOfKey.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_rowOfKey.insert(m_rows[i].key(), int(i));
}

void SidebarTreeModel::refreshActive() {
    const RequestTabPtr& tab = m_state.activeTab();
    const SavedRequest* active = tab ? tab->request().get() : nullptr;
    const QString activeId = active ? active->id : QString();
    const bool edited =
        active && activeId == m_activeId &&
        (active->name != m_activeName || active->method != m_activeMethod || active->url != m_activeUrl);
    // While filtering, an edited name or URL may show or hide rows.
    if (edited && !m_state.sidebarQuery().isEmpty()) {
        applyRows(buildRows());
        return;
    }
    const auto touch = [this](const QString& id, const std::function<void(SidebarRow&)>& change) {
        const QModelIndex at = indexOfKey(QStringLiteral("request-") + id);
        if (!at.isValid())
            return;
        change(m_rows[at.row()]);
        emit dataChanged(at, at);
    };
    if (activeId != m_activeId) {
        touch(m_activeId, [](SidebarRow& row) { row.active = false; });
        touch(activeId, [](SidebarRow& row) { row.active = true; });
    } else if (edited) {
        touch(activeId, [active](SidebarRow& row) {
            row.name = active->name;
            row.method = active->method;
        });
    }
    m_activeId = activeId;
    m_activeName = active ? active->name : QString();
    m_activeMethod = active ? active->method : QString();
    m_activeUrl = active ? active->url : QString();
}

} // namespace orvella
