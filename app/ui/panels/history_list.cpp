/*
 * Shows history entries as hand-painted rows with two icon actions each, and turns mouse and key
 * input into signals. There are no widgets per row: the model keeps the entries and the selected
 * id, the delegate paints, and one layout function yields the rectangles that painting, row
 * heights and hit tests share, so a click lands on what is drawn. Pressing a row only emits a
 * signal; the selected look changes through setSelectedId, and acting on an entry is left to
 * whoever receives the signals.
 */
#include "ui/panels/history_list.h"

#include "i18n/i18n.h"
#include "ui/controls/common.h"
#include "ui/panels/history_panel.h"
#include "ui/text/mono_text.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/theme.h"

#include <QAbstractListModel>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <vector>

namespace orvella {

// A failed entry returns early and so has no measures, only a date and the error text. An entry
// with neither error nor status code gets an empty status and the colour for code 0.
HistoryRowDetails historyRowDetails(const HistoryEntry& entry) {
    HistoryRowDetails details;
    details.date = formatHistoryDate(entry.sentAt.toDateTime());
    if (entry.error) {
        details.status = t("h.error");
        details.statusColor = currentAppTheme().methods.del;
        return details;
    }
    details.status = entry.statusCode ? QString::number(*entry.statusCode) : QString();
    details.statusColor = statusColor(static_cast<int>(entry.statusCode.value_or(0)));
    details.measures << QString::number(entry.elapsedMs) + QStringLiteral(" ms")
                     << formatHistorySize(entry.responseSize);
    return details;
}

// Keeps the selection as an entry id and not as a row, so the mark stays with its entry when a new
// list shifts the rows.
class HistoryListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    const QList<HistoryEntry>& entries() const { return m_entries; }
    void setEntries(const QList<HistoryEntry>& entries) {
        beginResetModel();
        m_entries = entries;
        endResetModel();
    }
    bool isSelected(int row) const { return m_selectedId && m_entries.at(row).id == *m_selectedId; }
    void setSelectedId(const std::optional<QString>& entryId) {
        if (entryId == m_selectedId)
            return;
        // The old row has to be looked up before the id is replaced. Then the row losing the mark
        // and the row gaining it are repainted; -1 stands for an id that is absent or not in the
        // list.
        const int before = rowOf(m_selectedId);
        m_selectedId = entryId;
        for (const int row : {before, rowOf(m_selectedId)})
            if (row >= 0)
                emit dataChanged(index(row), index(row));
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_entries.size());
    }
    // The delegate paints from the entries themselves, so this text serves accessibility and the
    // view's own type-ahead search, which matches from the start of the text and thus on the
    // method.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_entries.size() ||
            (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
            return {};
        const HistoryEntry& entry = m_entries.at(index.row());
        const HistoryRowDetails details = historyRowDetails(entry);
        return QStringList{entry.method, entry.resolvedUrl.isEmpty() ? entry.url : entry.resolvedUrl,
                           details.date, details.status}
                   .join(u' ') +
               (details.measures.isEmpty() ? QString() : u' ' + details.measures.join(u' '));
    }

private:
    int rowOf(const std::optional<QString>& entryId) const {
        if (!entryId)
            return -1;
        for (int row = 0; row < m_entries.size(); ++row)
            if (m_entries.at(row).id == *entryId)
                return row;
        return -1;
    }

    QList<HistoryEntry> m_entries;
    std::optional<QString> m_selectedId;
};

namespace {

constexpr int kLeft = 12;
constexpr int kTop = 8;
constexpr int kRight = 6;
constexpr int kBottom = 8;
constexpr int kGap = 6;
constexpr int kButton = 24;
constexpr int kIcon = 16;
constexpr int kLineGap = 4;
constexpr int kMethodGap = 8;
constexpr int kItemGap = 10;
constexpr int kItemLineGap = 2;
constexpr int kDivider = 1;
constexpr int kDot = 7;
constexpr int kDotGap = 6;
constexpr qreal kRowText = 11.5;

// Measuring and painting both build this set, so a font changed here alters the layout and the
// drawing together.
struct RowFonts {
    QFont method;
    QFont url;
    QFont muted = sizedFont(kRowText);
    QFont status = sizedFont(kRowText, 600);

    RowFonts() : method(sizedFont(10.5, 700)), url(monoTextStyle().font) {
        method.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
        url.setPixelSize(12); // 11.5 logical pixels, in the whole pixels a font takes
    }
};

// The width `text` takes, rounded up: eliding it to fewer pixels would cut it.
int widthOf(const QFontMetrics& metrics, const QString& text, int limit) {
    return boundedAdvance(metrics, text, limit) + 1;
}

// Where the parts of a row go, its top left at the origin.
struct RowPlan {
    QRect method;
    QRect url;
    QRect date;
    QRect status;
    std::vector<QRect> measures;
    QRect restore;
    QRect remove;
    int height = 0;
};

// Lays out one row for a given width: method and URL on the first line, the details flowing below
// them, the two buttons at the right. The height is a result, as it depends on how often the
// details wrap.
RowPlan planRow(const HistoryEntry& entry, const HistoryRowDetails& details, const RowFonts& fonts,
                int width) {
    RowPlan plan;
    // The text gets what the buttons and margins leave. A width of 300 gives 300 - 12 - 6 - 48 - 6
    // - 6 = 222, so the text runs from 12 to 234 and the first button starts at 240. A very narrow
    // view gives 0, not a negative width.
    const int column = std::max(0, width - kLeft - kGap - 2 * kButton - kGap - kRight);
    const QFontMetrics methodMetrics(fonts.method);
    const QFontMetrics urlMetrics(fonts.url);
    const int firstLine = std::max(methodMetrics.height(), urlMetrics.height());
    // Clamped again because widthOf adds its pixel after the limit has been applied.
    const int methodWidth = std::min(column, widthOf(methodMetrics, entry.method, column));
    plan.method = QRect(kLeft, kTop, methodWidth, firstLine);
    const int urlLeft = kLeft + methodWidth + kMethodGap;
    plan.url = QRect(urlLeft, kTop, std::max(0, kLeft + column - urlLeft), firstLine);

    // The details wrap onto further lines when the panel is narrow.
    const QFontMetrics mutedMetrics(fonts.muted);
    const QFontMetrics statusMetrics(fonts.status);
    const int lineHeight = std::max(mutedMetrics.height(), statusMetrics.height());
    const int top = kTop + firstLine + kLineGap;
    int x = 0;
    int y = 0;
    // Puts the next item after the last one, or on a new line if it would pass the column. In a
    // column of 222, a date 130 wide leaves x at 140, a status 60 wide fits and leaves 210, and a
    // measure 50 wide would end at 260 and wraps. The test for x > 0 keeps an item as wide as the
    // column from leaving an empty line before it. The order of the calls is the order on screen.
    const auto place = [&](int itemWidth) {
        itemWidth = std::min(itemWidth, column);
        if (x > 0 && x + itemWidth > column) {
            x = 0;
            y += lineHeight + kItemLineGap;
        }
        const QRect rect(kLeft + x, top + y, itemWidth, lineHeight);
        x += itemWidth + kItemGap;
        return rect;
    };
    plan.date = place(widthOf(mutedMetrics, details.date, column));
    plan.status = place(kDot + kDotGap + widthOf(statusMetrics, details.status, column));
    for (const QString& measure : details.measures)
        plan.measures.push_back(place(widthOf(mutedMetrics, measure, column)));
    // Here y is the offset of the last line, so one more line height is added. The divider is left
    // out, which centres the buttons on the content alone.
    const int content = top + y + lineHeight + kBottom;
    plan.height = content + kDivider;
    const int buttonTop = (content - kButton) / 2;
    plan.remove = QRect(width - kRight - kButton, buttonTop, kButton, kButton);
    plan.restore = plan.remove.translated(-kButton - kGap, 0);
    return plan;
}

QString actionIcon(HistoryList::Action action) {
    return action == HistoryList::Action::restore ? QStringLiteral("restore") : QStringLiteral("close");
}

const char* actionTooltip(HistoryList::Action action) {
    return action == HistoryList::Action::restore ? "h.restore" : "c.delete";
}

// Measures and paints rows through planRow. It takes entries from the model by row number, so it
// can only serve indexes of that model.
class HistoryRowDelegate : public QStyledItemDelegate {
public:
    HistoryRowDelegate(HistoryList* view, HistoryListModel* model)
        : QStyledItemDelegate(view), m_view(view), m_model(model) {}

    RowPlan plan(int row, int width) const {
        const HistoryEntry& entry = m_model->entries().at(row);
        return planRow(entry, historyRowDetails(entry), RowFonts(), width);
    }

    // Uses the viewport's width, since the height depends on where the details wrap.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int width = m_view->viewport()->width();
        return {width, plan(index.row(), width).height};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const HistoryEntry& entry = m_model->entries().at(index.row());
        const HistoryRowDetails details = historyRowDetails(entry);
        const RowFonts fonts;
        const RowPlan plan = planRow(entry, details, fonts, option.rect.width());
        const AppTheme& theme = currentAppTheme();
        painter->save();
        // From here on the plan's rectangles, which start at the row's own corner, can be used as
        // they are.
        painter->translate(option.rect.topLeft());
        const int content = plan.height - kDivider;
        if (m_model->isSelected(index.row()))
            painter->fillRect(QRect(0, 0, option.rect.width(), content),
                              withOpacity(theme.scheme.primary, 0.10));
        painter->fillRect(QRect(0, content, option.rect.width(), kDivider), theme.divider);

        const auto text = [&](const QRect& rect, const QFont& font, const QColor& color,
                              const QString& value) {
            painter->setFont(font);
            painter->setPen(color);
            painter->drawText(rect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                              elidedText(QFontMetrics(font), value, rect.width()));
        };
        text(plan.method, fonts.method, methodColor(entry.method), entry.method);
        text(plan.url, fonts.url, theme.scheme.onSurface,
             entry.resolvedUrl.isEmpty() ? entry.url : entry.resolvedUrl);
        text(plan.date, fonts.muted, theme.mutedText(), details.date);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(details.statusColor);
        // QRect's centre is a whole pixel, hence the added half. For a line at 30 with height 15
        // the centre is 37, the middle 37.5, and the dot spans 34 to 41.
        painter->drawEllipse(
            QRectF(plan.status.left(), plan.status.center().y() + 0.5 - kDot / 2.0, kDot, kDot));
        text(plan.status.adjusted(kDot + kDotGap, 0, 0, 0), fonts.status, details.statusColor,
             details.status);
        for (std::size_t i = 0; i < plan.measures.size(); ++i)
            text(plan.measures[i], fonts.muted, theme.mutedText(), details.measures.at(qsizetype(i)));

        for (const HistoryList::Action action : {HistoryList::Action::restore, HistoryList::Action::remove}) {
            const QRect button = action == HistoryList::Action::restore ? plan.restore : plan.remove;
            if (m_hovered == std::pair(index.row(), action)) {
                QColor hover = theme.scheme.onSurface;
                hover.setAlphaF(0.08);
                painter->setBrush(hover);
                painter->drawRoundedRect(button, 4, 4);
            }
            // The centre of an even-sized QRect rounds down, hence the - 1. A button from 240 to
            // 264 has its centre at 251; less 7, the icon starts at 244, four pixels in on either
            // side.
            const QRect icon(button.center() - QPoint(kIcon / 2 - 1, kIcon / 2 - 1), QSize(kIcon, kIcon));
            themedIcon(actionIcon(action), ThemeColor::muted).paint(painter, icon);
        }
        painter->restore();
    }

    // The icon the pointer is over, drawn raised.
    void setHovered(std::optional<std::pair<int, HistoryList::Action>> hovered) {
        if (hovered == m_hovered)
            return;
        // Both the row that loses the highlight and the one that gains it need painting. The
        // update is only scheduled, so the member can be set afterwards.
        for (const auto& one : {m_hovered, hovered})
            if (one)
                m_view->update(m_model->index(one->first));
        m_hovered = hovered;
    }

private:
    HistoryList* m_view;
    HistoryListModel* m_model;
    std::optional<std::pair<int, HistoryList::Action>> m_hovered;
};

// The cast holds because the constructor installs this delegate; setting one of another type would
// break it.
HistoryRowDelegate* delegateOf(const HistoryList* list) {
    return static_cast<HistoryRowDelegate*>(list->itemDelegate());
}

} // namespace

HistoryList::HistoryList(QWidget* parent) : QListView(parent), m_model(new HistoryListModel(this)) {
    setObjectName(QStringLiteral("historyList"));
    setModel(m_model);
    setItemDelegate(new HistoryRowDelegate(this, m_model));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Qt's selection is off because the model keeps its own. The current index still moves, and
    // the keys work on it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows differ in height as their details wrap, and Adjust lays them out again when the width
    // changes.
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    // Without tracking, move events would come only while a button is held, and the icons would
    // not light up under the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::PointingHandCursor);
}

// An equal list is skipped because a model reset drops the current index, and with it the row the
// keys act on.
void HistoryList::setEntries(const QList<HistoryEntry>& entries) {
    if (entries != m_model->entries())
        m_model->setEntries(entries);
}

const QList<HistoryEntry>& HistoryList::entries() const {
    return m_model->entries();
}

void HistoryList::setSelectedId(const std::optional<QString>& entryId) {
    m_model->setSelectedId(entryId);
}

// Computes the plan afresh and moves it from the row's corner to viewport coordinates. A row that
// does not exist gives an empty rectangle, which contains no point.
QRect HistoryList::actionRect(int row, Action action) const {
    const QRect rect = visualRect(m_model->index(row));
    if (!rect.isValid())
        return {};
    const RowPlan plan = delegateOf(this)->plan(row, rect.width());
    return (action == Action::restore ? plan.restore : plan.remove).translated(rect.topLeft());
}

HistoryList::Hit HistoryList::hitAt(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return {};
    Hit hit{index.row(), std::nullopt};
    for (const Action action : {Action::restore, Action::remove})
        if (actionRect(index.row(), action).contains(point))
            hit.action = action;
    return hit;
}

// A press on the row itself is reported at once, while one on an icon is only remembered and takes
// effect on release. Either way the row becomes current, so Enter and Delete then apply to it.
void HistoryList::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    const Hit hit = hitAt(event->position().toPoint());
    m_pressedAction.reset();
    if (hit.row < 0)
        return;
    setCurrentIndex(m_model->index(hit.row));
    if (hit.action)
        m_pressedAction = std::pair(hit.row, *hit.action);
    else
        emit entryPressed(entries().at(hit.row).id);
}

void HistoryList::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared first, so that any release ends the press. The action is sent only if the pointer is
    // still on the same icon of the same row; sliding off cancels it.
    const std::optional<std::pair<int, Action>> pressed = std::exchange(m_pressedAction, std::nullopt);
    if (event->button() != Qt::LeftButton || !pressed)
        return;
    const Hit hit = hitAt(event->position().toPoint());
    if (hit.row == pressed->first && hit.action == pressed->second)
        emit actionRequested(entries().at(hit.row), pressed->second);
}

// Qt sends this in place of the second press, so the first click has already been handled as a
// normal one. On an icon it arms the action again for the release that follows; elsewhere on the
// row it asks for a restore.
void HistoryList::mouseDoubleClickEvent(QMouseEvent* event) {
    const Hit hit = hitAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || hit.row < 0)
        return;
    // A quick second click on an icon is one more click on it.
    if (hit.action)
        m_pressedAction = std::pair(hit.row, *hit.action);
    else
        emit actionRequested(entries().at(hit.row), Action::restore);
}

void HistoryList::mouseMoveEvent(QMouseEvent* event) {
    const Hit hit = hitAt(event->position().toPoint());
    delegateOf(this)->setHovered(hit.action ? std::optional(std::pair(hit.row, *hit.action)) : std::nullopt);
}

void HistoryList::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (current.isValid() &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Delete)) {
        emit actionRequested(entries().at(current.row()),
                             event->key() == Qt::Key_Delete ? Action::remove : Action::restore);
        event->accept();
        return;
    }
    // The base class moves the current index for the arrow keys and the like. Comparing with the
    // index from before means that a key that moves nothing, such as Down on the last row, reports
    // no entry.
    QListView::keyPressEvent(event);
    if (currentIndex().isValid() && currentIndex() != current)
        emit entryPressed(entries().at(currentIndex().row()).id);
}

bool HistoryList::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const Hit hit = hitAt(help->pos());
        // The icon's rectangle is passed along so that the tip disappears once the pointer leaves
        // that icon, even within the same row.
        if (hit.action)
            QToolTip::showText(help->globalPos(), t(actionTooltip(*hit.action)), viewport(),
                               actionRect(hit.row, *hit.action));
        else
            QToolTip::hideText();
        return true;
    }
    case QEvent::Leave:
        // No move event follows once the pointer is outside, so the highlight would otherwise stay
        // on the last icon.
        delegateOf(this)->setHovered(std::nullopt);
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

} // namespace orvella
