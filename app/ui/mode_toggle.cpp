/*
 * Draws a two-option switch by hand and reports presses on it. A press only hands the option under
 * the pointer to the callback; the fill moves when setValue is called, so the owner has to answer
 * a press with that call. The width of the first option fixes the dividing line, and painting and
 * hit testing both derive it from the same measurement.
 */
#include "ui/mode_toggle.h"

#include "i18n/i18n.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orvella {

namespace {

constexpr int toggleHeight = 24;
constexpr qreal padding = 10;

QFont optionFont(bool selected) {
    return sizedFont(12, selected ? 600 : 500);
}

} // namespace

ModeToggle::ModeToggle(std::function<void(bool)> onChanged, QWidget* parent)
    : ModeToggle(t("c.pretty"), t("c.raw"), std::move(onChanged), parent) {}

ModeToggle::ModeToggle(const QString& firstLabel, const QString& secondLabel,
                       std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), m_firstLabel(firstLabel), m_secondLabel(secondLabel),
      m_onChanged(std::move(onChanged)) {
    setFixedHeight(toggleHeight);
    setCursor(Qt::PointingHandCursor);
}

void ModeToggle::setValue(bool value) {
    if (value == m_value)
        return;
    m_value = value;
    updateGeometry();
    update();
}

qreal ModeToggle::optionWidth(bool option) const {
    // Measured semi-bold so the box keeps its size whichever option is chosen.
    return QFontMetricsF(optionFont(true)).horizontalAdvance(label(option)) + 2 * padding;
}

QSize ModeToggle::sizeHint() const {
    return {static_cast<int>(std::ceil(optionWidth(true) + optionWidth(false) + 3)), toggleHeight};
}

// Only x counts. With a first option 40 wide, x = 40 is still the first and x = 41 is the second.
bool ModeToggle::optionAt(const QPoint& point) const {
    return point.x() < 1 + optionWidth(true);
}

void ModeToggle::paintEvent(QPaintEvent*) {
    const AppTheme& theme = currentAppTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so that the one-pixel pen, centred on the path, covers whole pixels and
    // stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal split = 1 + optionWidth(true);

    QPainterPath outline;
    outline.addRoundedRect(box, 4, 4);
    painter.save();
    // The clip keeps the square corners of the fill inside the rounded outline. It is dropped
    // before the outline is drawn, as it would cut off the outer half of that line.
    painter.setClipPath(outline);
    const QRectF chosen = m_value ? QRectF(box.left(), box.top(), split - box.left(), box.height())
                                  : QRectF(split, box.top(), box.right() - split, box.height());
    painter.fillRect(chosen, theme.scheme.surfaceContainerHighest);
    painter.restore();

    painter.setPen(QPen(theme.scheme.outline, 1));
    painter.drawPath(outline);
    painter.drawLine(QPointF(split, box.top()), QPointF(split, box.bottom()));

    painter.setPen(theme.scheme.onSurface);
    for (const bool option : {true, false}) {
        const QRectF area = option ? QRectF(box.left(), box.top(), split - box.left(), box.height())
                                   : QRectF(split, box.top(), box.right() - split, box.height());
        painter.setFont(optionFont(option == m_value));
        painter.drawText(area, Qt::AlignCenter, label(option));
    }
}

void ModeToggle::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_onChanged)
        m_onChanged(optionAt(event->position().toPoint()));
}

} // namespace orvella
