/*
 * Checks the raw body editor at two levels: alone on a request the test holds, and inside a whole
 * request workspace. In the first case the test shares the SavedRequest with the editor, so each
 * action can be checked in the request, in the change counter and in the view on screen. Much of
 * it is about which actions replace the inner view and which must keep it: a new language or theme
 * makes a new one, while typing, formatting and refreshes keep the old one with its caret.
 */
#include <QComboBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "services/text/body_formatter.h"
#include "support/workspace_fixture.h"
#include "ui/controls/mode_toggle.h"
#include "ui/request/code_editor.h"
#include "ui/request/raw_body_editor.h"
#include "ui/request/request_editor_tabs.h"
#include "ui/shell/workspace.h"
#include "ui/text/foldable_text.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// A raw body editor on a request of its own, shown, counting its change calls.
struct RawEditorUnderTest : test::Workspace {
    QWidget window;
    // Shared with the editor, which writes into this same object; the tests read the results here
    // without saving anything.
    SavedRequestPtr request;
    RawBodyEditor* editor;
    int changes = 0;

    RawEditorUnderTest(const QString& body, const QString& language) {
        state->init();
        // The request is complete before the editor is built from it, so the first view already
        // has the right body and language.
        request = std::make_shared<SavedRequest>(
            SavedRequest::blank(state->collections().first().id, std::nullopt, s("R")));
        request->bodyType = s("raw");
        request->rawBody = body;
        request->rawLanguage = language;
        editor = new RawBodyEditor(
            *state, request, [this] { ++changes; }, &window);
        editor->setGeometry(0, 0, 600, 400);
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Stands in for a choice made by the user. QComboBox emits activated only on user interaction,
    // not from setCurrentIndex, so it is emitted by hand, also when the index stays the same. The
    // language must be in the list.
    void chooseLanguage(const QString& language) {
        QComboBox* box = editor->languageBox();
        const int index = box->findText(language);
        QVERIFY(index >= 0);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // Presses one segment of the Edit/Pretty switch.
    void pressMode(bool pretty) {
        ModeToggle* toggle = editor->modeToggle();
        // The click lands 4 pixels inside the right end for Pretty and 4 inside the left end for
        // Edit.
        const int x = pretty ? toggle->width() - 4 : 4;
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(x, toggle->height() / 2));
    }
};

} // namespace

// Each test builds its own workspace, so themes, languages and counts do not carry over through
// the fixture.
class TestRawBodyEditor : public QObject {
    Q_OBJECT
private slots:
    void formatButtonOnlyForFormattableLanguages_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("formatShown");
        QTest::newRow("json") << s("json") << true;
        QTest::newRow("html") << s("html") << true;
        QTest::newRow("xml") << s("xml") << true;
        QTest::newRow("text") << s("text") << false;
        QTest::newRow("javascript") << s("javascript") << false;
        QTest::newRow("unlisted") << s("graphql") << false;
    }
    // A stored language missing from the dropdown leaves the box blank, but the request and the
    // code editor keep it: opening a body must not change its language.
    void formatButtonOnlyForFormattableLanguages() {
        QFETCH(QString, language);
        QFETCH(bool, formatShown);
        RawEditorUnderTest e(s("x"), language);
        QCOMPARE(e.editor->formatButton()->isVisible(), formatShown);
        QCOMPARE(e.editor->languageBox()->currentText(),
                 RawBodyEditor::languages().contains(language) ? language : QString());
        QCOMPARE(e.editor->codeEditor()->language(), language);
        QCOMPARE(e.request->rawLanguage, language);
    }

    // Compares the whole list, so a language that is added, dropped or moved shows up here.
    void languagesInDropdownOrder() {
        RawEditorUnderTest e(QString{}, s("json"));
        QStringList shown;
        for (int i = 0; i < e.editor->languageBox()->count(); ++i)
            shown.append(e.editor->languageBox()->itemText(i));
        QCOMPARE(shown, (QStringList{s("json"), s("html"), s("xml"), s("text"), s("javascript")}));
    }

    // Format writes formatBody's answer, also for text it cannot parse, and always reports the change;
    // the open editor shows the new text.
    void formatWritesFormatterResult_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("body");
        QTest::newRow("json") << s("json") << s("{\"a\":[1,2]}");
        QTest::newRow("unparsable json") << s("json") << s("{\"a\": ");
        QTest::newRow("xml") << s("xml") << s("<a><b>x</b></a>");
    }
    void formatWritesFormatterResult() {
        QFETCH(QString, language);
        QFETCH(QString, body);
        RawEditorUnderTest e(body, language);
        // Kept to show that formatting puts the new text into the open editor instead of making
        // another one.
        CodeEditor* before = e.editor->codeEditor();
        QTest::mouseClick(e.editor->formatButton(), Qt::LeftButton);
        const QString contentType = language == s("json") ? s("application/json") : s("application/xml");
        // The expected text comes from formatBody itself, so this test covers the wiring; the next
        // one pins the actual layout.
        QCOMPARE(e.request->rawBody, formatBody(body, contentType));
        QCOMPARE(e.changes, 1);
        QCOMPARE(e.editor->codeEditor(), before);
        QCOMPARE(e.editor->codeEditor()->text(), e.request->rawBody);
    }

    // One member on a line of its own, indented by two blanks, plus the two braces makes three
    // lines.
    void formattedJsonIsIndented() {
        RawEditorUnderTest e(s("{\"a\":1}"), s("json"));
        QTest::mouseClick(e.editor->formatButton(), Qt::LeftButton);
        QCOMPARE(e.request->rawBody, s("{\n  \"a\": 1\n}"));
        QCOMPARE(e.editor->codeEditor()->lineCount(), 3);
    }

    // Choosing a language writes it and recolours with a new view; the body text is never touched.
    void languageChangeKeepsText() {
        // Holds a Windows line end and text that is valid in none of the formats, so a change of
        // language that parsed the body or normalised its line ends would be caught.
        const QString body = s("{\"a\":1}\r\n<b>");
        RawEditorUnderTest e(body, s("json"));
        // Starts from json and comes back to it last, so each of the five picks differs from the
        // current language and counts as one change.
        for (const char* language : {"html", "text", "javascript", "xml", "json"}) {
            CodeEditor* before = e.editor->codeEditor();
            e.chooseLanguage(s(language));
            QCOMPARE(e.request->rawLanguage, s(language));
            QCOMPARE(e.request->rawBody, body);
            QVERIFY(e.editor->codeEditor() != before);
            QCOMPARE(e.editor->codeEditor()->language(), s(language));
            QCOMPARE(e.editor->codeEditor()->text(), body);
        }
        QCOMPARE(e.changes, 5);
        // Picking the language already set is not a change, although the box does report the pick.
        e.chooseLanguage(s("json"));
        QCOMPARE(e.changes, 5);
    }

    // Pretty shows the body unchanged and read-only; back in Edit the text is the same, and nothing
    // of the switch is written to the request.
    void editPrettyEditKeepsText() {
        const QString body = s("{\"a\": {\"b\": 1}}");
        RawEditorUnderTest e(body, s("json"));
        QVERIFY(!e.editor->pretty());
        e.pressMode(true);
        QVERIFY(e.editor->pretty());
        // The two views exclude each other: in Pretty there is no code editor to ask, so callers
        // must check for null.
        QVERIFY(e.editor->codeEditor() == nullptr);
        QVERIFY(e.editor->prettyView() != nullptr);
        QCOMPARE(e.editor->prettyView()->text(), body);
        QCOMPARE(e.editor->prettyView()->matchCount(), 0);

        FoldableText* pretty = e.editor->prettyView();
        // A new language replaces the Pretty view as well, without falling back to Edit.
        e.chooseLanguage(s("text"));
        QVERIFY(e.editor->pretty());
        QVERIFY(e.editor->prettyView() != pretty);
        QCOMPARE(e.editor->prettyView()->text(), body);

        e.pressMode(false);
        QVERIFY(!e.editor->pretty());
        QCOMPARE(e.editor->codeEditor()->text(), body);
        QCOMPARE(e.request->rawBody, body);
        // The one change is the choice of language; the two presses of the switch add none.
        QCOMPARE(e.changes, 1);
    }

    // A theme change makes a new view with the new palette; typing keeps the same one.
    void themeChangeRecreatesViewTypingDoesNot() {
        RawEditorUnderTest e(s("{}"), s("json"));
        CodeEditor* editor = e.editor->codeEditor();
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        editor->moveCaret(editor->text().size());
        QTest::keyClicks(editor, s(" "));
        // Forces a refresh with nothing new in it. The view must survive, or the user would lose
        // the caret while typing.
        e.state->markChanged();
        QCOMPARE(e.editor->codeEditor(), editor);
        QCOMPARE(e.request->rawBody, s("{} "));

        e.state->setThemeId(AppThemeId::midnight);
        QVERIFY(e.editor->codeEditor() != editor);
        QCOMPARE(e.editor->codeEditor()->text(), s("{} "));
        // Replacing a view that had the focus must hand the focus to its successor, so typing can
        // go on.
        QTRY_VERIFY(e.editor->codeEditor()->hasFocus());
    }

    // Typing in the Body tab writes rawBody, marks the tab dirty and never resets the editor's text or
    // caret when the workspace refreshes.
    void typingInWorkspaceWritesBodyAndMarksDirty() {
        test::Workspace w;
        w.state->init();
        SavedRequest saved = SavedRequest::blank(w.state->collections().first().id, std::nullopt, s("R"));
        saved.bodyType = s("raw");
        saved.rawBody = s("{}");
        // The request is written through db(), past the state, so a collection is created next to
        // have the state reload before requests() is read.
        w.state->db().saveRequest(saved);
        w.state->createCollection(s("Reload"));
        w.state->openRequest(w.state->requests().first());
        QWidget window;
        auto* workspace = new RequestWorkspace(*w.state, &window);
        workspace->setGeometry(0, 0, 800, 700);
        window.resize(800, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The Body tab has to be in front first, as the editor is expected to be visible and to
        // take the focus.
        workspace->editorTabs()->tabWidget()->setCurrentIndex(RequestEditorTabs::body);

        auto* editor = workspace->editorTabs()->findChild<CodeEditor*>();
        QVERIFY(editor != nullptr);
        QVERIFY(editor->isVisible());
        QVERIFY(!w.state->activeTab()->dirty());
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        // Starts between the braces. The nine typed characters land there and take the caret from
        // 1 to 10; a text or caret reset on the way would scramble the body or end elsewhere.
        editor->moveCaret(1);
        QTest::keyClicks(editor, s("\"k\": true"));
        QCOMPARE(w.state->activeTab()->request()->rawBody, s("{\"k\": true}"));
        QVERIFY(w.state->activeTab()->dirty());
        QCOMPARE(workspace->editorTabs()->findChild<CodeEditor*>(), editor);
        QCOMPARE(editor->caretPosition(), 10);
        QVERIFY(editor->hasFocus());
    }
};

QTEST_MAIN(TestRawBodyEditor)
#include "tst_raw_body_editor.moc"
