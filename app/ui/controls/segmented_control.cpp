/*
 * Paints a row of labelled options and maps a press to an option's index. optionLeft derives each
 * position from the label widths, and painting, hit testing and the size hint all go through it,
 * so they agree on where an option lies. A press only reports the index to the callback; the
 * filled option changes when setCurrentIndex is called.
 */
#include "ui/controls/segmented_control.h"

#include "ui/theme/theme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orvella {

namespace {

constexpr int controlHeight = 24;
constexpr qreal padding = 10;

QFont optionFont(bool selected) {
    return sizedFont(12, selected ? 600 : 500);
}

} // namespace

SegmentedControl::SegmentedControl(QStringList labels, std::function<void(int)> onChosen, QWidget* parent)
    : QWidget(parent), m_labels(std::move(labels)), m_onChosen(std::move(onChosen)) {
    setFixedHeight(controlHeight);
    setCursor(Qt::PointingHandCursor);
}

void SegmentedControl::setLabels(const QStringList& labels) {
    if (labels == m_labels)
        return;
    m_labels = labels;
    updateGeometry();
    update();
}

void SegmentedControl::setCurrentIndex(int index) {
    if (index == m_current)
        return;
    m_current = index;
    update();
}

qreal SegmentedControl::optionWidth(int index) const {
    // Measured semi-bold so the box keeps its size whichever option is current.
    return QFontMetricsF(optionFont(true)).horizontalAdvance(m_labels[index]) + 2 * padding;
}

// Half a pixel for the outline, then each option's width plus 1 pixel for its divider: widths 40
// and 50 give 0.5, 41.5 and, for the index past the last option, 92.5, from which sizeHint makes
// 94.
qreal SegmentedControl::optionLeft(int index) const {
    qreal left = 0.5;
    for (int i = 0; i < index; ++i)
        left += optionWidth(i) + 1;
    return left;
}

QSize SegmentedControl::sizeHint() const {
    return {static_cast<int>(std::ceil(optionLeft(int(m_labels.size())) + 1)), controlHeight};
}

// Only x counts: with a second option starting at 41.5, x = 41 gives 0 and x = 42 gives 1. Without
// labels the result is -1, which mousePressEvent rules out first.
int SegmentedControl::indexAt(const QPoint& point) const {
    for (int i = 1; i < m_labels.size(); ++i)
        if (point.x() < optionLeft(i))
            return i - 1;
    return int(m_labels.size()) - 1;
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    const AppTheme& theme = currentAppTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const auto area = [&](int index) {
        const qreal left = optionLeft(index);
        // The last option runs to the box's edge and so takes up any width beyond the size hint.
        const qreal right = index + 1 < m_labels.size() ? optionLeft(index + 1) - 1 : box.right();
        return QRectF(left, box.top(), right - left, box.height());
    };

    QPainterPath outline;
    outline.addRoundedRect(box, 4, 4);
    if (m_current >= 0 && m_current < m_labels.size()) {
        painter.save();
        // The clip rounds the fill's outer corners; it is lifted before the outline is drawn,
        // which would otherwise lose the outer half of its stroke.
        painter.setClipPath(outline);
        painter.fillRect(area(m_current), theme.scheme.surfaceContainerHighest);
        painter.restore();
    }
    painter.setPen(QPen(theme.scheme.outline, 1));
    painter.drawPath(outline);
    for (int i = 1; i < m_labels.size(); ++i) {
        const qreal x = optionLeft(i) - 0.5;
        painter.drawLine(QPointF(x, box.top()), QPointF(x, box.bottom()));
    }

    painter.setPen(theme.scheme.onSurface);
    for (int i = 0; i < m_labels.size(); ++i) {
        painter.setFont(optionFont(i == m_current));
        painter.drawText(area(i), Qt::AlignCenter, m_labels[i]);
    }
}

void SegmentedControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_onChosen && !m_labels.isEmpty())
        m_onChosen(indexAt(event->position().toPoint()));
}

} // namespace orvella
