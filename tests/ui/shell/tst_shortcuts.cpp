/*
 * Sends key presses to the application window and checks their effect on the workspace state, the
 * database, the clipboard or a local HTTP server. AppWindow offers two ways in: pressInUrl gives
 * the URL field the focus first, while pressOutsideFields clears the focus and sends the key to
 * the root view. Many tests use both, because a shortcut has to work from a text field, while
 * select-all and copy belong to the field when it has the focus. Edits are made directly on the
 * open request and followed by markChanged before a key is pressed.
 */
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

#include "i18n/i18n.h"
#include "support/test_http_server.h"
#include "support/workspace_fixture.h"
#include "ui/dialogs/app_navigator.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/request/code_editor.h"
#include "ui/request/request_bar.h"
#include "ui/shell/orvella_app.h"
#include "ui/theme/theme.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// The whole root view over a workspace with the requests A, B and C open, C active.
struct AppWindow : test::Workspace {
    std::unique_ptr<OrvellaApp> app;

    // With initialise false the state is left as constructed, without init() or requests, and
    // names is ignored. This gives the tests a window over an empty workspace.
    explicit AppWindow(bool initialise = true, const QStringList& names = {s("A"), s("B"), s("C")}) {
        if (initialise) {
            state->init();
            for (const QString& name : names)
                state->addRequest(SavedRequest::blank(state->collections().first().id, std::nullopt, name));
        }
        app = std::make_unique<OrvellaApp>(*state);
        app->resize(1200, 800);
        app->show();
        if (!QTest::qWaitForWindowExposed(app.get()))
            qFatal("window not exposed");
    }
    // Tears the view down while the state it was built on is still alive.
    ~AppWindow() { app.reset(); }

    RequestTabPtr tab(int index) const { return state->tabs().at(index); }
    CodeEditor* url() const { return app->findChild<RequestBar*>()->urlField(); }
    // A key pressed with the focus on no text field.
    void pressOutsideFields(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        // Nothing may have the focus, so the pointer is checked before it is cleared.
        if (QWidget* focus = QApplication::focusWidget())
            focus->clearFocus();
        QTest::keyClick(app.get(), key, modifiers);
    }
    void pressInUrl(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        // keyClick delivers to the given widget whatever has the focus, so the focus is set as
        // well, to match what a real key press would find.
        url()->setFocus();
        QTest::keyClick(url(), key, modifiers);
    }
    // Reads the name back from the database, not from the open tab, so it shows what was really
    // saved. An id that is not stored gives an empty string.
    QString storedName(const QString& id) const {
        for (const SavedRequest& request : state->db().loadRequests())
            if (request.id == id)
                return request.name;
        return {};
    }
    bool dialogOpen() const { return OverlayDialog::isOpenOver(app.get()); }
};

// What a key is expected to do; commandKeys picks its checks by this value.
enum class Effect { saves, togglesSidebar, createsRequest, duplicatesRequest, closesTab };

} // namespace

Q_DECLARE_METATYPE(Effect)

class TestShortcuts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyAppTheme(AppThemeId::light); }

    void controlTabCyclesWrappingAround_data() {
        QTest::addColumn<int>("active");
        // The key travels as a plain int and is cast back to Qt::Key in the test.
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("expected");
        const Qt::KeyboardModifiers backwards = Qt::ControlModifier | Qt::ShiftModifier;
        QTest::newRow("next") << 0 << int(Qt::Key_Tab) << Qt::KeyboardModifiers(Qt::ControlModifier) << 1;
        // With three tabs the index wraps: from 2 the next is 0, and from 0 the previous is 2.
        QTest::newRow("last to first")
            << 2 << int(Qt::Key_Tab) << Qt::KeyboardModifiers(Qt::ControlModifier) << 0;
        // Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift held. This row and the one
        // below cover both forms, and both have to go backwards.
        QTest::newRow("first to last") << 0 << int(Qt::Key_Backtab) << backwards << 2;
        QTest::newRow("previous") << 2 << int(Qt::Key_Tab) << backwards << 1;
    }
    // Cycling works also while a text field has the focus.
    void controlTabCyclesWrappingAround() {
        QFETCH(int, active);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, expected);
        AppWindow w;
        w.state->activateTab(w.tab(active));
        w.pressInUrl(Qt::Key(key), modifiers);
        QCOMPARE(w.state->activeTab(), w.tab(expected));
    }

    void commandKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<Effect>("effect");
        const Qt::KeyboardModifiers command = Qt::ControlModifier;
        QTest::newRow("Ctrl+S") << int(Qt::Key_S) << command << Effect::saves;
        QTest::newRow("Ctrl+Shift+S") << int(Qt::Key_S) << (command | Qt::ShiftModifier) << Effect::saves;
        QTest::newRow("Ctrl+B") << int(Qt::Key_B) << command << Effect::togglesSidebar;
        QTest::newRow("Ctrl+N") << int(Qt::Key_N) << command << Effect::createsRequest;
        QTest::newRow("Ctrl+D") << int(Qt::Key_D) << command << Effect::duplicatesRequest;
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << command << Effect::closesTab;
    }
    // Each key acts from inside a text field as from outside one.
    void commandKeys() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(Effect, effect);
        // Each pass builds a new window, so that the second starts again from three tabs and a
        // visible sidebar.
        for (bool inField : {true, false}) {
            AppWindow w;
            // Taken before the key press, because creating, duplicating and closing all change
            // which tab is active.
            const RequestTabPtr active = w.state->activeTab();
            const QString id = active->request()->id;
            const QString urlText = w.url()->text();
            // Saving needs something to save: on a clean tab the dirty check below would pass even
            // if the key did nothing.
            if (effect == Effect::saves) {
                active->request()->name = s("Edited");
                w.state->markChanged();
            }
            if (inField)
                w.pressInUrl(Qt::Key(key), modifiers);
            else
                w.pressOutsideFields(Qt::Key(key), modifiers);
            // The active tab may have changed by now, but the comparison still holds, because the
            // requests here are blank and the copy has its source's URL.
            QCOMPARE(w.url()->text(), urlText); // the key never reached the field as text
            switch (effect) {
            case Effect::saves:
                QVERIFY(!active->dirty());
                // The cleared dirty mark alone would not show that the edit reached the database,
                // so the stored name is read too.
                QCOMPARE(w.storedName(id), s("Edited"));
                break;
            case Effect::togglesSidebar:
                QVERIFY(!w.state->leftPanelVisible());
                break;
            case Effect::createsRequest:
                QCOMPARE(w.state->tabs().size(), 4);
                QCOMPARE(w.state->activeTab()->request()->name, t("c.new_request"));
                // The new request is placed in the first collection.
                QCOMPARE(w.state->activeTab()->request()->collectionId, w.state->collections().first().id);
                break;
            case Effect::duplicatesRequest:
                QCOMPARE(w.state->tabs().size(), 4);
                // The name and URL come from the source, so the id is what shows that the copy is
                // a request of its own.
                QVERIFY(w.state->activeTab()->request()->id != id);
                QCOMPARE(w.state->activeTab()->request()->name,
                         active->request()->name + t("sb.copy_suffix"));
                QCOMPARE(w.state->activeTab()->request()->url, active->request()->url);
                break;
            case Effect::closesTab:
                // The tab has no unsaved edits, so it closes without a question and two of three
                // remain.
                QCOMPARE(w.state->tabs().size(), 2);
                QVERIFY(!w.state->tabs().contains(active));
                break;
            }
        }
    }

    // Ctrl+W on a dirty tab asks first; while the dialog is open no shortcut acts.
    void nothingActsWhileADialogIsOpen() {
        AppWindow w;
        const RequestTabPtr active = w.state->activeTab();
        active->request()->name = s("Edited");
        w.state->markChanged();
        w.pressOutsideFields(Qt::Key_W);
        QVERIFY(w.dialogOpen());
        // Asking has closed nothing yet: the tab stays until the question is answered.
        QCOMPARE(w.state->tabs().size(), 3);

        // The keys go to whatever has the focus now. It was cleared before Ctrl+W, so a focus
        // widget exists here only if the dialog took the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        // A clean tab here would mean that Ctrl+S got through the dialog, and another active tab
        // that Ctrl+Tab did.
        QVERIFY(active->dirty());
        QCOMPARE(w.state->activeTab(), active);
        // Escape answers the question with no: the dialog goes and the dirty tab stays open.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!w.dialogOpen());
        QCOMPARE(w.state->tabs().size(), 3);
    }

    void keysWithNothingToActOnAreHarmless() {
        // The state was never initialised, so Ctrl+N has no collection to put a request in and
        // must create nothing.
        AppWindow bare(false);
        bare.pressOutsideFields(Qt::Key_N);
        QVERIFY(bare.state->requests().isEmpty());
        bare.pressOutsideFields(Qt::Key_W);
        bare.pressOutsideFields(Qt::Key_Tab);
        QVERIFY(bare.state->tabs().isEmpty());

        // The second case is an initialised workspace whose tabs have all been closed, so that
        // closing and cycling find no tab.
        AppWindow w;
        while (!w.state->tabs().isEmpty())
            w.state->closeTab(w.state->tabs().first());
        w.pressOutsideFields(Qt::Key_W);
        w.pressOutsideFields(Qt::Key_Tab);
        QVERIFY(w.state->tabs().isEmpty());
        QVERIFY(!w.dialogOpen());
    }

    // The main Enter key sends; the keypad's Enter is another key.
    void commandEnterSends() {
        // Declared before the window so that it is destroyed after it, and outlives a request
        // still under way.
        test::TestHttpServer server;
        server.respondWith(test::ScriptedResponse::text("pong"));
        AppWindow w;
        w.state->activeTab()->request()->url = QString::fromLatin1(server.url("/ping"));
        w.state->markChanged();
        // The keypad key is pressed first, while nothing is being sent, so that a wrong reaction
        // would show in the sending flag.
        w.pressInUrl(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        QVERIFY(!w.state->activeTab()->sending);
        w.pressInUrl(Qt::Key_Return);
        // The flag is set during the key press itself, while the response arrives through the
        // event loop and has to be waited for.
        QVERIFY(w.state->activeTab()->sending);
        QTRY_VERIFY(w.state->activeTab()->result.has_value());
        // Exactly one request also confirms that the keypad press sent nothing.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().path(), QByteArray("/ping"));
    }

    void selectAllThenCopyTakesTheWholeResponse() {
        AppWindow w;
        const RequestTabPtr tab = w.state->activeTab();
        // The raw and the formatted body differ on purpose, so the clipboard tells which of the
        // two was copied.
        tab->result = HttpResult(200, s("OK"), {}, s("{\"a\":1}"), 5, 7);
        tab->formattedBody = s("{\n  \"a\": 1\n}");
        w.state->markChanged();
        // A known starting text, so that a copy that does nothing is noticed.
        QApplication::clipboard()->setText(s("before"));

        // Inside a text field select-all is the field's own.
        w.url()->setText(s("http://x"));
        w.pressInUrl(Qt::Key_A);
        QVERIFY(!w.state->responseAllSelected());
        QCOMPARE(w.url()->selectedText(), s("http://x"));
        w.pressInUrl(Qt::Key_C);
        QCOMPARE(QApplication::clipboard()->text(), s("http://x"));

        w.pressOutsideFields(Qt::Key_A);
        QVERIFY(w.state->responseAllSelected());
        w.pressOutsideFields(Qt::Key_C);
        QCOMPARE(QApplication::clipboard()->text(), s("{\n  \"a\": 1\n}"));
        // The selection is a mark on the whole response, not a range of text. It survives the
        // change of view, and the next copy takes the raw body without another select-all.
        w.state->setPrettyPrint(false);
        w.pressOutsideFields(Qt::Key_C);
        QCOMPARE(QApplication::clipboard()->text(), s("{\"a\":1}"));

        // A click anywhere ends it.
        QTest::mouseClick(w.app->findChild<QWidget*>(s("topBar")), Qt::LeftButton, {}, QPoint(200, 10));
        QVERIFY(!w.state->responseAllSelected());
        // With nothing selected, Ctrl+C must leave this new text on the clipboard.
        QApplication::clipboard()->setText(s("after"));
        w.pressOutsideFields(Qt::Key_C);
        QCOMPARE(QApplication::clipboard()->text(), s("after"));
    }

    void commandFFocusesASearchField() {
        AppWindow w;
        // The spies count requests for the focus, not the focus itself, and have to be connected
        // before the first key press.
        QSignalSpy sidebarSearch(&w.state->sidebarSearchFocus(), &FocusHandle::focusRequested);
        QSignalSpy responseSearch(&w.state->responseSearchFocus(), &FocusHandle::focusRequested);
        w.state->toggleLeftPanel();

        // No response: the hidden sidebar comes back, then its search field is asked for the focus.
        w.pressInUrl(Qt::Key_F);
        QVERIFY(w.state->leftPanelVisible());
        // The sidebar is shown at once, but the focus is requested later from the event loop, so
        // the count is still 0 here and the next line waits for it.
        QCOMPARE(sidebarSearch.size(), 0);
        QTRY_COMPARE(sidebarSearch.size(), 1);
        w.pressOutsideFields(Qt::Key_F);
        // The sidebar is already visible this time, so the request comes during the key press and
        // needs no waiting.
        QCOMPARE(sidebarSearch.size(), 2);

        // With a response the response search takes it.
        w.state->activeTab()->result = HttpResult(200, s("OK"), {}, s("body"), 5, 4);
        // The result is set by hand, so the formatted text has to be supplied with it.
        w.state->activeTab()->formattedBody = s("body");
        w.state->markChanged();
        w.pressOutsideFields(Qt::Key_F);
        QCOMPARE(responseSearch.size(), 1);
        // The count stays at 2, so the last key press went to the response search alone.
        QCOMPARE(sidebarSearch.size(), 2);
    }
};

QTEST_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"
