#pragma once

#include "services/syntax_highlight.h"
#include "ui/text_rows_view.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QToolButton;

namespace orvella {

// The read-only view of a body text: a toolbar (fold all, open all, the caller's leading views and
// a trailing view on the right) over the rows of the text, with search marks and one active match.
// Whenever the query or the active match changes, the folds hiding the active match open and its
// line is centred.
class FoldableText : public QWidget {
    Q_OBJECT
public:
    using Presentation = TextRowsView::Presentation;

    explicit FoldableText(Presentation presentation = Presentation::foldable, QWidget* parent = nullptr);

    // `language` empty: guessed from the text. `activeMatch` counts the matches of the whole text in
    // line order. Passing the same values again costs nothing; a new text unfolds everything.
    void setContent(const QString& text, const QString& language, const QString& query = {},
                    std::optional<qsizetype> activeMatch = std::nullopt);
    void setSyntaxPalette(const SyntaxPalette& palette);
    // Views shown after the fold buttons; the toolbar takes ownership.
    void setLeading(const QList<QWidget*>& views);
    // A view shown at the right end of the toolbar; the toolbar takes ownership.
    void setTrailing(QWidget* view);

    qsizetype matchCount() const { return static_cast<qsizetype>(m_view->matches().size()); }
    // Scrolls, animated, so that match `index` sits a little below the top.
    void glideToMatch(qsizetype index);

    TextRowsView* view() const { return m_view; }
    QWidget* toolbar() const { return m_toolbar; }
    QToolButton* collapseAllButton() const { return m_collapseAll; }
    QToolButton* expandAllButton() const { return m_expandAll; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateToolbar();
    void scheduleReveal();
    void revealActive();
    void refreshIcons();

    TextRowsView* m_view;
    QWidget* m_toolbar;
    QHBoxLayout* m_toolbarLayout;
    QToolButton* m_collapseAll;
    QToolButton* m_expandAll;
    QWidget* m_trailing = nullptr;
    int m_leadingCount = 0;

    bool m_hasContent = false;
    QString m_text;
    QString m_query;
    std::optional<qsizetype> m_active;
    bool m_revealPending = false;
};

} // namespace orvella
