#pragma once

#include "ui/sidebar/sidebar_tree_model.h"

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace orvella {

class SidebarTreeView;

// Where the parts of a tree row lie within its rectangle.
struct SidebarRowGeometry {
    static constexpr int rowHeight = 28;
    static constexpr int indentStep = 12;
    // The width of the arrow column: requests start this much further than nodes of the same depth.
    static constexpr int arrowColumn = 16;
    static constexpr int menuButtonSize = 25;
    static constexpr int authMarkerSize = 14;

    // x of the guide line of ancestor level `level`.
    static int guideX(int level) { return indentStep * level + 14; }
    // Content left edge: where a node's arrow or a request's badge starts.
    static int contentLeft(const SidebarRow& row);
    static QRect menuButton(const QRect& rowRect);
    static int badgeWidth(const QString& method);
    // Empty when the row has no key marker.
    static QRect authMarker(const SidebarRow& row, const QRect& rowRect);
};

// Paints one row of the collections tree: indent guides, the hover, active and drop marks, the node's
// arrow and icon or the request's method badge, the name cut with an ellipsis, the key marker and
// the menu button. The colours are the theme's at paint time.
class SidebarRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SidebarRowDelegate(SidebarTreeView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // Tinted glyphs rendered once per size, colour and pixel ratio.
    const QPixmap& glyph(const QString& name, int size, const QColor& color, qreal ratio) const;

    SidebarTreeView* m_view;
    mutable QHash<QString, QPixmap> m_glyphs;
};

} // namespace orvella
