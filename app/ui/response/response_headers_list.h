#pragma once

#include "models/history_entry.h"

#include <QListView>

class QMenu;

namespace orvella {

class ResponseHeadersModel;

// The response headers in order, one row each: the name in a 200-pixel column, then the value in the
// monospace style, both wrapped; rows are separated by thin dividers. Rows are items of a list view
// drawn by a delegate, laid out in batches, so thousands of headers open at once and hold no widgets.
// Selected rows copy as "name: value" lines.
class ResponseHeadersList : public QListView {
    Q_OBJECT
public:
    static constexpr int nameWidth = 200;

    explicit ResponseHeadersList(QWidget* parent = nullptr);

    // Shows `headers` when they differ from those shown.
    void setHeaders(const TextMap& headers);
    const TextMap& headers() const;
    int rowCount() const;
    // The "name: value" lines of the selected rows, in list order.
    QString selectedLines() const;

signals:
    // A row's context menu is about to show; listeners may append entries for its value.
    void valueMenuRequested(QMenu* menu, const QString& selectedText);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ResponseHeadersModel* m_model;
};

} // namespace orvella
