/*
 * Paints response headers as list rows, with no widget per row. setHeaders() hands the headers to
 * a model, whose reset makes the view ask the delegate for row heights and then paint the rows in
 * sight. Measuring and painting go through the same wrapped columns, so a row is as tall as the
 * lines drawn in it as long as both use the same font and width. Copying reads the selected rows
 * back through the display role, while the context menu works on one row's value.
 */
#include "ui/response/response_headers_list.h"

#include "ui/text/mono_text.h"
#include "ui/text/row_layout.h"
#include "ui/text/script_fonts.h"
#include "ui/theme/theme.h"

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
#include <optional>
#include <vector>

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

// A column of text wrapped at its width as the body is, in time linear in the text and with every
// visual line bounded: a header may be a hundred kilobytes of one word or of marks without width.
class WrappedColumn {
public:
    // Widths and line height belong to this one font, so a changed font needs a new column;
    // columnFor() sees to that.
    explicit WrappedColumn(const QFont& font)
        : m_font(font), m_widths(font), m_lineHeight(QFontMetricsF(font).height()) {}

    const QFont& font() const { return m_font; }
    // Rounded up so that the last line is not cut: 3 lines of 15.5 pixels make 46.5, so 47.
    int height(const QString& text, int width) const {
        return int(std::ceil(qreal(breaks(text, width).size()) * m_lineHeight));
    }
    // Draws the visual lines of `text` that meet `visible`, the first one's top left at `origin`.
    void draw(QPainter* painter, const QString& text, int width, QPointF origin,
              const QRectF& visible) const {
        // No breaks are kept between calls: each paint wraps the whole text again, then lays out
        // only the lines in sight.
        const std::vector<qsizetype> starts = breaks(text, width);
        const RowText row{text, {}};
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const QPointF at = origin + QPointF(0, qreal(i) * m_lineHeight);
            // Lines go downwards, so the first one below the visible area ends the work.
            if (at.y() > visible.bottom())
                break;
            if (at.y() + m_lineHeight < visible.top())
                continue;
            // A line ends where the next starts, and the last at the end of the text: starts 0, 40
            // and 80 in 95 characters give 0-40, 40-80 and 80-95.
            const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : text.size();
            QTextLayout layout(row.displaySlice(starts[i], end), m_font);
            layout.setFormats(ownScriptFontRanges(layout.text()));
            layout.beginLayout();
            // The slice is already one visual line, so a single line without a set width takes all
            // of it.
            layout.createLine();
            layout.endLayout();
            layout.draw(painter, at);
        }
    }

private:
    std::vector<qsizetype> breaks(const QString& text, int width) const {
        // Both height() and draw() break here; wrapping differently in one of them would leave
        // rows too short or too tall.
        return wrapRow(RowText{text, {}}, m_widths, width);
    }

    QFont m_font;
    CharWidths m_widths;
    qreal m_lineHeight;
};

// The column for `font`, made again when the font has changed (with the theme or the language).
const WrappedColumn& columnFor(std::optional<WrappedColumn>& column, const QFont& font) {
    // emplace() destroys the column held before, so a reference from an earlier call must not be
    // kept across a font change.
    if (!column || column->font() != font)
        column.emplace(font);
    return *column;
}

} // namespace

// A flat, read-only list over its own TextMap. It stands outside the unnamed namespaces because
// the header declares it in orvella.
class ResponseHeadersModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    const TextMap& headers() const { return m_headers; }
    void setHeaders(const TextMap& headers) {
        // A full reset also drops the selection, so setHeaders() of the list calls this only for
        // headers that differ.
        beginResetModel();
        m_headers = headers;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        // A valid parent is a row, and rows have no children.
        return parent.isValid() ? 0 : int(m_headers.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_headers.size())
            return {};
        const auto& [name, value] = m_headers[index.row()];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            // This text is what selectedLines() copies; the delegate draws from the two roles
            // below instead.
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
    // The view is also the parent, so it owns the delegate and outlives its use of m_view.
    explicit HeaderRowDelegate(QListView* view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        // paint() takes the width from the row's rectangle; the two must match for the value to
        // break at the same places.
        const int width = m_view->viewport()->width();
        const int name = names().height(index.data(nameRole).toString(), ResponseHeadersList::nameWidth);
        const int value = values().height(index.data(valueRole).toString(), valueWidth(width));
        // The taller column decides. A 15-pixel name beside a 45-pixel value gives 45 + 12 = 57,
        // and 58 from the second row on, for the divider.
        return {width, std::max(name, value) + 2 * kRowPadding + (index.row() > 0 ? kDivider : 0)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const AppTheme& theme = currentAppTheme();
        painter->save();
        QRect row = option.rect;
        if (index.row() > 0) {
            painter->fillRect(QRect(row.left(), row.top(), row.width(), kDivider), theme.divider);
            // Selection and text start below the divider, which sizeHint() has added to the height
            // of these rows.
            row.setTop(row.top() + kDivider);
        }
        if (option.state & QStyle::State_Selected) {
            QColor selection = option.palette.color(QPalette::Highlight);
            selection.setAlphaF(0.25);
            painter->fillRect(row, selection);
        }
        painter->setPen(option.palette.color(QPalette::Text));
        const QPointF origin(row.left() + kSideMargin, row.top() + kRowPadding);
        // A row taller than the view is drawn only where it shows.
        const QRectF visible = QRectF(row).intersected(QRectF(m_view->viewport()->rect()));
        names().draw(painter, index.data(nameRole).toString(), ResponseHeadersList::nameWidth, origin,
                     visible);
        values().draw(painter, index.data(valueRole).toString(), valueWidth(row.width()),
                      origin + QPointF(ResponseHeadersList::nameWidth + kColumnGap, 0), visible);
        painter->restore();
    }

private:
    // The font is asked for at each call, so a new theme font is picked up without a signal.
    const WrappedColumn& names() const { return columnFor(m_names, nameFont()); }
    const WrappedColumn& values() const { return columnFor(m_values, monoTextStyle().font); }

    static int valueWidth(int rowWidth) {
        // A 600-pixel row leaves 600 - 24 - 200 - 8 = 368 for the value. A 250-pixel row would
        // leave 18, so the floor of 40 applies.
        return std::max(40, rowWidth - 2 * kSideMargin - ResponseHeadersList::nameWidth - kColumnGap);
    }

    QListView* m_view;
    // Mutable because sizeHint() and paint() are const yet build the columns on first use.
    mutable std::optional<WrappedColumn> m_names;
    mutable std::optional<WrappedColumn> m_values;
};

} // namespace

ResponseHeadersList::ResponseHeadersList(QWidget* parent)
    : QListView(parent), m_model(new ResponseHeadersModel(this)) {
    setModel(m_model);
    setItemDelegate(new HeaderRowDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scrolling by whole items would jump over parts of a row taller than the view.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(false);
    // Rows are measured a batch at a time between events, and again when the width changes.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    // The value wraps at the viewport's width, so a resize changes row heights and needs a new
    // layout.
    setResizeMode(QListView::Adjust);
    setViewportMargins(0, 4, 0, 4);
}

void ResponseHeadersList::setHeaders(const TextMap& headers) {
    // Equal headers leave selection and scroll position alone, however often the owner refreshes.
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
    // The selection model promises no order, hence the sort by row.
    QModelIndexList rows = selectionModel()->selectedIndexes();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex& row : rows)
        lines << row.data(Qt::DisplayRole).toString();
    return lines.join(u'\n');
}

void ResponseHeadersList::keyPressEvent(QKeyEvent* event) {
    // Taken before the base class, which would copy the current item alone.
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
    // Copied out first: exec() runs its own event loop, in which the model may be reset and the
    // index go stale.
    const QString value = index.data(valueRole).toString();
    QMenu menu(this);
    // The labels use the context of Qt's own text menus, so Qt's translations apply.
    menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"), this,
                   [value] { QGuiApplication::clipboard()->setText(value); });
    menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"), this,
                   [this] { selectAll(); });
    // The menu lives on the stack until exec() returns, so listeners add their entries during the
    // signal and must not keep the pointer.
    emit valueMenuRequested(&menu, value);
    menu.exec(event->globalPos());
}

} // namespace orvella
