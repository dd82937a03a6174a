/*
 * Combines a text view with a toolbar for folding and for widgets supplied by the owner.
 * setContent compares text, query and active match with the previous call and passes on what
 * changed, then asks for the active match to be scrolled into view. That scroll waits for the
 * event loop and, if the widget is hidden by then, for its next show event; m_revealPending
 * carries the request across.
 */
#include "ui/response/foldable_text.h"

#include "i18n/i18n.h"
#include "ui/common/app_icons.h"
#include "ui/common/common.h"
#include "ui/common/theme.h"
#include "ui/panels/variable_menus.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvella {

FoldableText::FoldableText(Presentation presentation, QWidget* parent)
    : QWidget(parent), m_view(new TextRowsView(presentation, this)), m_toolbar(new QWidget(this)),
      m_toolbarLayout(new QHBoxLayout(m_toolbar)),
      m_collapseAll(smallIconButton(t("r.collapse_all"), m_toolbar)),
      m_expandAll(smallIconButton(t("r.expand_all"), m_toolbar)) {
    m_toolbarLayout->setContentsMargins(6, 2, 8, 2);
    m_toolbarLayout->setSpacing(2);
    m_toolbarLayout->addWidget(m_collapseAll);
    m_toolbarLayout->addWidget(m_expandAll);
    m_toolbarLayout->addStretch(1);
    connect(m_collapseAll, &QToolButton::clicked, m_view, &TextRowsView::collapseAll);
    connect(m_expandAll, &QToolButton::clicked, m_view, &TextRowsView::expandAll);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_toolbar);
    column->addWidget(m_view, 1);
    refreshIcons();
    updateToolbar();
}

void FoldableText::setContent(const QString& text, const QString& language, const QString& query,
                              std::optional<qsizetype> activeMatch) {
    // A large body is compared by identity first: the caller usually passes the same shared text.
    const bool textChanged = !m_hasContent || (!holds(text) && text != m_text);
    const bool queryChanged = query != m_query;
    const bool activeChanged = activeMatch != m_active;
    m_hasContent = true;
    if (textChanged) {
        m_text = text;
        m_view->setText(text);
    }
    m_view->setLanguage(language.isEmpty() ? detectLanguage(m_text) : language);
    m_query = query;
    m_active = activeMatch;
    // Match offsets belong to one text and one query, so a change of either calls for a new
    // search. Moving between existing matches just updates the active one.
    if (textChanged || queryChanged)
        m_view->setMatches(query, findMatchStarts(m_text, query), activeMatch);
    else if (activeChanged)
        m_view->setActiveMatch(activeMatch);
    updateToolbar();
    // New text alone does not ask for a scroll, so a body replaced under the same query and active
    // match triggers no jump.
    if (!query.isEmpty() && (queryChanged || activeChanged) &&
        m_view->presentation() == Presentation::foldable)
        scheduleReveal();
}

void FoldableText::setSyntaxPalette(const SyntaxPalette& palette) {
    m_view->setSyntaxPalette(palette);
}

void FoldableText::setLeading(const QList<QWidget*>& views) {
    // The old views leave the layout first, so that index 2, right after the two fold buttons, is
    // correct for the new ones. They are neither deleted nor hidden by this.
    for (QWidget* view : m_leading)
        m_toolbarLayout->removeWidget(view);
    m_leading = views;
    for (qsizetype i = 0; i < views.size(); ++i)
        m_toolbarLayout->insertWidget(2 + static_cast<int>(i), views[i]);
    updateToolbar();
}

void FoldableText::setTrailing(QWidget* view) {
    if (m_trailing)
        m_toolbarLayout->removeWidget(m_trailing);
    m_trailing = view;
    // Appended after the stretch, which pushes it to the far end of the toolbar. A null view just
    // removes the previous one.
    if (view)
        m_toolbarLayout->addWidget(view);
    updateToolbar();
}

// The state is captured by reference and must outlive this widget. Call it once, as each call adds
// another connection and the menu would be handled again.
void FoldableText::offerSetVariable(AppState& state) {
    connect(m_view, &TextRowsView::contextMenuRequested, this,
            [this, &state](QMenu* menu, const QString& selected) {
                saveVariableContextMenu(menu, this, state, selected);
            });
}

void FoldableText::glideToMatch(qsizetype index) {
    const LargeVector<qsizetype>& starts = m_view->matchStarts();
    if (index < 0 || index >= static_cast<qsizetype>(starts.size()))
        return;
    m_view->glideTo(starts[index], 60);
}

// The fold buttons need both the foldable presentation and at least one block. The toolbar itself
// also appears for a trailing widget, but not for leading ones alone.
void FoldableText::updateToolbar() {
    const bool blocks = m_view->presentation() == Presentation::foldable && m_view->model().hasBlocks();
    m_collapseAll->setVisible(blocks);
    m_expandAll->setVisible(blocks);
    m_toolbar->setVisible(blocks || m_trailing);
}

void FoldableText::scheduleReveal() {
    // After the next frame: the rows exist and the view knows its height.
    m_revealPending = true;
    QTimer::singleShot(0, this, [this] {
        // When hidden, the request stays pending and showEvent schedules it again.
        if (isVisible())
            revealActive();
    });
}

void FoldableText::revealActive() {
    m_revealPending = false;
    const LargeVector<qsizetype>& starts = m_view->matchStarts();
    // Matches may have changed since the reveal was scheduled, so the index is checked against the
    // current list.
    if (!m_active || *m_active < 0 || *m_active >= static_cast<qsizetype>(starts.size()))
        return;
    const qsizetype offset = starts[*m_active];
    // Revealing comes before centring, because a line hidden in a fold has no row to centre on.
    m_view->reveal(m_view->model().lineAt(offset));
    m_view->centreOn(offset);
}

void FoldableText::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_revealPending)
        scheduleReveal();
}

void FoldableText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icons are tinted with a fixed colour when made, so a palette change needs new ones.
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
}

void FoldableText::refreshIcons() {
    const QColor muted = currentAppTheme().mutedText();
    m_collapseAll->setIcon(tintedIcon(QStringLiteral("unfold_less"), muted));
    m_expandAll->setIcon(tintedIcon(QStringLiteral("unfold_more"), muted));
}

} // namespace orvella
