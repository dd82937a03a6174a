#include "ui/panels/history_panel.h"

#include "i18n/i18n.h"
#include "state/app_state.h"
#include "ui/common/app_icons.h"
#include "ui/common/common.h"
#include "ui/common/common_dialogs.h"
#include "ui/common/field_theme.h"
#include "ui/common/flow_layout.h"
#include "ui/common/mono_text.h"
#include "ui/common/overlay_dialog.h"
#include "ui/common/theme.h"
#include "ui/common/translated.h"
#include "ui/common/ui_guard.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace orvella {

QString formatHistoryDate(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    const QDate date = local.date();
    const QTime clock = local.time();
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QString::number(date.year()) + u'-' + two(date.month()) + u'-' + two(date.day()) + u' ' +
           two(clock.hour()) + u':' + two(clock.minute()) + u':' + two(clock.second());
}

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

constexpr qreal rowTextSize = 11.5;
// A failed send reads in the red of server errors.
QColor errorRed() {
    return currentAppTheme().methods.del;
}

QLabel* mutedLabel(const QString& text, qreal size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(sizedFont(size));
    label->setProperty("role", QStringLiteral("muted"));
    return label;
}

QToolButton* rowButton(const QString& icon, const char* tooltipKey, const QString& name, QWidget* parent) {
    QToolButton* button = smallIconButton(tooltipKey, parent);
    button->setObjectName(name);
    button->setIcon(themedIcon(icon, ThemeColor::muted));
    button->setIconSize(QSize(16, 16));
    return button;
}

// One recorded send. A press selects it, a double press asks to restore it.
class HistoryRow : public QFrame {
public:
    HistoryRow(const HistoryEntry& entry, std::function<void()> onSelect, std::function<void()> onRestore,
               std::function<void()> onDelete, QWidget* parent)
        : QFrame(parent), m_entry(entry), m_onSelect(std::move(onSelect)), m_onRestore(onRestore) {
        setObjectName(QStringLiteral("historyRow"));
        setProperty("entryId", entry.id);
        setAutoFillBackground(true);
        setCursor(Qt::PointingHandCursor);

        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 6, 8);
        row->setSpacing(6);
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        row->addLayout(column, 1);

        auto* first = new QHBoxLayout;
        first->setSpacing(8);
        auto* method = new MethodBadge(entry.method, std::nullopt, 10.5, this);
        method->setObjectName(QStringLiteral("method"));
        first->addWidget(method);
        auto* url = new ElidedLabel(entry.resolvedUrl.isEmpty() ? entry.url : entry.resolvedUrl, this);
        url->setObjectName(QStringLiteral("url"));
        QFont mono = monoTextStyle().font;
        mono.setPixelSize(12); // 11.5 logical pixels, in the whole pixels a font takes
        url->setFont(mono);
        first->addWidget(url, 1);
        column->addLayout(first);

        // The details wrap onto further lines when the panel is narrow.
        auto* details = new QWidget(this);
        auto* flow = new FlowLayout(details, 10, 2);
        auto* date = mutedLabel(formatHistoryDate(entry.sentAt.toDateTime()), rowTextSize, details);
        date->setObjectName(QStringLiteral("date"));
        flow->addWidget(date);
        auto* status = new StatusPill(QString(), &errorRed, details);
        if (entry.error)
            translated(status, [status] { status->set(t("h.error"), &errorRed); });
        else
            status->setStatus(entry.statusCode ? QString::number(*entry.statusCode) : QString(),
                              static_cast<int>(entry.statusCode.value_or(0)));
        status->setObjectName(QStringLiteral("status"));
        status->setFont(sizedFont(rowTextSize, 600));
        flow->addWidget(status);
        if (!entry.error) {
            auto* elapsed =
                mutedLabel(QString::number(entry.elapsedMs) + QStringLiteral(" ms"), rowTextSize, details);
            elapsed->setObjectName(QStringLiteral("elapsed"));
            flow->addWidget(elapsed);
            auto* size = mutedLabel(formatHistorySize(entry.responseSize), rowTextSize, details);
            size->setObjectName(QStringLiteral("size"));
            flow->addWidget(size);
        }
        column->addWidget(details);

        QToolButton* restore =
            rowButton(QStringLiteral("restore"), "h.restore", QStringLiteral("restoreButton"), this);
        connect(restore, &QToolButton::clicked, this, guarded(std::move(onRestore)));
        QToolButton* remove =
            rowButton(QStringLiteral("close"), "c.delete", QStringLiteral("deleteButton"), this);
        connect(remove, &QToolButton::clicked, this, guarded(std::move(onDelete)));
        row->addWidget(restore, 0, Qt::AlignVCenter);
        row->addWidget(remove, 0, Qt::AlignVCenter);
    }

    const HistoryEntry& entry() const { return m_entry; }

    void setSelected(bool selected) {
        QPalette p = palette();
        p.setColor(QPalette::Window,
                   selected ? withOpacity(currentAppTheme().scheme.primary, 0.10) : QColor(Qt::transparent));
        setPalette(p);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            runGuarded(m_onSelect);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            runGuarded(m_onRestore);
    }

private:
    HistoryEntry m_entry;
    std::function<void()> m_onSelect;
    std::function<void()> m_onRestore;
};

} // namespace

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

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("historyList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = scroll;
    auto* rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_rows->addStretch(1);
    scroll->setWidget(rows);
    column->addWidget(scroll, 1);

    m_footer = new QWidget(this);
    auto* footerColumn = new QVBoxLayout(m_footer);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(0);
    footerColumn->addWidget(divider(Qt::Horizontal, m_footer));
    auto* limit = mutedLabel(QString(), 11, m_footer);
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

void HistoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    runGuarded([this] { refresh(); });
}

QWidget* HistoryView::row(int index) const {
    return m_rowWidgets.value(index);
}

void HistoryView::refresh() {
    const RequestTabPtr& tab = m_state.activeTab();
    const std::optional<QString> requestId = tab ? std::optional(tab->request()->id) : std::nullopt;
    const int revision = m_state.historyRevision();
    if (requestId != m_requestId || revision != m_loadedRevision) {
        const bool requestChanged = requestId != m_requestId;
        m_requestId = requestId;
        m_loadedRevision = revision;
        if (requestChanged) {
            m_selectedId.reset();
            showEntries({});
        }
        if (requestId)
            load(*requestId);
    }
    const bool open = m_requestId.has_value();
    m_clearButton->setVisible(open && !m_entries.isEmpty());
    m_footer->setVisible(open);
    paintSelection();
}

void HistoryView::load(const QString& requestId) {
    // After the current frame; the view as context drops the load when the view is gone.
    QTimer::singleShot(0, this, guarded([this, requestId] {
                           if (m_requestId != requestId)
                               return;
                           QList<HistoryEntry> entries = m_state.historyFor(requestId);
                           if (m_requestId == requestId)
                               showEntries(entries);
                       }));
}

void HistoryView::showEntries(const QList<HistoryEntry>& entries) {
    const bool same = entries == m_entries;
    m_entries = entries;
    if (!same)
        rebuildRows();
    m_clearButton->setVisible(m_requestId.has_value() && !m_entries.isEmpty());
}

void HistoryView::rebuildRows() {
    // A send adds one entry: the rows of entries that did not change are kept.
    QHash<QString, QWidget*> kept;
    for (qsizetype i = 0; i < m_rowWidgets.size(); ++i)
        kept.insert(m_rowWidgets.at(i)->property("entryId").toString(), m_rowWidgets.at(i));
    for (QWidget* row : std::as_const(m_rowWidgets))
        m_rows->removeWidget(row);
    QList<QWidget*> rows;
    QWidget* container = m_rows->parentWidget();
    for (const HistoryEntry& entry : std::as_const(m_entries)) {
        QWidget* holder = kept.take(entry.id);
        if (holder && holder->findChild<HistoryRow*>()->entry() != entry) {
            delete holder;
            holder = nullptr;
        }
        if (!holder) {
            holder = new QWidget(container);
            holder->setProperty("entryId", entry.id);
            auto* stack = new QVBoxLayout(holder);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(0);
            stack->addWidget(new HistoryRow(
                entry, [this, id = entry.id] { select(id); }, [this, entry] { askRestore(entry); },
                [this, entry] { askDelete(entry); }, holder));
            stack->addWidget(divider(Qt::Horizontal, holder));
        }
        m_rows->insertWidget(m_rows->count() - 1, holder);
        rows.append(holder);
    }
    qDeleteAll(kept);
    m_rowWidgets = rows;
    m_emptyText->setVisible(m_entries.isEmpty());
    m_list->setVisible(!m_entries.isEmpty());
    m_paintedSelection.reset();
    paintSelection();
}

void HistoryView::paintSelection() {
    const PaintedSelection now{m_selectedId, currentAppTheme().id};
    if (m_paintedSelection == now)
        return;
    m_paintedSelection = now;
    for (QWidget* holder : std::as_const(m_rowWidgets)) {
        auto* row = holder->findChild<HistoryRow*>();
        row->setSelected(m_selectedId && row->property("entryId").toString() == *m_selectedId);
    }
}

void HistoryView::select(const QString& entryId) {
    m_selectedId = entryId;
    paintSelection();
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
    AppState& state = m_state;
    connect(restore, &QPushButton::clicked, dialog, [dialog, &state, id = entry.id] {
        dialog->finish();
        runGuarded([&] { state.restoreFromHistory(id); });
    });
    dialog->open();
    return dialog;
}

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
    if (!m_requestId)
        return nullptr;
    AppState& state = m_state;
    return confirmDelete(this, t("h.clear_msg"), t("h.clear"), [&state, id = *m_requestId](bool confirmed) {
        if (confirmed)
            state.clearHistory(id);
    });
}

} // namespace orvella
