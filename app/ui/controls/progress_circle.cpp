/*
 * Draws a three-quarter arc turned by a timer that starts with the show event and stops with the
 * hide event, so the angle stands still while the circle is hidden.
 */
#include "ui/controls/progress_circle.h"

#include "ui/theme/theme.h"

#include <QPainter>

namespace orvella {

ProgressCircle::ProgressCircle(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 6) % 360; // one turn a second
        update();
    });
}

void ProgressCircle::setColor(const QColor& color) {
    m_color = color;
    update();
}

void ProgressCircle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = 2.0;
    painter.setPen(QPen(m_color.isValid() ? m_color : currentAppTheme().scheme.primary, stroke, Qt::SolidLine,
                        Qt::RoundCap));
    // Inset by the full pen width, so the round stroke stays inside the widget.
    const QRectF area = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    // Angles are in sixteenths of a degree and grow anticlockwise, so the negated angle turns the
    // arc clockwise.
    painter.drawArc(area, -m_angle * 16, 270 * 16);
}

void ProgressCircle::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer.start();
}

void ProgressCircle::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

} // namespace orvella
