/*
 * A text editor that paints its own text, in two forms: code with a line-number gutter, and a
 * single-line field shaped like a line edit. Typing, pasting, drops, input methods, undo and the
 * completer all end in applyEdit(), which updates buffer, history, caches, caret and scroll ranges
 * and then tells the owner. Key and drag movements go through setCaret(). Painting and hit testing
 * share one geometry: simple lines use column times character width, others a QTextLayout, and
 * very long ones only a stretch found from measured checkpoints. Positions are UTF-16 offsets,
 * snapped so as not to split a surrogate pair or a "\r\n".
 */
#include "ui/request/code_editor.h"

#include "i18n/i18n.h"
#include "state/app_state.h"
#include "ui/common/translated.h"
#include "ui/common/ui_guard.h"
#include "ui/panels/variable_menus.h"
#include "ui/request/code_editor_accessible.h"
#include "ui/request/variable_field.h"
#include "ui/text/mono_text.h"
#include "ui/text/plain_text_sync.h"
#include "ui/text/run_format.h"
#include "ui/text/script_fonts.h"
#include "ui/text/single_line.h"
#include "ui/theme/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <tuple>
#include <utility>

namespace orvella {

namespace {

// Space between the gutter and the text, also kept after the longest line.
constexpr int textPadding = 8;
// Pixels between the caret, or the bottom of a one-line field, and the completion list.
constexpr int popupGap = 2;
// The caret of the single-line form, as a line edit's: one pixel.
constexpr qreal singleLineCaretWidth = 1;
// Room kept around the text for the focus frame.
constexpr int focusFrame = 1;
// Lines longer than this stay uncoloured: their tokens would cost more than they show.
constexpr qsizetype colourLimit = qsizetype(1) << 16;
// Lines that need measuring are laid out whole up to this length; longer ones by the stretch in view.
constexpr qsizetype shortLine = 4096;
// For long lines the x position is remembered once per this many columns, so finding a place means
// measuring at most one step beyond a known point.
constexpr qsizetype checkpointStep = 1024;
// On reaching this size the token cache is emptied as a whole; the lines in view are then
// tokenized again as they are painted.
constexpr std::size_t tokenCacheEntries = 512;
// Leading spaces counted for guides: enough for any indentation a person reads.
constexpr qsizetype guideScanLimit = 4096;
// What the input method is told of the text around the caret, each way.
constexpr qsizetype surroundingLimit = 1024;

// A tab ends the count, so a line indented with tabs gets no guides.
int leadingSpaces(QStringView line) {
    int count = 0;
    while (count < line.size() && count < guideScanLimit && line.at(count) == u' ')
        ++count;
    return count;
}

// One guide in the middle of each two-space indentation step.
QList<qreal> guidesOf(QStringView line, qreal charWidth) {
    // Five leading spaces make 5 / 2 = 2 guides. With characters 8 pixels wide they lie at 8 + 0.5
    // * 8 = 12 and 8 + 2.5 * 8 = 28; the odd fifth space adds none. The positions include the
    // padding before the text, which paintEvent() takes off again.
    QList<qreal> positions;
    for (int k = 0; k < leadingSpaces(line) / 2; ++k)
        positions.append(textPadding + (2 * k + 0.5) * charWidth);
    return positions;
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

// Characters a key may type: anything but control characters other than the tab.
bool isTypedText(const QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Ctrl+Alt is AltGr on some keyboards and types; Ctrl or Meta alone make a command.
    if (modifiers.testFlag(Qt::MetaModifier) ||
        (modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::AltModifier)))
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        // 0x7F is the delete character; some keys deliver it as their text although nothing should
        // be typed.
        const char16_t u = c.unicode();
        return (u >= 0x20 || u == u'\t') && u != 0x7F;
    });
}

using Key = QKeySequence::StandardKey;
// Lists the standard keys that event() claims ahead of the window's shortcuts. It has to keep step
// with handleStandardKey(): a key handled there but missing here could be taken by a window
// shortcut before it reaches the editor.
constexpr std::array editingKeys{
    Key::MoveToNextChar,
    Key::MoveToPreviousChar,
    Key::SelectNextChar,
    Key::SelectPreviousChar,
    Key::MoveToNextWord,
    Key::MoveToPreviousWord,
    Key::SelectNextWord,
    Key::SelectPreviousWord,
    Key::MoveToStartOfLine,
    Key::MoveToEndOfLine,
    Key::SelectStartOfLine,
    Key::SelectEndOfLine,
    Key::MoveToStartOfBlock,
    Key::MoveToEndOfBlock,
    Key::SelectStartOfBlock,
    Key::SelectEndOfBlock,
    Key::MoveToStartOfDocument,
    Key::MoveToEndOfDocument,
    Key::SelectStartOfDocument,
    Key::SelectEndOfDocument,
    Key::MoveToNextLine,
    Key::MoveToPreviousLine,
    Key::SelectNextLine,
    Key::SelectPreviousLine,
    Key::MoveToNextPage,
    Key::MoveToPreviousPage,
    Key::SelectNextPage,
    Key::SelectPreviousPage,
    Key::Undo,
    Key::Redo,
    Key::Cut,
    Key::Copy,
    Key::Paste,
    Key::SelectAll,
    Key::Delete,
    Key::Backspace,
    Key::DeleteStartOfWord,
    Key::DeleteEndOfWord,
    Key::InsertParagraphSeparator,
    Key::InsertLineSeparator,
};

// Shift and the keypad flag are tolerated, so Shift+Backspace deletes as well. With Ctrl or Alt it
// counts only if the platform itself maps the combination to Backspace.
bool isBackspace(const QKeyEvent* event) {
    return event->matches(Key::Backspace) ||
           (event->key() == Qt::Key_Backspace &&
            (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier);
}

bool isRedoKey(const QKeyEvent* event) {
    // Ctrl+Y redoes on every platform, beside the platform's own Redo.
    return event->matches(Key::Redo) ||
           (event->key() == Qt::Key_Y && event->modifiers() == Qt::ControlModifier);
}

} // namespace

// The strip of line numbers beside the text. It holds no state beyond the editor's address and
// passes painting and wheel turns back to the editor, which knows the scroll position. Being the
// editor's child, it does not outlive the pointer it keeps.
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

// The laid-out part of one line, from column `from` up to but not including `to`. `x0` is where
// that part starts, measured from the start of the line, so a position inside the layout needs x0
// added before it can be compared with the line's own coordinates.
struct CodeEditor::Stretch {
    qsizetype from = 0;
    qsizetype to = 0;
    qreal x0 = 0;
    std::unique_ptr<QTextLayout> layout;
};

// insertable() depends on the form, so m_form has to be initialised before m_buffer takes the
// text. The gutter is created only for the code form; elsewhere m_gutter is tested before use for
// that reason. Geometry is worked out once here, before the completer is attached to the signals.
CodeEditor::CodeEditor(AppState& state, const QString& text, const QString& language,
                       std::function<void(const QString&)> onChanged, QWidget* parent, Form form)
    : QAbstractScrollArea(parent), m_form(form), m_buffer(insertable(text)), m_language(language),
      m_palette(syntaxPaletteFor(state.themeId())), m_onChanged(std::move(onChanged)),
      m_widths(monoTextStyle().font), m_charWidth(measureCharWidth()),
      // The single-line form's row is as high as a line edit's, in whole pixels so it never scrolls.
      m_rowHeight(form == Form::singleLine ? QFontMetrics(monoTextStyle().font).height()
                                           : monoTextStyle().lineHeight) {
    CodeEditorAccessible::install();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFont(monoTextStyle().font);
    viewport()->setCursor(Qt::IBeamCursor);
    if (m_form == Form::singleLine) {
        // The style sheet draws its border, background and text colour, which follow the theme.
        setProperty("singleLine", true);
        setAcceptDrops(true);
        // Its padding is part of the row for the pointer (see forwardToRow).
        setCursor(Qt::IBeamCursor);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
    } else {
        // The focus frame, as a field's: a line of the primary colour around the text while focused.
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(focusFrame);
        translated(this, [this] { setPlaceholderText(t("c.body_placeholder")); });
        QPalette colours = palette();
        colours.setColor(QPalette::Text, m_palette.plain);
        // The frame is drawn in the WindowText colour. Giving it the background colour hides it
        // until showFocusFrame() switches to the primary colour.
        colours.setColor(QPalette::WindowText, colours.color(QPalette::Base));
        setPalette(colours);
        m_gutter = new Gutter(this);
    }
    // cursorFlashTime() covers a full on-and-off cycle, so each phase gets half: 1000 ms gives a
    // toggle every 500 ms. The floor of 100 ms keeps a tiny or zero setting from making the timer
    // spin.
    m_blink.setInterval(std::max(100, QApplication::cursorFlashTime() / 2));
    connect(&m_blink, &QTimer::timeout, this, [this] {
        m_caretShown = !m_caretShown;
        // Only a narrow area around the caret is repainted on each blink, two pixels wider on both
        // sides than the character cell.
        viewport()->update(characterRect(m_caret).adjusted(-2, 0, 2, 0));
    });
    m_autoScroll.setInterval(40);
    connect(&m_autoScroll, &QTimer::timeout, this, guarded([this] { autoScroll(); }));
    updateGeometryFromText();

    // The completer reads and writes the text as stored; the edit it makes comes back like any other.
    VariableCompleter::Access access{
        .text = [this] { return m_buffer.text(); },
        .caret = [this] { return int(std::min<qsizetype>(m_caret, INT_MAX)); },
        .textBeforeCaret =
            [this](int limit) {
                // Text before the caret is taken from its own line only and is at most `limit`
                // long. With the caret at column 50 and a limit of 20, columns 30 to 49 are
                // returned.
                const qsizetype start =
                    std::max(m_buffer.lineStart(m_buffer.lineAt(m_caret)), m_caret - qsizetype(limit));
                return m_buffer.text().mid(start, m_caret - start);
            },
        .setTextAndCaret = [this](const QString& value, int caret) { replaceText(value, caret); },
        .popupAnchor =
            [this] {
                // The caret's rectangle is in viewport coordinates and has to be mapped to the
                // editor, which also has the gutter or padding around the viewport.
                const QRect caret = characterRect(m_caret);
                const QPoint below = viewport()->mapTo(this, QPoint(caret.left(), caret.bottom() + popupGap));
                // A one-line field's list opens under the field, clear of its border.
                return isSingleLine() ? QPoint(below.x(), height() + popupGap) : below;
            },
    };
    m_completer = new VariableCompleter(this, state, std::move(access), {});
    connect(this, &CodeEditor::textEdited, m_completer, &VariableCompleter::scheduleRefresh);
    connect(this, &CodeEditor::caretMoved, m_completer, &VariableCompleter::scheduleRefresh);
    useVariableContextMenu(this, state);
}

CodeEditor::~CodeEditor() = default;

// ---- text and edits

void CodeEditor::setText(const QString& text) {
    // The owner usually passes back the very text the editor reported, or one equal to it.
    const QString& current = m_buffer.text();
    // Two QStrings that share the same data and size are the same text. This settles the usual
    // echo after an edit without comparing a long text character by character.
    if (text.constData() == current.constData() && text.size() == current.size())
        return;
    const QString adopted = insertable(text);
    if (adopted == current)
        return;
    // Only the differing middle is replaced, as an owner's edit, so the owner is not told about
    // its own change.
    replaceDiffering(adopted, adopted.size(), EditKind::owner);
}

// Unlike setText(), this counts as an edit by the user: it can be undone and is reported to the
// owner.
void CodeEditor::replaceText(const QString& text, qsizetype caret) {
    replaceDiffering(text, caret, EditKind::other);
}

// Reduces a whole new text to the one span that differs. From "abcd" to "abXd" the common prefix
// is 2 and the suffix 1, so from is 2, to is 3, and "X" replaces "c". A small edit keeps the undo
// entry small and lets the measured part of the line survive.
void CodeEditor::replaceDiffering(const QString& text, qsizetype caret, EditKind kind) {
    const QString& current = m_buffer.text();
    const Difference d = differenceOf(current, text);
    // The edit neither starts nor ends inside a "\r\n" or a surrogate pair of the current text.
    const qsizetype from = m_buffer.snap(d.prefix);
    qsizetype to = std::max(from, current.size() - d.suffix);
    // If snap() would move the end, it lies inside a pair. Going one further takes the whole pair
    // into the replaced part.
    if (m_buffer.snap(to) != to)
        ++to;
    // Both texts end in the same `kept` characters, so the inserted piece is whatever the new text
    // holds between `from` and that tail.
    const qsizetype kept = current.size() - to;
    applyEdit(from, to - from, text.mid(from, text.size() - kept - from),
              std::clamp<qsizetype>(caret, 0, text.size()), kind);
}

// Replaces the selection, or inserts at the caret when there is none, and leaves the caret after
// the new text. One character, or one surrogate pair, counts as typing, which the history is told
// about; anything longer is recorded as an ordinary edit.
void CodeEditor::insertText(const QString& given) {
    const QString text = insertable(given);
    const qsizetype from = std::min(m_caret, m_anchor);
    const bool typing = text.size() == 1 || (text.size() == 2 && text.at(0).isHighSurrogate());
    applyEdit(from, std::abs(m_caret - m_anchor), text, from + text.size(),
              typing ? EditKind::typing : EditKind::other);
}

QString CodeEditor::insertable(const QString& text) const {
    return isSingleLine() ? flattenLineBreaks(text) : text;
}

// Inserting an empty string over the selection removes it; without a selection applyEdit() finds
// nothing to do.
void CodeEditor::deleteSelection() {
    insertText(QString());
}

void CodeEditor::deleteRange(qsizetype from, qsizetype to) {
    // With a selection, the selection goes instead.
    if (hasSelection())
        deleteSelection();
    else
        applyEdit(from, to - from, QString(), from, EditKind::other);
}

// The single place where the buffer changes. The order matters: the removed text, the old caret
// and the line number are taken before the buffer is replaced, and the caches, caret and scroll
// ranges are renewed before anyone is told. The owner and the signals therefore meet a consistent
// editor and may call back into it.
void CodeEditor::applyEdit(qsizetype position, qsizetype removed, const QString& inserted, qsizetype caret,
                           EditKind kind) {
    // Nothing changes, but the caret still goes where the caller wanted it and a selection is
    // dropped. Neither the history nor the owner hears of it.
    if (removed == 0 && inserted.isEmpty()) {
        select(caret, caret);
        return;
    }
    const QString removedText = m_buffer.text().mid(position, removed);
    // A new value from the owner of a one-line field starts a fresh history, so undo cannot bring
    // back an earlier value. In code the owner's change is recorded like another edit. Undo and
    // redo themselves must not be recorded, or they would feed the history they are walking
    // through.
    if (kind == EditKind::owner && isSingleLine())
        m_history = EditHistory();
    else if (kind != EditKind::history)
        m_history.record({position, removedText, inserted, m_caret, m_anchor}, kind == EditKind::typing);
    const int linesBefore = lineCount();
    const int line = m_buffer.lineAt(position);
    const qsizetype column = position - m_buffer.lineStart(line);
    m_buffer.replace(position, removed, inserted);

    // Measured places of a line stay valid before the edit when the lines did not move.
    m_tokenCache.clear();
    // The line count alone is not enough: replacing one break by another leaves the count equal
    // while line contents move. Any break on either side therefore discards all checkpoints.
    const bool sameLines = lineCount() == linesBefore &&
                           std::none_of(inserted.begin(), inserted.end(), isLineBreak) &&
                           std::none_of(removedText.begin(), removedText.end(), isLineBreak);
    if (!sameLines) {
        m_checkpoints.clear();
    } else if (auto it = m_checkpoints.find(line); it != m_checkpoints.end()) {
        // Checkpoints up to the edit stay valid, as they measure only what lies before it. An edit
        // at column 2500 keeps 2500 / 1024 + 1 = 3 points, for columns 0, 1024 and 2048.
        it->second.resize(std::min<std::size_t>(it->second.size(), std::size_t(column / checkpointStep) + 1));
    }
    // The caret is set directly and not through setCaret(), which would close the history's step
    // after each typed character.
    m_caret = m_anchor = m_buffer.snap(caret);
    m_wantedX = -1;
    updateGeometryFromText();
    ensureCaretVisible();
    restartBlink();
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent update(this, int(std::min<qsizetype>(position, INT_MAX)), removedText,
                                          inserted);
        QAccessible::updateAccessibility(&update);
    }
    // The owner's own text is not reported back to it, which would otherwise send the same value
    // round in a circle. Undo and redo are reported, since the text did change.
    if (kind != EditKind::owner && m_onChanged)
        m_onChanged(m_buffer.text());
    emit textEdited();
    emit caretMoved();
    reportCaret();
}

// Applies a recorded edit in either direction. If "b" replaced "xy" at 4, undoing removes one
// character at 4 and puts "xy" back, while redoing removes two and inserts "b". Undo also restores
// the selection held before the edit; redo leaves the caret after the inserted text.
void CodeEditor::revert(const TextEdit& edit, bool undoing) {
    const qsizetype from = edit.position;
    const QString& gone = undoing ? edit.inserted : edit.removed;
    const QString& back = undoing ? edit.removed : edit.inserted;
    applyEdit(from, gone.size(), back, from + back.size(), EditKind::history);
    if (undoing)
        select(edit.anchorBefore, edit.caretBefore);
}

void CodeEditor::undo() {
    if (const std::optional<TextEdit> edit = m_history.undo())
        revert(*edit, true);
}

void CodeEditor::redo() {
    if (const std::optional<TextEdit> edit = m_history.redo())
        revert(*edit, false);
}

QString CodeEditor::selectedText() const {
    const qsizetype from = std::min(m_caret, m_anchor);
    return m_buffer.text().mid(from, std::abs(m_caret - m_anchor));
}

void CodeEditor::cut() {
    if (!hasSelection())
        return;
    copy();
    deleteSelection();
}

void CodeEditor::copy() const {
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void CodeEditor::paste() {
    const QString pasted = QGuiApplication::clipboard()->text();
    if (!pasted.isEmpty())
        insertText(pasted);
}

void CodeEditor::selectAll() {
    select(0, m_buffer.size());
}

// The anchor is set first, then the caret with the anchor kept. Equal values give an empty
// selection.
void CodeEditor::select(qsizetype anchor, qsizetype caret) {
    m_anchor = m_buffer.snap(anchor);
    setCaret(caret, true);
}

// Moves the caret and everything that depends on it. Without keepAnchor the selection collapses;
// without keepColumn the x position remembered for vertical movement is forgotten. It also closes
// the history's current step, so a movement separates the typing before it from the typing after
// it.
void CodeEditor::setCaret(qsizetype caret, bool keepAnchor, bool keepColumn) {
    m_caret = m_buffer.snap(caret);
    if (!keepAnchor)
        m_anchor = m_caret;
    if (!keepColumn)
        m_wantedX = -1;
    m_history.closeStep();
    ensureCaretVisible();
    restartBlink();
    viewport()->update();
    emit caretMoved();
    reportCaret();
}

QString CodeEditor::lineBreakAt(qsizetype offset) const {
    // A new line break matches the one of the caret's line (or the line before), and never joins a
    // neighbouring "\r" or "\n" into one break.
    const int line = m_buffer.lineAt(offset);
    // The last line has no break of its own and borrows the one before it. A text of a single line
    // gives -1 and falls back to "\n".
    int from = line + 1 < lineCount() ? line : line - 1;
    QString lineBreak = QStringLiteral("\n");
    if (from >= 0) {
        const qsizetype end = m_buffer.lineEnd(from);
        lineBreak = m_buffer.text().mid(end, m_buffer.lineStart(from + 1) - end);
    }
    const QString& text = m_buffer.text();
    // A "\n" put right after a "\r" would merge with it into one break and add no line. Inserting
    // "\r\n" there gives "\r\r\n", which is two breaks; the case after the caret works in the same
    // way.
    const bool joinsBefore = lineBreak.startsWith(u'\n') && offset > 0 && text.at(offset - 1) == u'\r';
    const bool joinsAfter = lineBreak.endsWith(u'\r') && offset < text.size() && text.at(offset) == u'\n';
    return joinsBefore || joinsAfter ? QStringLiteral("\r\n") : lineBreak;
}

// Finds where a jump to the next word lands: past the current run of word characters or
// punctuation, then past the blanks behind it. In "foo  bar" offset 0 leads to 5. A line break at
// the offset is crossed alone, and a run stops in front of one, so a jump does not skip over a
// line's end.
qsizetype CodeEditor::wordEndAfter(qsizetype offset) const {
    const QString& text = m_buffer.text();
    const qsizetype size = text.size();
    if (offset >= size)
        return size;
    if (isLineBreak(text.at(offset)))
        return m_buffer.nextPosition(offset);
    qsizetype at = offset;
    if (isWordChar(text.at(at))) {
        while (at < size && isWordChar(text.at(at)))
            ++at;
    } else if (!isBlank(text.at(at))) {
        while (at < size && !isWordChar(text.at(at)) && !isBlank(text.at(at)) && !isLineBreak(text.at(at)))
            ++at;
    }
    while (at < size && isBlank(text.at(at)))
        ++at;
    return m_buffer.snap(at);
}

// The mirror of wordEndAfter(): first the blanks before the offset, then one run of word
// characters or of punctuation. In "foo  bar" offset 8 leads to 5, and 5 leads to 0.
qsizetype CodeEditor::wordStartBefore(qsizetype offset) const {
    const QString& text = m_buffer.text();
    if (offset <= 0)
        return 0;
    if (isLineBreak(text.at(offset - 1)))
        return m_buffer.previousPosition(offset);
    qsizetype at = offset;
    while (at > 0 && isBlank(text.at(at - 1)))
        --at;
    if (at > 0 && isWordChar(text.at(at - 1))) {
        while (at > 0 && isWordChar(text.at(at - 1)))
            --at;
    } else {
        while (at > 0 && !isWordChar(text.at(at - 1)) && !isBlank(text.at(at - 1)) &&
               !isLineBreak(text.at(at - 1)))
            --at;
    }
    return m_buffer.snap(at);
}

// ---- geometry

qreal CodeEditor::gutterWidth() const {
    return lineNumberGutterWidth(lineCount(), m_charWidth);
}

// The top of a line in viewport coordinates; negative for lines scrolled off above.
qreal CodeEditor::lineTop(int line) const {
    return line * m_rowHeight - verticalScrollBar()->value();
}

int CodeEditor::lineAtY(qreal y) const {
    const qreal content = y + verticalScrollBar()->value();
    // Clamping makes a place above the text the first line and one below it the last, so callers
    // get a valid index for any y.
    return int(std::clamp<qreal>(std::floor(content / m_rowHeight), 0, lineCount() - 1));
}

// Tokens are made on demand and cached by line number. The returned reference points into that
// cache, which is emptied when full and on every edit, so it must be used up before tokens of
// another line are requested. Lines beyond colourLimit get an empty list and are painted in the
// plain colour.
const std::vector<SyntaxToken>& CodeEditor::tokensOf(int line) const {
    static const std::vector<SyntaxToken> none;
    if (m_buffer.lineLength(line) > colourLimit)
        return none;
    auto it = m_tokenCache.find(line);
    if (it == m_tokenCache.end()) {
        if (m_tokenCache.size() >= tokenCacheEntries)
            m_tokenCache.clear();
        it = m_tokenCache.emplace(line, tokenizeLine(m_buffer.line(line), m_language)).first;
    }
    return it->second;
}

QColor CodeEditor::colourAt(int line, qsizetype column) const {
    if (line < 0 || line >= lineCount())
        return {};
    for (const SyntaxToken& token : tokensOf(line))
        if (token.start <= column && column < token.start + token.length)
            return m_palette.colour(token.role);
    return m_palette.plain;
}

// Lays out columns `from` to `to` of a line as one unwrapped row. Callers pass x0, the place of
// `from` in the line, because the width of a tab depends on it. Colours can be left out when only
// positions are wanted, which saves tokenizing the line.
std::unique_ptr<QTextLayout> CodeEditor::layoutOf(int line, qsizetype from, qsizetype to, qreal x0,
                                                  bool withColours) const {
    const RowText row{m_buffer.line(line), {}};
    auto layout = std::make_unique<QTextLayout>(row.displaySlice(from, to), monoTextStyle().font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    const qreal tabWidth = m_widths.tabWidth();
    option.setTabStopDistance(tabWidth);
    // A stretch that starts inside the line keeps the line's tab stops.
    const qreal shift = std::fmod(x0, tabWidth);
    if (shift > 0.01 && layout->text().contains(u'\t')) {
        QList<QTextOption::Tab> tabs;
        // Enough stops are made for each tab plus the width of the text, taking characters as up
        // to two columns wide. With 3 tabs, 100 columns and tab stops 4 columns apart this is 3 +
        // 200 / 4 + 2 = 55.
        const qsizetype stops = layout->text().count(u'\t') + 2 * (to - from) * m_charWidth / tabWidth + 2;
        for (qsizetype k = 1; k <= stops; ++k)
            tabs.append(QTextOption::Tab(k * tabWidth - shift, QTextOption::LeftTab));
        option.setTabs(tabs);
    }
    layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats = ownScriptFontRanges(layout->text());
    if (withColours) {
        const std::vector<SyntaxToken>& tokens = tokensOf(line);
        // Finds the first token that ends after `from`, which relies on the tokens being in order.
        // With tokens covering 0 to 4 and 4 to 10, a start at column 4 picks the second.
        auto token =
            std::upper_bound(tokens.begin(), tokens.end(), from,
                             [](qsizetype at, const SyntaxToken& t) { return at < t.start + t.length; });
        for (; token != tokens.end() && token->start < to; ++token) {
            if (token->role == SyntaxRole::plain)
                continue;
            const qsizetype s = std::max(token->start, from);
            const qsizetype e = std::min(token->start + token->length, to);
            QTextCharFormat format;
            format.setForeground(m_palette.colour(token->role));
            // Format positions count from the start of the stretch, not of the line, and a token
            // that crosses an edge is cut to what lies inside.
            formats.append({int(s - from), int(e - s), format});
        }
    }
    layout->setFormats(formats);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine textLine = layout->createLine();
    if (textLine.isValid())
        textLine.setPosition(QPointF(0, 0));
    layout->endLayout();
    return layout;
}

// Gives the x position of column index * 1024, measuring forward from the last known point and
// keeping each point on the way. Points can only be added in order, because the width of a tab
// depends on all that precedes it.
qreal CodeEditor::checkpointX(int line, std::size_t index) const {
    std::vector<qreal>& points = m_checkpoints[line];
    if (points.empty())
        points.push_back(0);
    const QStringView text = m_buffer.line(line);
    const qreal tabWidth = m_widths.tabWidth();
    while (points.size() <= index) {
        const qsizetype from = qsizetype(points.size() - 1) * checkpointStep;
        const qsizetype to = std::min(from + checkpointStep, text.size());
        qreal x = points.back();
        for (qsizetype i = from; i < to; ++i) {
            const QChar c = text.at(i);
            // A tab reaches to the next stop: with stops every 32 pixels and x at 40, it adds 32 -
            // 8 = 24 and ends at 64.
            x += c == u'\t' ? tabWidth - std::fmod(x, tabWidth)
                            : m_widths.advance(c, i + 1 < text.size() ? text.at(i + 1) : QChar());
        }
        points.push_back(x);
    }
    return points[index];
}

std::pair<qsizetype, qreal> CodeEditor::checkpoint(int line, std::size_t index) const {
    const qsizetype column = qsizetype(index) * checkpointStep;
    const qreal x = checkpointX(line, index);
    // A checkpoint inside a surrogate pair moves back to the pair's start.
    const QStringView text = m_buffer.line(line);
    // The pair's width was already added at its first half, so stepping back to the start of the
    // pair takes that width off again.
    if (column > 0 && column < text.size() && text.at(column).isLowSurrogate() &&
        text.at(column - 1).isHighSurrogate())
        return {column - 1, x - m_widths.advance(text.at(column - 1), text.at(column))};
    return {column, x};
}

// Lays out the part of a line that covers the span from `left` to `right`, both measured from the
// start of the line. It may reach beyond the span on either side, so callers have to use the
// returned from, to and x0 and not the limits they asked for.
CodeEditor::Stretch CodeEditor::stretch(int line, qreal left, qreal right) const {
    Stretch s;
    const qsizetype length = m_buffer.lineLength(line);
    if (m_buffer.isSimple(line)) {
        // For simple lines division is enough. With characters 8 pixels wide, a span from 100 to
        // 200 starts at column 12 with x0 = 96 and ends at 25 + 1 = 26, one column more than
        // needed.
        s.from = std::clamp<qsizetype>(qsizetype(std::floor(left / m_charWidth)), 0, length);
        s.to = std::clamp<qsizetype>(qsizetype(std::ceil(right / m_charWidth)) + 1, s.from, length);
        s.x0 = s.from * m_charWidth;
    } else if (length > shortLine) {
        // From the last checkpoint before the left edge, far enough to pass the right one even when
        // characters are narrower than a column.
        std::size_t index = 0;
        while (qsizetype(index + 1) * checkpointStep < length && checkpointX(line, index + 1) <= left)
            ++index;
        std::tie(s.from, s.x0) = checkpoint(line, index);
        // Twice the columns that the width suggests, plus two. A span of 800 pixels from x0 at 8
        // pixels a character asks for 202 columns.
        const qsizetype columns = 2 * qsizetype(std::ceil((right - s.x0) / m_charWidth)) + 2;
        s.to = std::clamp<qsizetype>(s.from + columns, s.from, length);
        const qsizetype lineStart = m_buffer.lineStart(line);
        // An end that snap() would move lies inside a pair, so one more unit is taken to keep the
        // pair whole.
        if (m_buffer.snap(lineStart + s.to) != lineStart + s.to)
            ++s.to;
    } else {
        s.to = length;
    }
    s.layout = layoutOf(line, s.from, s.to, s.x0, true);
    return s;
}

// The x position of an offset from the start of its line, before scrolling. Offsets inside the
// line break are treated as the end of the line. Long lines are laid out only from the checkpoint
// before the column: for column 2500 that is from 2048.
qreal CodeEditor::xOf(qsizetype offset) const {
    const int line = m_buffer.lineAt(offset);
    const qsizetype length = m_buffer.lineLength(line);
    const qsizetype column = std::min(offset - m_buffer.lineStart(line), length);
    if (m_buffer.isSimple(line))
        return column * m_charWidth;
    if (length <= shortLine)
        return layoutOf(line, 0, length, 0, false)->lineAt(0).cursorToX(int(column));
    const auto [from, x0] = checkpoint(line, std::size_t(column / checkpointStep));
    return x0 + layoutOf(line, from, column, x0, false)->lineAt(0).cursorToX(int(column - from));
}

// The inverse of xOf(): the column boundary nearest to x. On a simple line with 8-pixel characters
// x = 98 gives 12.25 and so column 12. The result counts from the start of the line and still has
// to be snapped by callers.
qsizetype CodeEditor::columnAt(int line, qreal x) const {
    const qsizetype length = m_buffer.lineLength(line);
    if (m_buffer.isSimple(line))
        return std::clamp<qsizetype>(qRound64(x / m_charWidth), 0, length);
    const Stretch s = stretch(line, x, x + m_charWidth);
    const QTextLine textLine = s.layout->lineAt(0);
    return s.from + textLine.xToCursor(x - s.x0);
}

// In viewport coordinates, with scrolling taken off. The width is always that of one ordinary
// character, whatever stands at the offset, and the rectangle is rounded outwards to whole pixels
// so that repainting it covers the caret.
QRect CodeEditor::characterRect(qsizetype offset) const {
    offset = std::clamp<qsizetype>(offset, 0, m_buffer.size());
    const int line = m_buffer.lineAt(offset);
    const qreal x = xOf(offset) - horizontalScrollBar()->value();
    return QRectF(x, lineTop(line), m_charWidth, m_rowHeight).toAlignedRect();
}

// Turns a point of the viewport into an offset. In code a point above the text gives the start and
// one below it the end of the whole text, so dragging past an edge selects everything up to there.
qsizetype CodeEditor::offsetAt(const QPoint& point) const {
    // Above or below the single line, the pointer still chooses along it.
    const qreal y = point.y() + verticalScrollBar()->value();
    if (y < 0 && !isSingleLine())
        return 0;
    if (y >= lineCount() * m_rowHeight && !isSingleLine())
        return m_buffer.size();
    const int line = lineAtY(point.y());
    const qsizetype column = columnAt(line, point.x() + horizontalScrollBar()->value());
    return m_buffer.snap(m_buffer.lineStart(line) + column);
}

QList<qreal> CodeEditor::guidePositions(int line) const {
    if (line < 0 || line >= lineCount())
        return {};
    return guidesOf(m_buffer.line(line), m_charWidth);
}

// Numbers count from 1 while line indexes count from 0.
QList<int> CodeEditor::visibleLineNumbers() const {
    QList<int> numbers;
    const int last = lineAtY(viewport()->height() - 1);
    for (int line = lineAtY(0); line <= last; ++line)
        if (lineTop(line) + m_rowHeight > 0)
            numbers.append(line + 1);
    return numbers;
}

// Called after the text changes. The gutter's width depends only on the number of digits, so the
// viewport is placed anew when the count goes from 9 to 10 lines but not from 10 to 11. The scroll
// ranges come afterwards, since they use the viewport's size.
void CodeEditor::updateGeometryFromText() {
    const int digits = int(QString::number(lineCount()).size());
    if (m_gutter && digits != m_gutterDigits) {
        m_gutterDigits = digits;
        placeViewport();
    }
    updateScrollRanges();
    if (m_gutter)
        m_gutter->update();
}

void CodeEditor::placeViewport() {
    const QRect area = contentsRect();
    if (isSingleLine()) {
        // The row where a line edit puts its text: centred in the padding, 2 pixels in from its sides.
        constexpr int lineEditMargin = 2;
        const int free = std::max(0, area.height() - int(m_rowHeight));
        // An odd pixel goes above the row: 7 free pixels become 4 above and 3 below.
        const int top = (free + 1) / 2;
        setViewportMargins(lineEditMargin, top, lineEditMargin, free - top);
        return;
    }
    // The margin holds the gutter and the padding, so x = 0 in the viewport is where the text
    // begins. The gutter is laid over exactly that margin, with the same top as the viewport,
    // which keeps its numbers level with the lines.
    setViewportMargins(int(std::ceil(gutterWidth())) + textPadding, 0, 0, 0);
    m_gutter->setGeometry(area.left(), area.top(), viewportMargins().left(), area.height());
}

void CodeEditor::updateScrollRanges() {
    const int height = viewport()->height();
    const int width = viewport()->width();
    QScrollBar* vertical = verticalScrollBar();
    // Scroll bars work in int, so the height of a huge text is capped before it is converted.
    const qreal total = std::min<qreal>(lineCount() * m_rowHeight, INT_MAX);
    vertical->setRange(0, std::max(0, int(std::ceil(total)) - height));
    vertical->setPageStep(std::max(1, height));
    vertical->setSingleStep(qRound(m_rowHeight));
    QScrollBar* horizontal = horizontalScrollBar();
    // Code keeps room after its longest line; a one-line field, as a line edit, scrolls no further than
    // its text's end and the caret there.
    const qreal after = isSingleLine() ? singleLineCaretWidth : textPadding;
    const qreal wide = std::min<qreal>(m_buffer.longestLine() * m_charWidth + after, INT_MAX);
    const int widest = std::max(0, int(std::ceil(wide)) - width);
    // The longest line is estimated in columns, and ensureCaretVisible() may have raised the
    // maximum beyond that. Keeping the current value inside the range stops the view from jumping
    // left on an edit; the one-line field always takes the computed range.
    horizontal->setRange(0, isSingleLine() ? widest : std::max(horizontal->value(), widest));
    horizontal->setPageStep(std::max(1, width));
    horizontal->setSingleStep(qRound(m_charWidth * 4));
}

void CodeEditor::ensureCaretVisible() {
    const int line = m_buffer.lineAt(m_caret);
    QScrollBar* vertical = verticalScrollBar();
    const qreal top = line * m_rowHeight;
    const int height = viewport()->height();
    // Scrolls as little as needed. With the view at 100, a height of 300 and a row of 20 pixels at
    // 480, the bottom at 500 lies past 400 and the view moves to 200.
    if (top < vertical->value())
        vertical->setValue(int(std::floor(top)));
    else if (top + m_rowHeight > vertical->value() + height)
        vertical->setValue(int(std::ceil(top + m_rowHeight - height)));

    QScrollBar* horizontal = horizontalScrollBar();
    // A one-line field shows its text from the start while it is not being edited.
    if (isSingleLine() && !hasFocus()) {
        horizontal->setValue(0);
        return;
    }
    const qreal x = xOf(m_caret);
    const int width = viewport()->width();
    // Code shows some text beyond the caret; a one-line field just the caret, as a line edit does.
    const qreal margin = isSingleLine() ? 0 : std::min<qreal>(width / 4.0, 8 * m_charWidth);
    const qreal caretWidth = isSingleLine() ? singleLineCaretWidth : m_charWidth;
    if (x < horizontal->value()) {
        horizontal->setValue(std::max(0, int(std::floor(x - margin))));
    } else if (x + caretWidth > horizontal->value() + width) {
        // At x = 1000 with 8-pixel characters and a width of 400, the margin is min(100, 64) = 64,
        // so the view goes to 1000 + 8 + 64 - 400 = 672. If that exceeds the estimated range, the
        // maximum is raised first, as setValue() would otherwise cut it short.
        const int wanted = int(std::ceil(x + caretWidth + margin - width));
        if (wanted > horizontal->maximum())
            horizontal->setMaximum(wanted);
        horizontal->setValue(wanted);
    }
}

// Borrows m_caret for the length of the call, so that ensureCaretVisible() can do the work, and
// then puts it back. The selection is untouched and no caretMoved is emitted.
void CodeEditor::scrollToOffset(qsizetype offset) {
    const qsizetype caret = m_caret;
    m_caret = m_buffer.snap(offset);
    ensureCaretVisible();
    m_caret = caret;
}

// Replaces the base class's shifting of the viewport. All painting reads the scroll bars, so a
// repaint is enough, and the gutter needs one only for vertical movement.
void CodeEditor::scrollContentsBy(int dx, int dy) {
    Q_UNUSED(dx);
    viewport()->update();
    if (dy != 0 && m_gutter)
        m_gutter->update();
}

void CodeEditor::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The margins are set before the ranges, because they change the size of the viewport that the
    // ranges are computed from.
    placeViewport();
    updateScrollRanges();
}

// ---- painting

void CodeEditor::paintLine(QPainter& painter, int line, qreal left, qreal right) const {
    const qreal top = lineTop(line);
    const qreal scrollX = horizontalScrollBar()->value();
    const Stretch s = stretch(line, left, right);
    const QTextLine textLine = s.layout->lineAt(0);
    // Maps a column to x for the selection. Columns outside the stretch were not measured and get
    // a place just outside the painted area, so the highlight runs to the edge of what is visible.
    const auto xAt = [&](qsizetype column) {
        if (column <= s.from)
            return column == s.from ? s.x0 : left - 1;
        if (column >= s.to)
            return column == s.to ? s.x0 + textLine.naturalTextWidth() : right + 1;
        return s.x0 + textLine.cursorToX(int(column - s.from));
    };

    if (hasSelection()) {
        const qsizetype start = std::min(m_caret, m_anchor);
        const qsizetype end = std::max(m_caret, m_anchor);
        const qsizetype lineStart = m_buffer.lineStart(line);
        const qsizetype lineEnd = m_buffer.lineEnd(line);
        // An empty line in the middle of a selection passes this test with start and end at the
        // same x, and gets its visible width from the line break added below.
        if (start <= lineEnd && end >= lineStart && !(start == lineEnd && end == lineEnd)) {
            const qreal from = xAt(std::max(start, lineStart) - lineStart);
            qreal to = xAt(std::min(end, lineEnd) - lineStart);
            if (end > lineEnd)
                to += m_charWidth; // the line break is selected too
            QColor highlight = palette().color(QPalette::Highlight);
            highlight.setAlphaF(0.35f);
            painter.fillRect(QRectF(from - scrollX, top, to - from, m_rowHeight), highlight);
        }
    }
    const qreal height = textLine.height();
    painter.setPen(textColour());
    // The text is centred in the row, as the layout's own height can differ from m_rowHeight.
    s.layout->draw(&painter, QPointF(s.x0 - scrollX, top + (m_rowHeight - height) / 2));
}

// Paints in layers: background, guides, placeholder, then each line with its selection under its
// text, and last the composed text or the caret. Only lines touched by the exposed area are
// visited, so the cost does not grow with the length of the text.
void CodeEditor::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    const qreal scrollX = horizontalScrollBar()->value();
    const int first = lineAtY(area.top());
    const int last = lineAtY(area.bottom());

    // The single-line form shows the field's background, as a line edit does.
    if (!isSingleLine()) {
        painter.fillRect(area, palette().color(QPalette::Base));
        // The guides lie under the text and the selection.
        QColor guide = currentAppTheme().mutedText();
        guide.setAlphaF(0.35f);
        painter.setPen(QPen(guide, 1));
        for (int line = first; line <= last; ++line) {
            const qreal top = lineTop(line);
            for (const qreal position : guidesOf(m_buffer.line(line), m_charWidth)) {
                // The padding is taken off because the viewport starts after it. Adding a half to
                // a whole number puts a one-pixel pen on the centre of a pixel: position 12
                // without scrolling is drawn at 4.5.
                const qreal x = std::floor(position - textPadding - scrollX) + 0.5;
                painter.drawLine(QPointF(x, top), QPointF(x, top + m_rowHeight));
            }
        }
    }

    if (m_buffer.size() == 0 && m_preedit.isEmpty() && !m_placeholder.isEmpty()) {
        QColor hint = palette().color(QPalette::PlaceholderText);
        painter.setPen(hint);
        painter.drawText(QRectF(-scrollX, lineTop(0), viewport()->width() + scrollX, m_rowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_placeholder);
    }
    // From here on the area is measured from the start of the line, as stretch() expects, and no
    // longer from the edge of the viewport.
    const qreal left = scrollX + area.left();
    const qreal right = scrollX + area.right() + 1;
    for (int line = first; line <= last; ++line)
        paintLine(painter, line, left, right);

    if (!hasFocus())
        return;
    const QRect caret = characterRect(m_caret);
    if (!m_preedit.isEmpty()) {
        // What the input method composes shows at the caret, underlined, until it is committed.
        QTextLayout composing(m_preedit, monoTextStyle().font);
        composing.beginLayout();
        QTextLine line = composing.createLine();
        composing.endLayout();
        const QRectF box(caret.left(), caret.top(), line.naturalTextWidth(), m_rowHeight);
        painter.fillRect(box, palette().color(QPalette::Base));
        painter.setPen(textColour());
        composing.draw(&painter, QPointF(box.left(), box.top() + (m_rowHeight - line.height()) / 2));
        painter.drawLine(QPointF(box.left(), box.bottom() - 1.5), QPointF(box.right(), box.bottom() - 1.5));
    } else if (m_caretShown) {
        // Narrower than characterRect(), which spans a whole cell; the blink timer repaints the
        // cell and so covers this line too.
        painter.fillRect(QRect(caret.left(), caret.top(), 1, caret.height()), textColour());
    }
}

QColor CodeEditor::textColour() const {
    // The single-line form's follows the theme through the style sheet; code keeps its palette of creation.
    return isSingleLine() ? palette().color(QPalette::Text) : m_palette.plain;
}

void CodeEditor::paintGutter(QPaintEvent* event) {
    QPainter painter(m_gutter);
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    painter.setPen(currentAppTheme().mutedText());
    painter.setFont(monoTextStyle().font);
    // Leaves one character's width free between the right-aligned numbers and the gutter's edge.
    const qreal numberRight = gutterWidth() - m_charWidth;
    const int last = lineAtY(event->rect().bottom());
    for (int line = lineAtY(event->rect().top()); line <= last; ++line)
        painter.drawText(QRectF(0, lineTop(line), numberRight, m_rowHeight),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(line + 1));
}

void CodeEditor::setPlaceholderText(const QString& text) {
    m_placeholder = text;
    viewport()->update();
}

// ---- caret, focus and input

void CodeEditor::restartBlink() {
    // The caret is shown at once after a move or an edit and the blink starts afresh, so it does
    // not disappear while keys are held down. If the platform asks for no blinking, the timer
    // stops and the caret stays on.
    m_caretShown = hasFocus();
    if (hasFocus() && QApplication::cursorFlashTime() > 0)
        m_blink.start();
    else
        m_blink.stop();
}

void CodeEditor::reportCaret() {
    // An input method talks to the focused widget only, so there is nothing to tell it otherwise.
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent event(this, int(std::min<qsizetype>(m_caret, INT_MAX)));
    QAccessible::updateAccessibility(&event);
}

void CodeEditor::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    showFocusFrame();
    // Reached by keyboard, the field shows its caret; a click places the caret where it points.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
        event->reason() == Qt::ShortcutFocusReason)
        ensureCaretVisible();
    // The reader is about to type: a long text gets ready now, once the focus frame is painted, not at
    // the first key.
    const auto getReady = [this] {
        if (hasFocus())
            m_buffer.prepareForEdits();
    };
    QTimer::singleShot(0, this, guarded(getReady));
}

void CodeEditor::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    showFocusFrame();
    // Typing is over unless the focus went to a pop-up or another window only: no editor out of use keeps
    // a second block of its text.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
        m_buffer.endEdits();
        if (isSingleLine())
            ensureCaretVisible();
    }
}

// Gives the frame the primary colour or the background's, according to focus. The colour is read
// on each change, so it follows the theme in use at that moment.
void CodeEditor::showFocusFrame() {
    if (!isSingleLine()) {
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText,
                         hasFocus() ? currentAppTheme().scheme.primary : colours.color(QPalette::Base));
        setPalette(colours);
    }
    restartBlink();
    update();
}

// Handles two things before the base class: pointer events on the border of a one-line field, and
// keys that would otherwise go to a shortcut. Accepting ShortcutOverride makes Qt deliver the key
// as an ordinary key press, which then reaches keyPressEvent().
bool CodeEditor::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        // Only those on the frame and padding come here; the viewport's go to viewportEvent.
        if (isSingleLine()) {
            forwardToRow(static_cast<QMouseEvent*>(event));
            return true;
        }
        break;
    case QEvent::ContextMenu:
        // A scroll area ignores a right click outside its viewport; on the padding it is the row's.
        if (auto* menu = static_cast<QContextMenuEvent*>(event);
            isSingleLine() && menu->reason() == QContextMenuEvent::Mouse) {
            // The position is translated to the viewport, while the global position stays the
            // same, so a menu still opens under the pointer.
            QContextMenuEvent onRow(menu->reason(), viewport()->mapFrom(this, menu->pos()), menu->globalPos(),
                                    menu->modifiers());
            QCoreApplication::sendEvent(viewport(), &onRow);
            return true;
        }
        break;
    default:
        break;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys the editor acts on are its own, not the window's shortcuts.
        auto* key = static_cast<QKeyEvent*>(event);
        const bool editing = isTypedText(key) || isRedoKey(key) || isBackspace(key) ||
                             std::any_of(editingKeys.begin(), editingKeys.end(),
                                         [key](Key standard) { return key->matches(standard); });
        if (editing) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// Rebuilds the event with viewport coordinates, which the mouse handlers expect, and calls them
// directly. The default branch is the mouse move, the only other type that event() sends here.
void CodeEditor::forwardToRow(QMouseEvent* event) {
    QMouseEvent onRow(event->type(), viewport()->mapFrom(this, event->position()), event->scenePosition(),
                      event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                      event->pointingDevice());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        mousePressEvent(&onRow);
        break;
    case QEvent::MouseButtonRelease:
        mouseReleaseEvent(&onRow);
        break;
    case QEvent::MouseButtonDblClick:
        mouseDoubleClickEvent(&onRow);
        break;
    default:
        mouseMoveEvent(&onRow);
        break;
    }
}

bool CodeEditor::focusNextPrevChild(bool next) {
    // In code Tab indents: the focus moves on only after Escape (see keyPressEvent).
    return isSingleLine() && QAbstractScrollArea::focusNextPrevChild(next);
}

// Carries out the standard key that matches and returns true, or returns false so that
// keyPressEvent() can treat the key as text. Lines do not wrap here, so the start and end of a
// line and of a block are the same places.
bool CodeEditor::handleStandardKey(QKeyEvent* event) {
    const auto is = [event](Key key) { return event->matches(key); };
    const int line = m_buffer.lineAt(m_caret);
    // Remembers the x position at the first vertical step and aims for it on later ones. Passing
    // through a short line therefore does not lose the original column. Other caret moves and
    // edits reset it to -1.
    const auto vertical = [&](int lines, bool keep) {
        if (m_wantedX < 0)
            m_wantedX = xOf(m_caret);
        const int target = std::clamp(line + lines, 0, lineCount() - 1);
        setCaret(m_buffer.lineStart(target) + columnAt(target, m_wantedX), keep, true);
    };
    // One line less than fits, so a line of the old view remains as a landmark: 300 pixels with
    // rows of 20 move by 14 lines. Very low views still move by one.
    const int page = std::max(1, int(viewport()->height() / m_rowHeight) - 1);
    const qsizetype start = std::min(m_caret, m_anchor);
    const qsizetype end = std::max(m_caret, m_anchor);

    // With a selection, a plain arrow key goes to its end or start instead of moving one character
    // on from the caret.
    if (is(Key::MoveToNextChar))
        setCaret(hasSelection() ? end : m_buffer.nextPosition(m_caret), false);
    else if (is(Key::MoveToPreviousChar))
        setCaret(hasSelection() ? start : m_buffer.previousPosition(m_caret), false);
    else if (is(Key::SelectNextChar))
        setCaret(m_buffer.nextPosition(m_caret), true);
    else if (is(Key::SelectPreviousChar))
        setCaret(m_buffer.previousPosition(m_caret), true);
    else if (is(Key::MoveToNextWord) || is(Key::SelectNextWord))
        setCaret(wordEndAfter(m_caret), is(Key::SelectNextWord));
    else if (is(Key::MoveToPreviousWord) || is(Key::SelectPreviousWord))
        setCaret(wordStartBefore(m_caret), is(Key::SelectPreviousWord));
    else if (is(Key::MoveToStartOfLine) || is(Key::MoveToStartOfBlock) || is(Key::SelectStartOfLine) ||
             is(Key::SelectStartOfBlock))
        setCaret(m_buffer.lineStart(line), is(Key::SelectStartOfLine) || is(Key::SelectStartOfBlock));
    else if (is(Key::MoveToEndOfLine) || is(Key::MoveToEndOfBlock) || is(Key::SelectEndOfLine) ||
             is(Key::SelectEndOfBlock))
        setCaret(m_buffer.lineEnd(line), is(Key::SelectEndOfLine) || is(Key::SelectEndOfBlock));
    else if (is(Key::MoveToStartOfDocument) || is(Key::SelectStartOfDocument))
        setCaret(0, is(Key::SelectStartOfDocument));
    else if (is(Key::MoveToEndOfDocument) || is(Key::SelectEndOfDocument))
        setCaret(m_buffer.size(), is(Key::SelectEndOfDocument));
    else if (is(Key::MoveToNextLine) || is(Key::SelectNextLine))
        vertical(1, is(Key::SelectNextLine));
    else if (is(Key::MoveToPreviousLine) || is(Key::SelectPreviousLine))
        vertical(-1, is(Key::SelectPreviousLine));
    else if (is(Key::MoveToNextPage) || is(Key::SelectNextPage)) {
        // The view is scrolled by the same distance as the caret moves, which keeps the caret at
        // about the same height on screen. setValue() stops at the ends of the range by itself.
        verticalScrollBar()->setValue(verticalScrollBar()->value() + int(page * m_rowHeight));
        vertical(page, is(Key::SelectNextPage));
    } else if (is(Key::MoveToPreviousPage) || is(Key::SelectPreviousPage)) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() - int(page * m_rowHeight));
        vertical(-page, is(Key::SelectPreviousPage));
    } else if (is(Key::Undo))
        undo();
    else if (isRedoKey(event))
        redo();
    else if (is(Key::Cut))
        cut();
    else if (is(Key::Copy))
        copy();
    else if (is(Key::Paste))
        paste();
    else if (is(Key::SelectAll))
        selectAll();
    else if (is(Key::DeleteStartOfWord))
        deleteRange(wordStartBefore(m_caret), m_caret);
    else if (is(Key::DeleteEndOfWord))
        deleteRange(m_caret, wordEndAfter(m_caret));
    else if (is(Key::Delete))
        deleteRange(m_caret, m_buffer.nextPosition(m_caret));
    else if (isBackspace(event))
        deleteRange(m_buffer.previousPosition(m_caret), m_caret);
    else if (is(Key::InsertParagraphSeparator) || is(Key::InsertLineSeparator))
        insertText(lineBreakAt(start));
    else
        return false;
    return true;
}

// Decides in a fixed order: the one-line field's Tab and Enter, then leaving by Tab after Escape,
// then the standard keys, and finally typed text. What none of them uses is ignored, so that it
// passes on to the parent widget.
void CodeEditor::keyPressEvent(QKeyEvent* event) {
    // Tab indents, and Ctrl+Tab switches requests: Escape then Tab (or Shift+Tab) is the keyboard's
    // way out of the editor.
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    const bool plain = (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0;
    if (isSingleLine() && (tab || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Neither types: a Tab that gets here had nowhere to move the focus, and Enter goes on to the
        // window as a line edit's does.
        if (!tab)
            emit submitted();
        event->ignore();
        return;
    }
    if (tab && plain && m_tabLeaves) {
        m_tabLeaves = false;
        const bool back = event->key() == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier);
        // The call names QWidget's version because the editor's own override refuses to move the
        // focus in code.
        QWidget::focusNextPrevChild(!back);
        return;
    }
    // Set by Escape and renewed on each key press that gets this far, so the permission to leave
    // lasts for the next key only.
    m_tabLeaves = event->key() == Qt::Key_Escape;
    if (event->key() == Qt::Key_Backtab || (tab && !plain)) {
        event->ignore();
        return;
    }
    if (handleStandardKey(event)) {
        event->accept();
        return;
    }
    if (isTypedText(event)) {
        insertText(event->text());
        event->accept();
        return;
    }
    event->ignore();
}

void CodeEditor::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    // Some input methods replace text around the caret, with a start counted from the caret. At
    // caret 10, a start of -3 and a length of 3 replace offsets 7 to 10. Both ends are clamped to
    // the text.
    if (event->replacementLength() > 0 || event->replacementStart() != 0) {
        const qsizetype from = std::clamp<qsizetype>(m_caret + event->replacementStart(), 0, m_buffer.size());
        const qsizetype to = std::clamp<qsizetype>(from + event->replacementLength(), from, m_buffer.size());
        const QString inserted = insertable(commit);
        applyEdit(from, to - from, inserted, from + inserted.size(), EditKind::other);
    } else if (!commit.isEmpty()) {
        insertText(commit);
    }
    // Composed text is only kept for painting and never enters the buffer; it becomes part of the
    // text when it arrives as a commit string.
    if (event->preeditString() != m_preedit) {
        m_preedit = event->preeditString();
        viewport()->update();
    }
    event->accept();
}

// Answers with the caret's line only, and at most 1024 units on either side of the caret.
// Positions are relative to that excerpt: with the caret at column 3000 the excerpt begins at
// column 1976 and the reported caret is 1024.
QVariant CodeEditor::inputMethodQuery(Qt::InputMethodQuery query) const {
    const qsizetype around = m_buffer.lineStart(m_buffer.lineAt(m_caret));
    const qsizetype from = std::max(around, m_caret - surroundingLimit);
    const qsizetype lineEnd = m_buffer.lineEnd(m_buffer.lineAt(m_caret));
    const qsizetype to = std::min(lineEnd, m_caret + surroundingLimit);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // The input method expects coordinates of the whole widget, so the viewport's position is
        // added.
        return characterRect(m_caret).translated(viewport()->pos());
    case Qt::ImFont:
        return monoTextStyle().font;
    case Qt::ImCursorPosition:
        return int(m_caret - from);
    case Qt::ImAnchorPosition:
        // A selection can start outside the excerpt or on another line, so its anchor is held to
        // the excerpt's edges.
        return int(std::clamp(m_anchor, from, to) - from);
    case Qt::ImSurroundingText:
        return m_buffer.text().mid(from, to - from);
    case Qt::ImTextBeforeCursor:
        return m_buffer.text().mid(from, m_caret - from);
    case Qt::ImTextAfterCursor:
        return m_buffer.text().mid(m_caret, to - m_caret);
    case Qt::ImCurrentSelection:
        return selectedText();
    case Qt::ImAbsolutePosition:
        return qlonglong(m_caret);
    case Qt::ImHints:
        return int(isSingleLine() ? Qt::ImhNoPredictiveText : Qt::ImhMultiLine | Qt::ImhNoPredictiveText);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---- mouse

void CodeEditor::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        const QString chosen = QGuiApplication::clipboard()->text(QClipboard::Selection);
        // insertText() writes at the caret, so the caret has to be at the clicked place first.
        moveCaret(offsetAt(point));
        if (!chosen.isEmpty())
            insertText(chosen);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // With Shift the anchor stays, and the click extends the selection instead of starting anew.
    setCaret(offsetAt(point), event->modifiers().testFlag(Qt::ShiftModifier));
    m_dragging = true;
    // The last pointer place is kept because autoScroll() runs from a timer and has no event to
    // read it from.
    m_dragPoint = point;
}

void CodeEditor::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging)
        return;
    m_dragPoint = event->position().toPoint();
    setCaret(offsetAt(m_dragPoint), true);
    // Outside the viewport the timer keeps the selection growing even when the pointer rests;
    // coming back inside stops it.
    const bool outside = !viewport()->rect().contains(m_dragPoint);
    if (outside && !m_autoScroll.isActive())
        m_autoScroll.start();
    else if (!outside)
        m_autoScroll.stop();
}

void CodeEditor::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    m_autoScroll.stop();
    // Platforms with a separate selection clipboard get the selected text there when the button is
    // released, without touching the ordinary clipboard.
    if (hasSelection() && QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
}

// Selects the word around the pointer by walking both ways within the line. On a blank or a
// punctuation mark with no word beside it, both ends stay put and only the caret is placed.
void CodeEditor::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const qsizetype at = offsetAt(event->position().toPoint());
    const int line = m_buffer.lineAt(at);
    const qsizetype lineStart = m_buffer.lineStart(line);
    const qsizetype lineEnd = m_buffer.lineEnd(line);
    const QString& text = m_buffer.text();
    qsizetype from = std::min(at, lineEnd);
    qsizetype to = from;
    while (from > lineStart && isWordChar(text.at(from - 1)))
        --from;
    while (to < lineEnd && isWordChar(text.at(to)))
        ++to;
    select(from, to);
    // Movement before the button is released would otherwise extend the selection from the word's
    // start and undo the choice of the word.
    m_dragging = false;
}

void CodeEditor::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void CodeEditor::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasText())
        return;
    // Places the caret at the drop point before inserting, and takes the focus only after the text
    // is in.
    moveCaret(offsetAt(event->position().toPoint()));
    insertText(event->mimeData()->text());
    event->acceptProposedAction();
    setFocus(Qt::MouseFocusReason);
}

// Runs every 40 ms while the pointer is held outside. The step equals the distance from the edge,
// so 30 pixels outside scroll 30 pixels, and it is capped at 200. The selection is then extended
// to the text now under the pointer.
void CodeEditor::autoScroll() {
    QScrollBar* vertical = verticalScrollBar();
    const int y = m_dragPoint.y();
    if (y < 0 || y > viewport()->height())
        vertical->setValue(vertical->value() + std::clamp(y < 0 ? y : y - viewport()->height(), -200, 200));
    QScrollBar* horizontal = horizontalScrollBar();
    const int x = m_dragPoint.x();
    if (x < 0 || x > viewport()->width())
        horizontal->setValue(horizontal->value() +
                             std::clamp(x < 0 ? x : x - viewport()->width(), -200, 200));
    setCaret(offsetAt(m_dragPoint), true);
}

QMenu* CodeEditor::createStandardContextMenu() {
    auto* menu = new QMenu(this);
    const auto entry = [&](const char* text, bool enabled, auto action) {
        // The captions are looked up in the context of Qt's own text widgets, so the translations
        // shipped with Qt apply. They have to match Qt's strings exactly, including the
        // ampersands.
        QAction* item = menu->addAction(QCoreApplication::translate("QWidgetTextControl", text));
        item->setEnabled(enabled);
        connect(item, &QAction::triggered, this, guarded(action));
    };
    // Whether an entry is enabled is decided once, when the menu is built, and not while it is
    // open.
    const bool clipboardText = !QGuiApplication::clipboard()->text().isEmpty();
    entry("&Undo", canUndo(), [this] { undo(); });
    entry("&Redo", canRedo(), [this] { redo(); });
    menu->addSeparator();
    entry("Cu&t", hasSelection(), [this] { cut(); });
    entry("&Copy", hasSelection(), [this] { copy(); });
    entry("&Paste", clipboardText, [this] { paste(); });
    entry("Delete", hasSelection(), [this] { deleteSelection(); });
    menu->addSeparator();
    entry("Select All", m_buffer.size() > 0, [this] { selectAll(); });
    return menu;
}

} // namespace orvella
