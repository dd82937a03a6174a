#pragma once

#include "services/text/syntax_highlight.h"
#include "ui/text/script_warmup.h"
#include "ui/text/text_rows_view.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QMenu;
class QToolButton;

namespace orvella {

class AppState;
class ProgressCircle;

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
    // line order. Passing the same values again costs nothing; a new text unfolds everything. A long
    // text is prepared on a worker while the view shows its first screen and that it is preparing
    // (contentReady follows); a newer text drops that preparation. A text in scripts whose fonts the
    // window has not loaded yet shows once they are, a few loaded per turn: a short one is prepared
    // meanwhile too, a long one's first screen waits. A long text is also searched on a worker
    // (contentReady follows); a newer query or text drops that search.
    void setContent(const PackedText& text, const QString& language, const QString& query = {},
                    std::optional<qsizetype> activeMatch = std::nullopt);
    // Shows the start of a text that is still being made, about `wholeLength` long, as a long text shows
    // while it is prepared; setContent then gives the whole. The same start again costs nothing.
    void showStart(const PackedText& start, qsizetype wholeLength, const QString& language);
    // From this many characters on (a million by default), a text is prepared on a worker.
    void setBackgroundFrom(qsizetype characters) { m_backgroundFrom = characters; }
    void setSyntaxPalette(const SyntaxPalette& palette);
    // Views shown after the fold buttons, in place of the previous ones. The toolbar adopts them; a
    // view that is replaced stays a child of the toolbar until it is placed elsewhere.
    void setLeading(const QList<QWidget*>& views);
    // A view at the right end of the toolbar (none: no view), adopted as the leading ones are.
    void setTrailing(QWidget* view);

    const PackedText& text() const { return m_text; }
    // Whether the shown text is this very text, not merely an equal one.
    bool holds(const PackedText& text) const { return !m_preparing && text.sharesWith(m_text); }
    // Whether the text is shown or being prepared.
    bool holdsOrPrepares(const PackedText& text) const { return m_preparing ? preparing(text) : holds(text); }
    bool isPreparing() const { return m_preparing; }
    // Whether the matches of the query are still being looked for; matchCount is 0 meanwhile.
    bool isSearching() const { return m_searching; }
    qsizetype matchCount() const { return static_cast<qsizetype>(m_view->matchStarts().size()); }
    // Scrolls, animated, so that match `index` sits a little below the top.
    void glideToMatch(qsizetype index);

    TextRowsView* view() const { return m_view; }
    QWidget* toolbar() const { return m_toolbar; }
    QToolButton* collapseAllButton() const { return m_collapseAll; }
    QToolButton* expandAllButton() const { return m_expandAll; }

signals:
    // A text prepared on a worker is shown, or a search made on a worker is done; its matches are
    // counted.
    void contentReady();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Preparation;
    // While only a start shows (showStart), no text is being prepared.
    bool preparing(const PackedText& text) const { return m_preparingWhole && text.sharesWith(m_pending); }
    void prepare(const PackedText& text, const QString& language);
    // Shows the start of `text`, about `wholeLength` long, once the fonts it needs are loaded.
    void showHead(const PackedText& text, qsizetype wholeLength, const QString& language);
    void adopt(Preparation& preparation);
    void dropPreparation();
    // Marks the matches of the query in the shown text: at once for a short text, from a worker for
    // a long one.
    void search();
    // The toolbar, and the reveal of the active match when the query or the match changed.
    void finishUpdate();
    void placePreparingMark();
    void updateToolbar();
    void scheduleReveal();
    void revealActive();
    void refreshIcons();

    TextRowsView* m_view;
    QWidget* m_toolbar;
    QHBoxLayout* m_toolbarLayout;
    QToolButton* m_collapseAll;
    QToolButton* m_expandAll;
    QList<QWidget*> m_leading;
    QWidget* m_trailing = nullptr;

    bool m_hasContent = false;
    PackedText m_text;
    QString m_query;
    std::optional<qsizetype> m_active;
    bool m_revealPending = false;
    bool m_revealDue = false;
    // The text being prepared on a worker; the view shows its start meanwhile.
    qsizetype m_backgroundFrom = qsizetype(1) << 20;
    bool m_preparing = false;
    bool m_preparingWhole = false;
    PackedText m_pending;
    // What showStart shows, while nothing is prepared.
    PackedText m_start;
    quint64 m_generation = 0;
    bool m_searching = false;
    quint64 m_searchGeneration = 0;
    ProgressCircle* m_preparingMark;
    // A text in scripts new to the window waits for their fonts, loaded a few per turn.
    ScriptWarmup m_warmup;
};

} // namespace orvella
