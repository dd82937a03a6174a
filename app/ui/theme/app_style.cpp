/*
 * Draws check boxes, item-view check marks and radio buttons in the current theme's colours and
 * leaves other primitives to Fusion. drawPrimitive picks the drawing function, which takes its box
 * from indicatorBox and its colours from indicatorColors, then reads the state again to choose the
 * mark. The theme is looked up at each paint, so no colour is stored here.
 */
#include "ui/theme/app_style.h"

#include "ui/theme/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace orvella {

namespace {

// The square or circle of an indicator, centred in `rect`, on half pixels for a 1-pixel edge.
QRectF indicatorBox(const QRect& rect) {
    // A 16x16 rect at the origin gives side 15 and a box from 0.5 to 14.5; a 1-pixel pen centred
    // on that edge fills whole pixels from 0 to 15. The halved difference is an integer division,
    // which keeps the box on half pixels when the rect is not square.
    const int side = std::min(rect.width(), rect.height()) - 1;
    return QRectF(rect.x() + (rect.width() - side) / 2 + 0.5, rect.y() + (rect.height() - side) / 2 + 0.5,
                  side - 1, side - 1);
}

struct IndicatorColors {
    QColor edge, fill, mark;
};

IndicatorColors indicatorColors(const QStyle::State state) {
    const ColorScheme& s = currentAppTheme().scheme;
    // A partly checked box counts as marked, so it is filled like a ticked one and differs only in
    // its mark.
    const bool marked = state & (QStyle::State_On | QStyle::State_NoChange);
    if (!(state & QStyle::State_Enabled)) {
        const QColor faded = withOpacity(s.onSurface, 0.38);
        return {faded, marked ? faded : QColor(Qt::transparent), s.surface};
    }
    const bool focused = (state & QStyle::State_HasFocus) && (state & QStyle::State_KeyboardFocusChange);
    // Tested before focus shows: a marked indicator already has the primary edge, so keyboard
    // focus changes only the edge of an unmarked one.
    if (marked)
        return {s.primary, s.primary, s.onPrimary};
    return {focused ? s.primary : s.outline, QColor(Qt::transparent), s.onPrimary};
}

void drawCheck(const QStyleOption* option, QPainter* painter) {
    const QRectF box = indicatorBox(option->rect);
    const IndicatorColors colors = indicatorColors(option->state);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(colors.edge, 1));
    painter->setBrush(colors.fill);
    painter->drawRoundedRect(box, 2, 2);
    // The stroke grows with the box: 1.75 for a box 14 wide, and 1.5 for any box up to 12 wide.
    QPen mark(colors.mark, std::max(1.5, box.width() / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->setPen(mark);
    painter->setBrush(Qt::NoBrush);
    // Maps fractions of the box to painter coordinates, with y growing downwards, so the marks
    // scale with the indicator.
    const auto at = [&box](qreal x, qreal y) {
        return QPointF(box.left() + x * box.width(), box.top() + y * box.height());
    };
    // Tested before State_On, so the dash wins if both flags are set.
    if (option->state & QStyle::State_NoChange) {
        painter->drawLine(at(0.25, 0.5), at(0.75, 0.5));
    } else if (option->state & QStyle::State_On) {
        QPainterPath tick(at(0.22, 0.52));
        tick.lineTo(at(0.42, 0.72));
        tick.lineTo(at(0.78, 0.3));
        painter->drawPath(tick);
    }
    painter->restore();
}

void drawRadio(const QStyleOption* option, QPainter* painter) {
    const QRectF box = indicatorBox(option->rect);
    const IndicatorColors colors = indicatorColors(option->state);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A round edge of one pixel is shaded all along; a little wider, its pixels show the full colour.
    painter->setPen(QPen(colors.edge, 1.5));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(box);
    if (option->state & QStyle::State_On) {
        painter->setPen(Qt::NoPen);
        // The ring is left unfilled, so the dot takes the edge colour: primary when enabled, faded
        // when disabled.
        painter->setBrush(colors.edge);
        // A quarter off each side leaves a dot half as wide as the ring: 7 in a box of 14.
        const qreal inset = box.width() * 0.25;
        painter->drawEllipse(box.adjusted(inset, inset, -inset, -inset));
    }
    painter->restore();
}

} // namespace

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    switch (element) {
    case PE_IndicatorCheckBox:
    case PE_IndicatorItemViewItemCheck:
        return drawCheck(option, painter);
    case PE_IndicatorRadioButton:
        return drawRadio(option, painter);
    default:
        return QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

} // namespace orvella
