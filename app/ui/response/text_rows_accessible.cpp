/*
 * Presents the text of a TextRowsView to assistive technology through Qt's accessible text
 * interface. Once install has registered the factory, Qt obtains a TextRowsAccessible for such a
 * view. The object keeps no text or selection of its own: its methods ask the view and its model
 * at each call. Offsets count UTF-16 units of the whole text, not of the rows on screen. The
 * methods that read by character, word or line share segmentAt to find the limits.
 */
#include "ui/response/text_rows_accessible.h"

#include "ui/response/text_rows_view.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>
#include <utility>

namespace orvella {

namespace {

// Qt's interface takes int offsets, so larger values stop at INT_MAX instead of wrapping to
// negative ones.
int toInt(qsizetype value) {
    return static_cast<int>(std::clamp<qsizetype>(value, 0, INT_MAX));
}

// Null tells Qt that this factory does not handle the object, and Qt goes on to its other ways of
// finding an interface.
QAccessibleInterface* createFor(const QString&, QObject* object) {
    if (auto* view = qobject_cast<TextRowsView*>(object))
        return new TextRowsAccessible(view);
    return nullptr;
}

// The stretch of text around `offset` that a boundary type names: a character, a word of its line,
// its line (with the line break), or everything. Sentences and paragraphs are read as lines: the
// text is code, not prose.
std::pair<qsizetype, qsizetype> segmentAt(const FoldModel& model, qsizetype offset,
                                          QAccessible::TextBoundaryType type) {
    const qsizetype size = model.text().size();
    if (type == QAccessible::NoBoundary || size == 0)
        return {0, size};
    // An offset at the very end, such as a caret after the last character, is read as the last
    // character.
    offset = std::clamp<qsizetype>(offset, 0, size - 1);
    if (type == QAccessible::CharBoundary) {
        // A character outside the basic plane takes two units, and both are returned when the
        // offset is on the first.
        const bool pair = model.text().at(offset).isHighSurrogate() && offset + 1 < size;
        return {offset, offset + (pair ? 2 : 1)};
    }
    const int line = model.lineAt(offset);
    const qsizetype start = model.lineStart(line);
    const qsizetype length = model.lineLength(line);
    if (type != QAccessible::WordBoundary) {
        // In "ab cd\nef", offset 1 gives 0 to 6 with the break, and offset 7 gives 6 to 8, as the
        // last line has none.
        const bool lineBreak = start + length < size;
        return {start, start + length + (lineBreak ? 1 : 0)};
    }
    const QString text = model.line(line).toString();
    const qsizetype column = std::min(offset - start, length);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(column);
    // A position already on a boundary starts the segment itself; stepping back from there would
    // return the previous one. In "ab cd", column 3 gives 3 to 5, and so does column 4.
    qsizetype from = finder.isAtBoundary() ? column : finder.toPreviousBoundary();
    from = std::max<qsizetype>(from, 0);
    finder.setPosition(from);
    // The finder returns -1 when no boundary follows, as on an empty line; the segment then ends
    // with the line.
    qsizetype to = finder.toNextBoundary();
    if (to < 0)
        to = length;
    return {start + from, start + std::max(from, to)};
}

} // namespace

TextRowsAccessible::TextRowsAccessible(TextRowsView* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

void TextRowsAccessible::install() {
    // The initialiser of a local static runs on the first call only, so later calls do not
    // register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(createFor);
        return true;
    }();
    Q_UNUSED(installed);
}

// The constructor accepts nothing but a TextRowsView, which is what makes the unchecked cast
// valid.
TextRowsView* TextRowsAccessible::view() const {
    return static_cast<TextRowsView*>(widget());
}

// The caller gets a void pointer, so it must already point at the text interface part of this
// object; the cast does that adjustment before the type is lost.
void* TextRowsAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TextRowsAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString TextRowsAccessible::text(QAccessible::Text t) const {
    return QAccessibleWidget::text(t);
}

// Without a selection, or for an index other than 0, both offsets are 0.
void TextRowsAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    const auto range = view()->selectionOffsets();
    *startOffset = selectionIndex == 0 && range ? toInt(range->first) : 0;
    *endOffset = selectionIndex == 0 && range ? toInt(range->second) : 0;
}

int TextRowsAccessible::selectionCount() const {
    return view()->selectionOffsets() ? 1 : 0;
}

void TextRowsAccessible::addSelection(int startOffset, int endOffset) {
    // One selection at a time: a new one replaces the old.
    setSelection(0, startOffset, endOffset);
}

void TextRowsAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        view()->clearSelection();
}

void TextRowsAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0)
        view()->select(startOffset, endOffset);
}

int TextRowsAccessible::cursorPosition() const {
    return toInt(view()->cursorOffset());
}

// The caret is moved by selecting an empty range at the position.
void TextRowsAccessible::setCursorPosition(int position) {
    view()->select(position, position);
}

// A negative end means the end of the text. With 10 characters, (4, -1) gives 4 to 10, while (8,
// 2) gives an empty string because the end is never placed before the start.
QString TextRowsAccessible::text(int startOffset, int endOffset) const {
    const QString& whole = view()->model().text();
    const qsizetype from = std::clamp<qsizetype>(startOffset, 0, whole.size());
    const qsizetype to = endOffset < 0 ? whole.size() : std::clamp<qsizetype>(endOffset, from, whole.size());
    return whole.sliced(from, to - from);
}

QString TextRowsAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int* startOffset, int* endOffset) const {
    const auto [from, to] = segmentAt(view()->model(), offset, boundaryType);
    *startOffset = toInt(from);
    *endOffset = toInt(to);
    return text(*startOffset, *endOffset);
}

// Takes the segment that holds the character just before the current one. In "ab cd\nef", the line
// before offset 7 is found through offset 5 and spans 0 to 6. Offsets of -1 report that nothing
// comes before.
QString TextRowsAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int* startOffset, int* endOffset) const {
    const auto [from, to] = segmentAt(view()->model(), offset, boundaryType);
    Q_UNUSED(to);
    if (from <= 0 || boundaryType == QAccessible::NoBoundary) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return textAtOffset(toInt(from - 1), boundaryType, startOffset, endOffset);
}

// The end of the current segment is the first offset of the next, so it can be looked up directly.
// A segment that reaches the end of the text has no successor and gives -1 for both offsets.
QString TextRowsAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int* startOffset, int* endOffset) const {
    const auto [from, to] = segmentAt(view()->model(), offset, boundaryType);
    Q_UNUSED(from);
    if (to >= view()->model().text().size() || boundaryType == QAccessible::NoBoundary) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return textAtOffset(toInt(to), boundaryType, startOffset, endOffset);
}

QRect TextRowsAccessible::characterRect(int offset) const {
    // The row that shows the character; a character inside a fold has no place on screen.
    const QRectF row = view()->rowRect(view()->positionOf(offset).line);
    if (row.isNull())
        return {};
    // This is the rectangle of the whole row, not of the single character, widened to full pixels
    // and moved to screen coordinates.
    const QRect onViewport = row.toAlignedRect();
    return QRect(view()->viewport()->mapToGlobal(onViewport.topLeft()), onViewport.size());
}

int TextRowsAccessible::characterCount() const {
    return toInt(view()->model().text().size());
}

// The point comes in screen coordinates; outside the viewport the answer is -1.
int TextRowsAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = view()->viewport()->mapFromGlobal(point);
    if (!view()->viewport()->rect().contains(local))
        return -1;
    return toInt(view()->offsetOf(view()->positionAt(local)));
}

// Only the start of the range is brought into view, so the end of a long range may stay outside.
void TextRowsAccessible::scrollToSubstring(int startIndex, int endIndex) {
    Q_UNUSED(endIndex);
    const int line = view()->positionOf(startIndex).line;
    view()->reveal(line);
    view()->centreOn(startIndex);
}

QString TextRowsAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    // The colours are syntax highlighting, not formatting a reader should announce.
    *startOffset = *endOffset = offset;
    return {};
}

} // namespace orvella
