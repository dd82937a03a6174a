/*
 * Answers the questions of TextAccessible for one TextRowsView by asking the view and its fold
 * model, and keeps no state of its own. install() registers createFor(), through which Qt makes
 * the object for a view. Text, lengths and line starts come from the model's whole text, while
 * selections and places on screen go through the view.
 */
#include "ui/text/text_rows_accessible.h"

#include "ui/text/text_rows_view.h"

namespace orvella {

namespace {

QAccessibleInterface* createFor(const QString&, QObject* object) {
    if (auto* view = qobject_cast<TextRowsView*>(object))
        return new TextRowsAccessible(view);
    // Qt offers the factory objects of other classes too; null leaves them to other factories.
    return nullptr;
}

} // namespace

TextRowsAccessible::TextRowsAccessible(TextRowsView* view)
    : TextAccessible(view, QAccessible::EditableText) {}

void TextRowsAccessible::install() {
    // The initialiser of a static runs once however many views call this, so the factory is
    // registered a single time.
    static const bool installed = [] {
        QAccessible::installFactory(createFor);
        return true;
    }();
    Q_UNUSED(installed);
}

TextRowsView* TextRowsAccessible::view() const {
    // The cast holds because the constructor accepts nothing but a TextRowsView.
    return static_cast<TextRowsView*>(widget());
}

QAccessible::State TextRowsAccessible::state() const {
    QAccessible::State state = TextAccessible::state();
    state.readOnly = true;
    return state;
}

qsizetype TextRowsAccessible::textLength() const {
    return view()->model().text().size();
}

QChar TextRowsAccessible::charAt(qsizetype offset) const {
    return view()->model().text().at(offset);
}

QString TextRowsAccessible::textMid(qsizetype from, qsizetype length) const {
    return view()->model().text().mid(from, length);
}

int TextRowsAccessible::lineOf(qsizetype offset) const {
    return view()->model().lineAt(offset);
}

qsizetype TextRowsAccessible::lineStartOf(int line) const {
    return view()->model().lineStart(line);
}

qsizetype TextRowsAccessible::lineLengthOf(int line) const {
    return view()->model().lineLength(line);
}

std::optional<std::pair<qsizetype, qsizetype>> TextRowsAccessible::selectedRange() const {
    return view()->selectionOffsets();
}

qsizetype TextRowsAccessible::cursorOffset() const {
    return view()->cursorOffset();
}

void TextRowsAccessible::selectRange(qsizetype from, qsizetype to) {
    view()->select(from, to);
}

void TextRowsAccessible::clearSelectedRange() {
    view()->clearSelection();
}

QRect TextRowsAccessible::characterRectInViewport(qsizetype offset) const {
    // The row that shows the character; a character inside a fold has no place on screen.
    const QRectF row = view()->rowRect(view()->positionOf(offset).line);
    // The rectangle spans all wrapped lines of the row, so the characters of one line share it.
    return row.isNull() ? QRect() : row.toAlignedRect();
}

qsizetype TextRowsAccessible::offsetAtViewportPoint(const QPoint& point) const {
    // A point on a fold's summary gives the end of the opening line, to which offsetOf() clamps.
    return view()->offsetOf(view()->positionAt(point));
}

QWidget* TextRowsAccessible::textViewport() const {
    return view()->viewport();
}

void TextRowsAccessible::showOffset(qsizetype offset) {
    // Unfolding comes first: centreOn() does nothing for a line hidden in a fold.
    view()->reveal(view()->positionOf(offset).line);
    view()->centreOn(offset);
}

} // namespace orvella
