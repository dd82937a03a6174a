#pragma once

#include "services/text/syntax_highlight.h"

#include <QList>
#include <QPlainTextEdit>
#include <QString>

#include <functional>

namespace orvella {

class AppState;
class VariableCompleter;

// Editable code text: a line-number gutter, indentation guides and colouring that follows the text
// as it is typed, no wrapping, "{{name}}" suggestions and "Set variable" in the context menu. The
// colouring language and palette are those of its creation.
class CodeEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    // `onChanged` receives the whole text after every edit in the editor.
    CodeEditor(AppState& state, const QString& text, const QString& language,
               std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);

    // The owner's text: when it differs from the editor's, it replaces it with the caret at the end.
    // The editor reports its own edits before the owner can pass them back, so typing is never reset.
    void setText(const QString& text);
    // The text as the owner holds it, line breaks as given.
    const QString& text() const { return m_text; }
    const QString& language() const { return m_language; }

    // (digits of the line count + 2) character widths.
    qreal gutterWidth() const;
    int lineCount() const { return blockCount(); }
    // Where the guides of a line stand, from the left edge of the text area (its padding included):
    // one per two leading spaces; tab-indented lines have none.
    QList<qreal> guidePositions(int line) const;
    // The numbers the gutter shows now, top to bottom.
    QList<int> visibleLineNumbers() const;
    VariableCompleter& completer() { return *m_completer; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Gutter;
    class Highlighter;

    // Applies the document's change to m_shown while the text shows exactly as stored; any change it
    // cannot place leaves adoptEdit to compare the whole text.
    void takeChange(int position, int removed, int added);
    void adoptEdit();
    void updateMargins();
    void paintGutter(QPaintEvent* event);

    QString m_text;
    // m_text as the document shows it, to find what an edit changed.
    QString m_shown;
    QString m_language;
    SyntaxPalette m_palette;
    std::function<void(const QString&)> m_onChanged;
    bool m_applyingText = false;
    // Escape was the last key: the next Tab leaves the editor instead of indenting.
    bool m_tabLeaves = false;
    // m_text has no line breaks that the document shows otherwise ("\r\n", "\r", U+2029).
    bool m_textIsShown = true;
    // What takeChange did with the changes since the last adoptEdit: none came, m_shown is up to date,
    // or the whole text must be compared.
    enum class Change { none, placed, unplaced };
    Change m_change = Change::none;
    qreal m_charWidth;
    Gutter* m_gutter;
    VariableCompleter* m_completer;
};

} // namespace orvella
