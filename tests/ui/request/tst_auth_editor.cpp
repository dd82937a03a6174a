/*
 * Drives the authentication editor, its dialog and the OAuth footer with key presses and mouse
 * clicks, then checks what the owner was told, what is on display and what the token server was
 * asked. Editor cases mostly go through OwnedEditor, which hands each reported setting straight
 * back to the editor, so every keystroke makes the full round trip. Footer cases join a
 * TokenEndpoint on the loopback address to a FooterFixture whose request points at it; the fetch
 * runs in the event loop, so they wait until the footer is no longer busy. Notices sit in one
 * process-wide list that outlives a single test.
 */
#include "models/ids.h"
#include "state/app_notice.h"
#include "ui/controls/progress_circle.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/request/auth_editor.h"
#include "ui/request/oauth_footer.h"
#include "ui/request/request_editor_tabs.h"
#include "ui/request/variable_field.h"
#include "ui/request/variable_text_area.h"
#include "ui/shell/workspace.h"
#include "ui/theme/theme.h"

#include "support/test_http_server.h"
#include "support/workspace_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

using namespace orvella;
using namespace Qt::StringLiterals;

namespace {

// Eight bullets whatever the secret's length: the expected previews use the same mask for "k",
// "abc" and "secret", so a preview does not give the length away.
const QString mask = u"••••••••"_s;

// Collects the wanted values in an AuthConfigChanges first and applies them in one copyWith on a
// fresh setting of the kind. Whatever the callback leaves alone keeps that kind's default, and
// without a callback the result is the plain default.
AuthConfig make(AuthType type, const std::function<void(AuthConfigChanges&)>& fill = {}) {
    AuthConfigChanges changes;
    // Calling an empty std::function throws std::bad_function_call, so the default argument has to
    // be skipped.
    if (fill)
        fill(changes);
    return AuthConfig(type).copyWith(changes);
}

// A setting as a cell of a test table.
struct Setting {
    // The initializer lets a Setting be default constructed whether or not an AuthConfig can be,
    // as a value type registered with Q_DECLARE_METATYPE is expected to allow.
    AuthConfig config = defaultNoneAuth();
};

// Returns the wrapper rather than the bare setting because a table row must be fed exactly the
// type named in addColumn; Qt Test aborts on a mismatch at run time.
Setting cell(AuthType type, const std::function<void(AuthConfigChanges&)>& fill = {}) {
    return {make(type, fill)};
}

// An editor whose owner stores every edit and refreshes it, as the auth tab and the dialog do.
struct OwnedEditor {
    // Declared before the window so that it is destroyed after it: the editor lives in the window
    // and holds a reference to this state.
    test::Workspace workspace;
    QWidget window;
    // The owner's copy, renewed on every report. Tests compare against it to see what would be
    // saved, apart from what the editor shows.
    AuthConfig stored;
    std::optional<InheritedAuth> inherited;
    AuthEditor* editor = nullptr;
    int edits = 0;

    // The state is initialised before the editor is built on it. The window is then shown and
    // awaited, because key clicks and focus checks need a window that is really on screen.
    explicit OwnedEditor(const AuthConfig& config, bool allowInherit = true,
                         std::optional<InheritedAuth> inheritedAuth = std::nullopt)
        : stored(config), inherited(std::move(inheritedAuth)) {
        workspace.state->init();
        editor = new AuthEditor(
            *workspace.state, config,
            [this](const AuthConfig& changed) {
                // Runs inside the editor's own change report, so the editor is refreshed while it
                // is still handling a key. The pointer used here is set only after the constructor
                // has returned, so the editor must not report anything while it is being built.
                ++edits;
                stored = changed;
                editor->setConfig(stored, inherited);
            },
            allowInherit, inherited, nullptr, &window);
        window.resize(600, 900);
        window.show();
        // A QVERIFY here would only return from the constructor and let the test carry on with a
        // half-ready fixture; qFatal ends the run.
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("window not exposed");
    }

    // Finds a field by object name, which is its label key. isVisibleTo asks whether it would show
    // if the editor did, so a field that exists but is hidden for the current kind counts as
    // absent. The run ends then, so callers can use the pointer without a check.
    template <typename Field> Field* field(const char* labelKey) {
        auto* found = editor->findChild<Field*>(QString::fromLatin1(labelKey));
        if (!found || !found->isVisibleTo(editor))
            qFatal("no visible field %s", labelKey);
        return found;
    }
    // Sends a press and a release for each character, so the owner stores and returns the setting
    // between letters. A refresh that dropped the focus or moved the caret would scramble the rest
    // of the text.
    void type(const char* labelKey, const QString& text) {
        auto* line = field<VariableField>(labelKey);
        line->setFocus();
        QTest::keyClicks(line, text);
    }
    void chooseKind(AuthType kind) { choose(editor->kindBox(), authTypeLabel(kind)); }
    // Walks the box one arrow key at a time, so each entry passed on the way is selected too: from
    // API key to OAuth 2.0 (browser) it goes through OAuth 2.0. The label must be in the list,
    // since findText answers -1 for an unknown one and no key press reaches that index.
    static void choose(QComboBox* box, const QString& label) {
        box->setFocus();
        const int target = box->findText(label);
        while (box->currentIndex() != target)
            QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    }
};

// A token endpoint on 127.0.0.1 that answers with `answer`, and a request in the default collection
// whose own setting fetches from it.
struct TokenEndpoint {
    test::TestHttpServer http;
    // Read when a request arrives, not when the server is set up, so a test can change it between
    // two fetches.
    QByteArray answer = R"({"access_token":"tok"})";
    int status = 200;

    // The handler captures this, so the struct has to stay where it was built; a copy's server
    // would still read the fields of the first. It ignores the request, hence every path gets the
    // same answer.
    TokenEndpoint() {
        http.setHandler([this](const test::ReceivedRequest&) {
            test::ScriptedResponse response = test::ScriptedResponse::text(answer, "application/json");
            response.status = status;
            return response;
        });
    }
    // Fills both addresses whatever the kind, so one helper serves the plain and the browser flow.
    // Everything else keeps its default.
    AuthConfig auth(AuthType type = AuthType::oauth2) const {
        AuthConfigChanges changes;
        changes.tokenUrl = QString::fromLatin1(http.url("/token"));
        changes.authUrl = QString::fromLatin1(http.url("/authorize"));
        changes.clientId = u"id"_s;
        return AuthConfig(type).copyWith(changes);
    }
};

// Puts a request with the given setting into a fresh workspace and shows a footer for it. Members
// are destroyed in reverse order, so the footer and its window go before the state they refer to.
struct FooterFixture {
    test::Workspace workspace;
    SavedRequestPtr request;
    QWidget window;
    // Clears itself when the footer is destroyed, so a test may delete the footer early. A deleted
    // child also leaves its parent's list, and the window does not delete it a second time.
    QPointer<OAuthFooter> footer;

    explicit FooterFixture(const AuthConfig& auth) {
        AppState& state = *workspace.state;
        state.init();
        SavedRequest blank = SavedRequest::blank(state.collections().first().id, std::nullopt, u"R"_s);
        blank.auth = auth;
        state.db().saveRequest(blank);
        // The request was written to the database behind the state's back. Creating a collection
        // makes the state read its lists again; without it requests() below would have nothing to
        // give.
        state.createCollection(u"reload"_s);
        request = state.requests().first();
        footer = new OAuthFooter(state, request, &window);
        window.resize(500, 200);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("window not exposed");
    }
    AppState& state() { return *workspace.state; }
    QString status() const { return footer->statusLine()->text(); }
};

// The list is shared by all tests in the process and may still hold messages of earlier ones. An
// empty list gives an empty string, because last() needs at least one element.
QString lastNotice() {
    const QList<Notice>& notices = NoticeCenter::instance().notices();
    return notices.isEmpty() ? QString() : notices.last().message;
}

} // namespace

// Stands at global scope because it specialises a Qt template, and ahead of the test class because
// the tables there use Setting as a column type.
Q_DECLARE_METATYPE(Setting)

class TestAuthEditor : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, so all widgets here are built under the same
    // theme.
    void initTestCase() { applyAppTheme(AppThemeId::light); }

    // A request is offered seven kinds and a collection six, without Inherit. None is therefore at
    // index 1 in one box and 0 in the other, which is why the tests pick kinds by label and not by
    // index.
    void kindLabels() {
        QCOMPARE(authTypeLabel(AuthType::inherit), u"Inherit"_s);
        QCOMPARE(authTypeLabel(AuthType::none), u"None"_s);
        QCOMPARE(authTypeLabel(AuthType::apiKey), u"API key"_s);
        QCOMPARE(authTypeLabel(AuthType::oauth2Code), u"OAuth 2.0 (browser)"_s);
        OwnedEditor request(make(AuthType::none));
        QStringList offered;
        for (int i = 0; i < request.editor->kindBox()->count(); ++i)
            offered.append(request.editor->kindBox()->itemText(i));
        QCOMPARE(offered, (QStringList{u"Inherit"_s, u"None"_s, u"Bearer"_s, u"Basic"_s, u"API key"_s,
                                       u"OAuth 2.0"_s, u"OAuth 2.0 (browser)"_s}));
        OwnedEditor collection(make(AuthType::none), false);
        QCOMPARE(collection.editor->kindBox()->count(), 6);
        QCOMPARE(collection.editor->kindBox()->itemText(0), u"None"_s);
    }

    // Each row gives the complete list of labels in screen order, compared exactly: a field that
    // is added, renamed or moved must be changed here too. The last column tells whether the note
    // about manual values is shown.
    void fieldsPerKind_data() {
        QTest::addColumn<Setting>("setting");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<bool>("manualWins");
        const QString prefix = u"Prefix (usually Bearer; empty = token only)"_s;
        const QString tokenUrl = u"Token URL"_s;
        const QString headers = u"Token request headers (Name: value, one per line)"_s;
        const QString saveVar = u"Also write the token to a variable (name, optional)"_s;
        const QString scope = u"Scope (optional)"_s;
        const QString credentials = u"Sending the credentials"_s;
        QTest::newRow("inherit") << cell(AuthType::inherit) << QStringList{} << true;
        // None is the one row without the note; Inherit shows it although it has no fields of its
        // own.
        QTest::newRow("none") << cell(AuthType::none) << QStringList{} << false;
        QTest::newRow("bearer") << cell(AuthType::bearer) << QStringList{u"Token"_s, prefix} << true;
        QTest::newRow("basic") << cell(AuthType::basic) << QStringList{u"Username"_s, u"Password"_s} << true;
        QTest::newRow("apiKey") << cell(AuthType::apiKey) << QStringList{u"Name"_s, u"Value"_s, u"Add to"_s}
                                << true;
        QTest::newRow("oauth2 standard") << cell(AuthType::oauth2)
                                         << QStringList{tokenUrl,
                                                        u"Token request body"_s,
                                                        u"Client ID"_s,
                                                        u"Client secret"_s,
                                                        scope,
                                                        credentials,
                                                        u"Extra parameters (key=value, one per line)"_s,
                                                        headers,
                                                        prefix,
                                                        saveVar}
                                         << true;
        // Custom mode swaps five of the ten standard fields (client ID, secret, scope,
        // credentials, extra parameters) for one body field, which leaves six.
        QTest::newRow("oauth2 custom")
            << cell(AuthType::oauth2, [](AuthConfigChanges& c) { c.customBody = true; })
            << QStringList{tokenUrl,
                           u"Token request body"_s,
                           u"Body (JSON or form fields); you can use {{variables}}"_s,
                           headers,
                           prefix,
                           saveVar}
            << true;
        // The browser flow has no choice of body mode, and its labels for the secret and the extra
        // parameters differ from the standard ones. Its checkbox for remembering the login is not
        // among the labels.
        QTest::newRow("oauth2Code")
            << cell(AuthType::oauth2Code)
            << QStringList{u"Authorization URL"_s,
                           tokenUrl,
                           u"Client ID"_s,
                           u"Client secret (if required)"_s,
                           scope,
                           u"Redirect URL (optional; usually http://127.0.0.1)"_s,
                           credentials,
                           u"Extra authorization parameters (key=value, one per line)"_s,
                           headers,
                           prefix,
                           saveVar}
            << true;
    }
    // Relies on OwnedEditor allowing Inherit by default: a box without that entry would show None
    // for the first row.
    void fieldsPerKind() {
        QFETCH(Setting, setting);
        const AuthConfig& config = setting.config;
        QFETCH(QStringList, labels);
        QFETCH(bool, manualWins);
        OwnedEditor owned(config);
        QCOMPARE(owned.editor->kindBox()->currentText(), authTypeLabel(config.type()));
        QCOMPARE(owned.editor->visibleFieldLabels(), labels);
        QCOMPARE(owned.editor->manualWinsNoteShown(), manualWins);
    }

    // Typing goes through the owner on every key; the field keeps focus and caret, and the values of
    // one kind survive a visit to another.
    void kindSwitchKeepsValues() {
        OwnedEditor owned(make(AuthType::basic));
        owned.type("au.username", u"ann"_s);
        owned.type("a.password", u"pw"_s);
        auto* password = owned.field<VariableField>("a.password");
        QVERIFY(password->hasFocus());
        QCOMPARE(password->cursorPosition(), 2);
        // The field shows one bullet per typed character, unlike the preview with its mask of
        // fixed length.
        QCOMPARE(password->displayText(), u"••"_s);
        QCOMPARE(owned.stored.username(), u"ann"_s);
        QCOMPARE(owned.stored.password(), u"pw"_s);

        // Bearer is next to Basic in the list, so the visit is one step up and, later, one step
        // down. The setting itself carries the user name and password meanwhile.
        owned.chooseKind(AuthType::bearer);
        QCOMPARE(owned.stored.type(), AuthType::bearer);
        QCOMPARE(owned.editor->visibleFieldLabels().first(), u"Token"_s);
        owned.chooseKind(AuthType::basic);
        QCOMPARE(owned.stored.type(), AuthType::basic);
        // The fields are looked up again instead of reusing the earlier pointer, so the check
        // holds whether the editor hides its fields or builds new ones on a change of kind.
        QCOMPARE(owned.field<VariableField>("au.username")->text(), u"ann"_s);
        QCOMPARE(owned.field<VariableField>("a.password")->text(), u"pw"_s);
        QCOMPARE(owned.editor->previewText(), u"Authorization: Basic base64(ann:"_s + mask + u")"_s);
    }

    // Switching to Custom affects only what is on display. The test starts with all standard
    // values filled, checks that their fields vanish while the stored setting still has them, and
    // returns to Standard to see them again.
    void customBodyHidesStandardFieldsButKeepsThem() {
        OwnedEditor owned(make(AuthType::oauth2, [](AuthConfigChanges& c) {
            c.clientId = u"cid"_s;
            c.clientSecret = u"sec"_s;
            c.scope = u"read"_s;
            // Comes back at the end as the "Basic header" choice in the credentials box, which
            // shows that a flag survives the round trip as the texts do.
            c.clientInBody = false;
            c.extra = u"a=1"_s;
        }));
        OwnedEditor::choose(owned.field<QComboBox>("au.body_mode"), u"Custom"_s);
        QVERIFY(owned.stored.customBody());
        for (const QString& gone :
             {u"Client ID"_s, u"Client secret"_s, u"Scope (optional)"_s, u"Sending the credentials"_s,
              u"Extra parameters (key=value, one per line)"_s})
            QVERIFY2(!owned.editor->visibleFieldLabels().contains(gone), qPrintable(gone));
        auto* body = owned.field<VariableTextArea>("au.token_body");
        body->setFocus();
        // The comparison that follows is exact, so it would also fail if the area closed a brace
        // or quote by itself while typing.
        QTest::keyClicks(body, u"{\"a\":1}"_s);
        QCOMPARE(owned.stored.tokenBody(), u"{\"a\":1}"_s);
        QVERIFY(body->hasFocus());
        QCOMPARE(owned.stored.clientId(), u"cid"_s);
        QCOMPARE(owned.stored.clientSecret(), u"sec"_s);
        QCOMPARE(owned.stored.scope(), u"read"_s);
        QVERIFY(!owned.stored.clientInBody());
        QCOMPARE(owned.stored.extra(), u"a=1"_s);

        OwnedEditor::choose(owned.field<QComboBox>("au.body_mode"), u"Standard (OAuth 2.0 fields)"_s);
        QCOMPARE(owned.field<VariableField>("au.client_id")->text(), u"cid"_s);
        QCOMPARE(owned.field<QComboBox>("au.client_auth")->currentText(), u"Basic header"_s);
    }

    void dropdownsAndCheckboxWriteTheirFields() {
        OwnedEditor owned(make(AuthType::apiKey, [](AuthConfigChanges& c) { c.keyName = u"X-Key"_s; }));
        OwnedEditor::choose(owned.field<QComboBox>("au.key_in"), u"Query parameter"_s);
        QVERIFY(owned.stored.keyInQuery());
        // With no key value the preview stops after the equals sign; the mask appears only when
        // there is something to hide.
        QCOMPARE(owned.editor->previewText(), u"?X-Key="_s);

        owned.chooseKind(AuthType::oauth2Code);
        auto* remember = owned.field<QCheckBox>("au.remember");
        QVERIFY(!remember->isChecked());
        // The whole row toggles, not just the box and its text.
        QTest::mouseClick(remember, Qt::LeftButton, {},
                          QPoint(remember->width() - 3, remember->height() / 2));
        QVERIFY(owned.stored.rememberLogin());
        QVERIFY(remember->isChecked());
    }

    // An empty expected text means more than an empty label: preview() then also demands that the
    // label is hidden.
    void preview_data() {
        QTest::addColumn<Setting>("setting");
        QTest::addColumn<QString>("expected");
        const QString auth = u"Authorization: "_s;
        QTest::newRow("bearer") << cell(AuthType::bearer, [](AuthConfigChanges& c) { c.token = u"abc"_s; })
                                << auth + u"Bearer "_s + mask;
        // A prefix of blanks counts as none, and the separating blank goes with it, so the mask
        // follows the header name directly.
        QTest::newRow("bearer without prefix") << cell(AuthType::bearer, [](AuthConfigChanges& c) {
            c.token = u"abc"_s;
            c.tokenPrefix = u"  "_s;
        }) << auth + mask;
        // Three blanks count as no token at all, so nothing is previewed, not even the header
        // name.
        QTest::newRow("bearer blank token")
            << cell(AuthType::bearer, [](AuthConfigChanges& c) { c.token = u"   "_s; }) << QString();
        QTest::newRow("basic") << cell(AuthType::basic, [](AuthConfigChanges& c) {
            c.username = u"ann"_s;
            c.password = u"secret"_s;
        }) << auth + u"Basic base64(ann:"_s + mask + u")"_s;
        // The user name alone is enough for a preview; nothing follows the colon because there is
        // no password to mask.
        QTest::newRow("basic no password")
            << cell(AuthType::basic, [](AuthConfigChanges& c) { c.username = u"ann"_s; })
            << auth + u"Basic base64(ann:)"_s;
        QTest::newRow("basic empty") << cell(AuthType::basic) << QString();
        // The blanks around the name are trimmed: " X-Key " is shown as "X-Key".
        QTest::newRow("apiKey header") << cell(AuthType::apiKey, [](AuthConfigChanges& c) {
            c.keyName = u" X-Key "_s;
            c.keyValue = u"k"_s;
        }) << u"X-Key: "_s + mask;
        QTest::newRow("apiKey query") << cell(AuthType::apiKey, [](AuthConfigChanges& c) {
            c.keyName = u"key"_s;
            c.keyValue = u"k"_s;
            c.keyInQuery = true;
        }) << u"?key="_s + mask;
        // A value without a name cannot form a header, so there is no preview although a secret is
        // set.
        QTest::newRow("apiKey empty name")
            << cell(AuthType::apiKey, [](AuthConfigChanges& c) { c.keyValue = u"k"_s; }) << QString();
        // Assigning a null string still counts as a change and empties the prefix. Leaving the
        // member alone would keep the default, Bearer, as the first row shows.
        QTest::newRow("oauth2 emptied prefix") << cell(AuthType::oauth2, [](AuthConfigChanges& c) {
            c.tokenUrl = u"https://id/token"_s;
            c.tokenPrefix = QString();
        }) << auth + u"<OAuth 2.0 token>"_s;
        QTest::newRow("oauth2 without token URL") << cell(AuthType::oauth2) << QString();
        // An authorization URL suffices for the preview of the browser flow; the token URL is left
        // empty here. The prefix is set apart from the token by one blank.
        QTest::newRow("oauth2Code") << cell(AuthType::oauth2Code, [](AuthConfigChanges& c) {
            c.authUrl = u"https://id/auth"_s;
            c.tokenPrefix = u"Token"_s;
        }) << auth + u"Token <OAuth 2.0 token>"_s;
        QTest::newRow("none") << cell(AuthType::none) << QString();
    }
    // The label is fetched by name because findChild also returns hidden widgets, so the rows
    // without a preview can check its visibility.
    void preview() {
        QFETCH(Setting, setting);
        const AuthConfig& config = setting.config;
        QFETCH(QString, expected);
        OwnedEditor owned(config);
        QCOMPARE(owned.editor->previewText(), expected);
        auto* label = owned.editor->findChild<QLabel*>(u"preview"_s);
        QCOMPARE(label->isVisibleTo(owned.editor), !expected.isEmpty());
        QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    // What an inheriting request shows, with the inherited setting taken from the workspace.
    void inheritNoteAndPreview_data() {
        QTest::addColumn<Setting>("folderSetting");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("preview");
        // The folder inherits as well, so the lookup goes past it to the collection and finds no
        // setting there either.
        QTest::newRow("nothing to inherit")
            << Setting{defaultInheritAuth()} << u"No authentication to inherit."_s << QString();
        QTest::newRow("folder basic")
            << cell(AuthType::basic,
                    [](AuthConfigChanges& c) {
                        c.username = u"ann"_s;
                        c.password = u"pw"_s;
                    })
            << u"Inherits from Team: Basic"_s << u"Authorization: Basic base64(ann:"_s + mask + u")"_s;
    }
    // Takes the inherited setting from the state and not from a handmade value, so the path from a
    // stored folder to the note is covered. The editor gets an empty callback, which is enough as
    // long as nothing is edited.
    void inheritNoteAndPreview() {
        QFETCH(Setting, folderSetting);
        const AuthConfig& folderAuth = folderSetting.config;
        QFETCH(QString, note);
        QFETCH(QString, preview);
        test::Workspace workspace;
        AppState& state = *workspace.state;
        state.init();
        Folder folder;
        folder.id = newId();
        folder.collectionId = state.collections().first().id;
        folder.name = u"Team"_s;
        folder.auth = folderAuth;
        state.db().saveFolder(folder);
        // As in FooterFixture, this makes the state read the folder that was saved directly to the
        // database; it has to come before the lookup.
        state.createCollection(u"reload"_s);
        const InheritedAuth inherited = state.inheritedAuthFor(folder.collectionId, folder.id);
        AuthEditor editor(state, defaultInheritAuth(), {}, true, inherited);
        QCOMPARE(editor.inheritNoteText(), note);
        QCOMPARE(editor.previewText(), preview);
        QVERIFY(editor.visibleFieldLabels().isEmpty());
    }

    // A collection cannot inherit: a stored "inherit" shows as None until a kind is chosen.
    void collectionWithStoredInheritShowsNone() {
        OwnedEditor owned(defaultInheritAuth(), false);
        QCOMPARE(owned.editor->kindBox()->currentText(), u"None"_s);
        QVERIFY(owned.editor->visibleFieldLabels().isEmpty());
        QVERIFY(owned.editor->previewText().isEmpty());
        QVERIFY(owned.editor->inheritNoteText().isEmpty());
        QVERIFY(!owned.editor->manualWinsNoteShown());
        // None is the first entry of a collection's box, so this is a single step down and the
        // first edit the owner hears of.
        owned.chooseKind(AuthType::bearer);
        QCOMPARE(owned.stored.type(), AuthType::bearer);
    }

    void dialogResult_data() {
        QTest::addColumn<QString>("close");
        QTest::addColumn<bool>("saved");
        QTest::newRow("save") << u"save"_s << true;
        QTest::newRow("cancel") << u"cancel"_s << false;
        QTest::newRow("escape") << u"escape"_s << false;
        QTest::newRow("outside") << u"outside"_s << false;
    }
    // Opens the dialog over a window, changes the token and closes it in the way the row names.
    // Each way must call back exactly once; only saving delivers a setting, the others deliver
    // nothing.
    void dialogResult() {
        QFETCH(QString, close);
        QFETCH(bool, saved);
        test::Workspace workspace;
        workspace.state->init();
        QWidget window;
        window.resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int calls = 0;
        // Starts with a value on purpose: after a cancel the empty result can then only come from
        // the callback.
        std::optional<AuthConfig> result = make(AuthType::apiKey);
        const AuthConfig original = make(AuthType::bearer, [](AuthConfigChanges& c) { c.token = u"old"_s; });
        OverlayDialog* dialog =
            showAuthDialog(&window, *workspace.state, false, original, u"Collection authentication"_s,
                           std::nullopt, [&](std::optional<AuthConfig> config) {
                               ++calls;
                               result = config;
                           });
        // The dialog belongs to itself once it is open, and this pointer tells when it has gone
        // without keeping it alive.
        QPointer<OverlayDialog> guard(dialog);
        QVERIFY(OverlayDialog::isOpenOver(&window));
        auto* token = dialog->findChild<VariableField*>(u"au.token"_s);
        QCOMPARE(token->text(), u"old"_s);
        token->setFocus();
        // The typed letters go to the end of the text already there: "old" and "er" give "older".
        QTest::keyClicks(token, u"er"_s);
        QCOMPARE(token->text(), u"older"_s);

        // Escape is sent to the widget with the focus, the token field, so it must find its way up
        // to the dialog. The click at (3, 3) lands on the overlay near its corner, beside the
        // panel.
        if (close == u"save")
            QTest::mouseClick(dialog->findChild<QPushButton*>(u"actionButton"_s), Qt::LeftButton);
        else if (close == u"cancel")
            QTest::mouseClick(dialog->findChild<QPushButton*>(u"cancelButton"_s), Qt::LeftButton);
        else if (close == u"escape")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        // Checked without waiting, so the callback has to run while the key or click is being
        // handled.
        QCOMPARE(calls, 1);
        // The expected value is the original with nothing but the token replaced, so any other
        // setting touched by the dialog fails the row.
        if (saved)
            QCOMPARE(result, std::optional<AuthConfig>(original.copyWith({.token = u"older"_s})));
        else
            QVERIFY(!result.has_value());
        // Deletion comes later through the event loop, hence the wait.
        QTRY_VERIFY(guard.isNull());
    }

    void footerGetsTokenAndShowsStatus() {
        // Declared before the fixture so that the server outlives the footer that talks to it.
        TokenEndpoint endpoint;
        endpoint.answer = R"({"access_token":"tok","expires_in":3600,"refresh_token":"r"})";
        FooterFixture f(endpoint.auth());
        QCOMPARE(f.footer->getButton()->text(), u"Get token"_s);
        QCOMPARE(f.status(), u"No token yet: it is requested automatically when sending."_s);
        QVERIFY(!f.footer->forgetButton()->isEnabled());
        QVERIFY(!f.footer->refreshNote()->isVisibleTo(f.footer));

        // Taken before the click, so the expiry computed from it can only be too early, never too
        // late.
        const QDateTime before = QDateTime::currentDateTime();
        QTest::mouseClick(f.footer->getButton(), Qt::LeftButton);
        // The click returns before the answer is in, because the server in this same thread
        // answers only when events run. The busy state can thus be checked without a race.
        QVERIFY(f.footer->isBusy());
        QVERIFY(!f.footer->getButton()->isEnabled());
        QVERIFY(f.footer->getButton()->findChild<ProgressCircle*>()->isVisible());
        QTRY_VERIFY(!f.footer->isBusy());
        QCOMPARE(lastNotice(), u"Token obtained."_s);
        QCOMPARE(endpoint.http.requests().size(), 1);
        QVERIFY(f.footer->getButton()->isEnabled());
        QCOMPARE(f.footer->getButton()->text(), u"Get token"_s);
        // Expiry in local time, seconds precision; allow for the second turning during the fetch.
        const QString early = before.addSecs(3600).toString(u"HH:mm:ss"_s);
        const QString late = before.addSecs(3602).toString(u"HH:mm:ss"_s);
        // HH:mm:ss is padded to a fixed width, so within one day the order of the strings is the
        // order of the times.
        QVERIFY2(f.status() >= u"Token valid until "_s + early &&
                     f.status() <= u"Token valid until "_s + late,
                 qPrintable(f.status()));
        // Shown because the answer brought a refresh token; before the fetch the note was hidden.
        QVERIFY(f.footer->refreshNote()->isVisibleTo(f.footer));
        QVERIFY(f.footer->forgetButton()->isEnabled());

        // Get token fetches again even though the cached token is valid.
        endpoint.answer = R"({"access_token":"tok2"})";
        QTest::mouseClick(f.footer->getButton(), Qt::LeftButton);
        QTRY_VERIFY(!f.footer->isBusy());
        QCOMPARE(endpoint.http.requests().size(), 2);
        // The second answer has no expires_in, so the status changes from a time to the text about
        // a missing expiry. The request count of 2 proves that the server was asked again.
        QCOMPARE(f.status(), u"Token obtained (the server gives no expiry)"_s);

        // Forgetting needs no server, so the status is back at its first text right after the
        // click.
        QTest::mouseClick(f.footer->forgetButton(), Qt::LeftButton);
        QCOMPARE(f.status(), u"No token yet: it is requested automatically when sending."_s);
        QVERIFY(!f.footer->forgetButton()->isEnabled());
    }

    void footerShowsTokenErrors() {
        TokenEndpoint endpoint;
        endpoint.status = 401;
        endpoint.answer = R"({"error":"invalid_client"})";
        FooterFixture f(endpoint.auth());
        QTest::mouseClick(f.footer->getButton(), Qt::LeftButton);
        QTRY_VERIFY(!f.footer->isBusy());
        // The expected message is built from the error the state recorded for this setting, so the
        // test pins where it is shown and not its exact wording.
        const std::optional<QString> error = f.state().oauthError(f.request->auth, {});
        QVERIFY(error.has_value());
        QCOMPARE(lastNotice(), u"Could not get the token: "_s + *error);
        QCOMPARE(NoticeCenter::instance().notices().last().kind, NoticeKind::error);
        QCOMPARE(f.status(), u"Could not get the token: "_s + *error);
        QCOMPARE(f.footer->statusLine()->property("role").toString(), u"error"_s);
        // A failure can be forgotten as a token can, and that brings back the status from before
        // the first try.
        QVERIFY(f.footer->forgetButton()->isEnabled());
        QTest::mouseClick(f.footer->forgetButton(), Qt::LeftButton);
        QCOMPARE(f.status(), u"No token yet: it is requested automatically when sending."_s);
    }

    // The footer may go while its fetch runs; the outcome is still reported and nothing touches it.
    void footerClosedWhileFetching() {
        TokenEndpoint endpoint;
        FooterFixture f(endpoint.auth());
        // Earlier tests may have left the same success message as the last one. With the marker on
        // top, the wait below can only end on a new notice.
        NoticeCenter::instance().show(u"marker"_s, NoticeKind::info);
        QTest::mouseClick(f.footer->getButton(), Qt::LeftButton);
        // No events are awaited between the click and this line, so the answer is still
        // outstanding when the footer goes.
        delete f.footer;
        QTRY_COMPARE(lastNotice(), u"Token obtained."_s);
    }

    // Only the label is looked at; the button is not pressed and no sign-in begins.
    void browserFlowLabel() {
        TokenEndpoint endpoint;
        FooterFixture f(endpoint.auth(AuthType::oauth2Code));
        QCOMPARE(f.footer->getButton()->text(), u"Sign in with the browser"_s);
    }

    // The tab counts and shows the effective setting: an inheriting request under a bearer collection.
    void authTabFollowsEffectiveSetting() {
        test::Workspace workspace;
        AppState& state = *workspace.state;
        state.init();
        Collection collection = state.collections().first();
        collection.auth = make(AuthType::bearer, [](AuthConfigChanges& c) { c.token = u"t"_s; });
        state.db().saveCollection(collection);
        state.db().saveRequest(SavedRequest::blank(collection.id, std::nullopt, u"R"_s));
        // Both the collection and the request were saved past the state, so one reload after the
        // two writes covers them.
        state.createCollection(u"reload"_s);
        state.openRequest(state.requests().first());
        QWidget window;
        auto* workspaceView = new RequestWorkspace(state, &window);
        workspaceView->setGeometry(0, 0, 900, 800);
        window.resize(900, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        RequestEditorTabs* tabs = workspaceView->editorTabs();
        tabs->tabWidget()->setCurrentIndex(RequestEditorTabs::auth);
        // The count follows the collection's Bearer setting, as the request itself only inherits.
        QCOMPARE(tabs->count(RequestEditorTabs::auth), 1);
        QCOMPARE(tabs->tabWidget()->tabText(RequestEditorTabs::auth), u"Authentication  1"_s);
        AuthEditor* editor = tabs->authEditor();
        QCOMPARE(editor->inheritNoteText(), u"Inherits from "_s + collection.name + u": Bearer"_s);
        QCOMPARE(editor->previewText(), u"Authorization: Bearer "_s + mask);
        // The footer exists from the start and is merely hidden, so the same pointer serves for
        // the check after the switch to OAuth 2.0.
        auto* footer = editor->findChild<OAuthFooter*>();
        QVERIFY(!footer->isVisibleTo(editor));

        // The edit lands in the open tab's request and marks it as changed. With None in effect
        // the number disappears from the tab's title.
        OwnedEditor::choose(editor->kindBox(), u"None"_s);
        QCOMPARE(state.activeTab()->request()->auth.type(), AuthType::none);
        QVERIFY(state.activeTab()->dirty());
        QCOMPARE(tabs->count(RequestEditorTabs::auth), 0);
        QCOMPARE(tabs->tabWidget()->tabText(RequestEditorTabs::auth), u"Authentication"_s);

        // Four steps down from None, through Bearer, Basic and API key, each of them written to
        // the request on the way.
        OwnedEditor::choose(editor->kindBox(), u"OAuth 2.0"_s);
        QVERIFY(footer->isVisibleTo(editor));
        auto* tokenUrl = editor->findChild<VariableField*>(u"au.token_url"_s);
        tokenUrl->setFocus();
        QTest::keyClicks(tokenUrl, u"http://x/t"_s);
        QCOMPARE(state.activeTab()->request()->auth.tokenUrl(), u"http://x/t"_s);
        QVERIFY(tokenUrl->hasFocus());
        // All ten characters of the address arrived in order and the caret is behind the last, so
        // the refresh after each key left it alone.
        QCOMPARE(tokenUrl->cursorPosition(), 10);
        QCOMPARE(editor->previewText(), u"Authorization: Bearer <OAuth 2.0 token>"_s);
    }
};

// Provides main() with a QApplication. The test class is declared in a source file and not in a
// header, so its generated moc code has to be included after it.
QTEST_MAIN(TestAuthEditor)
#include "tst_auth_editor.moc"
