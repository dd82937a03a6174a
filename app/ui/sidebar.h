#pragma once

#include "state/app_state.h"

#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace orvella {

class TreeRow;
struct DragData;

// The left panel: header actions, the tree of collections, folders and requests filtered by the
// search field at its foot. It keeps no data of its own: rows follow AppState, the open state of a
// node is the stored collapsed set.
class CollectionsSidebar : public QWidget {
    Q_OBJECT
public:
    explicit CollectionsSidebar(AppState& state, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }

private:
    void refresh();
    // What the tree shows, as one text: the rows are rebuilt only when it changes.
    QString treeSignature() const;
    void rebuildTree();
    void addChildren(const QString& collectionId, const std::optional<QString>& parentId, int depth,
                     bool ancestorMatches);
    void addRow(TreeRow* row);
    // The drag and drop rules of each kind of row.
    void makeCollectionDraggable(TreeRow* row, const Collection& collection);
    void makeFolderDraggable(TreeRow* row, const Folder& folder);
    void makeRequestDraggable(TreeRow* row, const SavedRequest& request);
    // The dragged node still exists in this workspace (a drag from elsewhere may name anything).
    bool isKnown(const DragData& data) const;
    void updateClearAction();

    AppState& m_state;
    QStackedWidget* m_body = nullptr;
    QLabel* m_message = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QLineEdit* m_search = nullptr;
    QAction* m_clearSearch = nullptr;
    QString m_shownSignature;
};

} // namespace orvella
