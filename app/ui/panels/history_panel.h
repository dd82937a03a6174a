#pragma once

#include "models/history_entry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

namespace orvella {

class AppState;
class HistoryList;
class OverlayDialog;

// "2026-03-07 09:05:03": the time in local time; the year as a plain number, the other parts with
// two digits. Shared by the history rows and the restored-response banner.
QString formatHistoryDate(const QDateTime& time);

// "512 B", "1.5 KB", "2.0 MB": one decimal from a kilobyte on.
QString formatHistorySize(qint64 bytes);

// The recorded sends of the active tab's request, newest first, with restore, delete and clear.
// The list follows the active request and the state's history revision; loads run after the current
// frame and only land while the view still shows the request they were made for.
class HistoryView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryView(AppState& state, QWidget* parent = nullptr);

    const QList<HistoryEntry>& entries() const;
    const std::optional<QString>& shownRequestId() const { return m_requestId; }
    const std::optional<QString>& selectedEntryId() const { return m_selectedId; }
    HistoryList* list() const { return m_list; }

    void select(const QString& entryId);
    // Each asks first and acts only on confirmation; the dialog is returned.
    OverlayDialog* askRestore(const HistoryEntry& entry);
    OverlayDialog* askDelete(const HistoryEntry& entry);
    OverlayDialog* askClear();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void load(const QString& requestId);
    void showEntries(const QList<HistoryEntry>& entries);

    AppState& m_state;
    std::optional<QString> m_requestId;
    int m_loadedRevision = -1;
    std::optional<QString> m_selectedId;

    QToolButton* m_clearButton = nullptr;
    QLabel* m_emptyText = nullptr;
    HistoryList* m_list = nullptr;
    QWidget* m_footer = nullptr;
};

} // namespace orvella
