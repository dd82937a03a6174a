#pragma once

#include "services/text/edit_history.h"
#include "services/text/syntax_highlight.h"
#include "services/text/text_buffer.h"
#include "ui/text/row_layout.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class QMenu;
class QTextLayout;

namespace orvella {

class AppState;
class VariableCompleter;

// Editable code text: a line-number gutter, indentation guides and colouring that follows the text
// as it is typed, no wrapping, "{{name}}" suggestions and "Set variable" in the context menu. The
// colouring language and palette are those of its creation.
// Only the lines in view are laid out and coloured, and of a long line only the columns in view, so
// a body of megabytes stays quick to edit, on many lines or on one. Offsets count the characters of
// the text as given: "\r\n" is two, and a caret never stands inside it.
//
// Its single-line form is a one-line text field that stays as quick on a text of megabytes: no gutter,
// no guides, no vertical scrolling, no scroll bars; drawn by the application's style sheet as the other
// fields are; takes dropped text; line breaks flattened out of whatever comes in (see flattenLineBreaks),
// Enter submits and Tab moves the focus on; the owner's text starts a new undo history, as a line edit's
// does.
class CodeEditor : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Form { code, singleLine };

    // `onChanged` receives the whole text after every edit in the editor.
    CodeEditor(AppState& state, const QString& text, const QString& language,
               std::function<void(const QString&)> onChanged, QWidget* parent = nullptr,
               Form form = Form::code);
    ~CodeEditor() override;

    bool isSingleLine() const { return m_form == Form::singleLine; }

    // The owner's text: when it differs from the editor's, it replaces it with the caret at the end.
    // The editor reports its own edits before the owner can pass them back, so typing is never reset.
    void setText(const QString& text);
    // The text as the owner holds it, line breaks as given.
    const QString& text() const { return m_buffer.text(); }
    const QString& language() const { return m_language; }
    const TextBuffer& buffer() const { return m_buffer; }
    QString placeholderText() const { return m_placeholder; }
    void setPlaceholderText(const QString& text);

    // (digits of the line count + 2) character widths.
    qreal gutterWidth() const;
    int lineCount() const { return m_buffer.lineCount(); }
    // Where the guides of a line stand, from the left edge of the text area (its padding included):
    // one per two leading spaces; tab-indented lines have none.
    QList<qreal> guidePositions(int line) const;
    // The numbers the gutter shows now, top to bottom.
    QList<int> visibleLineNumbers() const;
    // The colour the character at `column` of `line` is drawn in.
    QColor colourAt(int line, qsizetype column) const;
    VariableCompleter& completer() { return *m_completer; }

    qsizetype caretPosition() const { return m_caret; }
    qsizetype anchorPosition() const { return m_anchor; }
    bool hasSelection() const { return m_caret != m_anchor; }
    QString selectedText() const;
    // Selects from `anchor` to `caret` (both kept off the middle of a line break) and shows the caret.
    void select(qsizetype anchor, qsizetype caret);
    void moveCaret(qsizetype caret) { select(caret, caret); }
    // Puts `text` in place of the selection, as typing or pasting would.
    void insertText(const QString& text);
    // Makes the text `text` by replacing only the stretch where it differs, caret at `caret`; undoable.
    void replaceText(const QString& text, qsizetype caret);

    bool canUndo() const { return m_history.canUndo(); }
    bool canRedo() const { return m_history.canRedo(); }
    void undo();
    void redo();
    void cut();
    void copy() const;
    void paste();
    void selectAll();
    // Undo, Redo, Cut, Copy, Paste, Delete and Select All for the current state; the caller owns it.
    QMenu* createStandardContextMenu();

    // The viewport rectangle of the character at `offset` (its caret's place, one column wide).
    QRect characterRect(qsizetype offset) const;
    // The offset under a viewport point.
    qsizetype offsetAt(const QPoint& point) const;
    // Scrolls so that `offset` is in view.
    void scrollToOffset(qsizetype offset);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void textEdited();
    void caretMoved();
    // Enter in the single-line form while no suggestion list is open.
    void submitted();

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    class Gutter;
    struct Stretch;
    // typing: joins the typing before it in one undo step; owner: the owner's text, not reported back;
    // history: an undo or redo, not recorded again.
    enum class EditKind { typing, other, owner, history };

    // The laid-out characters of a line that cover content x from `left` to `right`.
    Stretch stretch(int line, qreal left, qreal right) const;
    std::unique_ptr<QTextLayout> layoutOf(int line, qsizetype from, qsizetype to, qreal x0,
                                          bool withColours) const;
    const std::vector<SyntaxToken>& tokensOf(int line) const;
    // Content x of column index * checkpointStep of a long line, measured along the line once.
    qreal checkpointX(int line, std::size_t index) const;
    // Where a stretch of a long line may start for that checkpoint: its column and x.
    std::pair<qsizetype, qreal> checkpoint(int line, std::size_t index) const;
    qreal xOf(qsizetype offset) const;
    qsizetype columnAt(int line, qreal x) const;
    qreal lineTop(int line) const;
    int lineAtY(qreal y) const;

    void applyEdit(qsizetype position, qsizetype removed, const QString& inserted, qsizetype caret,
                   EditKind kind);
    void revert(const TextEdit& edit, bool undoing);
    void setCaret(qsizetype caret, bool keepAnchor, bool keepColumn = false);
    // Replaces only the stretch where `text` differs from the editor's.
    void replaceDiffering(const QString& text, qsizetype caret, EditKind kind);
    void deleteSelection();
    void deleteRange(qsizetype from, qsizetype to);
    QString lineBreakAt(qsizetype offset) const;
    qsizetype wordStartBefore(qsizetype offset) const;
    qsizetype wordEndAfter(qsizetype offset) const;
    bool handleStandardKey(QKeyEvent* event);
    void updateGeometryFromText();
    void updateScrollRanges();
    void ensureCaretVisible();
    void restartBlink();
    void showFocusFrame();
    void paintGutter(QPaintEvent* event);
    void paintLine(QPainter& painter, int line, qreal left, qreal right) const;
    // Where the viewport stands: beside the gutter, or on the one row of the single-line form.
    void placeViewport();
    // `text` as this form takes it in.
    QString insertable(const QString& text) const;
    QColor textColour() const;
    // A mouse event on the single-line form's padding, handled as on its row.
    void forwardToRow(QMouseEvent* event);
    void reportCaret();
    void autoScroll();

    Form m_form;
    TextBuffer m_buffer;
    EditHistory m_history;
    QString m_language;
    SyntaxPalette m_palette;
    std::function<void(const QString&)> m_onChanged;
    QString m_placeholder;
    CharWidths m_widths;
    qreal m_charWidth;
    qreal m_rowHeight;
    qsizetype m_caret = 0;
    qsizetype m_anchor = 0;
    // The x that Up and Down keep to; negative: the caret's own.
    qreal m_wantedX = -1;
    QString m_preedit;
    bool m_caretShown = false;
    // Escape was the last key: the next Tab leaves the editor instead of indenting.
    bool m_tabLeaves = false;
    bool m_dragging = false;
    QPoint m_dragPoint;
    QTimer m_blink;
    QTimer m_autoScroll;
    int m_gutterDigits = 0;
    mutable std::unordered_map<int, std::vector<SyntaxToken>> m_tokenCache; // long lines only
    // Per long line that is not simple: the x of every checkpointStep-th column, as far as measured.
    mutable std::unordered_map<int, std::vector<qreal>> m_checkpoints;
    Gutter* m_gutter = nullptr; // the code form's only
    VariableCompleter* m_completer;
};

} // namespace orvella
