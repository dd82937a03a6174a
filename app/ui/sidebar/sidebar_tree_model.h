#pragma once

#include "state/app_state.h"
#include "ui/sidebar/sidebar_tree.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>

#include <optional>

namespace orvella {

// The collections tree flattened into the rows that are shown: collections in stored order, each
// open node followed by its visible folders and then its visible requests. Rows of closed nodes and
// rows the filter hides are not in the model at all, so a view lays out only what it shows. The model
// follows AppState: the tree takes each change as the state tells it, and the rows shown before and
// after are compared, so that only rows added, removed or moved are inserted or removed and only rows
// that look different are reported as changed. A tab switch touches the two rows whose active mark
// changes, an edit of the active request in place touches its row.
class SidebarTreeModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit SidebarTreeModel(AppState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const SidebarRow& rowAt(int row) const { return m_rows.at(row)->row; }
    const SidebarRow* rowOf(const QModelIndex& index) const;
    // The index of a row by its key; invalid when it is not shown.
    QModelIndex indexOfKey(const QString& key) const;
    // How many collections the filter lets through (0 while searching for nothing that matches).
    int visibleCollections() const { return m_visibleCollections; }

    // Brings the rows up to date with the state.
    void refresh();
    // Whether the tree changed since the rows were last brought up to date.
    bool treeChanged() const { return m_builtRevision != m_state.treeRevision(); }

private:
    void showRows();
    // Replaces the rows by `shown` through removals and insertions of the rows that differ: the
    // longest run of rows kept in the same order stays.
    void applyRows(const QList<SidebarNode*>& shown);
    // Mark the rows kept between `head` and `oldEnd`: all of them when rows were only added (false
    // when others left or moved), else the longest run of present rows in order.
    bool onlyInsertions(qsizetype head, qsizetype oldEnd);
    void markLongestKeptRun(qsizetype head, qsizetype oldEnd);
    void relayout(const QList<SidebarNode*>& shown, qsizetype head, qsizetype oldEnd);
    void reportTouched(bool afterInsertions);
    // More runs of rows to remove or insert than this take one new layout instead.
    static constexpr qsizetype manyRuns = 64;
    void refreshActive();
    QString activeId() const;

    AppState& m_state;
    SidebarTree m_tree;
    // The changes told since the rows were last brought up to date.
    TreeChange m_pending;
    QList<SidebarNode*> m_rows;
    int m_visibleCollections = 0;
    int m_stamp = 0;
    int m_builtRevision = 0;
    int m_builtFolds = 0;
    QString m_activeId;
};

} // namespace orvella
