/*
 * Exercises a one-line text field that offers variable names once "{{" has been typed.
 * VariableWorkspace fills the database with names in several scopes, and FieldUnderTest shows a
 * focused field over it and records what the field reports as changed and as submitted. A test
 * types, pastes or moves the caret, then compares the names offered, the text, the caret and these
 * two records. The field has to own the focus before keys are sent, because focus also decides
 * whether text from outside is accepted.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include "models/ids.h"
#include "support/workspace_fixture.h"
#include "ui/request/variable_field.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Variables: global base_url, Zeta and token; token again and col_only in the default collection;
// other_only in another collection. One request of the default collection is open.
struct VariableWorkspace : test::Workspace {
    // With openRequest false there is no active tab and so no collection in scope, which leaves
    // the global names.
    VariableWorkspace(bool openRequest = true) {
        state->init();
        const QString homeId = state->collections().first().id;
        const QString otherId = newId();
        state->db().saveCollection(Collection{.id = otherId, .name = s("Other"), .sortOrder = 1});
        state->db().saveRequest(SavedRequest::blank(homeId, std::nullopt, s("R")));
        // No collection id makes a variable global; otherwise it belongs to that collection.
        auto add = [&](std::optional<QString> collectionId, const char* name) {
            state->db().saveVariable(Variable{.id = newId(),
                                              .collectionId = collectionId,
                                              .folderId = {},
                                              .name = s(name),
                                              .value = s("v")});
        };
        add(std::nullopt, "base_url");
        add(std::nullopt, "Zeta");
        add(std::nullopt, "token");
        // The same name as a global one, to show that a name found in two scopes is offered once.
        add(homeId, "token");
        add(homeId, "col_only");
        add(otherId, "other_only");
        // The rows above went straight into the database; creating a collection afterwards has the
        // state reload, so that requests() below finds the new request.
        state->createCollection(s("Reload"));
        if (openRequest)
            state->openRequest(state->requests().first());
    }
};

struct FieldUnderTest {
    QWidget window;
    VariableField* field;
    // Holds each reported text in order, so tests can check the number of reports as well as the
    // last one.
    QStringList changes;
    QStringList submits;

    FieldUnderTest(AppState& state, const QString& text = {}) {
        field = new VariableField(
            state, text, [this](const QString& t) { changes.append(t); }, &window);
        QObject::connect(field, &VariableField::submitted, &window,
                         [this](const QString& t) { submits.append(t); });
        window.resize(400, 300);
        field->setGeometry(10, 10, 300, 28);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
    }
    // Pending events are handled after the keys, so work the field has put off is done before a
    // test looks.
    void type(const QString& text) {
        QTest::keyClicks(field, text);
        QCoreApplication::processEvents();
    }
    // Gives an empty list for a closed popup, so "nothing offered" and "not open" compare the
    // same.
    QStringList offered() {
        QCoreApplication::processEvents();
        return field->completer().isOpen() ? field->completer().suggestions() : QStringList();
    }
};

} // namespace

class TestVariableField : public QObject {
    Q_OBJECT
private slots:
    // Capitals sort before small letters, hence Zeta first. What counts is the last open "{{"
    // before the caret: "{{a}} x" has none left, while "{{a}} {{co" has a new one and offers
    // col_only.
    void offersNamesInScope_data() {
        QTest::addColumn<bool>("openTab");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{s("Zeta"), s("base_url"), s("col_only"), s("token")};
        QTest::newRow("braces offer all, sorted, each once") << true << s("GET {{") << all;
        QTest::newRow("prefix ignores case") << true << s("{{BA") << QStringList{s("base_url")};
        QTest::newRow("blank after braces") << true << s("{{ base") << QStringList{s("base_url")};
        QTest::newRow("no tab: only globals")
            << false << s("{{") << QStringList{s("Zeta"), s("base_url"), s("token")};
        QTest::newRow("closed reference") << true << s("{{a}} x") << QStringList{};
        QTest::newRow("reopened after a closed one") << true << s("{{a}} {{co") << QStringList{s("col_only")};
        QTest::newRow("no candidate") << true << s("{{xyz") << QStringList{};
        QTest::newRow("other collection never") << true << s("{{other") << QStringList{};
    }
    void offersNamesInScope() {
        QFETCH(bool, openTab);
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        VariableWorkspace w(openTab);
        FieldUnderTest f(*w.state);
        f.type(typed);
        QCOMPARE(f.offered(), expected);
    }

    // A one-line field never holds a line break: in what is pasted, a trailing one is dropped and the
    // others become blanks; the text around the caret is kept as it was.
    void pasteFlattensLineBreaks_data() {
        // A Windows line end counts as one break: pasting "x\ny\r\nz" into "ab" at 1 inserts the
        // five characters "x y z", so the caret ends at 6. All trailing breaks go, not just one:
        // "a\nb\n\n" adds "a b".
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("caretAfter");
        QTest::newRow("token from a terminal") << s("") << 0 << s("tok123\n") << s("tok123") << 6;
        QTest::newRow("windows line end") << s("") << 0 << s("tok123\r\n") << s("tok123") << 6;
        QTest::newRow("three lines inside text") << s("ab") << 1 << s("x\ny\r\nz") << s("ax y zb") << 6;
        QTest::newRow("several trailing breaks") << s("k") << 1 << s("a\nb\n\n") << s("ka b") << 4;
        // The result "aa" looks the same wherever the text went in, so only the caret at 1 shows
        // that it was inserted before the old a.
        QTest::newRow("pasted text repeats what follows") << s("a") << 0 << s("a\n") << s("aa") << 1;
        QTest::newRow("no break") << s("ab") << 1 << s("x y") << s("ax yb") << 4;
    }
    void pasteFlattensLineBreaks() {
        QFETCH(QString, before);
        QFETCH(int, caret);
        QFETCH(QString, clip);
        QFETCH(QString, expected);
        QFETCH(int, caretAfter);
        VariableWorkspace w;
        FieldUnderTest f(*w.state, before);
        f.field->setCursorPosition(caret);
        QGuiApplication::clipboard()->setText(clip);
        QTest::keySequence(f.field, QKeySequence::Paste);
        QCOMPARE(f.field->text(), expected);
        QCOMPARE(f.field->cursorPosition(), caretAfter);
        // Compares the last report alone, leaving open whether a paste is reported in one step or
        // more.
        QCOMPARE(f.changes.last(), expected);
    }

    // An empty prefix yields the four names in scope. The pattern accepts a blank inside an open
    // reference but no line break.
    void lineBreakBeforeCaretPreventsPopup() {
        VariableWorkspace w;
        QCOMPARE(variableCandidates(*w.state, s("")).size(), 4);
        QVERIFY(!openTokenPattern().match(s("{{ba\nse")).hasMatch());
        QVERIFY(openTokenPattern().match(s("x {{ba se")).hasMatch());
    }

    // "{{bax" matches no name and closes the popup; removing the x leaves "{{ba", which must open
    // it again.
    void deletingBackToPrefixReopens() {
        VariableWorkspace w;
        FieldUnderTest f(*w.state);
        f.type(s("{{bax"));
        QVERIFY(f.offered().isEmpty());
        QTest::keyClick(f.field, Qt::Key_Backspace);
        QCOMPARE(f.offered(), QStringList{s("base_url")});
    }

    // Up from the first entry goes to the last, 3, and Down returns to 0. One more Down reaches
    // base_url, the second in sorted order, and Return picks it without submitting the field.
    void arrowsWrapAround() {
        VariableWorkspace w;
        FieldUnderTest f(*w.state);
        f.type(s("{{"));
        QCOMPARE(f.offered().size(), 4);
        QTest::keyClick(f.field, Qt::Key_Up);
        QCOMPARE(f.field->completer().currentIndex(), 3);
        QTest::keyClick(f.field, Qt::Key_Down);
        QCOMPARE(f.field->completer().currentIndex(), 0);
        QTest::keyClick(f.field, Qt::Key_Down);
        QTest::keyClick(f.field, Qt::Key_Return);
        QCOMPARE(f.field->text(), s("{{base_url}}"));
        QVERIFY(f.submits.isEmpty());
        QCOMPARE(f.changes.last(), s("{{base_url}}"));
    }

    // The caret ends behind the closing braces, whether they were added or already there:
    // "{{ba}}/users" becomes "{{base_url}}/users" with the caret at 12, not a text with four
    // braces. A blank after the opening braces is replaced along with the partial name.
    void pickReplacesPartialAndKeepsSingleClosingBraces_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("expectedCaret");
        QTest::newRow("end of text") << s("GET {{ba") << 8 << s("GET {{base_url}}") << 16;
        QTest::newRow("braces already after caret")
            << s("{{ba}}/users") << 4 << s("{{base_url}}/users") << 12;
        QTest::newRow("blank replaced") << s("{{ ba") << 5 << s("{{base_url}}") << 12;
    }
    void pickReplacesPartialAndKeepsSingleClosingBraces() {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QString, expected);
        QFETCH(int, expectedCaret);
        VariableWorkspace w;
        FieldUnderTest f(*w.state, text);
        // Moved there as a user would: from elsewhere in the text.
        f.field->home(false);
        // QLineEdit signals a caret move only if the position changes, so the caret must come from
        // another place for the popup to open.
        f.field->setCursorPosition(caret);
        QTRY_COMPARE(f.offered(), QStringList{s("base_url")});
        QTest::keyClick(f.field, Qt::Key_Enter);
        QCOMPARE(f.field->text(), expected);
        QCOMPARE(f.field->cursorPosition(), expectedCaret);
        // The name and its braces arrive as a single change; listeners see no half-finished
        // reference.
        QCOMPARE(f.changes, QStringList{expected});
        QVERIFY(!f.field->completer().isOpen());
    }

    // The first key press closes the popup and keeps the text, so the Return after it has nothing
    // to pick and submits.
    void enterSubmitsOnlyWithoutPopupAndEscapeCloses() {
        VariableWorkspace w;
        FieldUnderTest f(*w.state);
        f.type(s("x {{"));
        QVERIFY(!f.offered().isEmpty());
        QTest::keyClick(f.field, Qt::Key_Escape);
        QVERIFY(!f.field->completer().isOpen());
        QTest::keyClick(f.field, Qt::Key_Return);
        QCOMPARE(f.submits, QStringList{s("x {{")});
    }

    // Text set from outside must not overwrite what is being typed. Without focus it is taken,
    // with the caret at its end, 14, and it is not reported as a change, as it did not come from
    // the user.
    void outsideTextIgnoredWhileFocused() {
        VariableWorkspace w;
        FieldUnderTest f(*w.state, s("typed"));
        f.field->setExternalText(s("from elsewhere"));
        QCOMPARE(f.field->text(), s("typed"));
        f.field->clearFocus();
        f.field->setExternalText(s("from elsewhere"));
        QCOMPARE(f.field->text(), s("from elsewhere"));
        QCOMPARE(f.field->cursorPosition(), 14);
        QVERIFY(f.changes.isEmpty());
    }

    // Masking affects the display alone: six typed characters show as six bullets, while
    // completion and text() work on the real ones.
    void maskedShowsBulletsButKeepsText() {
        VariableWorkspace w;
        FieldUnderTest f(*w.state);
        f.field->setMasked(true);
        f.type(s("pw{{to"));
        QCOMPARE(f.offered(), QStringList{s("token")});
        QCOMPARE(f.field->echoMode(), QLineEdit::Password);
        QCOMPARE(f.field->text(), s("pw{{to"));
        QCOMPARE(f.field->displayText(), QString(6, QChar(0x2022)));
    }
};

QTEST_MAIN(TestVariableField)
#include "tst_variable_field.moc"
