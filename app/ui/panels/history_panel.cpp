/*
 * Shows the recorded sends of the active tab's request, asks before restoring or deleting any, and
 * formats their date and size texts. A state change or a show leads to a refresh, which compares
 * the request id and history revision with those last taken; if either differs, a deferred load
 * reads the entries and hands them to the list. Confirmed actions go to the application state and
 * not to the list, whose rows this code replaces only in showEntries.
 */
#include "ui/panels/history_panel.h"

#include "i18n/i18n.h"
#include "state/app_state.h"
#include "ui/common/translated.h"
#include "ui/common/ui_guard.h"
#include "ui/controls/common.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/panels/history_list.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/field_theme.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvella {

QString formatHistoryDate(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    const QDate date = local.date();
    const QTime clock = local.time();
    // Pads with a zero to two digits, so 7 gives "07" and 12 stays "12"; texts of the same length
    // then line up and sort by time.
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QString::number(date.year()) + u'-' + two(date.month()) + u'-' + two(date.day()) + u' ' +
           two(clock.hour()) + u':' + two(clock.minute()) + u':' + two(clock.second());
}

// Units step at 1024: 1023 gives "1023 B" and 1024 gives "1.0 KB". Megabytes are the last unit, so
// 3 GiB reads "3072.0 MB".
QString formatHistorySize(qint64 bytes) {
    constexpr qint64 kilo = 1024;
    constexpr qint64 mega = kilo * kilo;
    if (bytes < kilo)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < mega)
        return QString::number(static_cast<double>(bytes) / kilo, 'f', 1) + QStringLiteral(" KB");
    return QString::number(static_cast<double>(bytes) / mega, 'f', 1) + QStringLiteral(" MB");
}

namespace {

QLabel* mutedLabel(const QString& text, qreal size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from reading markup into a string that happens to contain tags.
    label->setTextFormat(Qt::PlainText);
    label->setFont(sizedFont(size));
    label->setProperty("role", QStringLiteral("muted"));
    return label;
}

} // namespace

// Builds the widgets without loading anything: the entries come with the first refresh, once the
// view is shown.
HistoryView::HistoryView(AppState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("historyView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_clearButton = smallIconButton("h.clear", this);
    m_clearButton->setObjectName(QStringLiteral("clearHistory"));
    m_clearButton->setIcon(themedIcon(QStringLiteral("delete_sweep"), ThemeColor::muted));
    connect(m_clearButton, &QToolButton::clicked, this, guarded([this] { askClear(); }));
    column->addWidget(translatedPanelHeader("rp.tab_history", {m_clearButton}, this));
    column->addWidget(divider(Qt::Horizontal, this));

    m_emptyText = mutedLabel(QString(), 13, this);
    m_emptyText->setObjectName(QStringLiteral("historyEmpty"));
    m_emptyText->setWordWrap(true);
    m_emptyText->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_emptyText->setContentsMargins(12, 12, 12, 12);
    column->addWidget(m_emptyText, 1);

    m_list = new HistoryList(this);
    m_list->hide();
    connect(m_list, &HistoryList::entryPressed, this,
            guarded([this](const QString& entryId) { select(entryId); }));
    connect(m_list, &HistoryList::actionRequested, this,
            guarded([this](const HistoryEntry& entry, HistoryList::Action action) {
                if (action == HistoryList::Action::restore)
                    askRestore(entry);
                else
                    askDelete(entry);
            }));
    // The list and the empty text both have stretch 1; showEntries shows exactly one of them, and
    // that one takes the spare height.
    column->addWidget(m_list, 1);

    m_footer = new QWidget(this);
    auto* footerColumn = new QVBoxLayout(m_footer);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(0);
    footerColumn->addWidget(divider(Qt::Horizontal, m_footer));
    auto* limit = mutedLabel(QString(), 11, m_footer);
    // Both labels are created empty and get their wording here, so a new translated label of this
    // view belongs in this callback too.
    translated(this, [this, limit] {
        m_emptyText->setText(t("h.empty"));
        limit->setText(t("h.limit", {{QStringLiteral("n"), QString::number(AppDatabase::historyLimit)}}));
    });
    limit->setObjectName(QStringLiteral("historyLimit"));
    limit->setWordWrap(true);
    limit->setContentsMargins(12, 8, 12, 8);
    footerColumn->addWidget(limit);
    column->addWidget(m_footer);

    // Hidden, the view does nothing: it catches up when it is shown.
    connect(&m_state, &AppState::changed, this, guarded([this] {
        if (isVisible())
            refresh();
    }));
}

// Showing the view again costs no reload when neither the request nor the revision has moved on,
// since refresh compares both first.
void HistoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    runGuarded([this] { refresh(); });
}

const QList<HistoryEntry>& HistoryView::entries() const {
    return m_list->entries();
}

void HistoryView::refresh() {
    // Without an active tab the id is empty: the rows go, nothing is loaded, and the clear button
    // and footer are hidden.
    const RequestTabPtr& tab = m_state.activeTab();
    const std::optional<QString> requestId = tab ? std::optional(tab->request()->id) : std::nullopt;
    const int revision = m_state.historyRevision();
    if (requestId != m_requestId || revision != m_loadedRevision) {
        const bool requestChanged = requestId != m_requestId;
        // Stored before the load is queued, because load compares its own id with this one to tell
        // whether it is still wanted.
        m_requestId = requestId;
        m_loadedRevision = revision;
        // Another request's rows and selection must go at once, as the load only runs later. With
        // a new revision of the same request, the old rows and the selection stay until the fresh
        // entries replace them, which avoids a flash of the empty text.
        if (requestChanged) {
            m_selectedId.reset();
            m_list->setSelectedId(m_selectedId);
            showEntries({});
        }
        if (requestId)
            load(*requestId);
    }
    const bool open = m_requestId.has_value();
    m_clearButton->setVisible(open && !entries().isEmpty());
    m_footer->setVisible(open);
}

void HistoryView::load(const QString& requestId) {
    // After the current frame; the view as context drops the load when the view is gone.
    QTimer::singleShot(0, this, guarded([this, requestId] {
                           // Going from request A to B before the timer fires ends A's load here,
                           // without reading its history.
                           if (m_requestId != requestId)
                               return;
                           QList<HistoryEntry> entries = m_state.historyFor(requestId);
                           // Compared again after the read, so the entries are dropped if the
                           // shown request changed in the meantime.
                           if (m_requestId == requestId)
                               showEntries(entries);
                       }));
}

void HistoryView::showEntries(const QList<HistoryEntry>& entries) {
    m_list->setEntries(entries);
    m_emptyText->setVisible(entries.isEmpty());
    m_list->setVisible(!entries.isEmpty());
    m_clearButton->setVisible(m_requestId.has_value() && !entries.isEmpty());
}

// Keeps the view's id and the list's highlight in step; set the selection through here and not on
// the list alone.
void HistoryView::select(const QString& entryId) {
    m_selectedId = entryId;
    m_list->setSelectedId(m_selectedId);
}

OverlayDialog* HistoryView::askRestore(const HistoryEntry& entry) {
    select(entry.id);
    auto* dialog = new OverlayDialog(this);
    dialog->setTitle(t("h.restore_title"));
    auto* text = new QLabel(
        t("h.restore_msg", {{QStringLiteral("date"), formatHistoryDate(entry.sentAt.toDateTime())}}),
        dialog->card());
    text->setObjectName(QStringLiteral("message"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    dialog->body()->addWidget(text);
    dialog->addCancelButton(t("c.cancel"));
    QPushButton* restore = dialog->addActionButton(t("h.restore"));
    withTallButtons(dialog->card());
    dialog->card()->setFixedWidth(380);
    // The click handler takes the state and a copy of the id, not the entry, which is a reference
    // that a reload could invalidate while the dialog is open. The state must outlive the dialog.
    AppState& state = m_state;
    connect(restore, &QPushButton::clicked, dialog, [dialog, &state, id = entry.id] {
        // The dialog finishes before the restore starts, so the question is already gone whatever
        // the restore does.
        dialog->finish();
        runGuarded([&] { state.restoreFromHistory(id); });
    });
    dialog->open();
    return dialog;
}

// Unlike askRestore, leaves the selection as it is. The id is copied for the callback, which does
// nothing unless confirmed.
OverlayDialog* HistoryView::askDelete(const HistoryEntry& entry) {
    AppState& state = m_state;
    return confirmDelete(
        this, t("h.delete_msg", {{QStringLiteral("date"), formatHistoryDate(entry.sentAt.toDateTime())}}),
        t("c.delete"), [&state, id = entry.id](bool confirmed) {
            if (confirmed)
                state.deleteHistoryEntry(id);
        });
}

OverlayDialog* HistoryView::askClear() {
    // With no request shown there is nothing to clear and no dialog, so callers must expect null.
    if (!m_requestId)
        return nullptr;
    AppState& state = m_state;
    // The id is fixed when the question is asked: switching tabs while it is open still clears the
    // request it was asked for.
    return confirmDelete(this, t("h.clear_msg"), t("h.clear"), [&state, id = *m_requestId](bool confirmed) {
        if (confirmed)
            state.clearHistory(id);
    });
}

} // namespace orvella
