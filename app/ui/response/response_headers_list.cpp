#include "ui/response/response_headers_list.h"

#include "ui/common/mono_text.h"
#include "ui/common/theme.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace orvella {

namespace {

constexpr int kSideMargin = 12;
constexpr int kRowPadding = 6;
constexpr int kColumnGap = 8;
constexpr int kDivider = 1;

enum Role { nameRole = Qt::UserRole + 1, valueRole };

QFont nameFont() {
    return sizedFont(12.5, 600);
}

QTextOption wrapping() {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Lays out `text` in lines of `width` pixels; `draw` gets each line. Returns the height taken.
template <typename Draw> qreal layOut(const QString& text, const QFont& font, qreal width, Draw draw) {
    QTextLayout layout(text, font);
    layout.setTextOption(wrapping());
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    draw(layout);
    return height;
}

int textHeight(const QString& text, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    // Most headers fit on one line: no layout needed to know it.
    if (!text.contains(u'\n') && metrics.horizontalAdvance(text) <= width)
        return metrics.height();
    return int(std::ceil(layOut(text, font, width, [](const QTextLayout&) {})));
}

} // namespace

class ResponseHeadersModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    const TextMap& headers() const { return m_headers; }
    void setHeaders(const TextMap& headers) {
        beginResetModel();
        m_headers = headers;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_headers.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_headers.size())
            return {};
        const auto& [name, value] = m_headers[index.row()];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return name + QStringLiteral(": ") + value;
        case nameRole:
            return name;
        case valueRole:
            return value;
        default:
            return {};
        }
    }

private:
    TextMap m_headers;
};

namespace {

// Draws a row as plain text (never markup) and measures it at the view's width.
class HeaderRowDelegate : public QStyledItemDelegate {
public:
    explicit HeaderRowDelegate(QListView* view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int width = m_view->viewport()->width();
        const int name =
            textHeight(index.data(nameRole).toString(), nameFont(), ResponseHeadersList::nameWidth);
        const int value =
            textHeight(index.data(valueRole).toString(), monoTextStyle().font, valueWidth(width));
        return {width, std::max(name, value) + 2 * kRowPadding + (index.row() > 0 ? kDivider : 0)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const AppTheme& theme = currentAppTheme();
        painter->save();
        QRect row = option.rect;
        if (index.row() > 0) {
            painter->fillRect(QRect(row.left(), row.top(), row.width(), kDivider), theme.divider);
            row.setTop(row.top() + kDivider);
        }
        if (option.state & QStyle::State_Selected) {
            QColor selection = option.palette.color(QPalette::Highlight);
            selection.setAlphaF(0.25);
            painter->fillRect(row, selection);
        }
        painter->setPen(option.palette.color(QPalette::Text));
        const QPointF origin(row.left() + kSideMargin, row.top() + kRowPadding);
        layOut(index.data(nameRole).toString(), nameFont(), ResponseHeadersList::nameWidth,
               [&](const QTextLayout& layout) { layout.draw(painter, origin); });
        layOut(index.data(valueRole).toString(), monoTextStyle().font, valueWidth(row.width()),
               [&](const QTextLayout& layout) {
                   layout.draw(painter, origin + QPointF(ResponseHeadersList::nameWidth + kColumnGap, 0));
               });
        painter->restore();
    }

private:
    static int valueWidth(int rowWidth) {
        return std::max(40, rowWidth - 2 * kSideMargin - ResponseHeadersList::nameWidth - kColumnGap);
    }

    QListView* m_view;
};

} // namespace

ResponseHeadersList::ResponseHeadersList(QWidget* parent)
    : QListView(parent), m_model(new ResponseHeadersModel(this)) {
    setModel(m_model);
    setItemDelegate(new HeaderRowDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(false);
    // Rows are measured a batch at a time between events, and again when the width changes.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setResizeMode(QListView::Adjust);
    setViewportMargins(0, 4, 0, 4);
}

void ResponseHeadersList::setHeaders(const TextMap& headers) {
    if (headers != m_model->headers())
        m_model->setHeaders(headers);
}

const TextMap& ResponseHeadersList::headers() const {
    return m_model->headers();
}

int ResponseHeadersList::rowCount() const {
    return m_model->rowCount();
}

QString ResponseHeadersList::selectedLines() const {
    QModelIndexList rows = selectionModel()->selectedIndexes();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex& row : rows)
        lines << row.data(Qt::DisplayRole).toString();
    return lines.join(u'\n');
}

void ResponseHeadersList::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy) && selectionModel()->hasSelection()) {
        QGuiApplication::clipboard()->setText(selectedLines());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void ResponseHeadersList::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    const QString value = index.data(valueRole).toString();
    QMenu menu(this);
    menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"), this,
                   [value] { QGuiApplication::clipboard()->setText(value); });
    menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"), this,
                   [this] { selectAll(); });
    emit valueMenuRequested(&menu, value);
    menu.exec(event->globalPos());
}

} // namespace orvella
