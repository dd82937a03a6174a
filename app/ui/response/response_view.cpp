/*
 * Shows the active tab's response on one of four pages: sending, error, empty or result. State
 * changes, finished body texts, query edits and match steps all lead to refresh(), which picks the
 * page and lets showResult() fill the result page. The query, active match, match count and
 * pending scroll are kept here rather than in the two bodies, so a search carries over between
 * formatted and raw text. refresh() runs often for the same response, so several steps first check
 * whether anything has changed.
 */
#include "ui/response/response_view.h"

#include "i18n/i18n.h"
#include "services/platform/freed_memory.h"
#include "services/report/pdf_request_info.h"
#include "services/text/syntax_highlight.h"
#include "state/app_state.h"
#include "ui/common/left_to_right.h"
#include "ui/common/translated.h"
#include "ui/common/ui_guard.h"
#include "ui/controls/common.h"
#include "ui/controls/mode_toggle.h"
#include "ui/controls/progress_circle.h"
#include "ui/panels/variable_menus.h"
#include "ui/response/response_headers_list.h"
#include "ui/response/response_search_box.h"
#include "ui/response/restored_banner.h"
#include "ui/response/save_response_dialog.h"
#include "ui/text/foldable_text.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvella {

namespace {

constexpr int headerGap = 12;

// Sets font and format only. The colour comes from refreshColours(), which gives m_bodyNote the
// error colour instead of the muted one.
QLabel* mutedLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(textStyleFont(TextStyle::bodySmall));
    return label;
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

} // namespace

ResponseView::ResponseView(AppState& state, QWidget* parent)
    : QWidget(parent), m_state(state),
      m_banner(new RestoredBanner(guarded([this] { m_state.dismissRestoredBanner(); }), this)),
      m_pages(new QStackedWidget(this)) {
    m_sendingPage = buildSendingPage();
    m_errorPage = buildErrorPage();
    m_emptyPage = translatedEmptyState(QStringLiteral("bolt"), "r.no_response", "r.no_response_msg");
    m_resultPage = buildResultPage();
    // The pages are made without a parent; the stack takes ownership as they are added.
    for (QWidget* page : {m_sendingPage, m_errorPage, m_emptyPage, m_resultPage})
        m_pages->addWidget(page);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_banner);
    column->addWidget(m_pages, 1);

    connect(&m_state, &AppState::changed, this, guarded([this] { refresh(); }));
    // Needs m_search, which buildResultPage() has made by now.
    connect(&m_state.responseSearchFocus(), &FocusHandle::focusRequested, m_search,
            &ResponseSearchBox::focusField);
    // Last, because it touches widgets of the error and result pages as well as the banner.
    refresh();
}

QWidget* ResponseView::buildSendingPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    column->addWidget(new ProgressCircle(22, page), 0, Qt::AlignHCenter);
    column->addSpacing(10);
    auto* label = new QLabel(page);
    translated(label, [label] { label->setText(t("r.sending")); });
    label->setTextFormat(Qt::PlainText);
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget* ResponseView::buildErrorPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(12, 12, 12, 12);
    m_errorBox = new QFrame(page);
    // Without this the frame would not paint the Window colour that refreshColours() sets.
    m_errorBox->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(m_errorBox);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    m_errorIcon = new QLabel(m_errorBox);
    m_errorText = new QLabel(m_errorBox);
    // An error message may hold angle brackets or tags, which are shown as they are.
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorText->setWordWrap(true);
    m_errorText->setFont(sizedFont(12.5));
    row->addWidget(m_errorIcon, 0, Qt::AlignTop);
    row->addWidget(m_errorText, 1);
    column->addWidget(m_errorBox);
    column->addStretch(1);
    return page;
}

QWidget* ResponseView::buildResultPage() {
    auto* page = new QWidget;
    m_topRow = new QWidget(page);
    m_topRow->setFixedHeight(32);
    m_topLayout = new QHBoxLayout(m_topRow);
    m_topLayout->setContentsMargins(0, 0, headerGap, 0);
    // The stretch comes first, so the toggle added after it in compact mode sits at the right.
    m_topLayout->addStretch(1);

    auto* mainRow = new QWidget(page);
    mainRow->setFixedHeight(34);
    m_mainLayout = new QHBoxLayout(mainRow);
    m_mainLayout->setContentsMargins(0, 0, headerGap, 0);
    m_mainLayout->setSpacing(headerGap);

    m_tabs = new QTabBar(mainRow);
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setDrawBase(false);
    m_tabs->setFixedHeight(34);
    // The tabs' own width is ignored: they take what the other widgets leave, and scroll when that
    // is too little, so long labels do not force the view wider.
    m_tabs->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Index 0 is the body and 1 the headers, in the same order as m_sections, since currentChanged
    // passes the index straight on. The first label is set by the translation callback below, the
    // second by showResult(), as it holds a count.
    m_tabs->addTab(QString());
    m_tabs->addTab(QString());
    m_toggle = new ModeToggle(guarded([this](bool pretty) { m_state.setPrettyPrint(pretty); }), mainRow);
    m_pill = new StatusPill(QString(), StatusPill::ColorSource(), mainRow);
    m_time = mutedLabel(mainRow);
    m_size = mutedLabel(mainRow);
    // Room for the usual widths, so the mode toggle stays put when a new time or size comes in.
    m_time->setMinimumWidth(m_time->fontMetrics().horizontalAdvance(QStringLiteral("00000 ms")));
    m_size->setMinimumWidth(m_size->fontMetrics().horizontalAdvance(QStringLiteral("1024.0 KB")));

    m_divider = new QFrame(page);
    m_divider->setFixedHeight(1);
    m_divider->setAutoFillBackground(true);
    m_bodyNote = mutedLabel(page);
    m_bodyNote->setWordWrap(true);
    m_bodyNote->setContentsMargins(12, 4, 12, 4);
    m_bodyNote->hide();

    // The search box and the export button exist once. They start on the page, and showResult()
    // moves them into whichever body is shown.
    m_search = new ResponseSearchBox(page);
    connect(m_search, &ResponseSearchBox::queryEdited, this,
            guarded([this](const QString& q) { editQuery(q); }));
    connect(m_search, &ResponseSearchBox::stepRequested, this, guarded([this](int delta) { step(delta); }));
    m_export = new QToolButton(page);
    m_export->setAutoRaise(true);
    m_export->setIconSize(QSize(18, 18));
    connect(m_export, &QToolButton::clicked, this, guarded([this] { openExportDialog(); }));

    m_pretty = new FoldableText(FoldableText::Presentation::foldable, page);
    m_raw = new FoldableText(FoldableText::Presentation::plain, page);
    translated(page, [this] {
        m_tabs->setTabText(0, t("w.tab_body"));
        m_export->setToolTip(t("r.export_response"));
        m_export->setAccessibleName(t("r.export_response"));
        m_pretty->view()->setAccessibleName(t("r.body"));
        m_raw->view()->setAccessibleName(t("r.body"));
    });
    offerSetVariable(m_pretty, m_state);
    offerSetVariable(m_raw, m_state);
    // A long text reports here once it is prepared or searched; the refresh then runs showResult()
    // again, which reads the final match count.
    for (FoldableText* body : {m_pretty, m_raw})
        connect(body, &FoldableText::contentReady, this, guarded([this] { refresh(); }));
    m_bodies = new QStackedWidget(page);
    m_bodies->addWidget(m_pretty);
    m_bodies->addWidget(m_raw);
    m_headers = new ResponseHeadersList(page);
    connect(m_headers, &ResponseHeadersList::valueMenuRequested, this,
            [this](QMenu* menu, const QString& selected) {
                saveVariableContextMenu(menu, this, m_state, selected);
            });
    m_sections = new QStackedWidget(page);
    m_sections->addWidget(m_bodies);
    m_sections->addWidget(m_headers);
    connect(m_tabs, &QTabBar::currentChanged, m_sections, &QStackedWidget::setCurrentIndex);

    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_topRow);
    column->addWidget(mainRow);
    column->addWidget(m_divider);
    column->addWidget(m_bodyNote);
    column->addWidget(m_sections, 1);
    // Puts the tabs, toggle, pill and both labels into their rows for the first time, so all of
    // them must exist by now.
    arrangeHeader();
    return page;
}

// Steps are 1024: 1023 gives "1023 B", 1536 gives "1.5 KB" and 1048576 gives "1.00 MB". One byte
// below that rounds to "1024.0 KB", the widest KB text, for which m_size reserves room. Megabytes
// are the largest unit.
QString ResponseView::formatBytes(qint64 size) {
    if (size < 1024)
        return QString::number(size) + QStringLiteral(" B");
    if (size < 1024 * 1024)
        return QString::number(size / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(size / (1024.0 * 1024.0), 'f', 2) + QStringLiteral(" MB");
}

// Read from the stack rather than stored, so it cannot disagree with what is shown; the empty page
// is what remains.
ResponseView::Page ResponseView::page() const {
    QWidget* current = m_pages->currentWidget();
    if (current == m_sendingPage)
        return Page::sending;
    if (current == m_errorPage)
        return Page::error;
    if (current == m_resultPage)
        return Page::result;
    return Page::empty;
}

void ResponseView::refresh() {
    refreshColours();
    const RequestTabPtr& tab = m_state.activeTab();
    // Comes before the early returns below, so the held texts follow the tab on every page.
    holdShownTexts(tab.get());
    // A long response shows while its body is still being formatted.
    const RequestTab::Arriving* arriving = tab && tab->sending && tab->arriving ? &*tab->arriving : nullptr;
    // Only the wait before anything has arrived counts as sending; after that the result page
    // shows the beginning.
    const bool sending = tab && tab->sending && !arriving;
    if (sending) {
        // The page goes first: the bodies are then emptied out of sight, with nothing to lay out or paint.
        m_banner->hide();
        m_pages->setCurrentWidget(m_sendingPage);
    }
    if (!tab || sending || tab->error || (!tab->result && !arriving)) {
        // The bodies hold only what is shown: a previous response's text, or its preparation, goes.
        m_pretty->setContent(PackedText(), QStringLiteral("text"));
        m_raw->setContent(PackedText(), QStringLiteral("text"));
    }
    if (sending)
        return;
    // A restored response may be an error or a result, so the banner is filled before the two part
    // ways.
    const bool restored = tab && tab->restoredAt;
    if (restored) {
        m_banner->setTime(*tab->restoredAt);
        m_banner->setTruncated(tab->resultTruncated);
    }
    // Tested before the result: a tab with both shows its error.
    if (tab && tab->error) {
        m_banner->setVisible(restored);
        m_errorText->setText(*tab->error);
        m_pages->setCurrentWidget(m_errorPage);
        return;
    }
    if (!tab || (!tab->result && !arriving)) {
        m_banner->hide();
        m_pages->setCurrentWidget(m_emptyPage);
        return;
    }
    m_banner->setVisible(restored);
    // Filled out of sight, the page lays out and paints once as it shows. A hidden page keeps the size
    // it was last shown at, which the text is wrapped to: only one of the right size is filled first.
    if (m_resultPage->size() != m_pages->size())
        m_pages->setCurrentWidget(m_resultPage);
    // The missing formatted body tells showResult() that the response is still arriving. A
    // finished response that has none passes its raw body instead, so formatted mode has something
    // to show.
    if (arriving)
        showResult(arriving->result, std::nullopt, arriving->formattedStart);
    else
        showResult(*tab->result, tab->formattedBody.value_or(tab->result->body), {});
    m_pages->setCurrentWidget(m_resultPage);
}

// The state lets go of a response before this view hears of it: holding its texts until then makes the
// view their last holder, which lets a long one go on a worker rather than on this thread.
void ResponseView::holdShownTexts(const RequestTab* tab) {
    // While a request is being sent nothing counts as shown, so texts held from the response
    // before are let go, even once a new one is arriving.
    const bool shown = tab && !tab->sending && !tab->error && tab->result;
    const PackedText body = shown ? tab->result->body : PackedText();
    const PackedText formatted = shown ? tab->formattedBody.value_or(PackedText()) : PackedText();
    for (auto [held, now] : {std::pair{&m_heldBody, &body}, std::pair{&m_heldFormatted, &formatted}}) {
        // The same text as before is kept, which makes repeated refreshes free of any handover.
        if (held->sharesWith(*now))
            continue;
        // From 1048576 units of size() on, the old text goes to a worker. exchange() stores the
        // new text and hands over the old one in a single step; a shorter text is simply released
        // by the assignment.
        if (held->size() >= (qsizetype(1) << 20))
            destroyOnWorker(std::exchange(*held, *now));
        else
            *held = *now;
    }
}

// Fills the result page for the mode chosen in the state. With `formattedBody` the response is
// complete, and the body gets its text, the query and the active match. Without it only a
// beginning is shown, `formattedStart` or the raw body so far, along with the response's size.
void ResponseView::showResult(const HttpResult& result, const std::optional<PackedText>& formattedBody,
                              const PackedText& formattedStart) {
    const bool pretty = m_state.prettyPrint();
    const PackedText& formatted = formattedBody ? *formattedBody : formattedStart;
    FoldableText* body = pretty ? m_pretty : m_raw;
    FoldableText* other = pretty ? m_raw : m_pretty;
    // Done only when the mode has changed. Moving a widget to a new parent hides it, which could
    // take the focus from the search field while the user types. The other body lets go of both
    // widgets first.
    if (!body->isAncestorOf(m_search)) {
        other->setLeading({});
        other->setTrailing(nullptr);
        body->setLeading({m_export});
        body->setTrailing(m_search);
    }
    m_bodies->setCurrentWidget(body);

    // The hidden body lets go of a previous response's text; its own stays for a quick switch back.
    const PackedText& hidden = pretty ? result.body : formatted;
    if (!other->holdsOrPrepares(hidden))
        other->setContent(PackedText(), QStringLiteral("text"));

    // The shown text is searched once; an active match past the new count falls back to the first.
    const PackedText& shown = pretty ? formatted : result.body;
    const QString language = pretty ? QString() : QStringLiteral("text");
    body->setSyntaxPalette(syntaxPaletteFor(m_state.themeId()));
    // A function rather than a value, because m_active may be set back to 0 before the second
    // setContent(). An empty query has no active match.
    const auto active = [this] {
        return m_query.isEmpty() ? std::nullopt : std::optional<qsizetype>(m_active);
    };
    if (!formattedBody)
        body->showStart(pretty ? formattedStart : result.body, result.size, language);
    else
        body->setContent(shown, language, m_query, active());
    // A long text is counted once it is prepared or searched: then this runs again (contentReady).
    // Meanwhile the count of the query before stays, rather than flashing to none at each key.
    const bool counted = !body->isPreparing() && !body->isSearching();
    // Three cases: a text in preparation has no count yet, so the old text's count must go, which
    // also makes step() do nothing; a finished one gives its count; a running search changes
    // nothing.
    if (body->isPreparing())
        m_matchCount = 0;
    else if (counted)
        m_matchCount = body->matchCount();
    // With match 4 active and only 3 found, m_active returns to 0 and the body is told again. The
    // test against 0 spares that second call when there are no matches at all.
    if (counted && m_active >= m_matchCount && m_active != 0) {
        m_active = 0;
        body->setContent(shown, language, m_query, active());
    }
    // Comes after the correction above, so the counter never shows a position past the count.
    m_search->setMatches(m_query, m_matchCount, m_active);

    if (!pretty && m_scrollRequest && counted) {
        // The raw body scrolls only on request; a request made in formatted mode waits for it.
        m_scrollRequest = false;
        // Runs from the event loop, once this refresh is done. Query and active match are read at
        // that moment, not now, so the checks are repeated: the user may have cleared the field or
        // switched modes in between.
        QTimer::singleShot(0, this, [this, raw = QPointer<FoldableText>(m_raw)] {
            if (raw && raw->isVisible() && !m_query.isEmpty())
                raw->glideToMatch(m_active);
        });
    }

    // Setting a tab's text lays the strip out again, even when the text is the same.
    if (const QString headers = countedText("r.headers_count", result.headers.size());
        m_tabs->tabText(1) != headers)
        m_tabs->setTabText(1, headers);
    m_headers->setHeaders(result.headers);
    // Shown only for a body whose bytes did not fit the charset named in the note.
    m_bodyNote->setVisible(!result.invalidCharset.isEmpty());
    if (!result.invalidCharset.isEmpty())
        m_bodyNote->setText(t("r.invalid_text", {{QStringLiteral("charset"), result.invalidCharset}}));
    m_toggle->setValue(pretty);
    // Compact mode shows "404", otherwise "404 Not Found". Trimming removes the space left by an
    // empty reason phrase.
    const QString status = m_compact
                               ? QString::number(result.statusCode)
                               : (QString::number(result.statusCode) + u' ' + result.reasonPhrase).trimmed();
    m_pill->setStatus(status, result.statusCode);
    m_time->setText(QString::number(result.elapsedMs) + QStringLiteral(" ms"));
    m_size->setText(formatBytes(result.size));
}

void ResponseView::arrangeHeader() {
    // Compact: the toggle sits alone at the right of a row above the tabs.
    m_topLayout->removeWidget(m_toggle);
    // The toggle may be in either row, or in neither on the first call; removing a widget that a
    // layout does not hold does nothing.
    m_mainLayout->removeWidget(m_toggle);
    for (QWidget* widget : {static_cast<QWidget*>(m_tabs), static_cast<QWidget*>(m_pill),
                            static_cast<QWidget*>(m_time), static_cast<QWidget*>(m_size)})
        m_mainLayout->removeWidget(widget);
    // Everything was taken out above because adding appends: the order of these calls is the order
    // on screen, with the toggle between tabs and pill when not compact.
    m_mainLayout->addWidget(m_tabs, 1);
    if (m_compact) {
        m_topLayout->addWidget(m_toggle, 0, Qt::AlignVCenter);
    } else {
        m_mainLayout->addWidget(m_toggle, 0, Qt::AlignVCenter);
    }
    m_mainLayout->addWidget(m_pill);
    m_mainLayout->addWidget(m_time);
    m_mainLayout->addWidget(m_size);
    // Hidden, the empty row takes no height.
    m_topRow->setVisible(m_compact);
}

void ResponseView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only crossing the limit matters; other resizes are left to the layouts.
    const bool compact = width() < compactWidth;
    if (compact == m_compact)
        return;
    // Set before the two calls below, which both read it: arrangeHeader() for the rows, refresh()
    // for the short or full status text.
    m_compact = compact;
    arrangeHeader();
    runGuarded([this] { refresh(); });
}

void ResponseView::refreshColours() {
    const AppTheme& theme = currentAppTheme();
    // Every refresh comes through here, so the work is done once per theme id. A widget coloured
    // by hand has to be added below, or it keeps the old theme's colours.
    if (m_colouredFor == theme.id)
        return;
    m_colouredFor = theme.id;
    QPalette box = m_errorBox->palette();
    box.setColor(QPalette::Window, theme.scheme.errorContainer);
    box.setColor(QPalette::WindowText, theme.scheme.onErrorContainer);
    m_errorBox->setPalette(box);
    setTextColour(m_errorText, theme.scheme.onErrorContainer);
    m_errorIcon->setPixmap(tintedPixmap(QStringLiteral("error_outline"), 18, theme.scheme.onErrorContainer,
                                        devicePixelRatioF()));
    QPalette divider = m_divider->palette();
    divider.setColor(QPalette::Window, theme.divider);
    m_divider->setPalette(divider);
    setTextColour(m_time, theme.mutedText());
    setTextColour(m_size, theme.mutedText());
    setTextColour(m_bodyNote, theme.scheme.error);
    m_export->setIcon(tintedIcon(QStringLiteral("file_download"), theme.mutedText()));
    m_banner->refreshColours();
    m_search->refreshColours();
}

void ResponseView::editQuery(const QString& query) {
    m_query = query;
    // A new query starts at its first match; the position in the old one means nothing here.
    m_active = 0;
    // Raw mode scrolls on the next counted refresh; in formatted mode the request stays until the
    // raw body is shown.
    m_scrollRequest = true;
    refresh();
}

void ResponseView::step(int delta) {
    // Also keeps the remainder below from dividing by zero.
    if (m_matchCount == 0)
        return;
    // Wraps both ways. Of 5 matches, a step back from 0 gives -1, which % leaves negative, so 5 is
    // added: 4. A step on from 4 gives 5 and so 0.
    m_active = ((m_active + delta) % m_matchCount + m_matchCount) % m_matchCount;
    m_scrollRequest = true;
    refresh();
}

void ResponseView::openExportDialog() {
    const RequestTabPtr& tab = m_state.activeTab();
    // Without a finished result, as after a failed request or while one is arriving for the first
    // time, the click does nothing.
    if (!tab || !tab->result)
        return;
    const HttpResult& result = *tab->result;
    // The dialog gets both the text as it is shown now and, whatever the mode, the formatted one.
    // Each falls back to the raw body when there is no formatted text.
    const PackedText shown = m_state.prettyPrint() ? tab->formattedBody.value_or(result.body) : result.body;
    PdfRequestInfo summary;
    // Without a request the summary stays empty and the dialog still opens.
    if (const auto& request = tab->request()) {
        // Resolved once, so the authorization and the summary work from the same values.
        const VariableMap variables = m_state.resolvedVariables(*request);
        summary = PdfRequestInfo::from(m_state.withAuth(*request, variables), variables);
    }
    showSaveResponseDialog(this, result, shown, tab->formattedBody.value_or(result.body), summary);
}

} // namespace orvella
