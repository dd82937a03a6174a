/*
 * Holds the shown tree nodes as a flat list and moves it from one state to the next by comparing
 * the node pointers of both lists. Changes signalled by the state are only collected; refresh()
 * compares revision numbers and either rebuilds through showRows() and applyRows() or takes the
 * short way of refreshActive(). Marks on the nodes count while they equal the current m_stamp, so
 * raising it voids those of earlier comparisons. The tree's touched nodes must be drained by
 * reportTouched() before the dropped ones are freed.
 */
#include "ui/sidebar/sidebar_tree_model.h"

#include "services/platform/settings_service.h"

#include <algorithm>
#include <vector>

namespace orvella {

namespace {

QSet<QString> storedCollapsed(AppState& state) {
    const QStringList collapsed = state.settings().collapsedNodes();
    return QSet<QString>(collapsed.cbegin(), collapsed.cend());
}

} // namespace

SidebarTreeModel::SidebarTreeModel(AppState& state, QObject* parent)
    : QAbstractListModel(parent), m_state(state), m_tree(state) {
    // Several changes may arrive before the next refresh(), so they are merged: a flag once set
    // stays set, and request ids pile up until a full reload makes them pointless.
    connect(&m_state, &AppState::treeChanged, this, [this](const TreeChange& change) {
        m_pending.everything = m_pending.everything || change.everything;
        m_pending.containers = m_pending.containers || change.containers;
        if (!m_pending.everything)
            m_pending.requests += change.requests;
    });
    m_builtRevision = m_state.treeRevision();
    m_builtFolds = m_state.foldRevision();
    showRows();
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

// The pointer leads into the tree's node and holds until a refresh gives that node up, so a caller
// that lets the state change meanwhile must copy the row. Null for an index of another model or
// one past the end.
const SidebarRow* SidebarTreeModel::rowOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this || index.row() >= m_rows.size())
        return nullptr;
    return &m_rows.at(index.row())->row;
}

// The prefix picks the kind and the rest is the id: "folder-7" looks up folder 7. A key with none
// of the prefixes, such as a collection's empty parent key, gives an invalid index.
QModelIndex SidebarTreeModel::indexOfKey(const QString& key) const {
    const auto found = [&]() -> const SidebarNode* {
        for (const auto& [prefix, kind] : {std::pair{QLatin1String("col-"), SidebarRow::Kind::collection},
                                           std::pair{QLatin1String("folder-"), SidebarRow::Kind::folder},
                                           std::pair{QLatin1String("request-"), SidebarRow::Kind::request}})
            if (key.startsWith(prefix))
                return m_tree.node(kind, key.mid(prefix.size()));
        return nullptr;
    }();
    // A node that is not shown has position -1. The comparison with m_rows also catches numbers
    // that are out of date while applyRows() is between its removals and the renumbering.
    if (!found || found->position < 0 || found->position >= m_rows.size() ||
        m_rows.at(found->position) != found)
        return {};
    return index(found->position);
}

QString SidebarTreeModel::activeId() const {
    const RequestTabPtr& tab = m_state.activeTab();
    return tab ? tab->request()->id : QString();
}

void SidebarTreeModel::refresh() {
    if (m_builtRevision != m_state.treeRevision() || m_builtFolds != m_state.foldRevision()) {
        m_builtRevision = m_state.treeRevision();
        m_builtFolds = m_state.foldRevision();
        showRows();
        return;
    }
    refreshActive();
}

void SidebarTreeModel::showRows() {
    m_tree.follow(std::exchange(m_pending, {}));
    m_activeId = activeId();
    // The active tab's request is the object edited in place, so its node takes what it shows from
    // there before the filter judges the rows.
    if (SidebarNode* active =
            m_activeId.isEmpty() ? nullptr : m_tree.node(SidebarRow::Kind::request, m_activeId))
        m_tree.updateRequest(*active, *m_state.activeTab()->request());
    applyRows(m_tree.shownNodes(m_state.sidebarQuery(), storedCollapsed(m_state), m_activeId,
                                m_visibleCollections));
    // Dropped nodes go once no row shows them.
    m_tree.takeDropped();
}

void SidebarTreeModel::applyRows(const QList<SidebarNode*>& shown) {
    ++m_stamp;
    // Rows equal at both ends stay as they are; only the rows between are compared.
    const qsizetype oldCount = m_rows.size(), newCount = shown.size();
    qsizetype head = 0;
    // Nodes are compared by address: a renamed request is still the same node, and its new look is
    // left to reportTouched().
    while (head < oldCount && head < newCount && m_rows[head] == shown[head])
        ++head;
    qsizetype tail = 0;
    // The limits keep the tail off rows the head has counted: for two equal lists of 5 the head is
    // 5 and the tail 0.
    while (tail < oldCount - head && tail < newCount - head &&
           m_rows[oldCount - 1 - tail] == shown[newCount - 1 - tail])
        ++tail;
    for (qsizetype i = head; i < newCount - tail; ++i) {
        shown[i]->stamp = m_stamp;
        shown[i]->newPosition = int(i);
    }
    const qsizetype oldEnd = oldCount - tail;
    // When A B C D turns into A C B D, the head is A and the tail D; B and C get the new places 2
    // and 1, so one of them has to go. C is kept, B is removed from row 1 and inserted at row 2.
    if (!onlyInsertions(head, oldEnd))
        markLongestKeptRun(head, oldEnd);

    const auto kept = [&](const SidebarNode* node) { return node->keptStamp == m_stamp; };
    const auto runs = [&](const QList<SidebarNode*>& rows, qsizetype end) {
        qsizetype count = 0;
        for (qsizetype i = head; i < end; ++i)
            count += !kept(rows[i]) && (i == head || kept(rows[i - 1]));
        return count;
    };
    if (runs(m_rows, oldEnd) + runs(shown, newCount - tail) > manyRuns) {
        relayout(shown, head, oldEnd);
        return;
    }
    // From the bottom up, so that the row numbers still to be visited stay right after a removal.
    for (qsizetype end = oldEnd; end > head;) {
        if (kept(m_rows[end - 1])) {
            --end;
            continue;
        }
        qsizetype start = end - 1;
        while (start > head && !kept(m_rows[start - 1]))
            --start;
        beginRemoveRows({}, int(start), int(end - 1));
        for (qsizetype i = start; i < end; ++i)
            m_rows[i]->position = -1;
        m_rows.remove(start, end - start);
        endRemoveRows();
        end = start;
    }
    // What is left in m_rows is the head, the kept rows and the tail, in their new order. Going
    // down, the rows above start already match shown, so start is the final row number.
    for (qsizetype start = head; start < newCount - tail;) {
        if (kept(shown[start])) {
            ++start;
            continue;
        }
        qsizetype end = start + 1;
        while (end < newCount - tail && !kept(shown[end]))
            ++end;
        beginInsertRows({}, int(start), int(end - 1));
        // Null placeholders make room in one move and are filled before endInsertRows(), when
        // views may begin to read the rows.
        m_rows.insert(start, end - start, nullptr);
        for (qsizetype i = start; i < end; ++i) {
            m_rows[i] = shown[i];
            shown[i]->insertedStamp = m_stamp;
        }
        endInsertRows();
        start = end;
    }
    // With equal counts the tail rows keep their numbers; going from 10 rows to 12 shifts them by
    // 2, so they are renumbered too.
    const qsizetype renumbered = oldCount == newCount ? newCount - tail : newCount;
    for (qsizetype i = head; i < renumbered; ++i)
        m_rows[i]->position = int(i);
    reportTouched(true);
}

// Rows only added (a pulled slice): every row between is still shown, in the same order, and all of
// them are kept without looking for the longest run.
bool SidebarTreeModel::onlyInsertions(qsizetype head, qsizetype oldEnd) {
    int last = -1;
    for (qsizetype i = head; i < oldEnd; ++i) {
        const SidebarNode* node = m_rows.at(i);
        // A row that is gone lacks this round's stamp; rows that changed places break the
        // increasing order.
        if (node->stamp != m_stamp || node->newPosition <= last)
            return false;
        last = node->newPosition;
    }
    for (qsizetype i = head; i < oldEnd; ++i)
        m_rows.at(i)->keptStamp = m_stamp;
    return true;
}

// Of the rows between, those kept: the longest run of the present ones whose new places increase.
void SidebarTreeModel::markLongestKeptRun(qsizetype head, qsizetype oldEnd) {
    std::vector<qsizetype> ends;                  // per run length, the row ending the best run so far
    std::vector<qsizetype> before(oldEnd - head); // the row before each in its run, by its offset
    const auto place = [&](qsizetype row) { return m_rows.at(row)->newPosition; };
    for (qsizetype i = head; i < oldEnd; ++i) {
        if (m_rows.at(i)->stamp != m_stamp)
            continue;
        // ends[k] is the row where a run of k + 1 rows ends at the lowest new place so far. Those
        // places increase with k, which lets lower_bound() search them. With new places 5, 3, 4,
        // the 3 replaces 5, 4 extends 3, and walking back through before keeps 3 and 4.
        const auto slot =
            !ends.empty() && place(ends.back()) < place(i)
                ? ends.end()
                : std::lower_bound(ends.begin(), ends.end(), place(i),
                                   [&](qsizetype row, int value) { return place(row) < value; });
        before[i - head] = slot == ends.begin() ? -1 : *(slot - 1);
        if (slot == ends.end())
            ends.push_back(i);
        else
            *slot = i;
    }
    for (qsizetype i = ends.empty() ? -1 : ends.back(); i >= 0; i = before[i - head])
        m_rows.at(i)->keptStamp = m_stamp;
}

// Rows removed and inserted in many places at once (a filter that keeps one row in ten) take one
// new layout: a removal or insertion each would move the rows after it again and again.
void SidebarTreeModel::relayout(const QList<SidebarNode*>& shown, qsizetype head, qsizetype oldEnd) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Asked for after the signal, since its receivers may create persistent indexes in answer to
    // it.
    const QModelIndexList from = persistentIndexList();
    // Their new rows, found before the rows change; the indexes made once they have.
    QList<int> places;
    places.reserve(from.size());
    // Rows of the tail move by the change in length: when 100 rows become 90, tail row 95 goes to
    // 85.
    const qsizetype shift = shown.size() - m_rows.size();
    for (const QModelIndex& index : from) {
        const qsizetype row = index.row();
        const SidebarNode* node = m_rows.value(row);
        if (row < head)
            places.append(int(row));
        else if (row >= oldEnd)
            places.append(int(row + shift));
        else
            places.append(node && node->stamp == m_stamp ? node->newPosition : -1);
    }
    for (qsizetype i = head; i < oldEnd; ++i)
        m_rows[i]->position = -1;
    // The list is shared with `shown`: read only, so that it is not copied.
    m_rows = shown;
    for (qsizetype i = head; i < shown.size(); ++i) {
        shown.at(i)->position = int(i);
        shown.at(i)->insertedStamp = m_stamp; // the new layout shows them afresh
    }
    QModelIndexList to;
    to.reserve(places.size());
    for (const int row : std::as_const(places))
        to.append(row < 0 ? QModelIndex() : index(row));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    reportTouched(true);
}

// Rows that look different, reported in runs; rows just inserted need no report.
void SidebarTreeModel::reportTouched(bool afterInsertions) {
    std::vector<int> rows;
    for (const SidebarNode* node : m_tree.takeTouched()) {
        if (node->position >= 0 && node->position < m_rows.size() && m_rows.at(node->position) == node &&
            !(afterInsertions && node->insertedStamp == m_stamp))
            rows.push_back(node->position);
    }
    std::sort(rows.begin(), rows.end());
    // Touched rows 3, 4, 5 and 9 give two signals, one for 3 to 5 and one for 9.
    for (std::size_t start = 0; start < rows.size();) {
        std::size_t end = start + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1)
            ++end;
        emit dataChanged(index(rows[start]), index(rows[end - 1]));
        start = end;
    }
}

void SidebarTreeModel::refreshActive() {
    const QString id = activeId();
    SidebarNode* node = id.isEmpty() ? nullptr : m_tree.node(SidebarRow::Kind::request, id);
    if (id != m_activeId) {
        // Either node may be null: the old request may have left the tree, and there may be no
        // active tab now.
        SidebarNode* previous =
            m_activeId.isEmpty() ? nullptr : m_tree.node(SidebarRow::Kind::request, m_activeId);
        for (SidebarNode* marked : {previous, node}) {
            if (marked) {
                marked->row.active = marked == node;
                m_tree.touch(*marked);
            }
        }
        m_activeId = id;
    }
    // The active request edited in place: its row follows, and while filtering the rows it shows or
    // hides.
    if (node) {
        // Copied because updateRequest() overwrites them; the comparison below tells whether the
        // filter's verdict could differ.
        const QString name = node->row.name;
        const QString url = node->url;
        m_tree.updateRequest(*node, *m_state.activeTab()->request());
        if (!m_state.sidebarQuery().isEmpty() && (name != node->row.name || url != node->url)) {
            applyRows(m_tree.shownNodes(m_state.sidebarQuery(), storedCollapsed(m_state), m_activeId,
                                        m_visibleCollections));
            return;
        }
    }
    reportTouched(false);
}

} // namespace orvella
