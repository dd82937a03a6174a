/*
 * Multi-line text input with variable suggestions and a height fixed to a number of lines. It
 * hands the completer accessors to its text and caret, and each text or caret change schedules a
 * refresh there. Typed edits go to the owner from textChanged, while completions are reported by
 * the completer once its accessor has written the text.
 */
#include "ui/request/variable_text_area.h"

#include "ui/request/variable_field.h"
#include "ui/text/plain_text_sync.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace orvella {

VariableTextArea::VariableTextArea(AppState& state, const QString& text, int visibleLines,
                                   std::function<void(const QString&)> onChanged, QWidget* parent)
    : QPlainTextEdit(parent), m_visibleLines(visibleLines) {
    setProperty("field", true);
    setTabChangesFocus(true);
    setPlainText(text);
    VariableCompleter::Access access{
        .text = [this] { return toPlainText(); },
        .caret = [this] { return textCursor().position(); },
        .textBeforeCaret = [this](int limit) { return lineBeforeCaret(textCursor(), limit); },
        .setTextAndCaret =
            [this](const QString& value, int caret) {
                // The flag keeps textChanged from reporting this write, which the completer
                // reports itself. setPlainText puts the caret back at the start, so it is placed
                // again afterwards.
                m_settingText = true;
                setPlainText(value);
                m_settingText = false;
                QTextCursor cursor = textCursor();
                cursor.setPosition(std::clamp(caret, 0, int(value.size())));
                setTextCursor(cursor);
            },
    };
    m_completer = new VariableCompleter(this, state, std::move(access), onChanged);
    // textChanged also fires for programmatic changes; only the user's edits are reported.
    connect(this, &QPlainTextEdit::textChanged, this, [this, onChanged] {
        m_completer->scheduleRefresh();
        if (!m_settingText && onChanged)
            onChanged(toPlainText());
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, m_completer, &VariableCompleter::scheduleRefresh);
    setVisibleLines(visibleLines);
}

void VariableTextArea::setExternalText(const QString& text) {
    if (hasFocus() || toPlainText() == text)
        return;
    m_settingText = true;
    setPlainText(text);
    m_settingText = false;
    moveCursor(QTextCursor::End);
}

// Three lines at a spacing of 16, a document margin of 4 and contents margins of 1 above and below
// give 48 + 8 + 2 = 58 pixels. The line count is stored so that changeEvent can repeat the sum
// with the new font.
void VariableTextArea::setVisibleLines(int lines) {
    m_visibleLines = lines;
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    const int frame = 2 * int(std::ceil(document()->documentMargin()));
    setFixedHeight(lines * metrics.lineSpacing() + frame + margins.top() + margins.bottom());
}

void VariableTextArea::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        setVisibleLines(m_visibleLines);
}

} // namespace orvella
