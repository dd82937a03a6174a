#include "models/ids.h"
#include "services/oauth/oauth_service.h"

#include "support/workspace_fixture.h"

#include <QtTest>

using namespace orvella;
using namespace orvella::test;
using namespace Qt::StringLiterals;

namespace {

// Two calls with one type give equal settings, so a test can compare what the state returns with
// authOf(expected). Basic and bearer get a credential field; the other types, inherit and none
// among them, stay as constructed.
AuthConfig authOf(AuthType type) {
    if (type == AuthType::basic) {
        AuthConfigChanges basic;
        basic.username = u"u"_s;
        return AuthConfig(type).copyWith(basic);
    }
    if (type == AuthType::bearer) {
        AuthConfigChanges bearer;
        bearer.token = u"tok"_s;
        return AuthConfig(type).copyWith(bearer);
    }
    return AuthConfig(type);
}

// Collection → F2 → F1 → request, and a sub-folder of F1; each level's settings chosen by the test.
struct Tree {
    Workspace workspace;
    // Members are initialised in the order they are declared, so workspace has to stay above this
    // reference, which is bound to an object it holds.
    AppState& state = *workspace.state;
    Collection collection;
    Folder f2;
    Folder f1;
    Folder sub;

    // Rows are saved from the top down. The folders copy collection.id, and F1 and Sub take the id
    // of the folder returned just before them, so the assignments cannot be reordered.
    Tree(AuthType collectionAuth, AuthType f2Auth, AuthType f1Auth) {
        collection.id = newId();
        collection.name = u"Col"_s;
        collection.auth = authOf(collectionAuth);
        state.db().saveCollection(collection);
        f2 = folder(u"F2"_s, std::nullopt, f2Auth);
        f1 = folder(u"F1"_s, f2.id, f1Auth);
        sub = folder(u"Sub"_s, f1.id, AuthType::inherit);
    }

    // Saves through the database and not through the state. A folder added after init therefore
    // needs something that makes the state load its rows again.
    Folder folder(const QString& name, const std::optional<QString>& parent, AuthType auth) {
        Folder created;
        created.id = newId();
        created.collectionId = collection.id;
        created.parentId = parent;
        created.name = name;
        created.auth = authOf(auth);
        state.db().saveFolder(created);
        return created;
    }

    // The two optional ids choose the scope: neither for a global variable, the collection alone
    // for a collection variable, both for a folder variable. The name is fixed, so calls for
    // different scopes compete for the same "token".
    void variable(const std::optional<QString>& collectionId, const std::optional<QString>& folderId,
                  const QString& value) {
        state.saveVariable(collectionId, folderId, std::nullopt, u"token"_s, value);
    }

    // The request exists in memory only. A case that needs it in the list of requests has to save
    // it itself.
    SavedRequest requestIn(const std::optional<QString>& folderId) const {
        return SavedRequest::blank(collection.id, folderId, u"R"_s);
    }
};

} // namespace

// Qt Test runs each private slot as a case; one ending in _data is not a case but supplies the
// rows for the slot of the same name.
class TstAppStateVariables : public QObject {
    Q_OBJECT
private slots:
    void nearerScopeWins();
    void equalNamesResolveAlikeWhateverTheOrderOfCreation_data();
    void equalNamesResolveAlikeWhateverTheOrderOfCreation();
    void withoutActiveTabOnlyGlobals();
    void variableListsAndEdits();
    void effectiveAuthChain_data();
    void effectiveAuthChain();
    void folderWalkStopsAfter50();
    void oauthShownAsBearer();
    void displayVariables();
    void curlPreviewShowsNamesWhenAsked();
};

// All three scopes define "token" with different values, so the value alone tells which scope won:
// C inside F1, B in Sub, which has no variable of its own, and A outside the collection.
void TstAppStateVariables::nearerScopeWins() {
    Tree tree(AuthType::none, AuthType::inherit, AuthType::inherit);
    tree.state.init();
    tree.variable(std::nullopt, std::nullopt, u"A"_s);
    tree.variable(tree.collection.id, std::nullopt, u"B"_s);
    tree.variable(tree.collection.id, tree.f1.id, u"C"_s);
    QCOMPARE(tree.state.resolvedVariables(tree.requestIn(tree.f1.id)).value(u"token"_s), u"C"_s);
    // The variables of enclosing folders do not apply.
    QCOMPARE(tree.state.resolvedVariables(tree.requestIn(tree.sub.id)).value(u"token"_s), u"B"_s);
    // The new id matches no stored collection, so neither B nor C can apply and the global value
    // is left.
    SavedRequest elsewhere = SavedRequest::blank(newId(), std::nullopt, u"X"_s);
    QCOMPARE(tree.state.resolvedVariables(elsewhere).value(u"token"_s), u"A"_s);
}

void TstAppStateVariables::equalNamesResolveAlikeWhateverTheOrderOfCreation_data() {
    QTest::addColumn<bool>("lowerIdFirst");
    QTest::newRow("lower id created first") << true;
    QTest::newRow("higher id created first") << false;
}

// Two installs may each create a variable of one name and scope; after sync both hold both, created
// in opposite orders, and must resolve the name to the same value.
void TstAppStateVariables::equalNamesResolveAlikeWhateverTheOrderOfCreation() {
    QFETCH(bool, lowerIdFirst);
    Tree tree(AuthType::none, AuthType::inherit, AuthType::inherit);
    tree.state.init();
    const QString lower = u"11111111-1111-4111-8111-111111111111"_s;
    const QString higher = u"99999999-9999-4999-8999-999999999999"_s;
    // The ids are passed in instead of generated, so the two rows differ only in the order of
    // creation. Each value contains its id, which shows which variable was picked: the higher id
    // in both rows.
    for (const QString& id : lowerIdFirst ? QStringList{lower, higher} : QStringList{higher, lower})
        tree.state.saveVariable(tree.collection.id, std::nullopt, id, u"apiKey"_s, u"value of "_s + id);
    QCOMPARE(tree.state.resolvedVariables(tree.requestIn(std::nullopt)).value(u"apiKey"_s),
             u"value of "_s + higher);
}

// Without an argument, resolvedVariables works from the request in the active tab. Until one is
// open there is no collection to look in, so "other" is absent; opening a request of that
// collection adds it beside the global.
void TstAppStateVariables::withoutActiveTabOnlyGlobals() {
    Tree tree(AuthType::none, AuthType::inherit, AuthType::inherit);
    tree.state.db().saveRequest(tree.requestIn(std::nullopt));
    tree.state.init();
    tree.variable(std::nullopt, std::nullopt, u"global"_s);
    tree.state.saveVariable(tree.collection.id, std::nullopt, std::nullopt, u"other"_s, u"1"_s);
    QCOMPARE(tree.state.resolvedVariables(), (VariableMap{{u"token"_s, u"global"_s}}));
    tree.state.openRequest(tree.state.requests().first());
    QCOMPARE(tree.state.resolvedVariables(), (VariableMap{{u"other"_s, u"1"_s}, {u"token"_s, u"global"_s}}));
}

// Each list holds the variables of its own scope only: "f" is missing from the collection's list
// although its folder lies in that collection. Globals come back by name, "A" before "b", though
// "b" was created first.
void TstAppStateVariables::variableListsAndEdits() {
    Tree tree(AuthType::none, AuthType::inherit, AuthType::inherit);
    tree.state.init();
    tree.state.saveVariable(std::nullopt, std::nullopt, std::nullopt, u"b"_s, u"1"_s);
    tree.state.saveVariable(std::nullopt, std::nullopt, std::nullopt, u"A"_s, u"2"_s);
    tree.state.saveVariable(tree.collection.id, std::nullopt, std::nullopt, u"c"_s, u"3"_s);
    tree.state.saveVariable(tree.collection.id, tree.f1.id, std::nullopt, u"f"_s, u"4"_s);
    auto names = [](const QList<Variable>& variables) {
        QStringList list;
        for (const Variable& variable : variables)
            list << variable.name;
        return list;
    };
    QCOMPARE(names(tree.state.globalVariables()), (QStringList{u"A"_s, u"b"_s}));
    QCOMPARE(names(tree.state.collectionVariables(tree.collection.id)), QStringList{u"c"_s});
    QCOMPARE(names(tree.state.folderVariables(tree.f1.id)), QStringList{u"f"_s});

    const Variable a = tree.state.globalVariables().first();
    // Passing an existing id edits that variable instead of adding one. The id stays the same, and
    // deleting it once leaves only "b".
    tree.state.saveVariable(std::nullopt, std::nullopt, a.id, u"A"_s, u"changed"_s);
    QCOMPARE(tree.state.globalVariables().first().value, u"changed"_s);
    QCOMPARE(tree.state.globalVariables().first().id, a.id);
    tree.state.deleteVariable(a.id);
    QCOMPARE(names(tree.state.globalVariables()), QStringList{u"b"_s});
}

// Each row gives the settings of the three levels, then the authorization a request in F1 should
// get and the name of the level it came from.
void TstAppStateVariables::effectiveAuthChain_data() {
    QTest::addColumn<AuthType>("collection");
    QTest::addColumn<AuthType>("f2");
    QTest::addColumn<AuthType>("f1");
    QTest::addColumn<AuthType>("expected");
    QTest::addColumn<QString>("source");

    QTest::newRow("nearest folder") << AuthType::bearer << AuthType::basic << AuthType::inherit
                                    << AuthType::basic << u"F2"_s;
    // None is a decision and not a gap: the walk stops at F2 and names it as the source, so the
    // bearer token of the collection is not used.
    QTest::newRow("folder none ends the walk")
        << AuthType::bearer << AuthType::none << AuthType::inherit << AuthType::none << u"F2"_s;
    QTest::newRow("collection") << AuthType::bearer << AuthType::inherit << AuthType::inherit
                                << AuthType::bearer << u"Col"_s;
    // A collection without authorization names no source. The null string stands for that and is
    // told apart from a name by isNull in the test.
    QTest::newRow("collection none") << AuthType::none << AuthType::inherit << AuthType::inherit
                                     << AuthType::none << QString();
    // Nothing lies above the collection, so inherit at that level comes out as none.
    QTest::newRow("collection inherit")
        << AuthType::inherit << AuthType::inherit << AuthType::inherit << AuthType::none << QString();
}

void TstAppStateVariables::effectiveAuthChain() {
    QFETCH(AuthType, collection);
    QFETCH(AuthType, f2);
    QFETCH(AuthType, f1);
    QFETCH(AuthType, expected);
    QFETCH(QString, source);
    Tree tree(collection, f2, f1);
    tree.state.init();
    QCOMPARE(tree.state.effectiveAuth(tree.requestIn(tree.f1.id)), authOf(expected));
    // Asks the same question without a request, from the collection and folder ids, and also gets
    // the name of the level that supplied the answer.
    const auto [inherited, from] = tree.state.inheritedAuthFor(tree.collection.id, tree.f1.id);
    QCOMPARE(inherited, authOf(expected));
    QCOMPARE(from.value_or(QString()), source);
    // A null and an empty QString compare equal, so the line above would accept an empty name
    // where none is expected. This one checks that the name is really absent.
    QCOMPARE(from.has_value(), !source.isNull());

    SavedRequest own = tree.requestIn(tree.f1.id);
    // A request with its own setting does not consult the chain, even when that setting is none
    // and a folder offers credentials.
    own.auth = authOf(AuthType::none);
    QCOMPARE(tree.state.effectiveAuth(own), authOf(AuthType::none));
}

void TstAppStateVariables::folderWalkStopsAfter50() {
    Tree tree(AuthType::bearer, AuthType::basic, AuthType::inherit);
    // 51 inherit folders under F2 (basic): the walk looks at 50 of them and ends at the collection.
    std::optional<QString> parent = tree.f2.id;
    // The request sits in N50. Fifty steps cover N50 up to N1, so N0 and F2 are not reached; were
    // F2 reached, the result would be basic instead of bearer.
    for (int i = 0; i < 51; ++i)
        parent = tree.folder(u"N%1"_s.arg(i), parent, AuthType::inherit).id;
    tree.state.init();
    QCOMPARE(tree.state.effectiveAuth(tree.requestIn(parent)), authOf(AuthType::bearer));

    // A folder that is its own parent ends the same way instead of hanging.
    Folder loop = tree.folder(u"Loop"_s, std::nullopt, AuthType::inherit);
    // The id exists only once the folder has been made, so the folder is saved at the top level
    // first and then saved again pointing at itself.
    loop.parentId = loop.id;
    tree.state.db().saveFolder(loop);
    // Both saves went past the state after init; creating a collection through the state makes it
    // load the folders again.
    tree.state.createCollection(u"reload"_s);
    QCOMPARE(tree.state.effectiveAuth(tree.requestIn(loop.id)), authOf(AuthType::bearer));
}

void TstAppStateVariables::oauthShownAsBearer() {
    AuthConfigChanges oauth;
    oauth.tokenPrefix = u"Bearer"_s;
    oauth.tokenUrl = u"http://127.0.0.1:9/t"_s;
    Workspace workspace;
    AppState& state = *workspace.state;
    state.init();
    SavedRequest request = SavedRequest::blank(state.collections().first().id, std::nullopt, u"R"_s);
    request.auth = AuthConfig(AuthType::oauth2).copyWith(oauth);
    // No token has been fetched, so the header joins the prefix and a placeholder. The check at
    // the end confirms that preparing the request put no token in the cache.
    const SavedRequest prepared = state.withAuth(request, {});
    QCOMPARE(prepared.headers, (QList<KeyValue>{{u"Authorization"_s, u"Bearer <OAuth 2.0 token>"_s, true}}));
    QVERIFY(!state.cachedOAuthToken(request.auth, {}));
}

void TstAppStateVariables::displayVariables() {
    Workspace workspace;
    AppState& state = *workspace.state;
    state.init();
    state.saveVariable(std::nullopt, std::nullopt, std::nullopt, u"base"_s, u"https://x"_s);
    const SavedRequest request = SavedRequest::blank(state.collections().first().id, std::nullopt, u"R"_s);
    QCOMPARE(state.variablesForDisplay(request), (VariableMap{{u"base"_s, u"https://x"_s}}));
    // With names shown the map is empty, so a placeholder such as {{base}} finds no value and
    // stays as written.
    state.setShowVariableNames(true);
    QVERIFY(state.variablesForDisplay(request).isEmpty());
}

// The preview follows the active tab and is empty while none is open. The same request is then
// previewed twice, once with values filled in and once with names kept.
void TstAppStateVariables::curlPreviewShowsNamesWhenAsked() {
    Workspace workspace;
    AppState& state = *workspace.state;
    SavedRequest stored = SavedRequest::blank(QString(), std::nullopt, u"R"_s);
    state.init();
    stored.collectionId = state.collections().first().id;
    stored.url = u"{{base}}/x"_s;
    AuthConfigChanges basic;
    basic.username = u"me"_s;
    basic.password = u"pw"_s;
    stored.auth = AuthConfig(AuthType::basic).copyWith(basic);
    state.db().saveRequest(stored);
    state.saveVariable(std::nullopt, std::nullopt, std::nullopt, u"base"_s, u"https://api.test"_s);
    QCOMPARE(state.curlPreview(), QString());
    state.openRequest(state.requests().first());

    const QString resolved = state.curlPreview();
    QVERIFY2(resolved.contains(u"https://api.test/x"_s), qPrintable(resolved));
    // This is the Base64 form of "me:pw", the user name and password joined by a colon.
    QVERIFY2(resolved.contains(u"Basic bWU6cHc="_s), qPrintable(resolved));
    state.setShowVariableNames(true);
    const QString named = state.curlPreview();
    QVERIFY2(named.contains(u"{{base}}/x"_s), qPrintable(named));
    // Encoding would make the credentials unreadable, and any variable names in them too, so this
    // mode spells out what would be encoded.
    QVERIFY2(named.contains(u"Basic base64(me:"_s), qPrintable(named));
}

// Runs the cases with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstAppStateVariables)
#include "tst_app_state_variables.moc"
