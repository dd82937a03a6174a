/*
 * Exercises the panel beside the request editor: cURL and code previews, the variables in scope
 * and the history of sends. Each test builds a Panel, which is a workspace plus a window, fills
 * it, calls show() and then acts through the state or by clicking widgets. The previews and the
 * history are brought up to date only while their tab is in front, so a test has to switch tabs
 * before reading them. Large previews and history loads arrive later through the event loop and
 * are polled, while a check made right after a change asserts that something happened, or did not
 * happen, immediately.
 */
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "i18n/i18n.h"
#include "models/ids.h"
#include "services/codegen/code_snippets.h"
#include "services/platform/settings_service.h"
#include "services/text/syntax_highlight.h"
#include "state/app_notice.h"
#include "support/await.h"
#include "support/test_http_server.h"
#include "support/workspace_fixture.h"
#include "ui/controls/common.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/panels/history_list.h"
#include "ui/panels/history_panel.h"
#include "ui/panels/names_toggle.h"
#include "ui/panels/right_panel.h"
#include "ui/panels/variables_view.h"
#include "ui/theme/theme.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// A workspace with the right panel shown in a window; requests are added before opening.
struct Panel : test::Workspace {
    // Destroyed before the Workspace base, and the panel with it as its child, so the panel never
    // outlives the state it refers to.
    QWidget window;
    // Null until show() is called, so the helpers that read the panel may be used only after that.
    // The window owns it.
    RightPanel* panel = nullptr;

    Panel() {
        state->init();
        window.resize(420, 700);
    }
    // Relies on state->init() in the constructor having left at least one collection.
    QString collectionId() const { return state->collections().first().id; }
    SavedRequestPtr add(const QString& name, const std::optional<QString>& folderId = std::nullopt,
                        const QString& url = {}) {
        SavedRequest request = SavedRequest::blank(collectionId(), folderId, name);
        request.url = url;
        // The lookup below uses the id from a separate copy, so it does not depend on what
        // addRequest does with its argument.
        SavedRequest copy = request;
        state->addRequest(request);
        // Returns the object held by the state, not the local one. Tests edit it in place, and
        // those edits are what the panel shows. A null pointer means the request was not loaded.
        for (const SavedRequestPtr& loaded : state->requests())
            if (loaded->id == copy.id)
                return loaded;
        return {};
    }
    void show() {
        // The panel is built here and not in the constructor, so a test can first prepare the
        // requests, variables and language that it should start with. The window has no layout,
        // hence the explicit geometry.
        panel = new RightPanel(*state, &window);
        panel->setGeometry(0, 0, 420, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Searches under one tab's view only, because names such as namesToggle occur in both preview
    // tabs.
    template <typename T> T* find(RightPanel::Tab tab, const char* name) const {
        return panel->view(tab)->findChild<T*>(s(name));
    }
    // A POST with that raw body, opened in the shown panel with its cURL preview in front.
    SavedRequestPtr showRawPost(const QString& body) {
        // Method and body are set before openRequest, so the first preview is already built from
        // the complete request.
        const SavedRequestPtr request = add(s("R"), std::nullopt, s("http://h.test/post"));
        request->method = s("POST");
        request->bodyType = s("raw");
        request->rawBody = body;
        state->openRequest(request);
        show();
        bringForward(RightPanel::curlTab);
        return request;
    }
    // The previews are built only while on screen: reading one brings its tab forward.
    void bringForward(RightPanel::Tab tab) const { panel->tabBar()->setCurrentIndex(int(tab)); }
    // Reads the text at once, which suits small requests. Those large enough to be previewed after
    // a pause need QTRY on the text itself.
    QString curl() const {
        bringForward(RightPanel::curlTab);
        return find<QPlainTextEdit>(RightPanel::curlTab, "curlText")->toPlainText();
    }
    QString snippet() const {
        bringForward(RightPanel::codeTab);
        return find<QPlainTextEdit>(RightPanel::codeTab, "snippetText")->toPlainText();
    }
    // Page 1 of the stack holds the content and page 0 the placeholder shown when there is no
    // request.
    bool showsContent(RightPanel::Tab tab, const char* pages) const {
        bringForward(tab);
        auto* stack = find<QStackedWidget>(tab, pages);
        return stack->currentIndex() == 1;
    }
    // The cast is not checked at run time, so the history tab's view must really be a HistoryView.
    HistoryView* history() const { return static_cast<HistoryView*>(panel->view(RightPanel::historyTab)); }
    VariablesView* variables() const {
        return static_cast<VariablesView*>(panel->view(RightPanel::variablesTab));
    }
    // The open dialog over the window; its action or cancel button answers it.
    OverlayDialog* dialog() const {
        for (OverlayDialog* open : window.findChildren<OverlayDialog*>())
            if (open->isVisible())
                return open;
        return nullptr;
    }
    // Presses the button of whichever dialog is visible. A failing QVERIFY leaves this helper
    // only, not the test that called it.
    void answer(bool confirm) const {
        OverlayDialog* open = dialog();
        QVERIFY(open);
        QTest::mouseClick(open->findChild<QPushButton*>(confirm ? s("actionButton") : s("cancelButton")),
                          Qt::LeftButton);
    }
};

QStringList sectionTitles(const VariablesView* view) {
    QStringList titles;
    for (const VariablesView::Section& section : view->sections())
        titles << section.title;
    return titles;
}

} // namespace

// Without init() or cleanup(), each test owns its Panel, while the clipboard, the notice centre
// and the theme carry over to the next. Tests that read them clear the clipboard first, look at
// the last notice or set the theme themselves.
class TestRightPanel : public QObject {
    Q_OBJECT
private slots:
    void noOpenRequest() {
        Panel p;
        p.show();
        QCOMPARE(p.panel->tabBar()->count(), 4);
        QCOMPARE(p.panel->tabBar()->tabText(0), s("cURL"));
        QCOMPARE(p.panel->tabBar()->currentIndex(), 0);
        QVERIFY(!p.showsContent(RightPanel::curlTab, "curlPages"));
        QVERIFY(!p.showsContent(RightPanel::codeTab, "codePages"));
        // With no request open there is no collection or folder to show, so only the global
        // section is left.
        QCOMPARE(sectionTitles(p.variables()), QStringList{s("Global")});
        p.panel->tabBar()->setCurrentIndex(RightPanel::historyTab);
        auto* empty = p.history()->findChild<QLabel*>(s("historyEmpty"));
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), s("This request has not been sent yet."));
        // Clearing and the note about the limit make sense only with entries, so both stay hidden
        // while the list is empty.
        QVERIFY(!p.history()->findChild<QToolButton*>(s("clearHistory"))->isVisible());
        QVERIFY(!p.history()->findChild<QLabel*>(s("historyLimit"))->isVisible());
    }

    // At the widths a window allows, the four tabs fit without scroll arrows: whole names while they fit,
    // else icons with the names as tooltips.
    void tabsFitTheWidth_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("names");
        QTest::newRow("en, default width") << s("en") << 340 << true;
        QTest::newRow("en, narrow") << s("en") << 215 << true;
        // The same 215 pixels that hold the English names are too few for this language, so the
        // row forces the switch to icons.
        QTest::newRow("tl, narrow") << s("tl") << 215 << false;
    }
    void tabsFitTheWidth() {
        QFETCH(QString, language);
        QFETCH(int, width);
        QFETCH(bool, names);
        // Fixes the theme before the panel is built, so the measured tab widths do not depend on
        // whichever theme happens to be in force.
        applyAppTheme(AppThemeId::light);
        Panel p;
        p.state->setLanguage(language);
        p.show();
        // Replaces the 420 pixels set by show(). The events are processed next so that the bar has
        // settled on names or icons before it is measured.
        p.panel->setGeometry(0, 0, width, 700);
        QApplication::processEvents();
        QTabBar* bar = p.panel->tabBar();
        const QString expected[] = {s("cURL"), t("rp.tab_code"), t("rp.tab_vars"), t("rp.tab_history")};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(bar->tabText(i), names ? expected[i] : QString());
            // Text and tooltip exclude each other, so a name is never shown twice. The accessible
            // name is set in both cases, since an icon alone says nothing to a screen reader.
            QCOMPARE(bar->tabToolTip(i), names ? QString() : expected[i]);
            QCOMPARE(bar->accessibleTabName(i), expected[i]);
            QVERIFY(bar->tabRect(i).right() < width);
        }
        // A QTabBar creates its scroll arrows as child tool buttons and shows them when the tabs
        // don't fit.
        for (QToolButton* arrow : bar->findChildren<QToolButton*>())
            QVERIFY(!arrow->isVisible());
    }

    // The previews follow the request's edits and the names toggle, which is stored in the settings.
    void previewsFollowEditsAndNamesToggle() {
        Panel p;
        // The first two arguments are the collection and the folder; leaving both out makes the
        // variable global.
        p.state->saveVariable(std::nullopt, std::nullopt, std::nullopt, s("base"), s("http://h.test"));
        p.state->openRequest(p.add(s("R"), std::nullopt, s("{{base}}/x")));
        p.show();
        QVERIFY(p.showsContent(RightPanel::curlTab, "curlPages"));
        QVERIFY(p.curl().contains(s("http://h.test/x")));
        QVERIFY(p.snippet().contains(s("http://h.test/x")));

        // The request is a plain object edited in place, so nothing notices the change until
        // markChanged() announces it.
        p.state->activeTab()->request()->url = s("{{base}}/y");
        p.state->markChanged();
        QVERIFY(p.curl().contains(s("http://h.test/y")));
        QVERIFY(p.snippet().contains(s("http://h.test/y")));

        auto* toggle = p.find<NamesToggle>(RightPanel::curlTab, "namesToggle");
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->namesPoint());
        QVERIFY(p.settings.showVariableNames());
        QVERIFY(p.curl().contains(s("{{base}}/y")));
        QVERIFY(p.snippet().contains(s("{{base}}/y")));
        // Only the toggle of the cURL tab was pressed. The one in the code tab follows because
        // both reflect the same setting.
        QVERIFY(p.find<NamesToggle>(RightPanel::codeTab, "namesToggle")->showsNames());
        // Pressing the chosen segment again keeps it chosen.
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->namesPoint());
        QVERIFY(toggle->showsNames());

        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->valuesPoint());
        QVERIFY(!p.settings.showVariableNames());
        QVERIFY(p.curl().contains(s("http://h.test/y")));
    }

    // A request that Send refuses shows Send's error in both previews, with nothing to copy, also while
    // the previews show variable names: the command would send what the program refuses to.
    void refusedRequestShowsTheSendError() {
        Panel p;
        // The request itself holds only {{v}}. The line break appears once the variable is
        // resolved, so the error shows that the previews check the resolved value and not the text
        // as typed.
        p.state->saveVariable(std::nullopt, std::nullopt, std::nullopt, s("v"), s("a\r\nX-Evil: 1"));
        SavedRequestPtr request = p.add(s("R"), std::nullopt, s("http://h.test/"));
        request->headers = {KeyValue{s("X-Inject"), s("{{v}}"), true}};
        p.state->openRequest(request);
        p.show();
        auto* copyCurl = p.find<QPushButton>(RightPanel::curlTab, "copyCurl");
        auto* copySnippet = p.find<QPushButton>(RightPanel::codeTab, "copySnippet");
        // The message names the header but does not repeat its value.
        const QString error = s("Invalid value of the header X-Inject");
        QCOMPARE(p.curl(), error);
        QVERIFY(!copyCurl->isEnabled());
        QCOMPARE(p.snippet(), error);
        QVERIFY(!copySnippet->isEnabled());

        auto* toggle = p.find<NamesToggle>(RightPanel::curlTab, "namesToggle");
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->namesPoint());
        QVERIFY(p.settings.showVariableNames());
        QCOMPARE(p.curl(), error);
        QCOMPARE(p.snippet(), error);

        // With a harmless value, both previews and both copy buttons have to recover from the
        // error without the request being opened again.
        p.state->activeTab()->request()->headers.first().value = s("a");
        p.state->markChanged();
        QVERIFY2(p.curl().contains(s("-H 'X-Inject: a'")), qPrintable(p.curl()));
        QVERIFY(copyCurl->isEnabled());
        QVERIFY2(p.snippet().contains(s("\"X-Inject\": \"a\"")), qPrintable(p.snippet()));
        QVERIFY(copySnippet->isEnabled());
    }

    // The chosen language stays through updates of the same view; a new view starts with JavaScript.
    void languageChoiceKeptByTheView() {
        Panel p;
        p.state->openRequest(p.add(s("R"), std::nullopt, s("http://h.test/a")));
        p.show();
        auto* languages = p.find<QComboBox>(RightPanel::codeTab, "languageChoice");
        // The box lists the languages in the order of codeLanguages(), which the index lookup
        // below relies on. Adding a language changes this count.
        QCOMPARE(languages->count(), 13);
        QCOMPARE(languages->currentText(), s("JavaScript"));
        const QString javascript = p.snippet();

        const int python = static_cast<int>(codeLanguages().indexOf(CodeLanguage::python));
        languages->setCurrentIndex(python);
        // setCurrentIndex alone does not emit activated(), the signal for a choice made by the
        // user, so it is sent by hand.
        emit languages->activated(python);
        const QString pythonSnippet = p.snippet();
        QVERIFY(pythonSnippet != javascript);

        p.state->activeTab()->request()->url = s("http://h.test/b");
        p.state->markChanged();
        QCOMPARE(languages->currentText(), s("Python"));
        // The expected text comes from buildSnippet itself, so the test does not repeat the Python
        // format. The URL contains no variables to resolve.
        QCOMPARE(p.snippet(), buildSnippet(CodeLanguage::python, *p.state->activeTab()->request(), {}));

        // A second panel on the same state still starts with JavaScript, which shows that the
        // choice lives in the view and not in the state or the settings.
        RightPanel again(*p.state);
        QCOMPARE(again.view(RightPanel::codeTab)->findChild<QComboBox*>(s("languageChoice"))->currentText(),
                 s("JavaScript"));
    }

    void snippetPaletteFollowsTheme_data() {
        // Several themes share a syntax palette: desert is expected to use the light one and ocean
        // the slate one.
        QTest::addColumn<AppThemeId>("theme");
        QTest::addColumn<QColor>("plain");
        QTest::newRow("desert") << AppThemeId::desert << SyntaxPalette::light.plain;
        QTest::newRow("dark") << AppThemeId::dark << SyntaxPalette::dark.plain;
        QTest::newRow("ocean") << AppThemeId::ocean << SyntaxPalette::slate.plain;
    }
    void snippetPaletteFollowsTheme() {
        QFETCH(AppThemeId, theme);
        QFETCH(QColor, plain);
        Panel p;
        p.state->openRequest(p.add(s("R"), std::nullopt, s("http://h.test/a")));
        p.show();
        // The theme changes after the panel is shown, so an editor that already exists has to take
        // on the new colours.
        p.state->setThemeId(theme);
        p.bringForward(RightPanel::codeTab);
        auto* text = p.find<QPlainTextEdit>(RightPanel::codeTab, "snippetText");
        QCOMPARE(text->palette().color(QPalette::Text), plain);
    }

    void copyButtonsFillClipboardAndNotify_data() {
        // The object names of the button and the text are data, so one test body serves both
        // preview tabs.
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("notice");
        QTest::newRow("curl") << int(RightPanel::curlTab) << s("copyCurl") << s("curlText")
                              << s("cURL copied to clipboard");
        QTest::newRow("code") << int(RightPanel::codeTab) << s("copySnippet") << s("snippetText")
                              << s("Example copied to clipboard");
    }
    void copyButtonsFillClipboardAndNotify() {
        QFETCH(int, tab);
        QFETCH(QString, button);
        QFETCH(QString, text);
        QFETCH(QString, notice);
        Panel p;
        p.state->openRequest(p.add(s("R"), std::nullopt, s("http://h.test/copy")));
        p.show();
        p.panel->tabBar()->setCurrentIndex(tab);
        QWidget* view = p.panel->view(static_cast<RightPanel::Tab>(tab));
        // Emptied first, so text left by an earlier copy can't make the comparison pass.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(view->findChild<QPushButton*>(button), Qt::LeftButton);
        const QString shown = view->findChild<QPlainTextEdit*>(text)->toPlainText();
        QVERIFY(shown.contains(s("http://h.test/copy")));
        QCOMPARE(QGuiApplication::clipboard()->text(), shown);
        const QList<Notice>& notices = NoticeCenter::instance().notices();
        QVERIFY(!notices.isEmpty());
        // The notice centre is shared by all tests in the program, so only its last entry is sure
        // to belong to this click.
        QCOMPARE(notices.last().message, notice);
        QCOMPARE(notices.last().kind, NoticeKind::success);
    }

    // A body of megabytes: the preview follows after a pause, shows its start only, and Copy takes the
    // whole command.
    void largeBodyPreviewIsCutButCopiedWhole() {
        Panel p;
        // The body has 300,003 characters, and END sits at its very end, where a cut would lose
        // it.
        const SavedRequestPtr request = p.showRawPost(QString(300'000, u'a') + s("END"));
        auto* text = p.find<QPlainTextEdit>(RightPanel::curlTab, "curlText");
        QTRY_VERIFY(text->toPlainText().startsWith(s("curl")));
        // U+2026 is the ellipsis that marks the cut. The text shown stays under 200,000 characters
        // although the body alone is longer than that.
        QVERIFY(text->toPlainText().endsWith(QChar(0x2026)));
        QVERIFY(text->toPlainText().size() < 200'000);

        request->rawBody += s("MORE");
        p.state->markChanged();
        QGuiApplication::clipboard()->clear();
        auto* copy = p.find<QPushButton>(RightPanel::curlTab, "copyCurl");
        // QTRY_VERIFY evaluates the whole lambda again on each attempt, so Copy is pressed until
        // the edited body arrives. "aENDMORE" is the last a of the body, the original ending and
        // the text just appended.
        QTRY_VERIFY([&] {
            QTest::mouseClick(copy, Qt::LeftButton);
            return QGuiApplication::clipboard()->text().contains(s("aENDMORE"));
        }());
    }

    // Headers by the thousand are as slow to preview as a long body: the change does not wait for it.
    void manyRowsPreviewFollowsAfterThePause() {
        Panel p;
        const SavedRequestPtr request = p.showRawPost(s("{}"));
        auto* text = p.find<QPlainTextEdit>(RightPanel::curlTab, "curlText");
        QTRY_VERIFY(text->toPlainText().startsWith(s("curl")));
        // The rows run from X-H0 to X-H2999, so the last name can appear only once the complete
        // list has been built into the command.
        for (int i = 0; i < 3000; ++i)
            request->headers.append({.key = s("X-H%1").arg(i), .value = s("v"), .enabled = true});
        p.state->markChanged();
        // No events have been processed since markChanged(), so this proves that the change
        // returned before the preview was built.
        QVERIFY(!text->toPlainText().contains(s("X-H2999")));
        QTRY_VERIFY(text->toPlainText().contains(s("X-H2999")));
    }

    // A long line is cut on its own: the lines after it still show, and Copy takes it whole.
    void longLineIsCutAndTheLinesAfterShown() {
        Panel p;
        // The first line has 30,003 characters and ends in CUT, so that word is missing from the
        // preview exactly when the line has been shortened.
        p.showRawPost(QString(30'000, u'a') + s("CUT\nsecond line"));
        auto* text = p.find<QPlainTextEdit>(RightPanel::curlTab, "curlText");
        QTRY_VERIFY(text->toPlainText().contains(s("second line")));
        const QString shown = text->toPlainText();
        QVERIFY(!shown.contains(s("CUT")));
        // The ellipsis stands directly before the line break, so the cut takes the end of the long
        // line and leaves the break and the next line alone.
        QVERIFY(shown.contains(s("aaa\u2026\nsecond line")));
        // The first line alone would exceed 20,000 characters if it were shown whole.
        QVERIFY(shown.size() < 20'000);
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(p.find<QPushButton>(RightPanel::curlTab, "copyCurl"), Qt::LeftButton);
        QVERIFY(QGuiApplication::clipboard()->text().contains(s("aCUT\nsecond line")));
    }

    // Global, the request's collection and its own folder only; an empty value shows "(vuoto)".
    void variablesShowMergedScopes() {
        Panel p;
        const QString collection = p.collectionId();
        // Inner lies inside Outer. Both folders are written straight to the database, before the
        // panel exists and before a request refers to them.
        const Folder outer{
            .id = newId(), .collectionId = collection, .parentId = std::nullopt, .name = s("Outer")};
        const Folder inner{
            .id = newId(), .collectionId = collection, .parentId = outer.id, .name = s("Inner")};
        p.state->db().saveFolder(outer);
        p.state->db().saveFolder(inner);
        p.state->saveVariable(std::nullopt, std::nullopt, std::nullopt, s("token"), s("A"));
        p.state->saveVariable(collection, std::nullopt, std::nullopt, s("token"), s("B"));
        // This variable belongs to the parent folder. It must not show up for a request in Inner,
        // which the single variable in the third section confirms.
        p.state->saveVariable(collection, outer.id, std::nullopt, s("outerOnly"), s("C"));
        p.state->saveVariable(collection, inner.id, std::nullopt, s("blank"), s(""));
        const SavedRequestPtr atRoot = p.add(s("Root"));
        const SavedRequestPtr inInner = p.add(s("Deep"), inner.id);
        const QString collectionName = p.state->collections().first().name;
        p.state->openRequest(atRoot);
        p.show();
        VariablesView* view = p.variables();
        QCOMPARE(sectionTitles(view), (QStringList{s("Global"), s("Collection · ") + collectionName}));

        p.state->openRequest(inInner);
        QCOMPARE(sectionTitles(view),
                 (QStringList{s("Global"), s("Collection · ") + collectionName, s("Folder · Inner")}));
        QCOMPARE(view->sections()[2].variables.size(), 1);
        p.panel->tabBar()->setCurrentIndex(RightPanel::variablesTab);
        QStringList names;
        QStringList values;
        for (QWidget* row : view->findChildren<QWidget*>(s("variableRow"))) {
            names << row->findChild<QLabel*>(s("variableName"))->text();
            values << row->findChild<QLabel*>(s("variableValue"))->text();
        }
        // The name token appears twice because the global and the collection value each keep their
        // row; the narrower scope does not hide the wider one here.
        QCOMPARE(names, (QStringList{s("{{token}}"), s("{{token}}"), s("{{blank}}")}));
        QCOMPARE(values, (QStringList{s("A"), s("B"), s("(vuoto)")}));
    }

    // A notification builds again only the sections whose content changed.
    void variableSectionsStayThroughUnrelatedChanges() {
        Panel p;
        p.state->saveVariable(std::nullopt, std::nullopt, std::nullopt, s("token"), s("A"));
        const SavedRequestPtr one = p.add(s("One"));
        const SavedRequestPtr two = p.add(s("Two"));
        p.state->openRequest(one);
        p.show();
        // A QPointer turns null when its widget is deleted, which is how the test tells a rebuilt
        // section from one that was kept.
        QList<QPointer<QWidget>> sections;
        for (QWidget* section : p.variables()->findChildren<QWidget*>(s("variableSection")))
            sections.append(section);
        QCOMPARE(sections.size(), 2);

        p.state->openRequest(two); // the same collection: the same sections
        p.state->markChanged();
        QVERIFY(sections[0] && sections[1]);

        p.state->saveVariable(std::nullopt, std::nullopt, std::nullopt, s("other"), s("B"));
        // Checked without returning to the event loop, so the old global section has to be deleted
        // at once and not through deleteLater. The collection section beside it must be the same
        // widget as before.
        QVERIFY(!sections[0]);
        QVERIFY(sections[1]);
        QCOMPARE(p.variables()->sections().first().variables.size(), 2);
    }

    void deleteVariableAsksFirst() {
        Panel p;
        p.state->saveVariable(std::nullopt, std::nullopt, std::nullopt, s("gone"), s("1"));
        p.show();
        p.panel->tabBar()->setCurrentIndex(RightPanel::variablesTab);
        // Looks the button up again on each press, since the row may have been rebuilt in between.
        const auto pressDelete = [&] {
            QTest::mouseClick(p.variables()->findChild<QToolButton*>(s("deleteVariable")), Qt::LeftButton);
        };
        pressDelete();
        QVERIFY(p.dialog());
        QCOMPARE(p.dialog()->findChild<QLabel*>(s("message"))->text(),
                 s("Delete the variable \"{{gone}}\"? Requests that use it will stop working."));
        // Cancelling must leave the variable stored, so the same row can be pressed again for the
        // confirmed case.
        p.answer(false);
        QCOMPARE(p.state->variables().size(), 1);
        pressDelete();
        p.answer(true);
        QVERIFY(p.state->variables().isEmpty());
        QVERIFY(p.variables()->findChild<QLabel*>(s("noVariables")));
    }

    // Sends to a local server create the entries; the panel restores, deletes and clears them.
    void historyRestoreDeleteClear() {
        // Declared before the Panel and so destroyed after it, which keeps the server running for
        // as long as the panel can send.
        test::TestHttpServer server;
        server.setHandler([](const test::ReceivedRequest& request) {
            test::ScriptedResponse response = test::ScriptedResponse::text("body of " + request.path());
            if (request.path() == "/missing") {
                response.status = 404;
                response.reason = "Not Found";
            }
            return response;
        });
        Panel p;
        p.state->openRequest(p.add(s("R"), std::nullopt, QString::fromLatin1(server.url("/ok"))));
        p.show();
        p.panel->tabBar()->setCurrentIndex(RightPanel::historyTab);
        HistoryView* history = p.history();
        QVERIFY(test::awaitFuture(p.state->send()));
        // The second send uses the same request with another URL, so both entries land in one
        // history: /ok with 200, then /missing with 404.
        p.state->activeTab()->request()->url = QString::fromLatin1(server.url("/missing"));
        QVERIFY(test::awaitFuture(p.state->send()));
        // The list is loaded after the send has finished, so the two rows are polled.
        QTRY_COMPARE(history->entries().size(), 2);
        QVERIFY(history->findChild<QToolButton*>(s("clearHistory"))->isVisible());
        QVERIFY(history->findChild<QLabel*>(s("historyLimit"))->text().contains(s("50")));

        // Newest first, with its status colour, time and size.
        const HistoryRowDetails newest = historyRowDetails(history->entries()[0]);
        QCOMPARE(newest.status, s("404"));
        QCOMPARE(newest.statusColor, statusColor(404));
        QCOMPARE(newest.measures.size(), 2);
        QVERIFY(newest.measures[0].endsWith(s(" ms")));
        // The server answers with "body of " plus the path: 8 characters and the 8 of "/missing"
        // make 16 bytes.
        QCOMPARE(newest.measures[1], s("16 B"));

        // A press selects; a double press asks before restoring.
        HistoryList* list = history->list();
        // Row 1 is the older call, the one to /ok. The offset of 4 pixels puts the press just
        // inside the row's corner.
        const QPoint older = list->visualRect(list->model()->index(1, 0)).topLeft() + QPoint(4, 4);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, older);
        QCOMPARE(history->selectedEntryId(), history->entries()[1].id);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, older);
        QVERIFY(p.dialog());
        QCOMPARE(p.dialog()->findChild<QLabel*>(s("dialogTitle"))->text(), s("Restore from history?"));
        // Still the 404 of the second send: asking must not change the tab before the answer is
        // given.
        QVERIFY(p.state->activeTab()->result->statusCode == 404);
        p.answer(true);
        // Confirming brings back the response, the URL as it was sent and a restore time, and not
        // just the status.
        QCOMPARE(p.state->activeTab()->result->statusCode, 200);
        QCOMPARE(p.state->activeTab()->request()->url, QString::fromLatin1(server.url("/ok")));
        QVERIFY(p.state->activeTab()->restoredAt.has_value());

        // Return on the current row asks to restore it, as its icon does.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(p.dialog());
        QCOMPARE(p.dialog()->findChild<QLabel*>(s("dialogTitle"))->text(), s("Restore from history?"));
        p.answer(false);

        // Delete one entry by its icon; the selection survives the reload.
        const QString selected = *history->selectedEntryId();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->actionRect(0, HistoryList::Action::remove).center());
        QVERIFY(p.dialog()->findChild<QLabel*>(s("message"))->text().startsWith(s("Delete the call from ")));
        p.answer(true);
        QTRY_COMPARE(history->entries().size(), 1);
        // Row 0 was the 404 call. The older entry moves up into its place, yet stays selected, so
        // the selection follows the id and not the row number.
        QCOMPARE(history->entries()[0].id, selected);
        QCOMPARE(history->selectedEntryId(), selected);

        // Cancelling the clear keeps everything; confirming empties the list.
        QTest::mouseClick(history->findChild<QToolButton*>(s("clearHistory")), Qt::LeftButton);
        p.answer(false);
        // Asks the state and not the list, to show that cancelling left the stored entry alone.
        QCOMPARE(p.state->historyFor(p.state->activeTab()->request()->id).size(), 1);
        QTest::mouseClick(history->findChild<QToolButton*>(s("clearHistory")), Qt::LeftButton);
        p.answer(true);
        QTRY_VERIFY(history->entries().isEmpty());
        QVERIFY(history->findChild<QLabel*>(s("historyEmpty"))->isVisible());
        QVERIFY(!history->findChild<QToolButton*>(s("clearHistory"))->isVisible());
    }

    void failedEntryShowsErrorWithoutTimeAndSize() {
        Panel p;
        const SavedRequestPtr request = p.add(s("R"));
        // Written straight to the database, so no send is needed. It has an error but no status
        // code, which is what makes the row show "Error" with neither time nor size.
        p.state->db().addHistory(HistoryEntry{.id = newId(),
                                              .requestId = request->id,
                                              .sentAt = Timestamp::now(),
                                              .method = s("GET"),
                                              .error = s("refused")});
        p.state->openRequest(request);
        p.show();
        p.panel->tabBar()->setCurrentIndex(RightPanel::historyTab);
        HistoryView* history = p.history();
        QTRY_COMPARE(history->entries().size(), 1);
        const HistoryRowDetails details = historyRowDetails(history->entries()[0]);
        QCOMPARE(details.status, s("Error"));
        QCOMPARE(details.statusColor, currentAppTheme().methods.del);
        QVERIFY(details.measures.isEmpty());
    }

    // Switching to a request without history empties the list before its load runs.
    void switchingRequestEmptiesAtOnce() {
        Panel p;
        const SavedRequestPtr sent = p.add(s("Sent"));
        const SavedRequestPtr fresh = p.add(s("Fresh"));
        p.state->db().addHistory(HistoryEntry{.id = newId(),
                                              .requestId = sent->id,
                                              .sentAt = Timestamp::now(),
                                              .method = s("GET"),
                                              .statusCode = 200});
        p.state->openRequest(sent);
        p.show();
        p.panel->tabBar()->setCurrentIndex(RightPanel::historyTab);
        HistoryView* history = p.history();
        QTRY_COMPARE(history->entries().size(), 1);
        // A selection is made first, so the check below can tell that it is dropped along with the
        // entries.
        history->select(history->entries()[0].id);

        p.state->openRequest(fresh);
        // No events are processed after openRequest, so the rows of the other request must already
        // be gone here and not just after the next load.
        QVERIFY(history->entries().isEmpty());
        QVERIFY(!history->selectedEntryId());
        // Switches to Sent and straight back. A load started for Sent may finish after Fresh is in
        // front again, and its row must not end up in the list of Fresh; the 20 ms give such a
        // late result time to arrive.
        p.state->activateTab(p.state->tabs().first());
        p.state->activateTab(p.state->tabs().last());
        QTest::qWait(20);
        QVERIFY(history->entries().isEmpty());
        QCOMPARE(history->shownRequestId(), fresh->id);
    }

    // Behind another tab the list is not loaded on each change; showing it brings it up to date, and
    // a further send adds its row above the older ones.
    void hiddenHistoryCatchesUpWhenShown() {
        test::TestHttpServer server;
        server.respondWith(test::ScriptedResponse::text("ok"));
        Panel p;
        const SavedRequestPtr request = p.add(s("R"), std::nullopt, QString::fromLatin1(server.url("/ok")));
        p.state->db().addHistory(HistoryEntry{.id = newId(),
                                              .requestId = request->id,
                                              .sentAt = Timestamp::now(),
                                              .method = s("GET"),
                                              .statusCode = 200});
        p.state->openRequest(request);
        p.show();
        HistoryView* history = p.history();
        // Gives any waiting load the chance to run, so an empty list afterwards means that none
        // was started and not that it was still pending.
        QCoreApplication::processEvents();
        QVERIFY(!history->shownRequestId());
        QVERIFY(history->entries().isEmpty());

        p.panel->tabBar()->setCurrentIndex(RightPanel::historyTab);
        QTRY_COMPARE(history->entries().size(), 1);
        const QString older = history->entries()[0].id;
        QVERIFY(test::awaitFuture(p.state->send()));
        QTRY_COMPARE(history->entries().size(), 2);
        // The model behind the list must have gained the row as well, and not only the entries the
        // view reports.
        QCOMPARE(history->list()->model()->rowCount(), 2);
        // The known entry is now second, so the new call was placed above it.
        QCOMPARE(history->entries()[1].id, older);
    }

    void historyDate() {
        // Built in local time and passed as UTC, so the test holds in any time zone: the formatter
        // has to convert back. The single digits of the month, day, hour, minute and second check
        // the padding with zeros.
        const QDateTime sent(QDate(2026, 3, 7), QTime(9, 5, 3), Qt::LocalTime);
        QCOMPARE(formatHistoryDate(sent.toUTC()), s("2026-03-07 09:05:03"));
    }

    void historySize_data() {
        // The units step by 1024: 1023 still shows as bytes, 1536 / 1024 gives 1.5 KB, and 1048576
        // is 1024 * 1024, the first value shown in MB.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("size");
        QTest::newRow("bytes") << qint64(512) << s("512 B");
        QTest::newRow("below a kilobyte") << qint64(1023) << s("1023 B");
        QTest::newRow("kilobytes") << qint64(1536) << s("1.5 KB");
        QTest::newRow("one megabyte") << qint64(1048576) << s("1.0 MB");
        QTest::newRow("megabytes") << qint64(2 * 1048576) << s("2.0 MB");
    }
    void historySize() {
        QFETCH(qint64, bytes);
        QFETCH(QString, size);
        QCOMPARE(formatHistorySize(bytes), size);
    }
};

// Supplies the QApplication that the widgets and the clipboard need, then runs the slots of the
// class.
QTEST_MAIN(TestRightPanel)
#include "tst_right_panel.moc"
