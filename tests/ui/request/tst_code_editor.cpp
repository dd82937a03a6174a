/*
 * Checks a code editor in its many-line and single-line forms, along with the functions that find
 * the difference between two texts and carry an edit over to a text with other line breaks.
 * EditorUnderTest shows a focused editor and records each text it reports; a test then sends keys,
 * events or calls and compares text, caret and reports. Positions are offsets in UTF-16 units of
 * the text as given, so "\r\n" and a surrogate pair take two each. A slot whose name has a twin
 * ending in _data runs once for each row of that table.
 */
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <set>

#include "models/ids.h"
#include "support/workspace_fixture.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/panels/variable_menus.h"
#include "ui/request/code_editor.h"
#include "ui/request/variable_field.h"
#include "ui/text/mono_text.h"
#include "ui/text/plain_text_sync.h"
#include "ui/theme/theme.h"

using namespace orvella;

namespace {

// Decodes UTF-8, so escapes beyond ASCII in a literal become the right characters; an emoji turns
// into two UTF-16 units, which the offsets in the tables count.
QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Gives "1\n2\n3" for 3: breaks stand only between the numbers, so the text has exactly as many
// lines as asked for. lines(9) is 17 characters long.
QString lines(int count) {
    QStringList all;
    for (int i = 1; i <= count; ++i)
        all.append(QString::number(i));
    return all.join(u'\n');
}

// An editor shown in a window, focused, with the texts it reported.
struct EditorUnderTest : test::Workspace {
    // Holds the editor and destroys it with itself. The Workspace is a base class and so is torn
    // down after all members, which keeps the state alive for the editor until the end.
    QWidget window;
    CodeEditor* editor;
    // One entry for each report, in order. Tests use it to tell an edit, which is reported, from a
    // text set by the owner, which is not.
    QStringList changes;

    // The language and form default to a JSON code editor. Tests that care only about text and
    // caret pass "text" as the language.
    explicit EditorUnderTest(const QString& text, const QString& language = s("json"),
                             CodeEditor::Form form = CodeEditor::Form::code) {
        state->init();
        editor = new CodeEditor(
            *state, text, language, [this](const QString& t) { changes.append(t); }, &window, form);
        // The code form gets a height for many lines, the single-line form that of one row.
        editor->setGeometry(0, 0, 500, form == CodeEditor::Form::code ? 400 : 32);
        window.resize(500, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        editor->setFocus();
        // The window system grants the focus in its own time, and key tests would be unreliable
        // before it has arrived.
        QTRY_VERIFY(editor->hasFocus());
    }
    // Offsets run from 0 to the size of the text, the latter being the place behind the last
    // character.
    void caretToEnd() { editor->moveCaret(editor->text().size()); }
    QColor colourAt(int line, int column) const { return editor->colourAt(line, column); }
};

} // namespace

class TestCodeEditor : public QObject {
    Q_OBJECT
private slots:
    // The gutter is as wide as the digits of the line count plus two characters: 9 lines need 1 +
    // 2 = 3, 10 need 4 and 100 need 5.
    void gutterWidthFollowsDigitsOfLineCount_data() {
        QTest::addColumn<int>("lineCount");
        QTest::addColumn<int>("widthInChars");
        QTest::newRow("one") << 1 << 3;
        QTest::newRow("nine") << 9 << 3;
        QTest::newRow("ten") << 10 << 4;
        QTest::newRow("hundred") << 100 << 5;
    }
    void gutterWidthFollowsDigitsOfLineCount() {
        QFETCH(int, lineCount);
        QFETCH(int, widthInChars);
        EditorUnderTest e(lines(lineCount));
        QCOMPARE(e.editor->lineCount(), lineCount);
        QCOMPARE(e.editor->gutterWidth(), widthInChars * measureCharWidth());
    }

    // An empty text still has one line, so the number 1 stands beside the hint.
    void emptyBodyShowsHintAndOneNumber() {
        EditorUnderTest e(QString{});
        QCOMPARE(e.editor->placeholderText(), s("Body content"));
        QCOMPARE(e.editor->visibleLineNumbers(), QList<int>{1});
    }

    // A typed line break adds a number at once and widens the gutter from 9 to 10 lines.
    void typedNewLineAddsNumber() {
        EditorUnderTest e(lines(9));
        e.caretToEnd();
        QTest::keyClick(e.editor, Qt::Key_Return);
        // The break typed at the very end opens an empty tenth line, which counts and gets its
        // number although it holds no text.
        QCOMPARE(e.editor->lineCount(), 10);
        QCOMPARE(e.editor->gutterWidth(), 4 * measureCharWidth());
        QVERIFY(e.editor->visibleLineNumbers().contains(10));
        QCOMPARE(e.changes, QStringList{lines(9) + u'\n'});
    }

    // Each full pair of leading spaces gives a guide, so five spaces give two. A tab ends the run
    // that is counted: two spaces, a tab and more spaces give one. A line of blanks only is
    // treated like any other.
    void guidesPerTwoLeadingSpaces_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("guides");
        QTest::newRow("none") << s("x") << 0;
        QTest::newRow("one space") << s(" x") << 0;
        QTest::newRow("two spaces") << s("  x") << 1;
        QTest::newRow("five spaces") << s("     x") << 2;
        QTest::newRow("blank line of spaces") << s("    ") << 2;
        QTest::newRow("tabs") << s("\t\tx") << 0;
        QTest::newRow("tab before spaces") << s("\t    x") << 0;
        QTest::newRow("spaces then tab") << s("  \t  x") << 1;
    }
    void guidesPerTwoLeadingSpaces() {
        QFETCH(QString, line);
        QFETCH(int, guides);
        EditorUnderTest e(s("{\n") + line + s("\n}"));
        const qreal w = measureCharWidth();
        QList<qreal> expected;
        // Guide k stands in the middle of column 2k, measured from 8: the first at 8 plus half a
        // character width, the second at 8 plus two and a half.
        for (int k = 0; k < guides; ++k)
            expected.append(8 + (2 * k + 0.5) * w);
        QCOMPARE(e.editor->guidePositions(1), expected);
        QVERIFY(e.editor->guidePositions(0).isEmpty());
    }

    void guidesFollowTypedIndentation() {
        EditorUnderTest e(s("{\nx\n}"));
        // Offset 2 is the start of the second line, behind the brace and the break.
        e.editor->moveCaret(2);
        QTest::keyClicks(e.editor, s("    "));
        QCOMPARE(e.editor->guidePositions(1).size(), 2);
        // Three spaces are left, which is one full pair, so the second guide goes.
        QTest::keyClick(e.editor, Qt::Key_Backspace);
        QCOMPARE(e.editor->guidePositions(1).size(), 1);
    }

    // The owner's text replaces the editor's only when it differs; the caret then goes to the end and
    // the replacement is not reported back as an edit.
    void outsideTextReplacesButEqualTextKeepsCaret() {
        EditorUnderTest e(s("{}"));
        e.editor->moveCaret(1);
        QTest::keyClicks(e.editor, s("\"a\""));
        QCOMPARE(e.changes.last(), s("{\"a\"}"));
        e.editor->setText(e.changes.last());
        // Started at 1 and typed three characters. Handing back the very text just reported must
        // leave the caret there, or typing in the middle would jump to the end after each key.
        QCOMPARE(e.editor->caretPosition(), 4);

        // Remembered before the owner's text is set, so that the comparison below shows no further
        // report.
        const int reported = int(e.changes.size());
        e.editor->setText(s("{\n  \"a\": 1\n}"));
        QCOMPARE(e.editor->text(), s("{\n  \"a\": 1\n}"));
        // The new text is 12 characters long, so this is its end.
        QCOMPARE(e.editor->caretPosition(), 12);
        QCOMPARE(e.editor->lineCount(), 3);
        QCOMPARE(int(e.changes.size()), reported);
    }

    // Line breaks other than "\n" and non-breaking spaces outside the edited stretch survive an edit;
    // a typed line break takes the form of its neighbours and never fuses with a lone "\r".
    void editKeepsLineBreaksAsGiven() {
        EditorUnderTest e(s("a\r\nb\rc\u00a0d"), s("text"));
        // "\r\n" counts as one break and the lone "\r" as another, which makes three lines.
        QCOMPARE(e.editor->lineCount(), 3);
        e.caretToEnd();
        QTest::keyClicks(e.editor, s("!"));
        QCOMPARE(e.changes.last(), s("a\r\nb\rc\u00a0d!"));
        QCOMPARE(e.editor->text(), s("a\r\nb\rc\u00a0d!"));
        QTest::keyClick(e.editor, Qt::Key_Home);
        QTest::keyClick(e.editor, Qt::Key_Return);
        // The new break is a "\r" like the one before it. A "\n" in this place would join that
        // "\r" into a single break, and the count below would stay at three.
        QCOMPARE(e.changes.last(), s("a\r\nb\r\rc\u00a0d!"));
        QCOMPARE(e.editor->lineCount(), 4);
        // The third line began at 5, and the one-character break moved the caret to 6.
        QCOMPARE(e.editor->caretPosition(), 6);
    }

    // Each edit reports the editor's whole text, whichever way it came in.
    void everyEditReportsTheWholeText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<bool>("backspace");
        QTest::addColumn<bool>("undo");
        QTest::addColumn<QString>("expected");
        // Offsets used below: 2 is the start of the second line, 5 lies between the quote and the
        // letter of the key, 9 is the digit and 12 the end.
        const QString json = s("{\n  \"a\": 1\n}");
        QTest::newRow("typed in a line")
            << json << 5 << 5 << s("x") << false << false << s("{\n  \"xa\": 1\n}");
        // The selection from 2 to 9 covers the blanks, the key, the colon and the blank behind it,
        // so only the digit stays on its line.
        QTest::newRow("lines pasted over a selection")
            << json << 2 << 9 << s("p\nq\n") << false << false << s("{\np\nq\n1\n}");
        QTest::newRow("backspace joins lines")
            << json << 2 << 2 << QString() << true << false << s("{  \"a\": 1\n}");
        QTest::newRow("undone") << json << 12 << 12 << s("zz") << false << true << json;
        QTest::newRow("typed at the very end")
            << json << 12 << 12 << s("\n") << false << false << json + u'\n';
        QTest::newRow("crlf text") << s("a\r\nb") << 4 << 4 << s("c") << false << false << s("a\r\nbc");
    }
    // Selects first, then inserts, deletes and undoes as the row asks, in this order. Equal anchor
    // and position mean a plain caret.
    void everyEditReportsTheWholeText() {
        QFETCH(QString, text);
        QFETCH(int, anchor);
        QFETCH(int, position);
        QFETCH(QString, inserted);
        QFETCH(bool, backspace);
        QFETCH(bool, undo);
        QFETCH(QString, expected);
        EditorUnderTest e(text, s("text"));
        e.editor->select(anchor, position);
        if (!inserted.isEmpty())
            e.editor->insertText(inserted);
        if (backspace)
            QTest::keyClick(e.editor, Qt::Key_Backspace);
        if (undo)
            e.editor->undo();
        QVERIFY(!e.changes.isEmpty());
        // Only the last report is compared, because a row that inserts and then undoes produces
        // more than one.
        QCOMPARE(e.changes.last(), expected);
        QCOMPARE(e.editor->text(), expected);
    }

    // Suggestions look back along the caret's line only, however far the open reference began.
    void suggestionsFollowReferenceOnItsLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("open");
        QTest::newRow("short") << s("{{ba") << true;
        QTest::newRow("after a long line") << QString(5000, u'x') + s(" {{ba") << true;
        // A thousand blanks between the braces and the name still leave the reference open,
        // because no closing braces come between.
        QTest::newRow("far back on the line") << s("{{") + QString(1000, u' ') + s("ba") << true;
        QTest::newRow("long name run without braces") << s("x") + QString(1000, u' ') + s("ba") << false;
        QTest::newRow("on the line above") << s("{{\nba") << false;
        QTest::newRow("closed") << s("{{x}} ba") << false;
    }
    // Types one more letter at the end, as the list opens on typing and not on a mere move of the
    // caret. The name begun is then "bas", which fits the stored base_url.
    void suggestionsFollowReferenceOnItsLine() {
        QFETCH(QString, text);
        QFETCH(bool, open);
        EditorUnderTest e(text, s("text"));
        e.state->saveVariable(std::nullopt, std::nullopt, std::nullopt, s("base_url"), s("http://h"));
        e.caretToEnd();
        QTest::keyClicks(e.editor, s("s"));
        if (open) {
            QTRY_VERIFY(e.editor->completer().isOpen());
            QTest::keyClick(e.editor, Qt::Key_Return);
            QVERIFY(e.changes.last().endsWith(s("{{base_url}}")));
            // All that followed the last "{{" gives way to "base_url}}", ten characters. For
            // "{{ba" that is 4 - 2 + 10 = 12, and the row with a thousand blanks also ends at 12,
            // so the blanks are replaced as well.
            QCOMPARE(e.changes.last().size(),
                     text.size() - text.mid(text.lastIndexOf(s("{{")) + 2).size() + 10);
        } else {
            // Lets pending events run first, since a list that opens late would otherwise be
            // missed.
            QCoreApplication::processEvents();
            QVERIFY(!e.editor->completer().isOpen());
        }
    }

    // Original is the text with its own breaks, before and after are the view of it with plain
    // "\n" breaks on either side of an edit. The expected text is the original with just the
    // edited stretch exchanged.
    void spliceEditKeepsOriginalOutsideEdit_data() {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("expected");
        QTest::newRow("insert after crlf") << s("a\r\nb") << s("a\nb") << s("a\nxb") << s("a\r\nxb");
        QTest::newRow("insert before crlf") << s("a\r\nb") << s("a\nb") << s("ax\nb") << s("ax\r\nb");
        QTest::newRow("delete crlf") << s("a\r\nb") << s("a\nb") << s("ab") << s("ab");
        // An inserted break stays "\n" even among "\r\n" ones. Matching the neighbours is the
        // editor's doing when Enter is pressed, not that of this function.
        QTest::newRow("new break is lf") << s("a\r\nb") << s("a\nb") << s("a\nb\n") << s("a\r\nb\n");
        // Two breaks of different length in a row: the first "\r" stands alone and the second
        // belongs to the "\n". The x has to land between them and must not split the pair.
        QTest::newRow("cr then crlf") << s("\r\r\n") << s("\n\n") << s("\nx\n") << s("\rx\r\n");
        QTest::newRow("paragraph separator") << s("a\u2029b") << s("a\nb") << s("a\nbc") << s("a\u2029bc");
        QTest::newRow("everything replaced") << s("a\r\nb") << s("a\nb") << s("z") << s("z");
        // The view does not correspond to the original, so there is nothing to map the edit onto,
        // and the edited text is taken as it is.
        QTest::newRow("stale view") << s("q\r\nr") << s("a\nb") << s("a\nbc") << s("a\nbc");
    }
    // Texts longer than the blocks compared at once: the shared start and end end at the first difference.
    void differenceOfLongTexts_data() {
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QString>("inserted");
        // Covers both ends of the text and the positions just before, at and just after 4096,
        // where a comparison in blocks could be off by one. At 20,000 the letter is appended, so
        // the whole old text is shared.
        for (const int at : {0, 1, 4095, 4096, 4097, 10'000, 19'999, 20'000})
            QTest::addRow("typed at %d", at) << at << 0 << s("x");
        QTest::newRow("replaced mid-block") << 6000 << 3 << s("yz");
        // Removes 4000 up to 9000, so the texts differ in length by more than one block and the
        // equal ends lie far apart.
        QTest::newRow("removed across blocks") << 4000 << 5000 << QString();
        QTest::newRow("nothing") << 0 << 0 << QString();
    }
    // Checks properties and not fixed numbers: the digits repeat every seven places, so a stretch
    // next to the edit can match by chance and the shared parts need not end exactly at the edit.
    void differenceOfLongTexts() {
        QFETCH(int, at);
        QFETCH(int, removed);
        QFETCH(QString, inserted);
        QString a;
        for (int i = 0; a.size() < 20'000; ++i)
            a += QString::number(i % 7);
        a.truncate(20'000);
        const QString b = a.left(at) + inserted + a.mid(at + removed);
        const Difference d = differenceOf(a, b);
        const qsizetype shared = std::min(a.size(), b.size());
        // The start and the end may meet but not overlap in the shorter text, or a character would
        // be counted twice.
        QVERIFY(d.prefix + d.suffix <= shared);
        QCOMPARE(a.left(d.prefix), b.left(d.prefix));
        QCOMPARE(a.right(d.suffix), b.right(d.suffix));
        // Neither can grow: the next character in from each end differs, or there is none.
        QVERIFY(d.prefix == shared - d.suffix || a.at(d.prefix) != b.at(d.prefix));
        // Equal texts are shared from the start. With the limit above this leaves nothing for the
        // end part.
        if (a == b)
            QCOMPARE(d.prefix, a.size());
        QVERIFY(d.prefix + d.suffix == shared ||
                a.at(a.size() - 1 - d.suffix) != b.at(b.size() - 1 - d.suffix));
    }

    void spliceEditKeepsOriginalOutsideEdit() {
        QFETCH(QString, original);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, expected);
        QCOMPARE(spliceEdit(original, before, after), expected);
    }

    // Colours come from the palette of the theme at creation; a later theme change does not recolour.
    void coloursKeepPaletteOfCreation() {
        EditorUnderTest e(s("{\"a\": 1}"));
        // Column 1 is the quote that opens the key, and column 6 the digit.
        QCOMPARE(e.colourAt(0, 1), SyntaxPalette::light.key);
        QCOMPARE(e.colourAt(0, 6), SyntaxPalette::light.number);
        // Only the state's theme changes; the blank typed next makes the editor process the line
        // again, which would reveal a switch to the new palette.
        e.state->setThemeId(AppThemeId::dark);
        e.caretToEnd();
        QTest::keyClicks(e.editor, s(" "));
        QCOMPARE(e.colourAt(0, 1), SyntaxPalette::light.key);

        // A new editor over the same state takes up the dark palette, so the theme had indeed
        // changed. It gets no callback because nothing is edited.
        CodeEditor reopened(*e.state, s("{\"a\": 1}"), s("json"), {});
        QCOMPARE(reopened.colourAt(0, 1), SyntaxPalette::dark.key);
    }

    // Typed text is coloured as it is typed.
    void typedTextIsColoured() {
        EditorUnderTest e(QString{}, s("javascript"));
        QTest::keyClicks(e.editor, s("const x = 'y';"));
        QCOMPARE(e.colourAt(0, 0), SyntaxPalette::light.keyword);
        // Column 11 is the letter between the quotes, so the text inside a string has its colour
        // too.
        QCOMPARE(e.colourAt(0, 11), SyntaxPalette::light.string);
    }

    // "{{" offers the variables; Enter completes the reference and reports the new text.
    void variableSuggestionsComplete() {
        EditorUnderTest e(s("{\n  \"u\": \"\"\n}"));
        e.state->saveVariable(std::nullopt, std::nullopt, std::nullopt, s("base_url"), s("http://h"));
        // Offset 10 lies between the two quotes of the empty value.
        e.editor->moveCaret(10);
        QTest::keyClicks(e.editor, s("{{ba"));
        QTRY_VERIFY(e.editor->completer().isOpen());
        QCOMPARE(e.editor->completer().suggestions(), QStringList{s("base_url")});
        // While the list is open Enter belongs to it: the line count below stays at three because
        // no break is typed.
        QTest::keyClick(e.editor, Qt::Key_Return);
        QCOMPARE(e.changes.last(), s("{\n  \"u\": \"{{base_url}}\"\n}"));
        QCOMPARE(e.editor->lineCount(), 3);
        // The finished reference is 12 characters long and began at 10.
        QCOMPARE(e.editor->caretPosition(), 22);
    }

    // "Set variable" on a selection puts the reference in its place, keeps the rest of the body as it
    // was, and reports the new text once.
    // Tab indents; only Escape then Tab leaves, so a keyboard user is never kept inside.
    void escapeThenTabLeavesTheEditor_data() {
        // The name in the last column matters only where the focus leaves the editor; the first
        // row expects an indentation and leaves it empty.
        QTest::addColumn<bool>("escapeFirst");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("leaves");
        QTest::addColumn<QString>("focusedName");
        QTest::newRow("tab indents") << false << Qt::KeyboardModifiers() << false << QString();
        QTest::newRow("escape, tab goes on") << true << Qt::KeyboardModifiers() << true << s("after");
        QTest::newRow("escape, shift+tab goes back")
            << true << Qt::KeyboardModifiers(Qt::ShiftModifier) << true << s("before");
    }
    void escapeThenTabLeavesTheEditor() {
        QFETCH(bool, escapeFirst);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, leaves);
        QFETCH(QString, focusedName);
        EditorUnderTest t(s("{}"));
        auto* before = new QLineEdit(&t.window);
        before->setObjectName(s("before"));
        auto* after = new QLineEdit(&t.window);
        after->setObjectName(s("after"));
        // The order is set explicitly, so the neighbours in both directions are known and do not
        // depend on the order of creation.
        QWidget::setTabOrder(before, t.editor);
        QWidget::setTabOrder(t.editor, after);
        before->show();
        after->show();
        t.editor->setFocus();
        QTRY_VERIFY(t.editor->hasFocus());
        if (escapeFirst)
            QTest::keyClick(t.editor, Qt::Key_Escape);
        // Qt delivers Shift+Tab as Key_Backtab and not as Key_Tab with a modifier, so the key has
        // to change along with the modifier.
        QTest::keyClick(t.editor, modifiers.testFlag(Qt::ShiftModifier) ? Qt::Key_Backtab : Qt::Key_Tab,
                        modifiers);
        QCOMPARE(!t.editor->hasFocus(), leaves);
        if (leaves)
            QCOMPARE(QApplication::focusWidget()->objectName(), focusedName);
        else
            QVERIFY(t.editor->text().contains(u'\t'));
        // The way out is for one Tab only: the next one indents again.
        if (leaves) {
            // No second Escape is pressed, so this Tab must be typed and the focus stay.
            t.editor->setFocus();
            QTRY_VERIFY(t.editor->hasFocus());
            QTest::keyClick(t.editor, Qt::Key_Tab);
            QVERIFY(t.editor->hasFocus());
        }
    }

    // What key presses (and typed text, after "type:") do to the text, the caret and the anchor.
    void keySequences_data() {
        // A step is a key sequence in Qt's text form or, after "type:", literal text. The last two
        // columns are caret and anchor; they are equal when nothing is selected.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("expectedCaret");
        QTest::addColumn<int>("expectedAnchor");
        const auto steps = [](std::initializer_list<const char*> list) {
            QStringList all;
            for (const char* step : list)
                all.append(s(step));
            return all;
        };
        QTest::newRow("shift+right selects")
            << s("abc def") << 0 << steps({"Shift+Right", "Shift+Right"}) << s("abc def") << 2 << 0;
        // The selection covers 1 to 3; Left goes to its start and not one place back from the
        // caret, which would be 2.
        QTest::newRow("left collapses a selection to its start")
            << s("abcd") << 1 << steps({"Shift+Right", "Shift+Right", "Left"}) << s("abcd") << 1 << 1;
        QTest::newRow("ctrl+right to next word")
            << s("abc def") << 0 << steps({"Ctrl+Right"}) << s("abc def") << 4 << 4;
        QTest::newRow("ctrl+left to word start")
            << s("abc def") << 7 << steps({"Ctrl+Left"}) << s("abc def") << 4 << 4;
        // Selects "def", from 7 back to 4, and the typed letter takes its place, which leaves the
        // caret at 5.
        QTest::newRow("word selected and typed over")
            << s("abc def") << 7 << steps({"Ctrl+Shift+Left", "type:x"}) << s("abc x") << 5 << 5;
        // The second line starts at 3, so Home goes there and Shift+End stretches the selection to
        // 5.
        QTest::newRow("home and end of a line")
            << s("ab\ncd") << 4 << steps({"Home", "Shift+End"}) << s("ab\ncd") << 5 << 3;
        // The middle line has only one column, so the caret stops behind its x. The wanted column
        // 3 is remembered and reached again on the third line, which starts at 7: 7 + 3 = 10.
        QTest::newRow("down keeps the column over a short line")
            << s("abcd\nx\nabcd") << 3 << steps({"Down", "Down"}) << s("abcd\nx\nabcd") << 10 << 10;
        QTest::newRow("ctrl+end, ctrl+shift+home")
            << s("ab\ncd") << 1 << steps({"Ctrl+End", "Ctrl+Shift+Home"}) << s("ab\ncd") << 0 << 5;
        // The caret never stops between the two halves of a "\r\n", so one step goes from 1 to 3.
        QTest::newRow("right steps over crlf")
            << s("a\r\nb") << 1 << steps({"Right"}) << s("a\r\nb") << 3 << 3;
        QTest::newRow("backspace removes crlf whole")
            << s("a\r\nb") << 3 << steps({"Backspace"}) << s("ab") << 1 << 1;
        // The emoji takes two units, and one Delete has to remove both, or half a character would
        // be left.
        QTest::newRow("delete removes a surrogate pair")
            << s("x\U0001F600y") << 1 << steps({"Delete"}) << s("xy") << 1 << 1;
        QTest::newRow("left over a surrogate pair")
            << s("x\U0001F600") << 3 << steps({"Left"}) << s("x\U0001F600") << 1 << 1;
        QTest::newRow("ctrl+backspace deletes a word")
            << s("foo bar") << 7 << steps({"Ctrl+Backspace"}) << s("foo ") << 4 << 4;
        QTest::newRow("select all, type")
            << s("a\nb") << 0 << steps({"Ctrl+A", "type:z"}) << s("z") << 1 << 1;
        // Letters typed in a row form one undo step, so a single Ctrl+Z removes all three.
        QTest::newRow("typing undone in one step")
            << s("q") << 1 << steps({"type:abc", "Ctrl+Z"}) << s("q") << 1 << 1;
        QTest::newRow("redo with ctrl+shift+z")
            << s("q") << 1 << steps({"type:abc", "Ctrl+Z", "Ctrl+Shift+Z"}) << s("qabc") << 4 << 4;
        QTest::newRow("redo with ctrl+y")
            << s("q") << 1 << steps({"type:ab", "Ctrl+Z", "Ctrl+Y"}) << s("qab") << 3 << 3;
        // The undo step holds the caret and the anchor as well as the text, so the selected letter
        // is selected again.
        QTest::newRow("undo brings the selection back")
            << s("abc") << 0 << steps({"Shift+Right", "Delete", "Ctrl+Z"}) << s("abc") << 1 << 0;
        // Cutting the a leaves "bc"; End goes to 2 and the pasted letter ends at 3.
        QTest::newRow("cut then paste")
            << s("abc") << 0 << steps({"Shift+Right", "Ctrl+X", "End", "Ctrl+V"}) << s("bca") << 3 << 3;
        // The new break follows the "\r\n" already in the text, so one key moves the caret by two,
        // from 4 to 6.
        QTest::newRow("enter in crlf text")
            << s("a\r\nb") << 4 << steps({"Return"}) << s("a\r\nb\r\n") << 6 << 6;
        // The page is higher than five lines, so the caret stops at the last one, which starts at
        // 8, and keeps column 0.
        QTest::newRow("page down to the last line")
            << lines(5) << 0 << steps({"PgDown"}) << lines(5) << 8 << 8;
    }
    void keySequences() {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QStringList, steps);
        QFETCH(QString, expected);
        QFETCH(int, expectedCaret);
        QFETCH(int, expectedAnchor);
        EditorUnderTest e(text, s("text"));
        e.editor->moveCaret(caret);
        for (const QString& step : steps) {
            // The first five characters are the marker itself.
            if (step.startsWith(s("type:")))
                QTest::keyClicks(e.editor, step.mid(5));
            else
                QTest::keySequence(e.editor, QKeySequence::fromString(step));
        }
        QCOMPARE(e.editor->text(), expected);
        QCOMPARE(e.editor->caretPosition(), expectedCaret);
        QCOMPARE(e.editor->anchorPosition(), expectedAnchor);
        // Moves and selections report nothing, so the last report is looked at only where the text
        // has changed.
        if (text != expected)
            QCOMPARE(e.changes.last(), expected);
    }

    // Undoing every edit brings back the first text and redoing them the last, each reported.
    void undoRedoRoundTrip() {
        const QString first = s("{\r\n  \"a\": 1\r\n}");
        EditorUnderTest e(first, s("json"));
        e.editor->moveCaret(3);
        QTest::keyClicks(e.editor, s("xy"));
        e.editor->select(0, 1);
        e.editor->insertText(s("[\n]\n"));
        QTest::keyClick(e.editor, Qt::Key_Backspace);
        // In this form the owner's text is an undo step like the others; the single-line form
        // starts a new history instead.
        e.editor->setText(s("owner's text"));
        e.editor->select(2, 5);
        QTest::keyClick(e.editor, Qt::Key_Delete);
        const QString last = e.editor->text();
        // Deleting 2 up to 5 takes "ner" out of "owner's text".
        QCOMPARE(last, s("ow's text"));
        while (e.editor->canUndo())
            e.editor->undo();
        QCOMPARE(e.editor->text(), first);
        QCOMPARE(e.changes.last(), first);
        // The "\r\n" breaks have come back as such, and each counts as one.
        QCOMPARE(e.editor->lineCount(), 3);
        while (e.editor->canRedo())
            e.editor->redo();
        QCOMPARE(e.editor->text(), last);
        QCOMPARE(e.changes.last(), last);
    }

    // Of a long line only the stretch in view is laid out; a column's place and the column under a
    // point must agree, wherever the line is scrolled to.
    void longLineColumnMapping_data() {
        QTest::addColumn<QString>("line");
        const qsizetype length = 200'000;
        QString plain;
        for (qsizetype i = 0; plain.size() < length; ++i)
            plain += QStringLiteral("{\"k%1\":[1,2]},").arg(i);
        QString tabs = plain;
        // Spreads tabs over the line; their width depends on where they start, so a column's place
        // cannot be had by multiplying.
        for (qsizetype i = 5; i < tabs.size(); i += 97)
            tabs[i] = u'\t';
        QString wide = plain;
        // The step is odd, so the index is odd and even in turn and the two characters alternate.
        for (qsizetype i = 3; i < wide.size(); i += 89)
            wide[i] = i % 2 ? QChar(0x4E2D) : QChar(0x00E9);
        QString pairs;
        // The first emoji takes the units 1023 and 1024, so the 1024th place falls inside the
        // pair. Measuring that starts there would cut the character in two.
        while (pairs.size() < length)
            pairs += QString(1023, u'a') + s("\U0001F600");
        QTest::newRow("printable ascii") << plain;
        QTest::newRow("surrogate pairs across measuring steps") << pairs;
        QTest::newRow("with tabs") << tabs;
        QTest::newRow("with wide and accented characters") << wide;
        QTest::newRow("short line with tabs") << s("a\tbc\t\td\u00e9f");
    }
    void longLineColumnMapping() {
        QFETCH(QString, line);
        EditorUnderTest e(s("first\n") + line + s("\nlast"), s("json"));
        // Length of "first\n"; columns of the tested line are turned into offsets by adding it.
        const qsizetype start = 6;
        qreal previousX = -1;
        // Columns on both sides of the places where a long line is measured from (every 1024th).
        const std::set<qsizetype> columns{0,
                                          1,
                                          4,
                                          5,
                                          6,
                                          1023,
                                          1025,
                                          2048,
                                          2050,
                                          line.size() / 3,
                                          line.size() / 2 + 1,
                                          line.size() - 1,
                                          line.size()};
        for (const qsizetype column : columns) {
            // Leaves out columns beyond a short line and those that fall inside a character, which
            // snap would move to a boundary.
            if (column > line.size() || e.editor->buffer().snap(start + column) != start + column)
                continue;
            const qsizetype offset = start + column;
            // Has to come before characterRect, whose answer is relative to the viewport and so
            // changes with the scrolling.
            e.editor->scrollToOffset(offset);
            const QRect box = e.editor->characterRect(offset);
            QVERIFY2(e.editor->viewport()->rect().contains(box.topLeft()),
                     qPrintable(QString::number(column)));
            // One pixel in from the left edge and at mid height, so the point falls on this
            // character and not on its neighbour.
            QCOMPARE(e.editor->offsetAt(QPoint(box.left() + 1, box.center().y())), offset);
            // Adding the scroll value gives the distance from the start of the line, so places
            // found at different scroll positions can be compared.
            const qreal x = box.left() + e.editor->horizontalScrollBar()->value();
            QVERIFY(x > previousX);
            previousX = x;
        }
        // Ctrl+End of the long line puts its end in view.
        e.editor->moveCaret(start);
        // End has to cross the whole line and scroll to it, although that part has not been laid
        // out yet.
        QTest::keyClick(e.editor, Qt::Key_End);
        QCOMPARE(e.editor->caretPosition(), start + line.size());
        QVERIFY(e.editor->viewport()->rect().contains(
            e.editor->characterRect(e.editor->caretPosition()).topLeft()));
    }

    // Dead keys and composed input come as input-method events: a composition changes nothing until it
    // is committed, and the commit may replace characters before the caret.
    void inputMethodCommits_data() {
        // The place to replace is given relative to the caret: from -2 and length 1, with the
        // caret at 3, hit the b at 1. The X stands there instead and the caret follows behind it
        // at 2.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("commit");
        QTest::addColumn<int>("replaceFrom");
        QTest::addColumn<int>("replaceLength");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("expectedCaret");
        QTest::newRow("dead key") << s("ab") << 1 << s("\u00e9") << 0 << 0 << s("a\u00e9b") << 2;
        QTest::newRow("replaces before the caret") << s("abc") << 3 << s("X") << -2 << 1 << s("aXc") << 2;
        QTest::newRow("wide characters")
            << s("") << 0 << s("\u4e2d\u6587") << 0 << 0 << s("\u4e2d\u6587") << 2;
    }
    void inputMethodCommits() {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QString, commit);
        QFETCH(int, replaceFrom);
        QFETCH(int, replaceLength);
        QFETCH(QString, expected);
        QFETCH(int, expectedCaret);
        EditorUnderTest e(text, s("text"));
        e.editor->moveCaret(caret);
        // Carries only text still being composed, so the editor's text and its reports must stay
        // as they were.
        QInputMethodEvent composing(s("n"), {});
        QApplication::sendEvent(e.editor, &composing);
        QCOMPARE(e.editor->text(), text);
        QVERIFY(e.changes.isEmpty());
        // An event without composed text ends the composition and delivers the final characters in
        // the same go.
        QInputMethodEvent committed;
        committed.setCommitString(commit, replaceFrom, replaceLength);
        QApplication::sendEvent(e.editor, &committed);
        QCOMPARE(e.editor->text(), expected);
        QCOMPARE(e.editor->caretPosition(), expectedCaret);
        // Exactly one report, even where the commit removes and inserts at once.
        QCOMPARE(e.changes, QStringList{expected});
    }

    // The input method is told of the caret's line around the caret only, however long the line.
    void inputMethodSeesTheLineAroundTheCaret() {
        const QString line(100'000, u'x');
        EditorUnderTest e(s("above\n") + line, s("text"));
        // The line starts at 6, behind "above\n", so the caret stands in its middle.
        e.editor->moveCaret(6 + 50'000);
        const QString around = e.editor->inputMethodQuery(Qt::ImSurroundingText).toString();
        // This position counts from the start of the excerpt and not of the text, so it has to lie
        // inside the excerpt.
        const int at = e.editor->inputMethodQuery(Qt::ImCursorPosition).toInt();
        QVERIFY(around.size() < 4096);
        QVERIFY(at > 0 && at < around.size());
        e.editor->moveCaret(3);
        // A short line is given whole and without its break, so here the position equals the
        // caret's.
        QCOMPARE(e.editor->inputMethodQuery(Qt::ImSurroundingText).toString(), s("above"));
        QCOMPARE(e.editor->inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
    }

    // Like a field, the editor is framed in the primary colour while it has the focus.
    void focusFrameFollowsFocus() {
        EditorUnderTest e(s("{}"));
        // Another widget has to take the focus, or the editor would keep it.
        auto* other = new QLineEdit(&e.window);
        other->show();
        // A pixel on the left edge, half way down the editor's 400, which belongs to the frame and
        // not to the text.
        const QPoint edge(0, 200);
        QCOMPARE(e.editor->grab().toImage().pixelColor(edge), currentAppTheme().scheme.primary);
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        QCOMPARE(e.editor->grab().toImage().pixelColor(edge), e.editor->palette().color(QPalette::Base));
    }

    // A screen reader reads the whole text and edits it as typing would.
    void accessibleTextReadsAndEdits() {
        EditorUnderTest e(s("ab\r\ncd"), s("text"));
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(e.editor);
        QVERIFY(face && face->textInterface() && face->editableTextInterface());
        // Offsets for the screen reader are the same as the editor's: "\r\n" counts as two.
        QCOMPARE(face->textInterface()->characterCount(), 6);
        int from = 0;
        int to = 0;
        // The line comes with its break, so the lines put together give the whole text.
        QCOMPARE(face->textInterface()->textAtOffset(1, QAccessible::LineBoundary, &from, &to), s("ab\r\n"));
        face->editableTextInterface()->insertText(4, s("X"));
        QCOMPARE(e.changes.last(), s("ab\r\nXcd"));
        // Selects 4 up to 6 in the changed text, the new X and the c behind it, and leaves the
        // caret at the end of the selection.
        face->textInterface()->setSelection(0, 4, 6);
        QCOMPARE(e.editor->selectedText(), s("Xc"));
        QCOMPARE(face->textInterface()->cursorPosition(), 6);
    }

    // The single-line form takes text in as a one-line field does, whichever way it comes: line breaks at
    // its end dropped, the others made blanks.
    void singleLineFlattensWhatComesIn_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("expected");
        // Five ways in, each with three kinds of text: all must clean the text alike, so no path
        // may go round the shared rule.
        for (const char* way : {"inserted", "pasted", "dropped", "input method", "screen reader"}) {
            // "\r\n" becomes one blank and not two, and the Unicode line and paragraph separators
            // count as breaks too.
            QTest::addRow("%s, breaks inside", way)
                << s(way) << s("b\r\nc\nd\re\u2029f\u2028g") << s("ab c d e f gz");
            QTest::addRow("%s, breaks at the end", way) << s(way) << s("bc\r\n\n") << s("abcz");
            // Nothing is left to insert, so the text stays "az".
            QTest::addRow("%s, only a break", way) << s(way) << s("\n") << s("az");
        }
    }
    void singleLineFlattensWhatComesIn() {
        QFETCH(QString, way);
        QFETCH(QString, inserted);
        QFETCH(QString, expected);
        EditorUnderTest e(s("az"), s("text"), CodeEditor::Form::singleLine);
        // Between the two letters, so the expected texts show where the insertion went.
        e.editor->moveCaret(1);
        if (way == s("inserted")) {
            e.editor->insertText(inserted);
        } else if (way == s("pasted")) {
            QApplication::clipboard()->setText(inserted);
            QTest::keyClick(e.editor, Qt::Key_V, Qt::ControlModifier);
        } else if (way == s("dropped")) {
            QMimeData dragged;
            dragged.setText(inserted);
            const QRect place = e.editor->characterRect(1);
            // The left edge of the character at 1, at mid height, so the drop lands between the
            // letters as the other ways do.
            const QPoint at(place.left(), place.center().y());
            // A drop goes to the widget that took the drag in.
            QDragEnterEvent enter(at, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
            // Drag events of a scroll area arrive at its viewport, so they are sent there and not
            // to the editor.
            QApplication::sendEvent(e.editor->viewport(), &enter);
            QDropEvent drop(at, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(e.editor->viewport(), &drop);
        } else if (way == s("input method")) {
            QInputMethodEvent committed;
            committed.setCommitString(inserted);
            QApplication::sendEvent(e.editor, &committed);
        } else {
            QAccessible::queryAccessibleInterface(e.editor)->editableTextInterface()->insertText(1, inserted);
        }
        QCOMPARE(e.editor->text(), expected);
        QCOMPARE(e.editor->lineCount(), 1);
        // The z is still behind the caret, hence one less than the length.
        QCOMPARE(e.editor->caretPosition(), expected.size() - 1);
        // Where only a break came in there may be no report at all, and the text itself is
        // compared instead.
        QCOMPARE(e.changes.isEmpty() ? e.editor->text() : e.changes.last(), expected);
    }

    // Keys in the single-line form act as in a one-line field: Enter submits, Tab moves the focus on,
    // Home and End go to the ends, Up and Down do nothing; none of them types.
    void singleLineKeys_data() {
        // The caret starts at 2 in "abcde", so Home and End show as 0 and 5, and a key that should
        // leave it alone shows as 2.
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("expectedCaret");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("submits");
        const Qt::KeyboardModifiers none;
        QTest::newRow("Enter") << int(Qt::Key_Return) << none << 2 << s("field") << 1;
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 2 << s("field") << 1;
        QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 2
                                     << s("field") << 1;
        QTest::newRow("Home") << int(Qt::Key_Home) << none << 0 << s("field") << 0;
        QTest::newRow("End") << int(Qt::Key_End) << none << 5 << s("field") << 0;
        QTest::newRow("Up") << int(Qt::Key_Up) << none << 2 << s("field") << 0;
        QTest::newRow("Down") << int(Qt::Key_Down) << none << 2 << s("field") << 0;
        QTest::newRow("Tab") << int(Qt::Key_Tab) << none << 2 << s("after") << 0;
        QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 2
                                   << s("before") << 0;
    }
    // Places the field between two others in a fixed tab order, presses one key and looks at text,
    // caret, focus and the number of submissions together, so a key that does two things at once
    // is caught.
    void singleLineKeys() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, expectedCaret);
        QFETCH(QString, focused);
        QFETCH(int, submits);
        EditorUnderTest e(s("abcde"), s("text"), CodeEditor::Form::singleLine);
        e.editor->setObjectName(s("field"));
        auto* before = new QLineEdit(&e.window);
        before->setObjectName(s("before"));
        auto* after = new QLineEdit(&e.window);
        after->setObjectName(s("after"));
        QWidget::setTabOrder(before, e.editor);
        QWidget::setTabOrder(e.editor, after);
        before->show();
        after->show();
        e.editor->setFocus();
        QTRY_VERIFY(e.editor->hasFocus());
        e.editor->moveCaret(2);
        int submitted = 0;
        // The lambda counts in a local variable, so the connection must not fire after the test;
        // the editor goes with the fixture at its end.
        QObject::connect(e.editor, &CodeEditor::submitted, &e.window, [&] { ++submitted; });
        QTest::keyClick(e.editor, Qt::Key(key), modifiers);
        QCOMPARE(e.editor->text(), s("abcde"));
        QCOMPARE(e.editor->caretPosition(), expectedCaret);
        QCOMPARE(QApplication::focusWidget()->objectName(), focused);
        QCOMPARE(submitted, submits);
    }

    // The owner's text is adopted flattened, with the caret at its end, and starts a new undo history as a
    // line edit's does; the text the field reported itself changes nothing.
    void singleLineAdoptsTheOwnersText() {
        EditorUnderTest e(s("a"), s("text"), CodeEditor::Form::singleLine);
        e.caretToEnd();
        QTest::keyClicks(e.editor, s("b"));
        // Put before the end on purpose: if the same text were adopted anew, the caret would jump
        // to 2.
        e.editor->moveCaret(1);
        e.editor->setText(QString(e.changes.last()));
        QCOMPARE(e.editor->caretPosition(), 1);
        QVERIFY(e.editor->canUndo());
        e.editor->setText(s("x\r\ny\n"));
        // The break inside becomes a blank and the one at the end is dropped, which leaves three
        // characters with the caret behind them.
        QCOMPARE(e.editor->text(), s("x y"));
        QCOMPARE(e.editor->caretPosition(), 3);
        QVERIFY(!e.editor->canUndo());
        // Typing is the only thing reported; neither of the two texts from the owner adds an
        // entry.
        QCOMPARE(e.changes, QStringList{s("ab")});
    }

    // A screen reader hears the single-line form as a one-line field, the code form as a text of lines.
    void singleLineReadsAsOneLineField() {
        for (const CodeEditor::Form form : {CodeEditor::Form::code, CodeEditor::Form::singleLine}) {
            EditorUnderTest e(s("ab"), s("text"), form);
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(e.editor);
            // Both forms have the same role; only the multi-line state tells them apart.
            QCOMPARE(face->role(), QAccessible::EditableText);
            QCOMPARE(bool(face->state().multiLine), form == CodeEditor::Form::code);
        }
    }

    // A right click on the padding around the row opens the menu, as one on the row does.
    void singleLineMenuOpensOnItsPadding() {
        EditorUnderTest e(s("ab"), s("text"), CodeEditor::Form::singleLine);
        // Inside the editor but outside its viewport, as the next check makes sure, so the event
        // goes to the editor itself.
        const QPoint padding(2, 2);
        QVERIFY(!e.editor->viewport()->geometry().contains(padding));
        QContextMenuEvent click(QContextMenuEvent::Mouse, padding, e.editor->mapToGlobal(padding));
        QCoreApplication::sendEvent(e.editor, &click);
        // The menu may open only after the event has been handled, so the test waits, then closes
        // it so that it does not hold the input for later tests.
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr);
        QApplication::activePopupWidget()->close();
    }

    // The text has a non-breaking space and a "\r\n" ahead of the selection, which would be lost
    // if the body were rebuilt from a simplified view.
    void setVariableReplacesSelectionOnly() {
        EditorUnderTest e(s("a\u00a0b\r\n{\"k\": \"secret\"}"), s("json"));
        // The word secret, without its quotes, takes the offsets 12 to 17.
        e.editor->select(12, 18);
        // The menu is built but not shown; the action is triggered directly, and the pointer
        // deletes the menu at the end.
        std::unique_ptr<QMenu> menu(variableContextMenu(e.editor, *e.state));
        menu->findChild<QAction*>(s("set_variable"))->trigger();
        auto* dialog = e.window.findChild<OverlayDialog*>();
        QVERIFY(dialog != nullptr);
        // The selected text is offered as the value, so only a name has to be given.
        QCOMPARE(dialog->findChild<QLineEdit*>(s("valueField"))->text(), s("secret"));
        dialog->findChild<QLineEdit*>(s("nameField"))->setText(s("tok"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(s("actionButton")), Qt::LeftButton);
        QCOMPARE(e.changes, QStringList{s("a\u00a0b\r\n{\"k\": \"{{tok}}\"}")});
        // The reference is seven characters long and began at 12.
        QCOMPARE(e.editor->caretPosition(), 19);
    }
};

// As the class is defined in this source file, the generated moc code must follow it here.
QTEST_MAIN(TestCodeEditor)
#include "tst_code_editor.moc"
