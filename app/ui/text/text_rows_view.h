#pragma once

#include "services/text/huge_pages.h"
#include "services/text/syntax_highlight.h"
#include "services/text/text_search.h"
#include "ui/text/fold_model.h"
#include "ui/text/row_layout.h"

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

class QPropertyAnimation;
class QTextLayout;

namespace orvella {

// A place in the text as shown: a line, and a character of its row (a folded row's summary
// continues the line's characters).
struct TextPosition {
    int line = 0;
    qsizetype column = 0;

    auto operator<=>(const TextPosition&) const = default;
};

// Read-only rows of a text: one row per visible line, wrapped to the width. Only the rows in view
// are laid out, coloured and marked, so a body of tens of megabytes stays responsive.
// Foldable presentation adds a line-number gutter, fold chevrons and indentation guides; plain
// presentation shows the text alone.
class TextRowsView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Presentation { foldable, plain };

    // The visual lines of the unfolded lines at one wrap width: a count per line (0 until measured,
    // from 255 on kept apart), and the breaks of the longest lines, kept so that painting never wraps
    // them again.
    struct LineWraps {
        qreal width = 0;
        ZeroedBytes counts;
        std::unordered_map<int, int> many;
        std::unordered_map<int, std::vector<qsizetype>> giantBreaks;
    };
    // What showing a text costs in proportion to its size: made by prepare() on any thread, taken
    // by adopt() in one move.
    struct Prepared {
        FoldModel model;
        LineWraps wraps;
        RowGeometry geometry;
        int gutterLines = 0;
    };

    explicit TextRowsView(Presentation presentation, QWidget* parent = nullptr);
    ~TextRowsView() override;

    const FoldModel& model() const { return m_model; }
    Presentation presentation() const { return m_presentation; }

    // A new text unfolds everything and drops the selection. The line numbers take room for at least
    // `gutterLines` lines: the start of a longer text is laid out as the whole will be.
    void setText(const PackedText& text, int gutterLines = 0);
    // For a text about to be shown in this view; the work runs on any thread.
    std::function<Prepared()> preparation(const PackedText& text, int gutterLines = 0) const;
    // Shows a prepared text as setText would.
    void adopt(Prepared prepared);
    void setLanguage(const QString& language);
    void setSyntaxPalette(const SyntaxPalette& palette);
    // Where the query's matches start in the whole text; `active` indexes them.
    void setMatches(const QString& query, LargeVector<qsizetype> starts, std::optional<qsizetype> active);
    void setActiveMatch(std::optional<qsizetype> active);
    const LargeVector<qsizetype>& matchStarts() const { return m_matchStarts; }

    void toggleFold(int line);
    void collapseAll();
    void expandAll();
    // Opens the folds hiding the line; whether any opened.
    bool reveal(int line);

    // Puts the character at `offset` in the middle of the view: its row, or its visual line when
    // the row is taller than the view. Nothing when its line is hidden.
    void centreOn(qsizetype offset);
    // Scrolls, animated, so that the visual line of `offset` sits `above` pixels below the top.
    void glideTo(qsizetype offset, qreal above);

    // The text of a visible row as drawn, summary included.
    QString rowText(int line) const;
    // Pixel rectangle of a visible line's row in viewport coordinates; null when hidden.
    QRectF rowRect(int line) const;
    qreal rowHeight() const { return m_rowHeight; }

    // Offsets in the whole text; a column past the end of its line (a folded row's summary) counts
    // as the line's end.
    qsizetype offsetOf(TextPosition position) const;
    TextPosition positionOf(qsizetype offset) const;
    // Where the reader is: the caret, or the start of the first line in view when there is none.
    qsizetype cursorOffset() const;
    // The selection as text offsets, start before end; none without a selection.
    std::optional<std::pair<qsizetype, qsizetype>> selectionOffsets() const;
    // Selects between two text offsets (the caret at `to`), opening the folds that hide them.
    void select(qsizetype from, qsizetype to);

    bool hasSelection() const { return m_anchor && m_caret && *m_anchor != *m_caret; }
    QString selectedText() const;
    void selectAll();
    void clearSelection();
    // The position under a viewport point.
    TextPosition positionAt(const QPoint& point) const;

signals:
    void foldsChanged();
    // The context menu is about to show; listeners may append entries for the selection.
    void contextMenuRequested(QMenu* menu);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct RowParts; // one row's text, colours and marks, built per paint

    bool foldable() const { return m_presentation == Presentation::foldable; }
    // The characters of a line; a long one is kept once made, as painting asks for it again and again.
    QString lineText(int line) const;
    // As lineText, but the longest lines are read from the text a window at a time.
    LineChars lineChars(int line) const;
    RowText buildRowText(int line, qsizetype* closingStart = nullptr, qsizetype* itemsStart = nullptr) const;
    RowParts rowParts(int line) const;
    const std::vector<qsizetype>& breaksOf(int line, const RowText& text) const;
    int visualLinesOf(int line) const;
    std::vector<SyntaxToken> lineTokens(int line) const;
    void buildLayout(QTextLayout& layout, const RowParts& parts, qsizetype from, qsizetype to,
                     bool withSelection) const;
    void paintRow(QPainter& painter, int row, qint64 firstVisible, qint64 lastVisible) const;
    // `rowsMeasured`: the geometry already holds the rows at the current folds.
    void relayout(bool keepTopLine, bool rowsMeasured = false);
    void startRewrap(qreal width);
    void updateScrollRange();
    void forgetWraps();
    void refreshColours();
    void foldsChangedInternally();
    void autoScroll();
    // Tells assistive technology where the reader now is.
    void reportCursor();

    Presentation m_presentation;
    FoldModel m_model;
    QString m_language = QStringLiteral("text");
    SyntaxPalette m_palette = SyntaxPalette::light;
    QString m_query;
    LargeVector<qsizetype> m_matchStarts;
    std::optional<qsizetype> m_active;

    CharWidths m_widths;
    qreal m_rowHeight;
    qreal m_gutterWidth = 0;
    qreal m_textX = 0;
    qsizetype m_itemsTextLimit = 0;
    int m_gutterLines = 0;
    RowGeometry m_geometry;
    mutable LineWraps m_wraps;
    // A text this long is wrapped again on a worker when the width changes; until then the rows keep
    // the old width.
    qreal m_rewrapWidth = -1;
    quint64 m_rewrapGeneration = 0;
    mutable std::unordered_map<int, int> m_foldedVisualLines;                // per folded line
    mutable std::unordered_map<qint64, std::vector<qsizetype>> m_breakCache; // long rows only
    mutable std::unordered_map<int, std::vector<SyntaxToken>> m_tokenCache;  // long lines only
    mutable std::unordered_map<int, QString> m_lineCache;                    // long lines only
    mutable qsizetype m_lineCacheUnits = 0;

    QColor m_secondary;
    QPixmap m_chevronOpen;
    QPixmap m_chevronFolded;

    std::optional<TextPosition> m_anchor;
    std::optional<TextPosition> m_caret;
    bool m_dragging = false;
    QPoint m_lastDragPoint;
    QTimer m_autoScroll;
    QPointer<QPropertyAnimation> m_glide;
};

} // namespace orvella
