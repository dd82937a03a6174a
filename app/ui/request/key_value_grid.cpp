/*
 * Edits a list of key/value rows that belongs to its owner, with row views only for the rows in
 * sight plus those being focused or dragged. A view knows its row just by index, so whatever
 * removes or swaps rows must also correct the indices of the views. Cell edits are written through
 * that index into the list and then reported by changed(); changes made outside come in through
 * syncFromRows() or setRows(). Scrolling, resizing and dragging all end in layoutRows(), which
 * sets the scroll range, binds views to rows and places them.
 */
#include "ui/request/key_value_grid.h"

#include "i18n/i18n.h"
#include "services/platform/settings_service.h"
#include "state/app_state.h"
#include "ui/common/translated.h"
#include "ui/controls/common.h"
#include "ui/panels/variable_menus.h"
#include "ui/request/variable_field.h"
#include "ui/text/mono_text.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/theme.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStringListModel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace orvella {

namespace {

constexpr int checkColumn = 32;
constexpr int separatorWidth = 7;
constexpr int buttonColumn = 32;
constexpr int minKeyWidth = 80;
constexpr int minValueWidth = 100;

QFont cellFont() {
    QFont font = monoTextStyle().font;
    font.setPixelSize(13);
    return font;
}

// Reports pointer movement (not position) along one axis while a button is held.
class DragStrip : public QWidget {
public:
    DragStrip(Qt::Orientation axis, std::function<void(double)> onMove, std::function<void()> onEnd,
              QWidget* parent)
        : QWidget(parent), m_axis(axis), m_onMove(std::move(onMove)), m_onEnd(std::move(onEnd)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Global positions are needed because the strip moves with its row or column during the
        // drag; local ones would mix that movement into the distance.
        m_last = event->globalPosition();
        m_pressed = true;
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!m_pressed)
            return;
        const QPointF delta = event->globalPosition() - m_last;
        m_last = event->globalPosition();
        if (m_onMove)
            m_onMove(m_axis == Qt::Horizontal ? delta.x() : delta.y());
    }
    void mouseReleaseEvent(QMouseEvent*) override { finish(); }
    // A strip hidden while pressed counts as released, so the end of the drag is still reported.
    void hideEvent(QHideEvent*) override { finish(); }

private:
    void finish() {
        if (!m_pressed)
            return;
        // Cleared before the callback, since ending a drag lays the rows out and may hide this
        // very strip, which calls finish() again.
        m_pressed = false;
        if (m_onEnd)
            m_onEnd();
    }

    Qt::Orientation m_axis;
    std::function<void(double)> m_onMove;
    std::function<void()> m_onEnd;
    QPointF m_last;
    bool m_pressed = false;
};

class GripIcon : public DragStrip {
public:
    using DragStrip::DragStrip;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(currentAppTheme().mutedText());
        const QPointF centre = QRectF(rect()).center();
        for (int column = -1; column <= 1; column += 2)
            for (int row = -1; row <= 1; ++row)
                painter.drawEllipse(centre + QPointF(column * 3, row * 5), 1.5, 1.5);
    }
};

// Column positions shared by the header and every row.
struct Columns {
    int keyX, keyWidth, valueX, valueWidth, removeX, handleX;
    bool operator==(const Columns&) const = default;
};

// `keyFlex` is the key's share, in thousandths, of the width left after the fixed columns. With
// 600 pixels left and a share of 400, the key is 240 wide at x 39, the value 360 wide at 286, the
// remove button stands at 653 and the handle at 692.
Columns columnsFor(int width, int keyFlex) {
    const int flexible = std::max(0, width - KeyValueGrid::fixedColumns);
    const int keyWidth = int(std::lround(flexible * keyFlex / 1000.0));
    Columns c{};
    c.keyX = checkColumn + separatorWidth;
    c.keyWidth = keyWidth;
    c.valueX = c.keyX + keyWidth + separatorWidth;
    // The value takes the remainder instead of being rounded by itself, so both widths add up
    // exactly: 501 pixels at 333 give 167 and 334.
    c.valueWidth = flexible - keyWidth;
    c.removeX = c.valueX + c.valueWidth + separatorWidth;
    c.handleX = c.removeX + buttonColumn + separatorWidth;
    return c;
}

// The lines run through the middle of the separator gaps, 3 pixels in: the one after the check box
// column is at x 35.
void paintSeparators(QPainter& painter, const Columns& c, int height) {
    painter.setPen(currentAppTheme().divider);
    for (int x :
         {checkColumn, c.valueX - separatorWidth, c.removeX - separatorWidth, c.handleX - separatorWidth})
        painter.drawLine(x + separatorWidth / 2, 0, x + separatorWidth / 2, height);
}

class GridHeader : public QWidget {
public:
    explicit GridHeader(KeyValueGrid* grid) : QWidget(grid), m_grid(grid) {
        setFixedHeight(KeyValueGrid::headerHeight);
        m_key = new QLabel(this);
        m_value = new QLabel(this);
        translated(this, [this] {
            m_key->setText(upperCased(t("c.key")));
            m_value->setText(upperCased(t("c.value")));
        });
        for (QLabel* label : {m_key, m_value})
            label->setFont(textStyleFont(TextStyle::labelSmall));
        // No end callback is needed, because resizeKey() stores the new share with every movement.
        m_separator = new DragStrip(
            Qt::Horizontal, [grid](double dx) { grid->resizeKey(dx); }, {}, this);
        m_separator->setCursor(Qt::SplitHCursor);
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), withOpacity(currentAppTheme().scheme.onSurface, 0.04));
        paintSeparators(painter, columnsFor(width(), m_grid->keyFlex()), height());
    }

public:
    void place() {
        const Columns c = columnsFor(width(), m_grid->keyFlex());
        // Every change of the request places the grid again: what did not move is not painted again.
        if (m_placed == std::pair(c, size()))
            return;
        m_placed = std::pair(c, size());
        // A column narrower than the 6-pixel inset gives a label of width 0 rather than a negative
        // one.
        m_key->setGeometry(c.keyX + 6, 0, std::max(0, c.keyWidth - 6), height());
        m_value->setGeometry(c.valueX + 6, 0, std::max(0, c.valueWidth - 6), height());
        m_separator->setGeometry(c.valueX - separatorWidth, 0, separatorWidth, height());
        update();
    }

private:
    std::optional<std::pair<Columns, QSize>> m_placed;
    KeyValueGrid* m_grid;
    QLabel* m_key;
    QLabel* m_value;
    DragStrip* m_separator;
};

} // namespace

// Matches without regard to case or outer spaces, anywhere in the option. An option equal to the
// text is left out, as choosing it would change nothing but case or spaces. Of "Accept",
// "Accept-Encoding" and "Host", the text " accept " keeps only "Accept-Encoding"; an empty text
// keeps all three.
QStringList filterOptions(const QStringList& options, const QString& text) {
    const QString query = text.trimmed().toLower();
    QStringList kept;
    for (const QString& option : options) {
        const QString lower = option.toLower();
        if (lower != query && (query.isEmpty() || lower.contains(query)))
            kept.append(option);
    }
    return kept;
}

// One row's view while that row is in use; `index` is the row it shows, or -1.
class KeyValueRowView : public QWidget {
public:
    explicit KeyValueRowView(KeyValueGrid* grid) : QWidget(grid), m_grid(grid) {
        setAutoFillBackground(false);
        m_enabled = new QCheckBox(this);
        QObject::connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
            data().enabled = on;
            m_grid->changed();
        });
        m_key = makeCell(true);
        m_value = makeCell(false);
        m_remove = new QToolButton(this);
        m_remove->setIcon(themedIcon(QStringLiteral("close"), ThemeColor::muted));
        translated(this, [this] {
            m_enabled->setAccessibleName(t("c.row_enabled"));
            for (auto [field, key] : {std::pair{m_key, "c.key"}, std::pair{m_value, "c.value"}}) {
                field->setPlaceholderText(t(key));
                field->setAccessibleName(t(key));
            }
            m_remove->setToolTip(t("c.remove_row"));
            m_remove->setAccessibleName(t("c.remove_row"));
        });
        m_remove->setAutoRaise(true);
        m_remove->setObjectName(QStringLiteral("removeRow"));
        QObject::connect(m_remove, &QToolButton::clicked, this, [this] { m_grid->removeRow(this); });
        m_handle = new GripIcon(
            Qt::Vertical, [this](double dy) { m_grid->dragRow(this, dy); }, [this] { m_grid->endDrag(); },
            this);
        m_handle->setCursor(Qt::OpenHandCursor);
        m_handle->setObjectName(QStringLiteral("dragHandle"));
        m_separator = new DragStrip(
            Qt::Horizontal, [grid](double dx) { grid->resizeKey(dx); }, {}, this);
        m_separator->setCursor(Qt::SplitHCursor);
    }

    qsizetype index = -1;

    // Looked up anew on each call, because the view may be given another row and the grid another
    // list. `index` must be a valid row here, and the reference must not be kept across a change
    // of the list.
    KeyValue& data() const { return (*m_grid->m_rows)[index]; }
    VariableField* keyField() const { return m_key; }
    // The row's stops for Tab, in order.
    std::array<QWidget*, 4> focusStops() const { return {m_enabled, m_key, m_value, m_remove}; }

    void showRow(const KeyValue& row) {
        // Without the blocker, setChecked() would emit toggled, and merely scrolling a row into
        // view would be reported to the owner as an edit.
        const QSignalBlocker blocker(m_enabled);
        m_enabled->setChecked(row.enabled);
        m_key->setExternalText(row.key);
        m_value->setExternalText(row.value);
    }

    void place() {
        const Columns c = columnsFor(width(), m_grid->keyFlex());
        // What the paint shows besides the columns: the drag's raised surface, the divider above.
        const bool dragged = m_grid->m_dragged == this;
        // Whether there is a divider is part of the comparison because a view can go from row 0 to
        // row 3 with the same size and columns and still need painting.
        const Placed placed{c, size(), dragged, index > 0};
        if (m_placed == placed)
            return;
        m_placed = placed;
        m_enabled->setGeometry(8, 0, checkColumn - 8, height());
        // The cells leave one pixel free above and below, so they do not cover the divider painted
        // at the row's top edge.
        m_key->setGeometry(c.keyX, 1, c.keyWidth, height() - 2);
        m_separator->setGeometry(c.valueX - separatorWidth, 0, separatorWidth, height());
        m_value->setGeometry(c.valueX, 1, c.valueWidth, height() - 2);
        m_remove->setGeometry(c.removeX, 0, buttonColumn, height());
        m_handle->setGeometry(c.handleX, 0, buttonColumn, height());
        update();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const bool dragged = m_grid->m_dragged == this;
        const AppTheme& theme = currentAppTheme();
        if (dragged)
            painter.fillRect(rect(), theme.raisedSurface());
        if (!dragged && index > 0) {
            painter.setPen(theme.divider);
            painter.drawLine(0, 0, width(), 0);
        }
        paintSeparators(painter, columnsFor(width(), m_grid->keyFlex()), height());
    }

private:
    struct Placed {
        Columns columns;
        QSize size;
        bool dragged;
        bool divided;
        bool operator==(const Placed&) const = default;
    };

    // The callbacks hold the view, not a row, so the same field writes to whichever row the view
    // shows at the time of the edit.
    VariableField* makeCell(bool isKey) {
        auto* field = new VariableField(
            m_grid->m_state, QString(),
            [this, isKey](const QString& value) {
                (isKey ? data().key : data().value) = value;
                m_grid->changed();
                updateOptions(isKey);
            },
            this);
        field->setFont(cellFont());
        // Dense and borderless: the row's own lines frame the cells.
        field->setProperty("dense", true);
        field->setObjectName(isKey ? QStringLiteral("keyCell") : QStringLiteral("valueCell"));
        // Text coming from the menu is stored and reported like typed text, but does not open the
        // list of options.
        useVariableContextMenu(field, m_grid->m_state, [this, isKey](const QString& value) {
            (isKey ? data().key : data().value) = value;
            m_grid->changed();
        });
        const bool hasOptions =
            isKey ? m_grid->m_options.keyOptions.has_value() : m_grid->m_options.valueOptions.has_value();
        if (hasOptions) {
            auto* completer = new QCompleter(new QStringListModel(field), field);
            // The model already holds the result of filterOptions(). The completer's own prefix
            // matching would lose options that contain the text further in, such as
            // "Accept-Encoding" for "encoding".
            completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
            completer->setWidget(field);
            QObject::connect(completer, qOverload<const QString&>(&QCompleter::activated), field,
                             [this, field, isKey](const QString& option) {
                                 // A completer attached with setWidget() does not write the choice
                                 // into the field, so the field and the row are both set here.
                                 field->setText(option);
                                 (isKey ? data().key : data().value) = option;
                                 m_grid->changed();
                             });
            (isKey ? m_keyCompleter : m_valueCompleter) = completer;
        }
        return field;
    }

    void updateOptions(bool isKey) {
        QCompleter* completer = isKey ? m_keyCompleter : m_valueCompleter;
        if (!completer)
            return;
        VariableField* field = isKey ? m_key : m_value;
        // The options of a value depend on the key of the same row, so they are worked out from
        // the key as it is now.
        const QStringList options =
            isKey ? m_grid->keyOptionsFor(field->text()) : m_grid->valueOptionsFor(data().key, field->text());
        // The new list goes in before complete(), which shows what the model holds at that moment.
        static_cast<QStringListModel*>(completer->model())->setStringList(options);
        // The variable popup has priority over the fixed options.
        if (options.isEmpty() || field->completer().isOpen() || field->text().contains(QStringLiteral("{{")))
            completer->popup()->hide();
        else
            completer->complete();
    }

    KeyValueGrid* m_grid;
    std::optional<Placed> m_placed;
    QCheckBox* m_enabled;
    VariableField* m_key;
    VariableField* m_value;
    QToolButton* m_remove;
    GripIcon* m_handle;
    DragStrip* m_separator;
    QCompleter* m_keyCompleter = nullptr;
    QCompleter* m_valueCompleter = nullptr;
};

// Keeps a pointer to the rows, not a copy: the list must outlive the grid or be replaced through
// setRows(). The stored share is limited to 1 to 999, so neither column can be given the whole
// flexible width by the setting.
KeyValueGrid::KeyValueGrid(AppState& state, QList<KeyValue>& rows, Options options, QWidget* parent)
    : QWidget(parent), m_state(state), m_rows(&rows), m_options(std::move(options)),
      m_keyFlex(std::clamp(state.settings().keyColumnFlex(), 1, 999)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new GridHeader(this);
    layout->addWidget(m_header);
    layout->addWidget(divider(Qt::Horizontal, this));
    m_scroll = new QAbstractScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a stop of its own: Tab goes from cell to cell. It anchors the rows' place in the Tab order.
    m_scroll->setFocusPolicy(Qt::ClickFocus);
    m_scroll->verticalScrollBar()->setSingleStep(rowHeight);
    // The scroll area moves nothing by itself; a new value takes effect by placing the views
    // again.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { layoutRows(); });
    m_rowsArea = m_scroll->viewport();
    layout->addWidget(m_scroll, 1);
    m_noRows = new QLabel(this);
    m_noRows->setAlignment(Qt::AlignCenter);
    m_noRows->setObjectName(QStringLiteral("noRows"));
    layout->addWidget(m_noRows, 1);
    layout->addWidget(divider(Qt::Horizontal, this));
    m_add = new QPushButton(themedIcon(QStringLiteral("add"), ThemeColor::primary), QString(), this);
    translated(this, [this] {
        m_noRows->setText(t("c.no_row"));
        m_add->setText(t("c.add_row"));
    });
    m_add->setFlat(true);
    m_add->setObjectName(QStringLiteral("addRow"));
    auto* addRowLine = new QHBoxLayout;
    addRowLine->setContentsMargins(4, 2, 4, 2);
    addRowLine->addWidget(m_add);
    addRowLine->addStretch();
    layout->addLayout(addRowLine);
    connect(m_add, &QPushButton::clicked, this, [this] { addRow(); });
    m_rowsArea->installEventFilter(this);
    syncFromRows();
}

// To be called after the list was changed from outside. When 5 rows shrink to 3, the views of rows
// 3 and 4 are released and the others read their rows again. Releasing comes before the layout,
// because a view holding focus is not rebound there and would keep an index past the end.
void KeyValueGrid::syncFromRows() {
    for (KeyValueRowView* view : m_views) {
        if (view->index >= m_rows->size()) {
            if (view == m_dragged)
                m_dragged = nullptr;
            view->index = -1;
            view->hide();
        } else if (view->index >= 0) {
            view->showRow((*m_rows)[view->index]);
        }
    }
    layoutRows();
    updateEmptyState();
}

void KeyValueGrid::setRows(QList<KeyValue>& rows) {
    m_rows = &rows;
    m_dragged = nullptr;
    m_dragOffset = 0;
    // A drag belongs to the old list, so its end must not be reported as a reordering of the new
    // one.
    m_moved = false;
    // If this moves the bar, layoutRows() runs at once, so `m_rows` must already point to the new
    // list. Views that keep their index still show the old contents until syncFromRows() reads the
    // rows again.
    m_scroll->verticalScrollBar()->setValue(0);
    syncFromRows();
}

void KeyValueGrid::updateEmptyState() {
    // The label and the rows area have the same stretch and just one of them is visible, so the
    // add button stays at the bottom either way.
    m_noRows->setVisible(m_rows->isEmpty());
    m_scroll->setVisible(!m_rows->isEmpty());
}

// Null is an ordinary answer: a row out of sight usually has no view. Unused views share the index
// -1, so that is no row to ask for.
KeyValueRowView* KeyValueGrid::viewOf(qsizetype index) const {
    for (KeyValueRowView* view : m_views)
        if (view->index == index)
            return view;
    return nullptr;
}

KeyValueRowView* KeyValueGrid::viewHoldingFocus() const {
    QWidget* focus = QApplication::focusWidget();
    for (KeyValueRowView* view : m_views)
        if (view->index >= 0 && view->isAncestorOf(focus))
            return view;
    return nullptr;
}

void KeyValueGrid::layoutRows() {
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int height = m_rowsArea->height();
    // Counted in 64 bits, since the height of very many rows can exceed an int; the range of the
    // bar is then capped to what an int holds.
    const qint64 content = qint64(m_rows->size()) * rowHeight;
    {
        // The range is set before the rows are placed; its own change of value needs no second pass.
        const QSignalBlocker blocker(bar);
        bar->setRange(0, int(std::clamp<qint64>(content - height, 0, std::numeric_limits<int>::max())));
        bar->setPageStep(height);
    }
    const int top = bar->value();
    const int first = top / rowHeight;
    // The end is exclusive and includes a row that is only partly in sight. With rows of 40
    // pixels, a top of 100 and a height of 200, rows 2 to 7 get views, provided the list has that
    // many.
    const int last = int(std::min<qint64>(m_rows->size(), (qint64(top) + height) / rowHeight + 1));
    // Binding comes before placing, so that views just given a row get their geometry in the same
    // pass.
    bindVisibleRows(first, last);
    const int width = m_rowsArea->width();
    for (KeyValueRowView* view : m_views) {
        if (view->index < 0)
            continue;
        // The drag moves only the picture of the row; its index remains that of its slot until
        // dragRow() swaps it.
        const int offset = view == m_dragged ? int(std::lround(m_dragOffset)) : 0;
        view->setGeometry(0, int(view->index * rowHeight - top) + offset, width, rowHeight);
        view->place();
    }
    // The dragged row overlaps its neighbours and has to be painted above them.
    if (m_dragged)
        m_dragged->raise();
    m_header->resize(m_header->width(), headerHeight);
    // A new key width does not resize the header, so no resize event would move its labels and
    // separator.
    static_cast<GridHeader*>(m_header)->place();
}

// Rows [first, last) get a view; views of other rows are given to them, except the one holding focus
// and the one being dragged, which stay with their rows wherever those are.
void KeyValueGrid::bindVisibleRows(int first, int last) {
    const KeyValueRowView* focused = viewHoldingFocus();
    QList<KeyValueRowView*> spare;
    // One flag per row in the range, at row minus `first`. A negative count is cut to 0, because
    // as a size_t it would be enormous.
    std::vector<bool> shown(size_t(std::max(0, last - first)), false);
    for (KeyValueRowView* view : m_views) {
        if (view->index >= first && view->index < last)
            shown[size_t(view->index - first)] = true;
        else if (view != focused && view != m_dragged)
            spare.append(view);
    }
    bool rebound = false;
    for (int i = first; i < last; ++i) {
        if (shown[size_t(i - first)])
            continue;
        KeyValueRowView* view = spare.isEmpty() ? nullptr : spare.takeLast();
        if (!view) {
            // The view is made with the grid as parent and then moved to the rows area, where its
            // coordinates count from the top of the visible part. Changing the parent leaves it
            // hidden, hence the show() below.
            view = new KeyValueRowView(this);
            view->setParent(m_rowsArea);
            m_views.append(view);
        }
        view->index = i;
        view->showRow((*m_rows)[i]);
        view->show();
        rebound = true;
    }
    // Views left over are unbound and hidden but stay in `m_views`, to be given out again on a
    // later pass.
    for (KeyValueRowView* view : spare) {
        if (view->index < 0)
            continue;
        view->index = -1;
        view->hide();
        rebound = true;
    }
    // The Tab order depends on which rows have views, so scrolling within the same rows leaves it
    // alone.
    if (rebound)
        chainFocus();
}

// Tab walks the views in the order of their rows, whatever order they were made or given in.
void KeyValueGrid::chainFocus() {
    QList<KeyValueRowView*> inUse;
    for (KeyValueRowView* view : m_views)
        if (view->index >= 0)
            inUse.append(view);
    // After some scrolling the views may hold rows 7, 5, 6 in that order; sorted by index they are
    // walked as 5, 6, 7.
    std::ranges::sort(inUse, {}, &KeyValueRowView::index);
    QWidget* previous = m_scroll;
    for (KeyValueRowView* view : inUse)
        for (QWidget* stop : view->focusStops()) {
            setTabOrder(previous, stop);
            previous = stop;
        }
    setTabOrder(previous, m_add);
}

// Scrolls no further than needed. With rows of 40 pixels, a height of 200 and a value of 100, row
// 1 moves the bar to 40, row 8 moves it to 160 and row 4 leaves it. The bar limits the value to
// its range, so the range must already count the row.
void KeyValueGrid::ensureRowVisible(int index) {
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int before = bar->value();
    const int top = index * rowHeight;
    const int height = m_rowsArea->height();
    if (top < before)
        bar->setValue(top);
    else if (top + rowHeight > before + height)
        bar->setValue(top + rowHeight - height);
    // A move places the rows through the scroll bar's signal; without one, the row may still lack a view.
    if (bar->value() == before)
        layoutRows();
}

// Qt's Tab order knows only rows that have a view, so the step from one row to the next is made
// here: Tab on the remove button of row 4 goes to the check box of row 5, Shift+Tab on that check
// box goes back. Inside a row, and past the first or last row, the usual order applies.
bool KeyValueGrid::focusNextPrevChild(bool next) {
    if (KeyValueRowView* view = viewHoldingFocus()) {
        const auto stops = view->focusStops();
        const bool atEdge = next ? stops.back()->hasFocus() : stops.front()->hasFocus();
        const qsizetype neighbour = view->index + (next ? 1 : -1);
        if (atEdge && neighbour >= 0 && neighbour < m_rows->size()) {
            ensureRowVisible(int(neighbour));
            // Looked up after the scrolling, which may have just given the neighbour its view; the
            // view holding focus keeps its row meanwhile.
            if (const KeyValueRowView* target = viewOf(neighbour)) {
                const auto targetStops = target->focusStops();
                (next ? targetStops.front() : targetStops.back())
                    ->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
    }
    const bool moved = QWidget::focusNextPrevChild(next);
    // A focused row out of sight keeps its view; coming back to it brings it into sight.
    if (KeyValueRowView* view = viewHoldingFocus())
        ensureRowVisible(int(view->index));
    return moved;
}

void KeyValueGrid::changed() {
    if (m_options.onChanged)
        m_options.onChanged();
}

void KeyValueGrid::addRow() {
    m_rows->append(KeyValue{.key = {}, .value = {}, .enabled = true});
    // Lays the rows out with the new count first; otherwise the bar's old range would stop
    // ensureRowVisible() short of the new row.
    syncFromRows();
    changed();
    // The new row is where the user types next.
    const int last = int(m_rows->size() - 1);
    ensureRowVisible(last);
    if (KeyValueRowView* view = viewOf(last))
        view->keyField()->setFocus(Qt::OtherFocusReason);
}

void KeyValueGrid::removeRow(KeyValueRowView* row) {
    const qsizetype index = row->index;
    if (index < 0)
        return;
    if (row == m_dragged)
        m_dragged = nullptr;
    m_rows->removeAt(index);
    // The view is only hidden, because this call comes from the click of its own button. With
    // index -1 it is free for another row.
    row->index = -1;
    row->hide();
    // Rows below the removed one move up: after removing row 2, the views of rows 3 and 4 become
    // those of 2 and 3. Their contents already fit, so nothing is read again.
    for (KeyValueRowView* view : m_views)
        if (view->index > index)
            --view->index;
    layoutRows();
    updateEmptyState();
    // Reported last, when indices, views and list agree again, since the owner's callback may call
    // back into the grid.
    changed();
}

std::pair<int, int> KeyValueGrid::keyColumn(int width) const {
    const Columns c = columnsFor(width, m_keyFlex);
    return {c.keyX, c.keyWidth};
}

void KeyValueGrid::resizeKey(double dx) {
    const int width = m_header->width();
    // Until the header has been created its width may be a mere default, and a share computed from
    // it would be stored as the user's choice.
    if (width <= 0 || !m_header->testAttribute(Qt::WA_WState_Created))
        return;
    const double usable = width - fixedColumns;
    if (usable <= 0)
        return;
    // std::clamp needs a maximum no smaller than the minimum, so in a narrow grid the key's
    // minimum wins: of 150 usable pixels the key gets 80 and the value 70, below its own minimum.
    const double maxKey = std::max(usable - minValueWidth, double(minKeyWidth));
    const double newKey = std::clamp(usable * m_keyFlex / 1000.0 + dx, double(minKeyWidth), maxKey);
    // Turns the width back into thousandths: with 600 usable pixels, a share of 400 and a movement
    // of 30, the key goes from 240 to 270 and the share to 450.
    m_keyFlex = std::clamp(int(std::floor(newKey / usable * 1000.0 + 0.5)), 1, 999);
    layoutRows();
    m_state.setKeyColumnFlex(m_keyFlex);
}

QWidget* KeyValueGrid::rowView(int index) const {
    return viewOf(index);
}

void KeyValueGrid::dragRow(QWidget* rowWidget, double dy) {
    auto* row = static_cast<KeyValueRowView*>(rowWidget);
    if (row->index < 0)
        return;
    // The first movement starts the drag; a press alone raises no row.
    if (m_dragged != row) {
        m_dragged = row;
        m_dragOffset = 0;
    }
    m_dragOffset += dy;
    // The dragged row changes places with its neighbour, and so do their views.
    const auto swapWith = [this, row](qsizetype neighbour) {
        m_rows->swapItemsAt(row->index, neighbour);
        // The neighbour's view is found before `row` takes over that index, as afterwards two
        // views would match it. It may be missing when the neighbour is out of sight.
        if (KeyValueRowView* other = viewOf(neighbour))
            other->index = row->index;
        row->index = neighbour;
    };
    bool swapped = false;
    while (m_dragOffset >= swapThreshold && row->index < m_rows->size() - 1) {
        swapWith(row->index + 1);
        // The slot has moved by one row, so the offset gives that distance back and the row stays
        // under the pointer. With rows of 40 pixels and a threshold of 24, an offset of 30 swaps
        // once and leaves -10, while 70 swaps twice and also leaves -10.
        m_dragOffset -= rowHeight;
        swapped = true;
    }
    // The threshold must be more than half a row: with 20 of 40, a swap downwards at 20 would
    // leave -20 and be undone here at once.
    while (m_dragOffset <= -swapThreshold && row->index > 0) {
        swapWith(row->index - 1);
        m_dragOffset += rowHeight;
        swapped = true;
    }
    layoutRows();
    for (KeyValueRowView* view : m_views)
        view->update();
    if (swapped) {
        m_moved = true;
        // A swap exchanges indices among views already bound, which bindVisibleRows() does not
        // notice, so the Tab order is rebuilt here.
        chainFocus();
        changed();
    }
}

void KeyValueGrid::endDrag() {
    m_dragOffset = 0;
    // Cleared before the layout, so the row settles into its slot and, if it is out of sight, its
    // view can be released.
    m_dragged = nullptr;
    layoutRows();
    for (KeyValueRowView* view : m_views)
        view->update();
    // changed() ran with each movement that swapped rows; the end is reported once per drag, and
    // not at all when no rows changed places.
    if (m_moved) {
        m_moved = false;
        if (m_options.onReorderEnd)
            m_options.onReorderEnd();
    }
}

QStringList KeyValueGrid::keyOptionsFor(const QString& text) const {
    return m_options.keyOptions ? filterOptions(*m_options.keyOptions, text) : QStringList();
}

QStringList KeyValueGrid::valueOptionsFor(const QString& key, const QString& text) const {
    if (!m_options.valueOptions)
        return {};
    // The option lists are looked up by trimmed lower-case key, so " Accept " finds the entry
    // "accept". A key without an entry gives no options, which keeps the list closed.
    return filterOptions(m_options.valueOptions->value(key.trimmed().toLower()), text);
}

bool KeyValueGrid::eventFilter(QObject* watched, QEvent* event) {
    // A taller rows area can show more rows and a wider one changes the columns. The event is
    // passed on, not consumed.
    if (watched == m_rowsArea && event->type() == QEvent::Resize)
        layoutRows();
    return QWidget::eventFilter(watched, event);
}

} // namespace orvella
