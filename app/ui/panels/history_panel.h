#pragma once

#include "models/app_theme_id.h"
#include "models/history_entry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace orvella {

class AppState;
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

    const QList<HistoryEntry>& entries() const { return m_entries; }
    const std::optional<QString>& shownRequestId() const { return m_requestId; }
    const std::optional<QString>& selectedEntryId() const { return m_selectedId; }
    // The row widget of an entry, in list order.
    QWidget* row(int index) const;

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
    void rebuildRows();
    void paintSelection();

    AppState& m_state;
    std::optional<QString> m_requestId;
    int m_loadedRevision = -1;
    QList<HistoryEntry> m_entries;
    std::optional<QString> m_selectedId;
    // What the rows show as selected, and in which theme; a notification that changes neither
    // leaves the rows alone.
    struct PaintedSelection {
        std::optional<QString> entryId;
        AppThemeId theme;
        bool operator==(const PaintedSelection&) const = default;
    };
    std::optional<PaintedSelection> m_paintedSelection;

    QToolButton* m_clearButton = nullptr;
    QLabel* m_emptyText = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QList<QWidget*> m_rowWidgets;
    QWidget* m_footer = nullptr;
};

} // namespace orvella
