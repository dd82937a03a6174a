/*
 * Pairs a QCheckBox without text with a word-wrapping QLabel, and filters the label's mouse events
 * so that a click on the text toggles the box as well.
 */
#include "ui/common/wrapping_check_box.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace orvella {

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_box = new QCheckBox(this);
    // The box shows no text of its own, so assistive tools get its name from here.
    m_box->setAccessibleName(text);
    m_label = new QLabel(text, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    // The width comes from the row, the height from the wrapped text at that width.
    QSizePolicy policy = m_label->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    m_label->setSizePolicy(policy);
    m_label->installEventFilter(this);
    // Top alignment keeps the box beside the first line when the text wraps.
    row->addWidget(m_box, 0, Qt::AlignTop);
    row->addWidget(m_label, 1);
}

bool WrappingCheckBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_label && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A release outside the label does not count, as with a button.
        if (mouse->button() == Qt::LeftButton && m_label->rect().contains(mouse->position().toPoint()) &&
            m_box->isEnabled()) {
            m_box->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orvella
