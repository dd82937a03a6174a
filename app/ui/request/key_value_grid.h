#pragma once

#include "models/key_value.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QLabel;
class QPushButton;

namespace orvella {

class AppState;
class KeyValueRowView;

// The options offered for a cell's text: those containing it (ignoring case) but not equal to it;
// all of them for empty text.
QStringList filterOptions(const QStringList& options, const QString& text);

// Edits the caller's rows in place: enable box, key and value cells, remove button and drag handle
// per row. Only the rows in sight (and the one holding focus or being dragged) have a view, so a
// list of any length opens at once. Each view stays attached to its row when rows are reordered or
// removed, so a focused cell keeps its text and caret.
class KeyValueGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedColumns = 124;
    static constexpr int headerHeight = 28;
    static constexpr int rowHeight = 29;
    static constexpr double swapThreshold = 14.5;

    struct Options {
        std::function<void()> onChanged;
        std::optional<QStringList> keyOptions;
        std::optional<QMap<QString, QStringList>> valueOptions;
        std::function<void()> onReorderEnd;
    };

    KeyValueGrid(AppState& state, QList<KeyValue>& rows, Options options, QWidget* parent = nullptr);

    // Brings the views in line with the rows after an outside change; focused cells keep their text.
    void syncFromRows();
    // Edits another list from now on, as a new grid would: no drag or scroll position is kept.
    void setRows(QList<KeyValue>& rows);

    int keyFlex() const { return m_keyFlex; }
    double dragOffset() const { return m_dragOffset; }
    // The view showing row `index`, or null when that row is out of sight.
    QWidget* rowView(int index) const;
    int rowCount() const { return int(m_rows->size()); }
    // Scrolls the least that shows row `index` whole.
    void ensureRowVisible(int index);

    // Horizontal movement of the key/value separator.
    void resizeKey(double dx);
    // Vertical movement of a row's drag handle, and the end of that drag.
    void dragRow(QWidget* row, double dy);
    void endDrag();

    // The key column's x and width inside a row `width` pixels wide.
    std::pair<int, int> keyColumn(int width) const;

    QStringList keyOptionsFor(const QString& text) const;
    QStringList valueOptionsFor(const QString& key, const QString& text) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab past a row's last cell goes on to the next row, even one out of sight.
    bool focusNextPrevChild(bool next) override;

private:
    friend class KeyValueRowView;
    void addRow();
    void removeRow(KeyValueRowView* row);
    void changed();
    void layoutRows();
    void bindVisibleRows(int first, int last);
    void chainFocus();
    KeyValueRowView* viewOf(qsizetype index) const;
    KeyValueRowView* viewHoldingFocus() const;
    void updateEmptyState();

    AppState& m_state;
    QList<KeyValue>* m_rows;
    Options m_options;
    int m_keyFlex;
    QWidget* m_header = nullptr;
    QAbstractScrollArea* m_scroll = nullptr;
    QWidget* m_rowsArea = nullptr;
    QLabel* m_noRows = nullptr;
    QPushButton* m_add = nullptr;
    // Every view made so far; those out of use are hidden and wait for a row to show.
    QList<KeyValueRowView*> m_views;
    KeyValueRowView* m_dragged = nullptr;
    double m_dragOffset = 0;
    bool m_moved = false;
};

} // namespace orvella
