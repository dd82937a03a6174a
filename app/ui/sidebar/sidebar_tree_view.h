#pragma once

#include "ui/sidebar/sidebar_tree_model.h"
#include "ui/sidebar/tree_drag.h"

#include <QListView>

#include <functional>
#include <optional>

namespace orvella {

// The collections tree on screen: lays out and paints only the rows in view. A click on a row
// activates it, the menu button or a secondary click asks for its menu; a press followed by a move
// drags the row's node, and a node dragged over a row marks it while the sidebar's rules accept it.
class SidebarTreeView : public QListView {
    Q_OBJECT
public:
    using WillAccept = std::function<bool(const SidebarRow& target, const DragData& dragged)>;
    using OnAccept = std::function<void(const SidebarRow& target, const DragData& dragged)>;

    explicit SidebarTreeView(SidebarTreeModel* model, QWidget* parent = nullptr);

    SidebarTreeModel* treeModel() const { return m_model; }
    void setDropRules(WillAccept willAccept, OnAccept onAccept);

    bool isHovered(const QModelIndex& index) const { return index.isValid() && index == m_hovered; }
    bool isMenuButtonHovered(const QModelIndex& index) const { return isHovered(index) && m_overButton; }
    // An accepted payload is over this row.
    bool isDropMarked(const QModelIndex& index) const;
    // This row's own node is being dragged.
    bool isDragged(const QModelIndex& index) const;
    // Takes the keyboard focus on the first request row while a search narrows the tree (the
    // first row when none is listed), else on the current row or the first.
    void enterFromSearch(bool searching);

signals:
    void rowActivated(const SidebarRow& row);
    void menuRequested(const SidebarRow& row, const QPoint& globalPosition);

protected:
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Arrows move and open or close nodes, Return activates, the menu key or Shift+F10 opens the
    // row's menu.
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool onMenuButton(const QModelIndex& index, const QPoint& position) const;
    // Where a row's menu opens: below its menu button.
    QPoint menuPosition(const QModelIndex& index) const;
    void moveTo(const QModelIndex& index);
    void setHovered(const QModelIndex& index, bool overButton);
    void setDropMarked(const QString& key);
    void updateKey(const QString& key);
    // The row under the point that accepts the payload; invalid when none does.
    QModelIndex acceptingRow(const QPoint& position, const QMimeData* mime) const;
    void runDrag(const QModelIndex& index);

    SidebarTreeModel* m_model;
    WillAccept m_willAccept;
    OnAccept m_onAccept;
    QPersistentModelIndex m_hovered;
    bool m_overButton = false;
    // The row pressed with the left button and where; a move beyond the drag distance drags it.
    QPersistentModelIndex m_pressed;
    QPoint m_pressPosition;
    QString m_dragKey;
    QString m_dropKey;
};

} // namespace orvella
