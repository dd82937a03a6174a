#include "ui/request/code_editor.h"

#include "i18n/i18n.h"
#include "state/app_state.h"
#include "ui/common/mono_text.h"
#include "ui/common/plain_text_sync.h"
#include "ui/common/theme.h"
#include "ui/common/ui_guard.h"
#include "ui/panels/variable_menus.h"
#include "ui/request/variable_field.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QWheelEvent>

#include <cmath>
#include <utility>

namespace orvella {

namespace {

// Space between the gutter and the text, also kept after the longest line.
constexpr int textPadding = 8;
constexpr int popupGap = 2;
// Lines longer than this stay uncoloured: their tokens would cost more than they show.
constexpr qsizetype colourLimit = qsizetype(1) << 16;

int leadingSpaces(const QString& line) {
    int count = 0;
    while (count < line.size() && line.at(count) == u' ')
        ++count;
    return count;
}

// One guide in the middle of each two-space indentation step.
QList<qreal> guidesOf(const QString& line, qreal charWidth) {
    QList<qreal> positions;
    for (int k = 0; k < leadingSpaces(line) / 2; ++k)
        positions.append(textPadding + (2 * k + 0.5) * charWidth);
    return positions;
}

} // namespace

class CodeEditor::Gutter : public QWidget {
public:
    explicit Gutter(CodeEditor* editor) : QWidget(editor), m_editor(editor) {}

protected:
    void paintEvent(QPaintEvent* event) override { m_editor->paintGutter(event); }
    // A wheel turn over the numbers scrolls the text beside them.
    void wheelEvent(QWheelEvent* event) override { m_editor->wheelEvent(event); }

private:
    CodeEditor* m_editor;
};

class CodeEditor::Highlighter : public QSyntaxHighlighter {
public:
    Highlighter(QTextDocument* document, const QString& language, const SyntaxPalette& palette)
        : QSyntaxHighlighter(document), m_language(language), m_palette(palette) {}

protected:
    void highlightBlock(const QString& line) override {
        if (line.size() > colourLimit) {
            setFormat(0, int(line.size()), m_palette.plain);
            return;
        }
        int at = 0;
        for (const StyledRun& run : highlightLine(line, m_language, m_palette)) {
            if (run.style.foreground)
                setFormat(at, int(run.text.size()), *run.style.foreground);
            at += int(run.text.size());
        }
    }

private:
    QString m_language;
    SyntaxPalette m_palette;
};

CodeEditor::CodeEditor(AppState& state, const QString& text, const QString& language,
                       std::function<void(const QString&)> onChanged, QWidget* parent)
    : QPlainTextEdit(parent), m_text(text), m_language(language),
      m_palette(syntaxPaletteFor(state.themeId())), m_onChanged(std::move(onChanged)),
      m_charWidth(measureCharWidth()) {
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(monoTextStyle().font);
    setTabStopDistance(4 * m_charWidth);
    setPlaceholderText(t("c.body_placeholder"));
    document()->setDocumentMargin(0);
    QPalette colours = palette();
    colours.setColor(QPalette::Text, m_palette.plain);
    setPalette(colours);

    new Highlighter(document(), m_language, m_palette);
    m_applyingText = true;
    setPlainText(m_text);
    m_applyingText = false;
    m_shown = documentText(*document());
    m_textIsShown = m_shown == m_text;

    m_gutter = new Gutter(this);
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateMargins(); });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy != 0)
            m_gutter->scroll(0, dy);
        else
            m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
    });
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { takeChange(position, removed, added); });
    connect(this, &QPlainTextEdit::textChanged, this, guarded([this] { adoptEdit(); }));
    updateMargins();

    // The completer reads and writes the text as the document shows it; the edit it makes comes back
    // through textChanged like any other.
    VariableCompleter::Access access{
        .text = [this] { return documentText(*document()); },
        .caret = [this] { return textCursor().position(); },
        .textBeforeCaret = [this](int limit) { return lineBeforeCaret(textCursor(), limit); },
        .setTextAndCaret = [this](const QString& value, int caret) { replacePlainText(this, value, caret); },
        .popupAnchor =
            [this] {
                const QRect caret = cursorRect();
                return viewport()->mapTo(this, QPoint(caret.left(), caret.bottom() + popupGap));
            },
    };
    m_completer = new VariableCompleter(this, state, std::move(access), {});
    connect(this, &QPlainTextEdit::textChanged, m_completer, &VariableCompleter::scheduleRefresh);
    connect(this, &QPlainTextEdit::cursorPositionChanged, m_completer, &VariableCompleter::scheduleRefresh);
    useVariableContextMenu(this, state);
}

void CodeEditor::setText(const QString& text) {
    if (text == m_text)
        return;
    m_applyingText = true;
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    m_applyingText = false;
    m_text = text;
    m_shown = documentText(*document());
    m_textIsShown = m_shown == m_text;
    m_change = Change::none;
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
}

void CodeEditor::takeChange(int position, int removed, int added) {
    if (m_applyingText || !m_textIsShown)
        return;
    if (m_change != Change::none) {
        m_change = Change::unplaced;
        return;
    }
    m_change = Change::unplaced;
    const qsizetype length = document()->characterCount() - 1;
    // The document may count its closing paragraph separator in both figures.
    if (position + removed > m_shown.size() && position + added > length) {
        --removed;
        --added;
    }
    if (position < 0 || removed < 0 || added < 0 || position + removed > m_shown.size() ||
        position + added > length || m_shown.size() - removed + added != length)
        return;
    QTextCursor inserted(document());
    inserted.setPosition(position);
    inserted.setPosition(position + added, QTextCursor::KeepAnchor);
    m_shown.replace(position, removed, inserted.selectedText().replace(QChar::ParagraphSeparator, u'\n'));
    m_change = Change::placed;
}

void CodeEditor::adoptEdit() {
    if (m_applyingText)
        return;
    const Change change = std::exchange(m_change, Change::none);
    if (change == Change::placed) {
        // The text shows as it is stored: the document's change is the text's change.
        m_text = m_shown;
    } else {
        if (m_textIsShown)
            m_shown = m_text; // undo a change placed before one that was not
        const QString shown = documentText(*document());
        if (shown == m_shown)
            return;
        m_text = spliceEdit(m_text, m_shown, shown);
        m_shown = shown;
        m_textIsShown = m_shown == m_text;
    }
    if (m_onChanged)
        m_onChanged(m_text);
}

qreal CodeEditor::gutterWidth() const {
    return lineNumberGutterWidth(blockCount(), m_charWidth);
}

QList<qreal> CodeEditor::guidePositions(int line) const {
    const QTextBlock block = document()->findBlockByNumber(line);
    return block.isValid() ? guidesOf(block.text(), m_charWidth) : QList<qreal>();
}

QList<int> CodeEditor::visibleLineNumbers() const {
    QList<int> numbers;
    const qreal bottom = viewport()->height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
        if (box.top() > bottom)
            break;
        if (block.isVisible() && box.bottom() >= 0)
            numbers.append(block.blockNumber() + 1);
    }
    return numbers;
}

void CodeEditor::updateMargins() {
    setViewportMargins(int(std::ceil(gutterWidth())) + textPadding, 0, 0, 0);
    const QRect area = contentsRect();
    m_gutter->setGeometry(area.left(), area.top(), viewportMargins().left(), area.height());
    m_gutter->update();
}

void CodeEditor::keyPressEvent(QKeyEvent* event) {
    // Tab indents, and Ctrl+Tab switches requests: Escape then Tab (or Shift+Tab) is the keyboard's
    // way out of the editor.
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    const bool plain = (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0;
    if (tab && plain && m_tabLeaves) {
        m_tabLeaves = false;
        const bool back = event->key() == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier);
        QWidget::focusNextPrevChild(!back);
        return;
    }
    m_tabLeaves = event->key() == Qt::Key_Escape;
    QPlainTextEdit::keyPressEvent(event);
}

void CodeEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    updateMargins();
}

void CodeEditor::paintGutter(QPaintEvent* event) {
    QPainter painter(m_gutter);
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    QColor number = currentAppTheme().mutedText();
    number.setAlphaF(0.7f);
    painter.setPen(number);
    painter.setFont(font());
    const qreal numberRight = gutterWidth() - m_charWidth;
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
        if (box.top() > event->rect().bottom())
            break;
        if (!block.isVisible() || box.bottom() < event->rect().top())
            continue;
        const qreal lineHeight =
            block.layout()->lineCount() > 0 ? block.layout()->lineAt(0).height() : box.height();
        painter.drawText(QRectF(0, box.top(), numberRight, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(block.blockNumber() + 1));
    }
}

void CodeEditor::paintEvent(QPaintEvent* event) {
    {
        // The guides lie under the text and the selection.
        QPainter painter(viewport());
        QColor guide = currentAppTheme().mutedText();
        guide.setAlphaF(0.35f);
        painter.setPen(QPen(guide, 1));
        const QPointF offset = contentOffset();
        for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
            const QRectF box = blockBoundingGeometry(block).translated(offset);
            if (box.top() > event->rect().bottom())
                break;
            if (!block.isVisible() || box.bottom() < event->rect().top())
                continue;
            for (const qreal position : guidesOf(block.text(), m_charWidth)) {
                const qreal x = std::floor(offset.x() + position - textPadding) + 0.5;
                painter.drawLine(QPointF(x, box.top()), QPointF(x, box.bottom()));
            }
        }
    }
    QPlainTextEdit::paintEvent(event);
}

} // namespace orvella
