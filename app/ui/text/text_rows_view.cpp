/*
 * Draws a long read-only text as wrapped rows that can be folded, selected and copied. A text is
 * first measured into a Prepared, which adopt() swaps in; from then on relayout() keeps the fold
 * model, the wraps for one width and the row geometry in step. Painting and hit testing go from a
 * pixel to a visual line, then to a row, its line and its wrap breaks. Anchor and caret are
 * columns in a row's shown text, fold summary included, and offsetOf() and positionOf() translate
 * between them and offsets in the text.
 */
#include "ui/text/text_rows_view.h"

#include "i18n/i18n.h"
#include "services/http/when_finished.h"
#include "services/platform/freed_memory.h"
#include "ui/common/ui_guard.h"
#include "ui/text/mono_text.h"
#include "ui/text/run_format.h"
#include "ui/text/script_fonts.h"
#include "ui/text/text_rows_accessible.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTextLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <climits>
#include <cmath>
#include <thread>

namespace orvella {

namespace {

// In pixels, as are the margins below. The column lies between the line numbers and the text, and
// mousePressEvent() takes clicks in it for folding.
constexpr qreal foldColumnWidth = 18;
constexpr qreal foldableRightMargin = 10;
constexpr qreal plainPadding = 12;
constexpr int chevronSize = 16;
// Rows longer than this keep their wrap breaks and tokens between paints.
constexpr qsizetype longRow = 4096;
// Lines longer than this are drawn uncoloured: their tokens would cost more than they show.
constexpr qsizetype colourLimit = qsizetype(1) << 20;
// For the token cache and the break cache, each of which is emptied whole when full, before the
// next entry goes in.
constexpr std::size_t cacheEntries = 64;
// Long lines kept as text for painting: this many characters in all, or the one line in view.
constexpr qsizetype lineCacheUnits = qsizetype(8) << 20;
// A line's count of visual lines from this on is kept apart from the one byte per line.
constexpr std::uint8_t kManyVisualLines = 255;
// Lines longer than this keep their wrap breaks for as long as the width holds, and are read from the
// text a window at a time rather than held whole.
constexpr qsizetype giantLine = qsizetype(1) << 20;
// A text this long is wrapped again on a worker when the width changes.
constexpr qsizetype rewrapInBackground = qsizetype(1) << 20;
// The rows of a text this long, and the text when they hold the last of it, are let go on a worker.
constexpr qsizetype releaseOnWorkerFrom = qsizetype(1) << 20;

// Left edge of the text, which the wrap width depends on: preparation() and relayout() have to
// pass the same line count or their widths differ.
qreal textXOf(bool foldable, int lineCount, qreal charWidth) {
    return foldable ? lineNumberGutterWidth(lineCount, charWidth) + foldColumnWidth : plainPadding;
}

// Plain text in a viewport of 600 pixels wraps at 576, with 12 left free on each side. A viewport
// narrower than its margins gives 0, not a negative width.
qreal wrapWidthOf(bool foldable, int viewportWidth, int lineCount, qreal charWidth) {
    return std::max<qreal>(0, viewportWidth - textXOf(foldable, lineCount, charWidth) -
                                  (foldable ? foldableRightMargin : plainPadding));
}

// The monospace font with nothing shared with the one in use here: a worker measures with it while
// this thread goes on with its own.
QFont unsharedMonoFont() {
    // A copy of a QFont shares its data with the original, so the properties are set one by one on
    // a new font. A property added to the mono style has to be added here too, or widths are
    // measured with another font than the one drawn.
    const QFont& style = monoTextStyle().font;
    QFont font;
    font.setFamilies(style.families());
    font.setStyleHint(style.styleHint());
    font.setFixedPitch(style.fixedPitch());
    font.setPixelSize(style.pixelSize());
    return font;
}

// The visual lines of an unfolded line, measured once; `counts` holds the counts of `wraps`.
int lineVisualLines(TextRowsView::LineWraps& wraps, ZeroedBytes& counts, const FoldModel& model, int line,
                    const CharWidths& widths) {
    // A line that passes this test counts as one visual line and leaves no entry in counts.
    if (fitsUnmeasured(model.lineLength(line), widths, wraps.width))
        return 1;
    // One byte per line: 0 is not measured yet, 1 to 254 is the count itself, and 255 refers to
    // wraps.many. A line of 300 visual lines has 255 here and 300 there.
    std::uint8_t& known = counts[line];
    if (known == kManyVisualLines)
        return wraps.many.at(line);
    if (known != 0)
        return known;
    const qsizetype length = model.lineLength(line);
    int count = 0;
    if (length > giantLine) {
        // Counting a giant line yields its breaks anyway, and they are kept because finding them
        // again would mean reading the whole line. breaksOf() picks them up from here.
        std::vector<qsizetype> breaks =
            wrapRow(RowText{LineChars(model.text(), model.lineStart(line), length), {}}, widths, wraps.width);
        count = static_cast<int>(std::min<std::size_t>(breaks.size(), INT_MAX));
        wraps.giantBreaks.emplace(line, std::move(breaks));
    } else {
        count = countVisualLines(model.line(line), widths, wraps.width);
    }
    known = static_cast<std::uint8_t>(std::min(count, int(kManyVisualLines)));
    // A count of exactly 255 goes to many as well, since that byte no longer stands for a number.
    if (known == kManyVisualLines)
        wraps.many.emplace(line, count);
    return count;
}

// Threads that measure the lines of a long text at once; each needs a font of its own.
constexpr int measuringThreads = 4;
constexpr int linesPerThread = 1 << 15;

// Reads the style in use, so it is called on the view's thread before the measuring starts; the
// workers receive finished fonts.
std::vector<QFont> measuringFonts() {
    std::vector<QFont> fonts;
    for (int i = 0; i < measuringThreads; ++i)
        fonts.push_back(unsharedMonoFont());
    return fonts;
}

// For callers whose counts sit in the same LineWraps. measureAll() passes the list shared by its
// parts instead.
int lineVisualLines(TextRowsView::LineWraps& wraps, const FoldModel& model, int line,
                    const CharWidths& widths) {
    return lineVisualLines(wraps, wraps.counts, model, line, widths);
}

// Every line of the unfolded model measured at the width; a long text's lines are shared out among
// threads, one font each. They write their counts into one list, each its own lines.
TextRowsView::LineWraps measureAll(const FoldModel& model, qreal width, const std::vector<QFont>& fonts) {
    const int lines = model.lineCount();
    // 100,000 lines make 3 parts, split at 33,333 and 66,666; below 65,536 lines there is one part
    // and no extra thread. The list of fonts must not be empty, or the upper limit would be under
    // the lower one.
    const int parts = std::clamp(lines / linesPerThread, 1, static_cast<int>(fonts.size()));
    std::vector<TextRowsView::LineWraps> measured(parts);
    // Sized before a thread starts, because the parts hold on to this one list and it must stay in
    // place until they are joined.
    measured[0].counts = ZeroedBytes(lines);
    const auto measure = [&](int part) {
        // The maps for high counts and giant breaks are separate for each part, since a map cannot
        // take writes from several threads. In the shared byte list no two parts touch the same
        // element.
        TextRowsView::LineWraps& wraps = measured[part];
        wraps.width = width;
        const CharWidths widths(fonts[part]);
        // The product is taken in 64 bits because a line count times the part can pass INT_MAX.
        // One part's end is the next one's start, so no line is left out or measured twice.
        for (int line = int(qint64(lines) * part / parts), end = int(qint64(lines) * (part + 1) / parts);
             line < end; ++line)
            lineVisualLines(wraps, measured[0].counts, model, line, widths);
    };
    std::vector<std::thread> helpers;
    for (int part = 1; part < parts; ++part)
        helpers.emplace_back(measure, part);
    // The calling thread measures part 0 itself, so there is one helper fewer than there are
    // parts.
    measure(0);
    for (std::thread& helper : helpers)
        helper.join();
    // Moved only after the joins, as the helpers were writing into its counts. Each line belongs
    // to one part, so the maps merged below have no key in common.
    TextRowsView::LineWraps all = std::move(measured[0]);
    for (int part = 1; part < parts; ++part) {
        const TextRowsView::LineWraps& wraps = measured[part];
        all.many.insert(wraps.many.begin(), wraps.many.end());
        for (const auto& [line, breaks] : wraps.giantBreaks)
            all.giantBreaks.emplace(line, breaks);
    }
    return all;
}

// A surrogate half is neither letter nor number, so a character outside the basic plane ends a
// word.
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

// What laying out a row needs, gathered once for all its visual lines. tokens and breaks point at
// the lists held here or into the view's caches, so a RowParts is used for one row and not kept
// past a clearing of those caches.
struct TextRowsView::RowParts {
    int line = 0;
    RowText text;
    qsizetype lineStart = 0;
    // Stays -1 where the row shows no item count.
    qsizetype itemsStart = -1;
    std::vector<SyntaxToken> ownTokens;
    const std::vector<SyntaxToken>* tokens = &ownTokens;
    // Indices into m_matchStarts of the matches that touch the line, the end not included.
    std::size_t firstMatch = 0;
    std::size_t endMatch = 0;
    StyledRuns suffixRuns;
    std::vector<qsizetype> ownBreaks;
    const std::vector<qsizetype>* breaks = &ownBreaks;
};

TextRowsView::TextRowsView(Presentation presentation, QWidget* parent)
    : QAbstractScrollArea(parent), m_presentation(presentation), m_widths(monoTextStyle().font),
      m_rowHeight(monoTextStyle().lineHeight) {
    TextRowsAccessible::install();
    setFocusPolicy(Qt::StrongFocus);
    // With the bar always there, the viewport's width does not depend on the text's height. A bar
    // that came and went would change the wrap width, and through it the height again.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent() fills the exposed area with the base colour itself.
    viewport()->setAutoFillBackground(false);
    m_autoScroll.setInterval(40);
    connect(&m_autoScroll, &QTimer::timeout, this, [this] { autoScroll(); });
    // Without a caret the reader's line is the first one in view.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!m_caret)
            reportCursor();
    });
    refreshColours();
    // relayout() reads line counts from the model, so the model is given its empty text first.
    m_model.setText(PackedText());
    relayout(false);
}

TextRowsView::~TextRowsView() = default;

// Measures on the calling thread and returns when the text is in place. For a long text the
// function from preparation() can be run elsewhere and its result handed to adopt().
void TextRowsView::setText(const PackedText& text, int gutterLines) {
    adopt(preparation(text, gutterLines)());
}

std::function<TextRowsView::Prepared()> TextRowsView::preparation(const PackedText& text,
                                                                  int gutterLines) const {
    // Everything the function needs is captured by value, so it touches no member of the view
    // while it runs. The viewport's width is that of this moment; should it differ by the time of
    // adopt(), relayout() notices and has the text wrapped again.
    return [text, gutterLines, fonts = measuringFonts(), foldable = foldable(),
            viewportWidth = viewport()->width()] {
        Prepared prepared;
        prepared.model.setText(text);
        prepared.gutterLines = gutterLines;
        const CharWidths widths(fonts.front());
        const int lines = prepared.model.lineCount();
        // The width comes from the same formula and line count as in relayout(), which compares
        // the two exactly. Any difference would have the lines wrapped a second time.
        prepared.wraps = measureAll(
            prepared.model,
            wrapWidthOf(foldable, viewportWidth, std::max(lines, gutterLines), widths.charWidth()), fonts);
        prepared.geometry.rebuild(
            lines, [&](int line) { return lineVisualLines(prepared.wraps, prepared.model, line, widths); });
        return prepared;
    };
}

void TextRowsView::adopt(Prepared prepared) {
    // Swapping leaves the old text with its rows in prepared, so the size tested next is the old
    // text's. Freeing millions of rows here would hold up the window.
    std::swap(m_model, prepared.model);
    std::swap(m_wraps, prepared.wraps);
    std::swap(m_geometry, prepared.geometry);
    if (prepared.model.text().size() >= releaseOnWorkerFrom)
        destroyOnWorker(std::move(prepared));
    m_gutterLines = prepared.gutterLines;
    // A rewrap still under way measures the old text. The new generation makes its result be
    // ignored, and -1 allows the same width to be asked for again.
    m_rewrapWidth = -1;
    ++m_rewrapGeneration;
    // These hold lines, offsets or columns of the old text, so they are dropped before relayout()
    // can measure with them. Matches go too: the caller has to set them again after a new text.
    m_foldedVisualLines.clear();
    m_breakCache.clear();
    m_tokenCache.clear();
    m_lineCache.clear();
    m_lineCacheUnits = 0;
    m_matchStarts.clear();
    m_active.reset();
    clearSelection();
    // The geometry came with the text, so relayout() leaves it alone unless the width has changed
    // since it was measured.
    relayout(false, true);
    verticalScrollBar()->setValue(0);
    emit foldsChanged();
}

void TextRowsView::setLanguage(const QString& language) {
    if (language == m_language)
        return;
    m_language = language;
    // Tokens depend on the language; wrap breaks and unpacked lines do not and stay.
    m_tokenCache.clear();
    viewport()->update();
}

// Cached tokens hold roles, not colours, so a repaint is enough.
void TextRowsView::setSyntaxPalette(const SyntaxPalette& palette) {
    m_palette = palette;
    viewport()->update();
}

// The starts must be in ascending order, because they are looked up by binary search, and each
// match is taken to be as long as the query. The active match is an index into them, not an offset
// in the text.
void TextRowsView::setMatches(const QString& query, LargeVector<qsizetype> starts,
                              std::optional<qsizetype> active) {
    m_query = query;
    m_matchStarts = std::move(starts);
    m_active = active;
    viewport()->update();
}

void TextRowsView::setActiveMatch(std::optional<qsizetype> active) {
    m_active = active;
    viewport()->update();
}

void TextRowsView::toggleFold(int line) {
    m_model.toggle(line);
    foldsChangedInternally();
}

void TextRowsView::collapseAll() {
    m_model.collapseAll();
    foldsChangedInternally();
}

void TextRowsView::expandAll() {
    m_model.expandAll();
    foldsChangedInternally();
}

// When the model has nothing to unfold, the selection and the rows stay as they are. Otherwise the
// selection is lost, so a caller that wants to set one does so afterwards, as select() does.
bool TextRowsView::reveal(int line) {
    if (!m_model.reveal(line))
        return false;
    foldsChangedInternally();
    return true;
}

// Changes to the folds have to end here. The selection goes because its columns may lie in a
// summary that has just appeared or vanished, and the geometry counts visible rows, whose numbers
// have shifted.
void TextRowsView::foldsChangedInternally() {
    clearSelection();
    relayout(false);
    emit foldsChanged();
}

QString TextRowsView::lineText(int line) const {
    const qsizetype length = m_model.lineLength(line);
    // Lines up to 4096 characters are unpacked at each call and kept out of the cache, which
    // leaves its room to the long ones.
    if (length <= longRow)
        return m_model.line(line);
    const auto cached = m_lineCache.find(line);
    if (cached != m_lineCache.end())
        return cached->second;
    // The budget is 8,388,608 characters over all cached lines. Passing it empties the cache
    // before the new line goes in, so even a line longer than the budget is kept, alone. Callers
    // hold a QString of their own, which outlives the clearing.
    if (m_lineCacheUnits + length > lineCacheUnits) {
        m_lineCache.clear();
        m_lineCacheUnits = 0;
    }
    m_lineCacheUnits += length;
    return m_lineCache.emplace(line, m_model.line(line)).first->second;
}

LineChars TextRowsView::lineChars(int line) const {
    const qsizetype length = m_model.lineLength(line);
    // A giant line is read out of the text in place; going through lineText() would unpack it
    // whole and could push the other lines out of the cache.
    if (length > giantLine)
        return LineChars(m_model.text(), m_model.lineStart(line), length);
    return lineText(line);
}

// A folded row shows its line, the dots, the closing text and, for a list, the number of items.
// With a line of 9 characters and a closing text of 2, closingStart is 12 and itemsStart 14.
// Neither is written when the row has no such part, so callers start them at -1.
RowText TextRowsView::buildRowText(int line, qsizetype* closingStart, qsizetype* itemsStart) const {
    RowText text;
    text.line = lineChars(line);
    if (!m_model.isFolded(line))
        return text;
    text.suffix = QStringLiteral(" … ");
    if (closingStart)
        *closingStart = text.line.size() + text.suffix.size();
    text.suffix += m_model.closingText(line);
    if (m_model.opensList(line)) {
        if (itemsStart)
            *itemsStart = text.line.size() + text.suffix.size();
        text.suffix += QStringLiteral("  ") +
                       t("r.items_count", {{QStringLiteral("n"), QString::number(m_model.countItems(line))}});
    }
    return text;
}

QString TextRowsView::rowText(int line) const {
    const RowText text = buildRowText(line);
    return text.slice(0, text.size());
}

std::vector<SyntaxToken> TextRowsView::lineTokens(int line) const {
    const qsizetype length = m_model.lineLength(line);
    // One plain token over the whole length, so that buildLayout() still finds a run to draw.
    if (length > colourLimit)
        return {SyntaxToken{0, length, SyntaxRole::plain}};
    return tokenizeLine(lineText(line), m_language);
}

TextRowsView::RowParts TextRowsView::rowParts(int line) const {
    RowParts parts;
    parts.line = line;
    qsizetype closingStart = -1;
    parts.text = buildRowText(line, &closingStart, &parts.itemsStart);
    parts.lineStart = m_model.lineStart(line);

    // Without fold column there is no colouring: tokens stays an empty list and buildLayout()
    // draws the line as one unstyled run.
    if (foldable()) {
        const qsizetype length = parts.text.line.size();
        if (length > longRow) {
            auto it = m_tokenCache.find(line);
            if (it == m_tokenCache.end()) {
                if (m_tokenCache.size() >= cacheEntries)
                    m_tokenCache.clear();
                it = m_tokenCache.emplace(line, lineTokens(line)).first;
            }
            parts.tokens = &it->second;
        } else {
            parts.ownTokens = lineTokens(line);
        }
    }

    // The first match that ends inside the line or later, up to the first that starts after it.
    const qsizetype lineEnd = parts.lineStart + parts.text.line.size();
    // For a query of 5 and a line starting at 100 the search begins at 96: a match there ends at
    // 101 and still covers the line's first character, while one at 95 ends just before it.
    const auto first =
        std::lower_bound(m_matchStarts.begin(), m_matchStarts.end(), parts.lineStart - m_query.size() + 1);
    // A long line may hold millions of matches: both ends are searched, never walked to.
    const auto last = std::lower_bound(first, m_matchStarts.end(), lineEnd);
    parts.firstMatch = static_cast<std::size_t>(first - m_matchStarts.begin());
    parts.endMatch = static_cast<std::size_t>(last - m_matchStarts.begin());

    if (closingStart >= 0) {
        const qsizetype lineLength = parts.text.line.size();
        const qsizetype closingEnd = parts.itemsStart >= 0 ? parts.itemsStart : parts.text.size();
        // The closing text belongs to another line, so the offsets found for this one do not apply
        // to it. It is coloured by itself and marked from the query, with no match shown as the
        // active one.
        const QString closing = parts.text.slice(closingStart, closingEnd);
        parts.suffixRuns.push_back({parts.text.slice(lineLength, closingStart), {m_secondary, std::nullopt}});
        StyledRuns closingRuns = highlightLine(closing, m_language, m_palette);
        for (StyledRun& run : markInlineSpans(closingRuns, m_query, std::nullopt))
            parts.suffixRuns.push_back(std::move(run));
        if (parts.itemsStart >= 0) {
            QColor items = m_secondary;
            items.setAlphaF(0.55f);
            parts.suffixRuns.push_back(
                {parts.text.slice(parts.itemsStart, parts.text.size()), {items, std::nullopt}});
        }
    }
    parts.breaks = &breaksOf(line, parts.text);
    return parts;
}

// Gives the positions in the row's text where its visual lines start, the first being 0. The
// reference may lead into m_breakCache and holds until that is cleared, which a later call for
// another row can do.
const std::vector<qsizetype>& TextRowsView::breaksOf(int line, const RowText& text) const {
    static const std::vector<qsizetype> oneLine{0};
    if (fitsUnmeasured(text.size(), m_widths, m_wraps.width))
        return oneLine;
    // The breaks of a giant line were found without a summary, so they do not serve the line while
    // it is folded.
    if (text.suffix.isEmpty()) {
        const auto giant = m_wraps.giantBreaks.find(line);
        if (giant != m_wraps.giantBreaks.end())
            return giant->second;
    }
    const qint64 key = qint64(line) * 2 + (m_model.isFolded(line) ? 1 : 0);
    auto it = m_breakCache.find(key);
    if (it == m_breakCache.end()) {
        if (m_breakCache.size() >= cacheEntries)
            m_breakCache.clear();
        it = m_breakCache.emplace(key, wrapRow(text, m_widths, m_wraps.width)).first;
    }
    return it->second;
}

// relayout() calls this for each visible row, so the cheap answers come first: the stored count of
// an unfolded line, then a bound on the length of a folded one, then the count remembered from
// before.
int TextRowsView::visualLinesOf(int line) const {
    if (!m_model.isFolded(line))
        return lineVisualLines(m_wraps, m_model, line, m_widths);
    // A summary's length is bounded without building it: the closing line and the longest items text.
    const int close = m_model.closeLine(line);
    const qsizetype closing = close < m_model.lineCount() ? m_model.lineLength(close) : 0;
    // The 3 is the blank, the dots and the blank that buildRowText() puts in. A longer joint there
    // has to raise it, or a row could be taken to fit when it does not.
    const qsizetype bound =
        m_model.lineLength(line) + 3 + closing + (m_model.opensList(line) ? m_itemsTextLimit : 0);
    if (fitsUnmeasured(bound, m_widths, m_wraps.width))
        return 1;
    const auto cached = m_foldedVisualLines.find(line);
    if (cached != m_foldedVisualLines.end())
        return cached->second;
    const RowText text = buildRowText(line);
    // Shorter rows are wrapped without using m_breakCache: many folded rows in one rebuild would
    // otherwise empty its 64 entries over and over.
    const int count = text.size() > longRow ? static_cast<int>(breaksOf(line, text).size())
                                            : static_cast<int>(wrapRow(text, m_widths, m_wraps.width).size());
    m_foldedVisualLines.emplace(line, count);
    return count;
}

// Lays out one visual line, the part of the row between the two positions. Its wrap is settled
// already, so wrapping is off, and positions in the formats count from the start of that part, not
// of the row.
void TextRowsView::buildLayout(QTextLayout& layout, const RowParts& parts, qsizetype from, qsizetype to,
                               bool withSelection) const {
    layout.setText(parts.text.displaySlice(from, to));
    layout.setFont(monoTextStyle().font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(m_widths.tabWidth());
    layout.setTextOption(option);

    QList<QTextLayout::FormatRange> formats;
    // Runs are placed end to end by their lengths, so the tokens have to cover the line without
    // gaps; after a gap the colours would sit too far to the left.
    const auto addRuns = [&formats](const StyledRuns& runs, qsizetype at) {
        for (const StyledRun& run : runs) {
            formats.append(
                {static_cast<int>(at), static_cast<int>(run.text.size()), charFormatOf(run.style)});
            at += run.text.size();
        }
    };

    const qsizetype lineLength = parts.text.line.size();
    if (from < lineLength) {
        const qsizetype end = std::min(to, lineLength);
        StyledRuns runs;
        const std::vector<SyntaxToken>& tokens = *parts.tokens;
        // The first token that ends after the start of this part: with tokens 0 to 10 and 10 to
        // 30, a start at 10 finds the second.
        auto tok =
            std::upper_bound(tokens.begin(), tokens.end(), from,
                             [](qsizetype at, const SyntaxToken& t) { return at < t.start + t.length; });
        for (; tok != tokens.end() && tok->start < end; ++tok) {
            const qsizetype s = std::max(tok->start, from);
            const qsizetype e = std::min(tok->start + tok->length, end);
            runs.push_back({parts.text.slice(s, e), {m_palette.colour(tok->role), std::nullopt}});
        }
        if (runs.empty())
            runs.push_back({parts.text.slice(from, end), {}});

        std::vector<TextMatch> local;
        std::optional<qsizetype> localActive;
        // Only the matches of this row's part of the line: a long line's others are left unvisited.
        const auto lineMatches = m_matchStarts.begin() + static_cast<std::ptrdiff_t>(parts.firstMatch);
        const auto lineMatchesEnd = m_matchStarts.begin() + static_cast<std::ptrdiff_t>(parts.endMatch);
        // Take columns 40 to 80 of a line that starts at 100, and a query of 5. The search begins
        // at 136, and a match at 138 is clipped to columns 40 to 43, which is 0 to 3 in this
        // layout. Its first two characters belong to the visual line before.
        const auto rowMatches =
            std::lower_bound(lineMatches, lineMatchesEnd, parts.lineStart + from - m_query.size() + 1);
        const auto rowMatchesEnd = std::lower_bound(rowMatches, lineMatchesEnd, parts.lineStart + end);
        for (auto i = static_cast<std::size_t>(rowMatches - m_matchStarts.begin());
             i < static_cast<std::size_t>(rowMatchesEnd - m_matchStarts.begin()); ++i) {
            const qsizetype s = std::max(m_matchStarts[i] - parts.lineStart, from);
            const qsizetype e = std::min(m_matchStarts[i] + m_query.size() - parts.lineStart, end);
            if (s >= e)
                continue;
            // local.size() is the place this match is about to take in the list, so the test has
            // to come before the push.
            if (m_active && *m_active == static_cast<qsizetype>(i))
                localActive = static_cast<qsizetype>(local.size());
            local.push_back({s - from, e - s});
        }
        addRuns(markMatches(runs, local, localActive), 0);
    }

    if (to > lineLength && !parts.suffixRuns.empty()) {
        // Clip the summary's runs to the part of the row being laid out.
        const qsizetype start = std::max(from, lineLength) - lineLength;
        // Counted from the end of the line, like start. For a line of 50 and a part from 40 to 60,
        // start is 0 and stop 10, and the clipped runs go in at position 10 of the layout.
        const qsizetype stop = to - lineLength;
        StyledRuns clipped;
        qsizetype at = 0;
        for (const StyledRun& run : parts.suffixRuns) {
            const qsizetype s = std::max(at, start);
            const qsizetype e = std::min(at + run.text.size(), stop);
            if (s < e)
                clipped.push_back({run.text.sliced(s - at, e - s), run.style});
            at += run.text.size();
        }
        addRuns(clipped, std::max(from, lineLength) - from);
        if (parts.itemsStart >= 0 && to > parts.itemsStart) {
            QTextCharFormat small;
            QFont font = monoTextStyle().font;
            font.setPixelSize(11);
            small.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
            const qsizetype s = std::max(parts.itemsStart, from);
            formats.append({static_cast<int>(s - from), static_cast<int>(to - s), small});
        }
    }

    if (withSelection && hasSelection()) {
        // A drag upwards leaves the caret before the anchor, so the two are put in order first.
        // The first and last row are marked from or up to their column, and the rows between them
        // whole.
        const auto [start, end] = std::minmax(*m_anchor, *m_caret);
        if (start.line <= parts.line && parts.line <= end.line) {
            const qsizetype selFrom = std::max(start.line == parts.line ? start.column : 0, from);
            const qsizetype selTo = std::min(end.line == parts.line ? end.column : parts.text.size(), to);
            if (selFrom < selTo) {
                QTextCharFormat selected;
                QColor highlight = palette().color(QPalette::Highlight);
                highlight.setAlphaF(0.35f);
                selected.setBackground(highlight);
                formats.append(
                    {static_cast<int>(selFrom - from), static_cast<int>(selTo - selFrom), selected});
            }
        }
    }

    // The ranges are positions in the text they are computed from, so it has to be the layout's
    // own, already set above.
    formats.append(ownScriptFontRanges(layout.text()));
    layout.setFormats(formats);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    if (textLine.isValid())
        textLine.setPosition(QPointF(0, 0));
    layout.endLayout();
}

void TextRowsView::paintRow(QPainter& painter, int row, qint64 firstVisible, qint64 lastVisible) const {
    const int line = m_model.visibleLine(row);
    const RowParts parts = rowParts(line);
    const std::vector<qsizetype>& breaks = *parts.breaks;
    const qint64 first = m_geometry.firstVisualLine(row);
    const int count = m_geometry.visualLines(row);
    // For a row with many visual lines this may lie far above the viewport.
    const qreal top = first * m_rowHeight - verticalScrollBar()->value();
    const qreal charWidth = m_widths.charWidth();

    if (foldable()) {
        // The number and the chevron belong to the row's first visual line and are left out when
        // that lies above the painted area.
        if (first >= firstVisible) {
            painter.setPen(m_secondary);
            painter.setFont(monoTextStyle().font);
            painter.drawText(QRectF(0, top, m_gutterWidth - charWidth, m_rowHeight),
                             Qt::AlignRight | Qt::AlignVCenter, QString::number(line + 1));
            if (m_model.isBlockStart(line)) {
                const QPixmap& chevron = m_model.isFolded(line) ? m_chevronFolded : m_chevronOpen;
                painter.drawPixmap(QPointF(m_gutterWidth + (foldColumnWidth - chevronSize) / 2,
                                           top + (m_rowHeight - chevronSize) / 2),
                                   chevron);
            }
        }
        QColor guide = m_secondary;
        guide.setAlphaF(0.35f);
        painter.setPen(QPen(guide, 1));
        // One guide for every two columns of indent, half a character into its column: an indent
        // of 4 gives guides at 0.5 and 2.5 characters. They span the row's full height and so run
        // on beside wrapped lines.
        for (int k = 0; k < m_model.indent(line) / 2; ++k) {
            const qreal x = m_textX + (2 * k + 0.5) * charWidth;
            painter.drawLine(QPointF(x, top), QPointF(x, top + count * m_rowHeight));
        }
    }

    painter.setPen(foldable() ? m_palette.plain : palette().color(QPalette::Text));
    const qint64 from = std::max<qint64>(0, firstVisible - first);
    const qint64 to = std::min<qint64>(count - 1, lastVisible - first);
    for (qint64 j = from; j <= to; ++j) {
        // The count comes from the geometry and the breaks from the wraps. Both must be of the
        // same width, or the index could run past the list.
        const qsizetype start = breaks[j];
        const qsizetype end = j + 1 < qint64(breaks.size()) ? breaks[j + 1] : parts.text.size();
        QTextLayout layout;
        buildLayout(layout, parts, start, end, true);
        const qreal height = layout.lineCount() > 0 ? layout.lineAt(0).height() : m_rowHeight;
        // A line may come out with another height than the row's, for instance in another script's
        // font, so it is centred in its place.
        layout.draw(&painter, QPointF(m_textX, top + j * m_rowHeight + (m_rowHeight - height) / 2));
    }
}

void TextRowsView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    if (m_geometry.rowCount() == 0)
        return;
    const qreal scroll = verticalScrollBar()->value();
    const qint64 firstVisible = static_cast<qint64>(std::floor((scroll + event->rect().top()) / m_rowHeight));
    const qint64 lastVisible =
        std::min(m_geometry.totalVisualLines() - 1,
                 static_cast<qint64>((scroll + event->rect().bottom() + 1) / m_rowHeight));
    for (int row = m_geometry.rowAt(firstVisible);
         row < m_geometry.rowCount() && m_geometry.firstVisualLine(row) <= lastVisible; ++row)
        paintRow(painter, row, firstVisible, lastVisible);
}

// Works out the gutter, the wrap width, the geometry and the scroll range in this order, as each
// rests on the ones before. rowsMeasured tells that the geometry already fits the model and the
// wraps; a new width handled here overrules it.
void TextRowsView::relayout(bool keepTopLine, bool rowsMeasured) {
    int topLine = -1;
    qreal topOffset = 0;
    if (keepTopLine && m_geometry.rowCount() > 0) {
        const qreal scroll = verticalScrollBar()->value();
        const int row = m_geometry.rowAt(static_cast<qint64>(scroll / m_rowHeight));
        if (row < m_model.visibleCount()) {
            topLine = m_model.visibleLine(row);
            topOffset = scroll - m_geometry.firstVisualLine(row) * m_rowHeight;
        }
    }

    const qreal charWidth = m_widths.charWidth();
    // The 2 is for the blanks before the item count, and INT_MAX has as many digits as a count can
    // have. visualLinesOf() uses this as the longest such text.
    m_itemsTextLimit = 2 + t("r.items_count", {{QStringLiteral("n"), QString::number(INT_MAX)}}).size();
    const int numbered = std::max(m_model.lineCount(), m_gutterLines);
    m_gutterWidth = foldable() ? lineNumberGutterWidth(numbered, charWidth) : 0;
    m_textX = textXOf(foldable(), numbered, charWidth);
    const qreal wrap = wrapWidthOf(foldable(), viewport()->width(), numbered, charWidth);
    // A long text goes on being shown with the wraps and geometry of the old width until the
    // worker is done. A shorter one drops its wraps and is measured again below.
    if (wrap != m_wraps.width && m_model.text().size() >= rewrapInBackground) {
        startRewrap(wrap);
    } else if (wrap != m_wraps.width) {
        m_wraps.width = wrap;
        forgetWraps();
        rowsMeasured = false;
    }
    if (!rowsMeasured)
        m_geometry.rebuild(m_model.visibleCount(),
                           [&](int row) { return visualLinesOf(m_model.visibleLine(row)); });
    updateScrollRange();
    if (topLine >= 0) {
        const int row = m_model.visibleIndexOf(topLine);
        if (row >= 0)
            verticalScrollBar()->setValue(qRound(m_geometry.firstVisualLine(row) * m_rowHeight + topOffset));
    }
    viewport()->update();
}

// Drops what depends on the width. Unpacked lines and tokens do not, and stay.
void TextRowsView::forgetWraps() {
    m_wraps.counts = ZeroedBytes(m_model.lineCount());
    m_wraps.many.clear();
    m_wraps.giantBreaks.clear();
    m_foldedVisualLines.clear();
    m_breakCache.clear();
}

void TextRowsView::startRewrap(qreal width) {
    // This width is being measured already: relayout() can come by several times before the worker
    // is done.
    if (width == m_rewrapWidth)
        return;
    m_rewrapWidth = width;
    const quint64 generation = ++m_rewrapGeneration;
    // The worker has its own copy of the model, as folds may change here meanwhile. It counts
    // unfolded lines, so such a change does not spoil its result.
    whenFinished(QtConcurrent::run([model = m_model, fonts = measuringFonts(), width] {
                     return std::make_shared<LineWraps>(measureAll(model, width, fonts));
                 }),
                 this,
                 [this, generation](std::optional<std::shared_ptr<LineWraps>> wraps, std::exception_ptr) {
                     // A newer text or width has come since.
                     if (!wraps || generation != m_rewrapGeneration)
                         return;
                     m_rewrapWidth = -1;
                     m_wraps = std::move(**wraps);
                     // The worker's result covers unfolded lines only; counts and breaks
                     // remembered for folded rows are of the old width and have to be found again.
                     m_foldedVisualLines.clear();
                     m_breakCache.clear();
                     // Must follow the new wraps at once, because the geometry still counts rows
                     // of the old width.
                     runGuarded([this] { relayout(true); });
                 });
}

void TextRowsView::updateScrollRange() {
    // Scroll positions are ints: a text taller than that can only be scrolled as far as they reach.
    const qreal total = std::min<qreal>(m_geometry.totalVisualLines() * m_rowHeight, INT_MAX);
    const int height = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    // 1,000 visual lines of 20 pixels in a viewport of 600 scroll up to 19,400. Rounding up keeps
    // a last fraction of a pixel within reach, and a text shorter than the view gets the range 0
    // to 0.
    bar->setRange(0, std::max(0, static_cast<int>(std::ceil(total)) - height));
    bar->setPageStep(std::max(1, height));
    bar->setSingleStep(qRound(m_rowHeight));
}

void TextRowsView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new height changes just the scroll range. Whether the width has changed, and the rows need
    // measuring, relayout() finds out itself.
    relayout(true, true);
}

// Does nothing for an offset inside a fold, so callers that must show it call reveal() first.
void TextRowsView::centreOn(qsizetype offset) {
    const int line = m_model.lineAt(offset);
    const int row = m_model.visibleIndexOf(line);
    if (row < 0)
        return;
    const qreal viewHeight = viewport()->height();
    const qint64 first = m_geometry.firstVisualLine(row);
    const qreal rowHeight = m_geometry.visualLines(row) * m_rowHeight;
    qreal target = first * m_rowHeight - (viewHeight - rowHeight) / 2;
    // The middle of a row taller than the view may be far from the offset, so the visual line that
    // holds the offset is centred instead.
    if (rowHeight > viewHeight) {
        const RowText text = buildRowText(line);
        const std::vector<qsizetype>& breaks = breaksOf(line, text);
        const qsizetype column = offset - m_model.lineStart(line);
        // The last break at or before the column: with breaks at 0, 80 and 160, column 80 is on
        // the second visual line, index 1.
        const auto j = std::upper_bound(breaks.begin(), breaks.end(), column) - breaks.begin() - 1;
        target = (first + j) * m_rowHeight - (viewHeight - m_rowHeight) / 2;
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(std::clamp(qRound(target), bar->minimum(), bar->maximum()));
}

void TextRowsView::glideTo(qsizetype offset, qreal above) {
    const int line = m_model.lineAt(offset);
    const int row = m_model.visibleIndexOf(line);
    if (row < 0)
        return;
    const RowText text = buildRowText(line);
    const std::vector<qsizetype>& breaks = breaksOf(line, text);
    const qsizetype column = offset - m_model.lineStart(line);
    const auto j = std::upper_bound(breaks.begin(), breaks.end(), column) - breaks.begin() - 1;
    QScrollBar* bar = verticalScrollBar();
    const int target = std::clamp(qRound((m_geometry.firstVisualLine(row) + j) * m_rowHeight - above),
                                  bar->minimum(), bar->maximum());
    // Two glides running at once would both keep setting the bar, each towards its own end.
    if (m_glide)
        m_glide->stop();
    m_glide = new QPropertyAnimation(bar, "value", this);
    m_glide->setDuration(150);
    m_glide->setEasingCurve(QEasingCurve::OutCubic);
    // No start value is set, so the glide begins wherever the bar stands.
    m_glide->setEndValue(target);
    m_glide->start(QAbstractAnimation::DeleteWhenStopped);
}

// In the viewport's coordinates, and covering all visual lines of the row. A row scrolled out of
// view still has a rectangle, outside the viewport; one hidden in a fold gives a null one.
QRectF TextRowsView::rowRect(int line) const {
    const int row = m_model.visibleIndexOf(line);
    if (row < 0)
        return {};
    return QRectF(0, m_geometry.firstVisualLine(row) * m_rowHeight - verticalScrollBar()->value(),
                  viewport()->width(), m_geometry.visualLines(row) * m_rowHeight);
}

// The column counts in the row's shown text, so on a folded row it can lie past the end of the
// line itself.
TextPosition TextRowsView::positionAt(const QPoint& point) const {
    if (m_geometry.rowCount() == 0)
        return {};
    const qreal y = point.y() + verticalScrollBar()->value();
    const qint64 total = m_geometry.totalVisualLines();
    // Clamped before the tests below, so that points above or under the text still find the first
    // or last row. A drag outside the viewport relies on this.
    const qint64 visual = std::clamp<qint64>(static_cast<qint64>(std::floor(y / m_rowHeight)), 0, total - 1);
    const int row = m_geometry.rowAt(visual);
    const int line = m_model.visibleLine(row);
    RowParts parts;
    parts.line = line;
    parts.text = buildRowText(line, nullptr, &parts.itemsStart);
    if (y >= total * m_rowHeight)
        return {line, parts.text.size()};
    if (y < 0)
        return {line, 0};
    const std::vector<qsizetype>& breaks = breaksOf(line, parts.text);
    const qint64 j = visual - m_geometry.firstVisualLine(row);
    const qsizetype from = breaks[j];
    const qsizetype to = j + 1 < qint64(breaks.size()) ? breaks[j + 1] : parts.text.size();
    QTextLayout layout;
    // parts has no tokens, matches or closing runs here, so the line is laid out as one unstyled
    // run.
    buildLayout(layout, parts, from, to, false);
    const int cursor = layout.lineCount() > 0 ? layout.lineAt(0).xToCursor(point.x() - m_textX) : 0;
    // The cursor is simply added to the start, which needs displaySlice() to give one unit for
    // each unit of the row.
    return {line, from + cursor};
}

QString TextRowsView::selectedText() const {
    if (!hasSelection())
        return {};
    // TextPosition has to compare by line and then by column for this to give the ends in reading
    // order.
    const auto [start, end] = std::minmax(*m_anchor, *m_caret);
    // With nothing folded the rows are the text's own lines: the selection is a stretch of it, taken at
    // once rather than row by row (Select All on millions of lines).
    if (m_model.visibleCount() == m_model.lineCount()) {
        // Line breaks come out here as they stand in the text. The loop below joins rows with LF,
        // and a folded row that is selected whole gives its summary, not the lines it hides.
        const qsizetype from = offsetOf(start);
        return m_model.text().mid(from, offsetOf(end) - from);
    }
    const int firstRow = m_model.visibleIndexOf(start.line);
    const int lastRow = m_model.visibleIndexOf(end.line);
    if (firstRow < 0 || lastRow < 0)
        return {};
    QString text;
    for (int row = firstRow; row <= lastRow; ++row) {
        const int line = m_model.visibleLine(row);
        const RowText rowText = buildRowText(line);
        const qsizetype from = line == start.line ? start.column : 0;
        const qsizetype to = line == end.line ? end.column : rowText.size();
        if (row > firstRow)
            text += u'\n';
        text += rowText.slice(from, to);
    }
    return text;
}

// A column inside a fold's summary becomes the end of the opening line: for a line at 200 with 12
// characters, column 20 gives 212.
qsizetype TextRowsView::offsetOf(TextPosition position) const {
    if (m_model.lineCount() == 0)
        return 0;
    const int line = std::clamp(position.line, 0, m_model.lineCount() - 1);
    return m_model.lineStart(line) + std::clamp<qsizetype>(position.column, 0, m_model.lineLength(line));
}

TextPosition TextRowsView::positionOf(qsizetype offset) const {
    const qsizetype clamped = std::clamp<qsizetype>(offset, 0, m_model.text().size());
    const int line = m_model.lineAt(clamped);
    return {line, clamped - m_model.lineStart(line)};
}

qsizetype TextRowsView::cursorOffset() const {
    // Without a caret this is the start of the top row's line, even when the view is scrolled some
    // way into its wrapped lines.
    return m_caret ? offsetOf(*m_caret) : offsetOf({positionAt(QPoint(0, 0)).line, 0});
}

std::optional<std::pair<qsizetype, qsizetype>> TextRowsView::selectionOffsets() const {
    if (!hasSelection())
        return std::nullopt;
    const qsizetype anchor = offsetOf(*m_anchor);
    const qsizetype caret = offsetOf(*m_caret);
    // Two columns within one summary both map to the end of the line, so such a selection covers
    // no stretch of the text.
    if (anchor == caret)
        return std::nullopt;
    return std::pair(std::min(anchor, caret), std::max(anchor, caret));
}

void TextRowsView::select(qsizetype from, qsizetype to) {
    const TextPosition anchor = positionOf(from);
    const TextPosition caret = positionOf(to);
    // Unfolding clears the selection, so both ends are revealed before they are stored. The line
    // and column found above stay right, as folding does not alter them.
    reveal(anchor.line);
    reveal(caret.line);
    m_anchor = anchor;
    m_caret = caret;
    centreOn(to);
    viewport()->update();
    reportCursor();
}

void TextRowsView::reportCursor() {
    // With no assistive tool listening, the offset is not worked out at all.
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent event(this, static_cast<int>(std::min<qsizetype>(cursorOffset(), INT_MAX)));
    QAccessible::updateAccessibility(&event);
}

void TextRowsView::selectAll() {
    const int last = m_model.visibleLine(m_model.visibleCount() - 1);
    m_anchor = TextPosition{m_model.visibleLine(0), 0};
    // The end is that of the shown row, so a fold on the last row is selected with its summary.
    m_caret = TextPosition{last, buildRowText(last).size()};
    viewport()->update();
    reportCursor();
}

void TextRowsView::clearSelection() {
    m_anchor.reset();
    m_caret.reset();
    viewport()->update();
}

void TextRowsView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    if (foldable() && point.x() >= m_gutterWidth && point.x() < m_gutterWidth + foldColumnWidth &&
        m_geometry.rowCount() > 0) {
        const qreal y = point.y() + verticalScrollBar()->value();
        const qint64 visual = static_cast<qint64>(std::floor(y / m_rowHeight));
        // The visual line is not clamped here, unlike in positionAt(), so a click under the last
        // row does not toggle that row's fold.
        if (visual >= 0 && visual < m_geometry.totalVisualLines()) {
            const int row = m_geometry.rowAt(visual);
            const int line = m_model.visibleLine(row);
            // The chevron is drawn beside the first visual line alone. A click elsewhere in the
            // column goes on to place the caret.
            if (m_geometry.firstVisualLine(row) == visual && m_model.isBlockStart(line)) {
                toggleFold(line);
                return;
            }
        }
    }
    const TextPosition position = positionAt(point);
    // With Shift the old anchor stays and the selection stretches to the click; without an anchor
    // the click sets one.
    if (!(event->modifiers() & Qt::ShiftModifier) || !m_anchor)
        m_anchor = position;
    m_caret = position;
    m_dragging = true;
    m_lastDragPoint = point;
    viewport()->update();
    reportCursor();
}

void TextRowsView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging)
        return;
    m_lastDragPoint = event->position().toPoint();
    m_caret = positionAt(m_lastDragPoint);
    // Once the pointer is outside, move events stop when it rests, so the timer goes on scrolling
    // from the last point.
    const bool outside = m_lastDragPoint.y() < 0 || m_lastDragPoint.y() > viewport()->height();
    if (outside && !m_autoScroll.isActive())
        m_autoScroll.start();
    else if (!outside)
        m_autoScroll.stop();
    viewport()->update();
}

void TextRowsView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
        m_autoScroll.stop();
        reportCursor(); // where the drag ended
    }
}

void TextRowsView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const TextPosition at = positionAt(event->position().toPoint());
    const RowText text = buildRowText(at.line);
    qsizetype start = std::min(at.column, text.size());
    qsizetype end = start;
    // The search goes both ways from the click: in "foo bar" column 3, right after the first word,
    // selects 0 to 3. Where neither neighbour is a word character, both ends stay equal.
    while (start > 0 && isWordChar(text.at(start - 1)))
        --start;
    while (end < text.size() && isWordChar(text.at(end)))
        ++end;
    m_anchor = TextPosition{at.line, start};
    m_caret = TextPosition{at.line, end};
    // With dragging off, moving the mouse before the button is released leaves the word selected.
    m_dragging = false;
    viewport()->update();
    reportCursor();
}

void TextRowsView::autoScroll() {
    QScrollBar* bar = verticalScrollBar();
    const int y = m_lastDragPoint.y();
    // Negative above the viewport, positive below. It is also the distance scrolled per tick of 40
    // milliseconds, so the further out the pointer, the faster it goes, up to 200 pixels a tick.
    const int overshoot = y < 0 ? y : y - viewport()->height();
    bar->setValue(bar->value() + std::clamp(overshoot, -200, 200));
    // The pointer rests while the text moves under it, so the caret is found anew at each tick.
    m_caret = positionAt(m_lastDragPoint);
    viewport()->update();
}

void TextRowsView::keyPressEvent(QKeyEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    if (event->matches(QKeySequence::Copy)) {
        if (hasSelection())
            QGuiApplication::clipboard()->setText(selectedText());
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::MoveToStartOfDocument) || event->key() == Qt::Key_Home) {
        // Home and End scroll the view and leave caret and selection where they are.
        bar->setValue(bar->minimum());
    } else if (event->matches(QKeySequence::MoveToEndOfDocument) || event->key() == Qt::Key_End) {
        bar->setValue(bar->maximum());
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TextRowsView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // The selection may be a whole big body: its text is built only for the entry chosen.
    QAction* copy = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"));
    copy->setEnabled(hasSelection());
    connect(copy, &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(selectedText()); });
    // Both entries are looked up in the context of Qt's own text control, so Qt's translations
    // serve them.
    menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"), this,
                   [this] { selectAll(); });
    // Receivers add their entries now, before the menu opens. The menu lives on the stack, so the
    // pointer must not be kept beyond this call.
    emit contextMenuRequested(&menu);
    menu.exec(event->globalPos());
}

void TextRowsView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refreshColours();
}

void TextRowsView::refreshColours() {
    const QColor secondary = currentAppTheme().mutedText();
    // The test for a missing chevron lets the first call through whatever the colour; later ones
    // with the same colour skip the redrawing and the style sheet.
    if (secondary == m_secondary && !m_chevronOpen.isNull())
        return;
    m_secondary = secondary;
    // The pixmaps are drawn for the screen's pixel ratio at this moment.
    const qreal dpr = devicePixelRatioF();
    m_chevronOpen = tintedPixmap(QStringLiteral("expand_more"), chevronSize, secondary, dpr);
    m_chevronFolded = tintedPixmap(QStringLiteral("chevron_right"), chevronSize, secondary, dpr);
    QColor thumb = secondary;
    thumb.setAlphaF(0.45f);
    QColor track = secondary;
    track.setAlphaF(0.1f);
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: 8px; margin: 0; background: %1; border: none; }"
                       "QScrollBar::handle:vertical { background: %2; min-height: 24px; border-radius: 4px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(cssColor(track), cssColor(thumb)));
    viewport()->update();
}

} // namespace orvella
