#pragma once

#include "state/app_state.h"

#include <QTimer>
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace orvella {

class SidebarTreeModel;
class SidebarTreeView;
struct DragData;
struct SidebarRow;

// The left panel: header actions, the tree of collections, folders and requests filtered by the
// search field at its foot. It keeps no data of its own: rows follow AppState, the open state of a
// node is the stored collapsed set.
class CollectionsSidebar : public QWidget {
    Q_OBJECT
public:
    explicit CollectionsSidebar(AppState& state, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    SidebarTreeView* tree() const { return m_tree; }

protected:
    // Down in the search field goes on into the tree.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void activate(const SidebarRow& row);
    void showMenu(const SidebarRow& row, const QPoint& globalPosition);
    // The drag and drop rules: whether a row takes the dragged node, and the move a drop makes.
    bool willAccept(const SidebarRow& target, const DragData& dragged) const;
    void accept(const SidebarRow& target, const DragData& dragged);
    // The dragged node still exists in this workspace (a drag from elsewhere may name anything).
    bool isKnown(const DragData& data) const;
    void updateClearAction();

    AppState& m_state;
    QStackedWidget* m_body = nullptr;
    QLabel* m_message = nullptr;
    SidebarTreeModel* m_model = nullptr;
    SidebarTreeView* m_tree = nullptr;
    QLineEdit* m_search = nullptr;
    QAction* m_clearSearch = nullptr;
    std::optional<AppThemeId> m_paintedTheme;
    // Rows of a tree a pull changed are built again a little later, once for several of its slices.
    QTimer m_rebuild;
};

} // namespace orvella
