/*
 * Draws a panel icon straight from the given size and colours: a rounded frame, a line that parts
 * off the left, bottom or right region, and a tint over that region while the panel is shown. It
 * also gives each region a fixed text. Nothing is cached.
 */
#include "ui/theme/panel_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace orvella {

QString panelRegionText(PanelRegion region) {
    switch (region) {
    case PanelRegion::left:
        return QStringLiteral("PanelRegion.left");
    case PanelRegion::bottom:
        return QStringLiteral("PanelRegion.bottom");
    case PanelRegion::right:
        return QStringLiteral("PanelRegion.right");
    }
    // Reached only by a value outside the enumerators, which then reads as left.
    return QStringLiteral("PanelRegion.left");
}

void paintPanelIcon(QPainter& painter, const QSizeF& size, PanelRegion region, bool shown,
                    const QColor& stroke, const QColor& fill) {
    // Half the 1.5 pen width, so the stroke's outer edge lands on the icon's bounds; change the
    // two together.
    constexpr qreal inset = 0.75;
    const QRectF frame(QPointF(inset, inset), QPointF(size.width() - inset, size.height() - inset));
    const qreal l = frame.left(), t = frame.top(), r = frame.right(), b = frame.bottom();

    QRectF area;
    QLineF divider;
    switch (region) {
    case PanelRegion::left: {
        // With a width of 20 the frame runs from 0.75 to 19.25 and the divider stands at 7.41; the
        // right region mirrors it at 12.59.
        const qreal x = l + 0.36 * (r - l);
        area = QRectF(QPointF(l, t), QPointF(x, b));
        divider = QLineF(x, t, x, b);
        break;
    }
    case PanelRegion::bottom: {
        const qreal y = t + 0.62 * (b - t);
        area = QRectF(QPointF(l, y), QPointF(r, b));
        divider = QLineF(l, y, r, y);
        break;
    }
    case PanelRegion::right: {
        const qreal x = l + 0.64 * (r - l);
        area = QRectF(QPointF(x, t), QPointF(r, b));
        divider = QLineF(x, t, x, b);
        break;
    }
    }

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The fill goes first so that the frame and the divider stay on top of it.
    if (shown) {
        QColor faded = fill;
        faded.setAlphaF(fill.alphaF() * 0.75);
        painter.fillRect(area, faded);
    }
    painter.setPen(QPen(stroke, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 2.5, 2.5);
    painter.drawLine(divider);
    painter.restore();
}

} // namespace orvella
