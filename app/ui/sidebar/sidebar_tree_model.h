#pragma once

#include "state/app_state.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QVector>

#include <optional>

namespace orvella {

// One row of the collections tree as shown: a collection, a folder or a request at its depth.
struct SidebarRow {
    enum class Kind { collection, folder, request };
    Kind kind = Kind::collection;
    QString id;
    QString collectionId;
    // A request's folder, a folder's parent; none at a collection's top level.
    std::optional<QString> folderId;
    int depth = 0;
    // What is drawn.
    QString name;
    QString glyph;  // node icon
    QString color;  // node colour text
    QString method; // request method
    QString authMarker;
    bool open = false;
    bool active = false;

    // The node key of the stored collapsed set ("col-" / "folder-" + id), or "request-" + id.
    QString key() const;
    // The key of the node the row lies in; empty for a collection.
    QString parentKey() const;
    bool looksLike(const SidebarRow& other) const;
};

// The collections tree flattened into the rows that are shown: collections in stored order, each
// open node followed by its visible folders and then its visible requests. Rows of closed nodes and
// rows the filter hides are not in the model at all, so a view lays out only what it shows. The model
// follows AppState: a change of the tree replaces only the rows that differ, opening or closing one node
// inserts or removes only the rows below it, a tab switch touches the two rows whose active mark
// changes, an edit of the active request in place touches its row.
class SidebarTreeModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit SidebarTreeModel(AppState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const SidebarRow& rowAt(int row) const { return m_rows.at(row); }
    const SidebarRow* rowOf(const QModelIndex& index) const;
    // The index of a row by its key; invalid when it is not shown.
    QModelIndex indexOfKey(const QString& key) const;
    // How many collections the filter lets through (0 while searching for nothing that matches).
    int visibleCollections() const { return m_visibleCollections; }

    // Brings the rows up to date with the state.
    void refresh();
    // Whether the tree changed since the rows were built, which refresh builds them again for.
    bool treeChanged() const { return m_builtRevision != m_state.treeRevision(); }

private:
    QVector<SidebarRow> buildRows();
    void applyRows(QVector<SidebarRow> rows);
    void applyFolds();
    void insertChildren(int at, const QSet<QString>& collapsed);
    void removeChildren(int at);
    void refreshActive();
    void reindex();
    // Moves the recorded rows from `from` on by `by`.
    void shiftIndex(int from, int by);

    AppState& m_state;
    QVector<SidebarRow> m_rows;
    QHash<QString, int> m_rowOfKey;
    int m_visibleCollections = 0;
    std::optional<int> m_builtRevision;
    int m_builtFolds = 0;
    // The collapsed nodes as the rows show them.
    QSet<QString> m_shownCollapsed;
    QString m_activeId;
    // The active request as last shown: an edit in place shows up as a difference here.
    QString m_activeName, m_activeMethod, m_activeUrl;
};

} // namespace orvella
