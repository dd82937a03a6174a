#include "ui/controls/wrapping_check_box.h"

#include "ui/controls/common.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>

namespace orvella {

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_box = new QCheckBox(this);
    m_box->setAccessibleName(text);
    m_label = new QLabel(text, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    // The width comes from the row, the height from the wrapped text at that width.
    QSizePolicy policy = m_label->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    m_label->setSizePolicy(policy);
    clickThrough(m_label, m_box);
    row->addWidget(m_box, 0, Qt::AlignTop);
    row->addWidget(m_label, 1);
}

} // namespace orvella
