/*
 * Works out where the parts of a tree row lie and paints them. The geometry functions compute
 * everything from the row and its rectangle and keep no state. Painting settles the right end
 * first, menu button and then key marker, and draws from the left edge towards it, so the name
 * gets whatever width remains. The row and its hover, drag and drop marks are asked of the view at
 * each paint; the delegate itself keeps only a cache of tinted glyphs.
 */
#include "ui/sidebar/sidebar_rows.h"

#include "ui/controls/common.h"
#include "ui/sidebar/sidebar_tree_view.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/node_style.h"
#include "ui/theme/theme.h"

#include <QPainter>

namespace orvella {

namespace {

QFont nameFont(SidebarRow::Kind kind) {
    if (kind == SidebarRow::Kind::collection) {
        QFont font = textStyleFont(TextStyle::bodyMedium);
        font.setWeight(QFont::DemiBold);
        return font;
    }
    return sizedFont(13);
}

// badgeWidth measures with this font and paint draws with it. Weight and letter spacing change the
// width, so both must take the font from here or the badge would be cut or leave a wrong gap
// before the name.
QFont badgeFont() {
    QFont font = sizedFont(8.5, 700);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    return font;
}

} // namespace

// A request's badge lines up with the icon of a folder beside it: at depth 1 the folder's arrow
// starts at 12 + 6 = 18 and its icon at 18 + 16 = 34, where the badge starts too.
int SidebarRowGeometry::contentLeft(const SidebarRow& row) {
    const int left = indentStep * row.depth + 6;
    return row.kind == SidebarRow::Kind::request ? left + arrowColumn : left;
}

// QRect::right() is the last pixel inside, left + width - 1. In a row 300 wide from x 0 the button
// starts at 299 - 1 - 25 = 273 and ends at 297, leaving two pixels free.
QRect SidebarRowGeometry::menuButton(const QRect& rowRect) {
    return QRect(rowRect.right() - 1 - menuButtonSize,
                 rowRect.top() + (rowRect.height() - menuButtonSize) / 2, menuButtonSize, menuButtonSize);
}

int SidebarRowGeometry::badgeWidth(const QString& method) {
    // As wide as a label of the text would be.
    return QFontMetrics(badgeFont())
        .boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignVCenter | Qt::AlignLeft, method)
        .width();
}

QRect SidebarRowGeometry::authMarker(const SidebarRow& row, const QRect& rowRect) {
    // The null rectangle tells paint to let the name run up to the menu button.
    if (row.authMarker.isEmpty())
        return {};
    return QRect(menuButton(rowRect).left() - 2 - authMarkerSize,
                 rowRect.top() + (rowRect.height() - authMarkerSize) / 2, authMarkerSize, authMarkerSize);
}

SidebarRowDelegate::SidebarRowDelegate(SidebarTreeView* view) : QStyledItemDelegate(view), m_view(view) {}

QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(1, SidebarRowGeometry::rowHeight);
}

const QPixmap& SidebarRowDelegate::glyph(const QString& name, int size, const QColor& color,
                                         qreal ratio) const {
    // The key holds all that shapes the picture, as in key/14/ff808080/2, so a new theme colour or
    // screen ratio makes a new entry. The returned reference lasts only until the next insertion,
    // which may move the table; drawGlyph draws from it at once.
    const QString key = name + QLatin1Char('/') + QString::number(size) + QLatin1Char('/') +
                        QString::number(color.rgba(), 16) + QLatin1Char('/') + QString::number(ratio);
    auto cached = m_glyphs.find(key);
    if (cached == m_glyphs.end())
        cached = m_glyphs.insert(key, tintedPixmap(name, size, color, ratio));
    return *cached;
}

void SidebarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const SidebarRow* row = m_view->treeModel()->rowOf(index);
    if (!row)
        return;
    using G = SidebarRowGeometry;
    const AppTheme& theme = currentAppTheme();
    const QColor muted = theme.mutedText();
    const QRect rect = option.rect;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const auto drawGlyph = [&](const QString& name, int size, const QColor& color, const QPoint& at) {
        painter->drawPixmap(at, glyph(name, size, color, ratio));
    };
    const auto centredTop = [&](int size) { return rect.top() + (rect.height() - size) / 2; };

    // Opacity, pen, brush, font and render hints set below must not carry over to the next row, so
    // every path from here has to reach restore().
    painter->save();
    if (m_view->isDragged(index))
        painter->setOpacity(0.4);
    if (row->kind == SidebarRow::Kind::request && row->active)
        painter->fillRect(rect, withOpacity(theme.scheme.primary, theme.dark ? 0.28 : 0.14));
    else if (m_view->isHovered(index))
        painter->fillRect(rect, withOpacity(theme.scheme.onSurface, 0.05));

    // Lines of consecutive rows join into continuous guides; none reaches into the next row.
    for (int level = 0; level < row->depth; ++level)
        painter->fillRect(QRect(rect.left() + G::guideX(level), rect.top(), 1, rect.height()),
                          theme.scheme.outlineVariant);
    // The keyboard's row (the tree takes the focus only from the keyboard) is framed as a drop target is.
    const bool keyboardRow = (option.state & QStyle::State_HasFocus) && m_view->hasFocus();
    if (m_view->isDropMarked(index) || keyboardRow) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(theme.scheme.primary, 1));
        painter->setBrush(m_view->isDropMarked(index) ? withOpacity(theme.scheme.primary, 0.08)
                                                      : Qt::NoBrush);
        // The pen is one pixel wide and centred on its path, so half a pixel of inset keeps the
        // stroke on whole pixels inside the row.
        painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter->setRenderHint(QPainter::Antialiasing, false);
    }

    int x = rect.left() + G::contentLeft(*row);
    const QRect button = G::menuButton(rect);
    const QRect marker = G::authMarker(*row, rect);
    const int right = marker.isNull() ? button.left() : marker.left() - 2;
    if (row->kind == SidebarRow::Kind::request) {
        const int width = G::badgeWidth(row->method);
        painter->setFont(badgeFont());
        painter->setPen(methodColor(row->method));
        // In a narrow row the badge is cut at the right limit, yet x moves on by its full width;
        // the name's width is then clamped to 0 instead of turning negative.
        painter->drawText(QRect(x, rect.top(), std::min(width, std::max(0, right - x)), rect.height()),
                          Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, row->method);
        x += width + 11;
    } else {
        drawGlyph(row->open ? QStringLiteral("expand_more") : QStringLiteral("chevron_right"), G::arrowColumn,
                  muted, QPoint(x, centredTop(G::arrowColumn)));
        x += G::arrowColumn;
        drawGlyph(row->glyph, 15, nodeColorOrMuted(row->color), QPoint(x, centredTop(15)));
        x += 15 + 6;
    }
    const QFont font = nameFont(row->kind);
    const QFontMetrics metrics(font);
    const int nameWidth = std::max(0, right - x);
    painter->setFont(font);
    painter->setPen(m_view->palette().color(QPalette::WindowText));
    painter->drawText(QRect(x, rect.top(), nameWidth, rect.height()),
                      Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                      elidedText(metrics, row->name, nameWidth));

    if (!marker.isNull())
        drawGlyph(QStringLiteral("key"), G::authMarkerSize, muted, marker.topLeft());
    if (m_view->isMenuButtonHovered(index)) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(withOpacity(theme.scheme.onSurface, 0.08));
        painter->drawRoundedRect(QRectF(button), 4, 4);
    }
    drawGlyph(QStringLiteral("more_horiz"), 16, muted,
              button.topLeft() + QPoint((G::menuButtonSize - 16) / 2, (G::menuButtonSize - 16) / 2));
    painter->restore();
}

} // namespace orvella
