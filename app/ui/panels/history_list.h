#pragma once

#include "models/history_entry.h"

#include <QColor>
#include <QList>
#include <QListView>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvella {

class HistoryListModel;

// What the second line of a history row shows: the send time, the status pill and, for an entry
// without error, the elapsed time and the response size.
struct HistoryRowDetails {
    QString date;
    QString status;
    QColor statusColor;
    QStringList measures;
};
HistoryRowDetails historyRowDetails(const HistoryEntry& entry);

// The recorded sends of one request, one drawn row each (method and URL, then the details, then the
// restore and delete icons): rows hold no widgets and only those in view are painted, so a long
// history opens at once. A press selects a row, a double press or its restore icon asks to restore
// it, its close icon asks to delete it; Return and Delete do the same for the current row.
class HistoryList : public QListView {
    Q_OBJECT
public:
    enum class Action { restore, remove };

    explicit HistoryList(QWidget* parent = nullptr);

    // Shows `entries` when they differ from those shown.
    void setEntries(const QList<HistoryEntry>& entries);
    const QList<HistoryEntry>& entries() const;
    void setSelectedId(const std::optional<QString>& entryId);
    // Where a row's icon sits, in the viewport.
    QRect actionRect(int row, Action action) const;

signals:
    void entryPressed(const QString& entryId);
    void actionRequested(const HistoryEntry& entry, HistoryList::Action action);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // The row and icon under `point`, if any.
    struct Hit {
        int row = -1;
        std::optional<Action> action;
    };
    Hit hitAt(const QPoint& point) const;

    HistoryListModel* m_model;
    // The icon pressed, which acts when the button is released over it.
    std::optional<std::pair<int, Action>> m_pressedAction;
};

} // namespace orvella
