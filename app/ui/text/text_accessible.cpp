/*
 * Answers a screen reader's questions about a multi-line text by turning them into calls on the
 * virtual methods a subclass fills in. Text queries clamp their offsets to the text, work in
 * qsizetype and go back to int through toInt(). Reading by character, word or line rests on
 * segmentAt(), which the queries at, before and after an offset share. Selection and cursor
 * requests end in selectRange() or clearSelectedRange(), and points are mapped between the screen
 * and the viewport on the way.
 */
#include "ui/text/text_accessible.h"

#include <QTextBoundaryFinder>
#include <QWidget>

#include <algorithm>
#include <climits>

namespace orvella {

TextAccessible::TextAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

// Larger offsets are reported as INT_MAX, where a plain cast would wrap them to some other number.
// Negative ones become 0, so the -1 that means no text has to be set without this.
int TextAccessible::toInt(qsizetype value) {
    return static_cast<int>(std::clamp<qsizetype>(value, 0, INT_MAX));
}

void* TextAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The cast has to name the interface: with two base classes its address can differ from that
    // of this, and nobody could adjust the bare void* afterwards.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TextAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

// Declaring text(int, int) in this class would hide the base's overload from calls through this
// type, hence the plain forwarding.
QString TextAccessible::text(QAccessible::Text t) const {
    return QAccessibleWidget::text(t);
}

// The stretch of text around `offset` that a boundary type names: a character, a word of its line,
// its line (with the line break), or everything. Sentences and paragraphs are read as lines: the
// text is code, not prose.
std::pair<qsizetype, qsizetype> TextAccessible::segmentAt(qsizetype offset,
                                                          QAccessible::TextBoundaryType type) const {
    const qsizetype size = textLength();
    if (type == QAccessible::NoBoundary || size == 0)
        return {0, size};
    // The text has at least one character here, so the limits are in order. An offset at the very
    // end gets the last character's segment.
    offset = std::clamp<qsizetype>(offset, 0, size - 1);
    if (type == QAccessible::CharBoundary) {
        // A character outside the basic plane takes two units: with its high half at 4 the range
        // is 4 to 6.
        const bool pair = charAt(offset).isHighSurrogate() && offset + 1 < size;
        return {offset, offset + (pair ? 2 : 1)};
    }
    const int line = lineOf(offset);
    const qsizetype start = lineStartOf(line);
    const qsizetype length = lineLengthOf(line);
    if (type != QAccessible::WordBoundary) {
        // lineLengthOf() leaves the break out, so it is added here. A line at 10 with 5 characters
        // ends at 17 before CR LF and at 16 before a lone LF; the last line has no break to add.
        qsizetype end = start + length;
        if (end < size)
            end += charAt(end) == u'\r' && end + 1 < size && charAt(end + 1) == u'\n' ? 2 : 1;
        return {start, end};
    }
    const QString text = textMid(start, length);
    // An offset on the break lies past the line's characters and is brought back to their end,
    // where the word range is empty.
    const qsizetype column = std::min(offset - start, length);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(column);
    // In "foo bar" column 5 goes back to 4 and on to 7, while column 3 gives the blank alone, 3 to
    // 4. The finder answers -1 where it has no boundary, as on an empty line, and the line's own
    // limits are used then.
    qsizetype from = finder.isAtBoundary() ? column : finder.toPreviousBoundary();
    from = std::max<qsizetype>(from, 0);
    finder.setPosition(from);
    qsizetype to = finder.toNextBoundary();
    if (to < 0)
        to = length;
    return {start + from, start + std::max(from, to)};
}

void TextAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    const auto range = selectedRange();
    *startOffset = selectionIndex == 0 && range ? toInt(range->first) : 0;
    *endOffset = selectionIndex == 0 && range ? toInt(range->second) : 0;
}

int TextAccessible::selectionCount() const {
    return selectedRange() ? 1 : 0;
}

void TextAccessible::addSelection(int startOffset, int endOffset) {
    // One selection at a time: a new one replaces the old.
    setSelection(0, startOffset, endOffset);
}

void TextAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        clearSelectedRange();
}

void TextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0)
        selectRange(startOffset, endOffset);
}

int TextAccessible::cursorPosition() const {
    return toInt(cursorOffset());
}

void TextAccessible::setCursorPosition(int position) {
    // Equal ends stand for moving the cursor, so selectRange() has to accept an empty range.
    selectRange(position, position);
}

QString TextAccessible::text(int startOffset, int endOffset) const {
    const qsizetype size = textLength();
    const qsizetype from = std::clamp<qsizetype>(startOffset, 0, size);
    // A negative end means the end of the text; an end before the start gives an empty string.
    const qsizetype to = endOffset < 0 ? size : std::clamp<qsizetype>(endOffset, from, size);
    return textMid(from, to - from);
}

QString TextAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                     int* endOffset) const {
    const auto [from, to] = segmentAt(offset, boundaryType);
    *startOffset = toInt(from);
    *endOffset = toInt(to);
    // toInt() gives no negative number, so the end cannot be mistaken for "up to the end of the
    // text".
    return text(*startOffset, *endOffset);
}

QString TextAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int* startOffset, int* endOffset) const {
    const qsizetype from = segmentAt(offset, boundaryType).first;
    if (from <= 0 || boundaryType == QAccessible::NoBoundary) {
        *startOffset = *endOffset = -1;
        return {};
    }
    // The unit just before a segment belongs to the one that precedes it, so looking there finds
    // that segment whole.
    return textAtOffset(toInt(from - 1), boundaryType, startOffset, endOffset);
}

QString TextAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                        int* startOffset, int* endOffset) const {
    const qsizetype to = segmentAt(offset, boundaryType).second;
    if (to >= textLength() || boundaryType == QAccessible::NoBoundary) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return textAtOffset(toInt(to), boundaryType, startOffset, endOffset);
}

QRect TextAccessible::characterRect(int offset) const {
    const QRect onViewport = characterRectInViewport(offset);
    if (onViewport.isNull())
        return {};
    return QRect(textViewport()->mapToGlobal(onViewport.topLeft()), onViewport.size());
}

int TextAccessible::characterCount() const {
    return toInt(textLength());
}

int TextAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = textViewport()->mapFromGlobal(point);
    // Points outside are turned away here, so offsetAtViewportPoint() is asked only about points
    // within the viewport.
    if (!textViewport()->rect().contains(local))
        return -1;
    return toInt(offsetAtViewportPoint(local));
}

void TextAccessible::scrollToSubstring(int startIndex, int endIndex) {
    Q_UNUSED(endIndex);
    showOffset(startIndex);
}

QString TextAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    // The colours are syntax highlighting, not formatting a reader should announce.
    *startOffset = *endOffset = offset;
    return {};
}

} // namespace orvella
