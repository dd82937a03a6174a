#pragma once

#include "models/history_entry.h"

#include <QScrollArea>

#include <functional>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace orvella {

// The response headers in order, one row each: the name in a 200-pixel column, then the value in the
// monospace style, both selectable; rows are separated by thin dividers.
class ResponseHeadersList : public QScrollArea {
    Q_OBJECT
public:
    explicit ResponseHeadersList(QWidget* parent = nullptr);

    // Rebuilds the rows when the headers differ from those shown.
    void setHeaders(const TextMap& headers);
    const TextMap& headers() const { return m_headers; }
    int rowCount() const;
    QLabel* nameLabel(int row) const;
    QLabel* valueLabel(int row) const;

signals:
    // A value's context menu is about to show; listeners may append entries for the selection.
    void valueMenuRequested(QMenu* menu, const QString& selectedText);

private:
    QLabel* makeValueLabel(const QString& value);

    TextMap m_headers;
    QColor m_divider;
    QWidget* m_rows;
    QVBoxLayout* m_layout;
    QList<QPair<QLabel*, QLabel*>> m_labels;
};

} // namespace orvella
