#pragma once

#include "ui/tree_drag.h"

#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QToolButton;

namespace orvella {

// One row of the collections tree: indent guides under the indentation, the row's own content, and
// the action menu button at its right end. A click activates the row; a secondary click or the
// button asks for the menu. A row may be a drag source and a drop target of tree payloads.
class TreeRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 28;
    static constexpr int indentStep = 12;

    // x of the guide line of ancestor level `level`.
    static int guideX(int level) { return indentStep * level + 14; }

    int depth() const { return m_depth; }
    QToolButton* menuButton() const { return m_menuButton; }
    // Content left edge: where a node's arrow or a request's badge starts.
    int contentLeft() const;

    // A press followed by a move drags this payload, shown as a chip with the label.
    void setDragSource(const DragData& payload, const QString& label);
    // Payloads that willAccept approves mark the row while over it and run onAccept when dropped.
    void setDropTarget(std::function<bool(const DragData&)> willAccept,
                       std::function<void(const DragData&)> onAccept);
    // This row's own drag is running.
    bool isDragging() const { return m_dragging; }
    // An accepted payload is over the row.
    bool isDropMarked() const { return m_dropMarked; }

signals:
    void activated();
    void menuRequested(const QPoint& globalPosition);
    void dragFinished();

protected:
    TreeRow(int depth, int contentLeft, const QString& menuTooltip, QWidget* parent);
    // The layout the subclass fills before the menu button (added by finish()).
    QHBoxLayout* content() const { return m_content; }
    void finish();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    virtual QColor background() const;

private:
    void runDrag();
    void setDropMarked(bool marked);

    int m_depth;
    QHBoxLayout* m_content = nullptr;
    QToolButton* m_menuButton = nullptr;
    bool m_pressed = false;
    QPoint m_pressPosition;
    std::optional<DragData> m_dragData;
    QString m_dragLabel;
    bool m_dragging = false;
    std::function<bool(const DragData&)> m_willAccept;
    std::function<void(const DragData&)> m_onAccept;
    bool m_dropMarked = false;
};

// A collection (depth 0) or folder row: open/closed arrow, the node's icon and its name.
class NodeRow : public TreeRow {
    Q_OBJECT
public:
    struct Look {
        QString glyph;
        QString color;
        QString name;
        QFont font;
        bool open = true;
        // Shown before the menu button with this tooltip; empty: no marker.
        QString authMarker;
    };
    NodeRow(const QString& nodeKey, int depth, const Look& look, const QString& menuTooltip,
            QWidget* parent = nullptr);
    bool isOpen() const { return m_open; }

private:
    bool m_open;
};

// A request row: its method badge and name, tinted while it is the request of the active tab.
class RequestRow : public TreeRow {
    Q_OBJECT
public:
    RequestRow(const QString& requestId, const QString& method, const QString& name, int depth, bool active,
               QWidget* parent = nullptr);
    bool isActive() const { return m_active; }

protected:
    QColor background() const override;

private:
    bool m_active;
};

} // namespace orvella
