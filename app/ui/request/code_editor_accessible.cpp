/*
 * Lets assistive tools read and edit a CodeEditor by answering Qt's accessibility calls from the
 * editor itself. Nothing is copied here: text, lines, caret and selection are read from the editor
 * at the time of the call. Edits become a selection followed by an insertion, so they take the
 * same path as typing.
 */
#include "ui/request/code_editor_accessible.h"

#include "ui/request/code_editor.h"

#include <algorithm>

namespace orvella {

namespace {

// Null for other objects tells Qt that this factory has no interface for them.
QAccessibleInterface* createFor(const QString&, QObject* object) {
    if (auto* editor = qobject_cast<CodeEditor*>(object))
        return new CodeEditorAccessible(editor);
    return nullptr;
}

} // namespace

CodeEditorAccessible::CodeEditorAccessible(CodeEditor* editor)
    : TextAccessible(editor, QAccessible::EditableText) {}

void CodeEditorAccessible::install() {
    // A local static is initialised once, so further calls do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(createFor);
        return true;
    }();
    Q_UNUSED(installed);
}

CodeEditor* CodeEditorAccessible::editor() const {
    // The constructor takes nothing but a CodeEditor, which is what the unchecked cast relies on.
    return static_cast<CodeEditor*>(widget());
}

void* CodeEditorAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The cast comes before the conversion to void*, because the second base class has its own
    // address within the object.
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return TextAccessible::interface_cast(type);
}

QAccessible::State CodeEditorAccessible::state() const {
    QAccessible::State state = TextAccessible::state();
    state.multiLine = !editor()->isSingleLine();
    return state;
}

void CodeEditorAccessible::deleteText(int startOffset, int endOffset) {
    replaceText(startOffset, endOffset, QString());
}

void CodeEditorAccessible::insertText(int offset, const QString& text) {
    replaceText(offset, offset, text);
}

void CodeEditorAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    const qsizetype size = editor()->text().size();
    // Offsets outside the text are pulled in: with 10 characters, 8 to 50 becomes 8 to 10, and 6
    // to 2 becomes the empty range at 6, a plain insertion.
    const qsizetype from = std::clamp<qsizetype>(startOffset, 0, size);
    const qsizetype to = std::clamp<qsizetype>(endOffset, from, size);
    // Selecting comes first because insertText() replaces the selection; an empty range also drops
    // an older selection that would otherwise be overwritten.
    editor()->select(from, to);
    editor()->insertText(text);
}

qsizetype CodeEditorAccessible::textLength() const {
    return editor()->text().size();
}

QChar CodeEditorAccessible::charAt(qsizetype offset) const {
    // The offset must be below the text's length; the end position has no character.
    return editor()->text().at(offset);
}

QString CodeEditorAccessible::textMid(qsizetype from, qsizetype length) const {
    return editor()->text().mid(from, length);
}

int CodeEditorAccessible::lineOf(qsizetype offset) const {
    return editor()->buffer().lineAt(offset);
}

qsizetype CodeEditorAccessible::lineStartOf(int line) const {
    return editor()->buffer().lineStart(line);
}

qsizetype CodeEditorAccessible::lineLengthOf(int line) const {
    return editor()->buffer().lineLength(line);
}

std::optional<std::pair<qsizetype, qsizetype>> CodeEditorAccessible::selectedRange() const {
    if (!editor()->hasSelection())
        return std::nullopt;
    const qsizetype anchor = editor()->anchorPosition();
    const qsizetype caret = editor()->caretPosition();
    // A selection made backwards has its caret before its anchor: anchor 9 and caret 4 give 4 to
    // 9.
    return std::pair(std::min(anchor, caret), std::max(anchor, caret));
}

qsizetype CodeEditorAccessible::cursorOffset() const {
    return editor()->caretPosition();
}

void CodeEditorAccessible::selectRange(qsizetype from, qsizetype to) {
    editor()->select(from, to);
}

void CodeEditorAccessible::clearSelectedRange() {
    // Moving the caret to its own place brings the anchor there too, which empties the selection.
    editor()->moveCaret(editor()->caretPosition());
}

QRect CodeEditorAccessible::characterRectInViewport(qsizetype offset) const {
    return editor()->characterRect(offset);
}

qsizetype CodeEditorAccessible::offsetAtViewportPoint(const QPoint& point) const {
    return editor()->offsetAt(point);
}

QWidget* CodeEditorAccessible::textViewport() const {
    return editor()->viewport();
}

void CodeEditorAccessible::showOffset(qsizetype offset) {
    editor()->scrollToOffset(offset);
}

} // namespace orvella
