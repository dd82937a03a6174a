#include "ui/response/response_headers_list.h"

#include "ui/common/mono_text.h"
#include "ui/common/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace orvella {

ResponseHeadersList::ResponseHeadersList(QWidget* parent)
    : QScrollArea(parent), m_rows(new QWidget), m_layout(new QVBoxLayout(m_rows)) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_layout->setContentsMargins(12, 4, 12, 4);
    m_layout->setSpacing(0);
    m_layout->addStretch(1);
    setWidget(m_rows);
}

void ResponseHeadersList::setHeaders(const TextMap& headers) {
    const QColor dividerColour = currentAppTheme().divider;
    if (headers == m_headers && dividerColour == m_divider)
        return;
    m_headers = headers;
    m_divider = dividerColour;
    while (m_layout->count() > 1) {
        QLayoutItem* item = m_layout->takeAt(0);
        delete item->widget();
        delete item;
    }
    m_labels.clear();
    for (qsizetype i = 0; i < headers.size(); ++i) {
        if (i > 0) {
            auto* divider = new QFrame(m_rows);
            divider->setFixedHeight(1);
            divider->setAutoFillBackground(true);
            QPalette palette = divider->palette();
            palette.setColor(QPalette::Window, dividerColour);
            divider->setPalette(palette);
            m_layout->insertWidget(m_layout->count() - 1, divider);
        }
        auto* row = new QWidget(m_rows);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 6, 0, 6);
        line->setSpacing(8);
        auto* name = new QLabel(headers[i].first, row);
        name->setTextFormat(Qt::PlainText);
        name->setTextInteractionFlags(Qt::TextSelectableByMouse);
        name->setFont(sizedFont(12.5, 600));
        name->setFixedWidth(200);
        name->setWordWrap(true);
        name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        QLabel* value = makeValueLabel(headers[i].second);
        value->setParent(row);
        line->addWidget(name, 0, Qt::AlignTop);
        line->addWidget(value, 1);
        m_layout->insertWidget(m_layout->count() - 1, row);
        m_labels.append(qMakePair(name, value));
    }
}

QLabel* ResponseHeadersList::makeValueLabel(const QString& value) {
    auto* label = new QLabel(value);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(monoTextStyle().font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(label, &QLabel::customContextMenuRequested, this, [this, label](const QPoint& at) {
        QMenu menu(label);
        const QString selected = label->selectedText();
        QAction* copy = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"));
        copy->setEnabled(!selected.isEmpty());
        connect(copy, &QAction::triggered, label,
                [selected] { QGuiApplication::clipboard()->setText(selected); });
        menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"), label,
                       [label] { label->setSelection(0, static_cast<int>(label->text().size())); });
        emit valueMenuRequested(&menu, selected);
        menu.exec(label->mapToGlobal(at));
    });
    return label;
}

int ResponseHeadersList::rowCount() const {
    return static_cast<int>(m_labels.size());
}

QLabel* ResponseHeadersList::nameLabel(int row) const {
    return m_labels[row].first;
}

QLabel* ResponseHeadersList::valueLabel(int row) const {
    return m_labels[row].second;
}

} // namespace orvella
