/*
 * Checks how AppState gets, shares, stores and forgets OAuth tokens, with a scripted local server
 * and a scripted browser in place of real ones. Each test builds an AuthorizationServer and a
 * Workspace, calls init(), then asks ensureOAuthToken for a token and waits on the future. The
 * server numbers the tokens it hands out, so the number tells which grant a token came from: t1
 * seen again is a shared token, t2 means a second trip to the endpoint. The code flow tests also
 * script a browser that visits whatever URL it is given and so follows the redirect carrying the
 * code.
 */
#include "models/ids.h"
#include "services/oauth/oauth_service.h"

#include "support/await.h"
#include "support/test_browser.h"
#include "support/test_http_server.h"
#include "support/workspace_fixture.h"

#include <QUrlQuery>
#include <QtTest>

using namespace orvella;
using namespace orvella::test;
using namespace Qt::StringLiterals;

namespace {

// A token endpoint that numbers its tokens, optionally refusing refresh grants, and an authorization
// endpoint that sends the browser straight back with a code.
struct AuthorizationServer {
    TestHttpServer http;
    // Counts the tokens handed out, whatever the grant type. A refused refresh does not count.
    int issued = 0;
    // Read at each request, so a test may set it after the server is built.
    bool refuseRefresh = false;

    AuthorizationServer() {
        // The handler captures this, so the struct has to stay where it was constructed, as a
        // local of the test.
        http.setHandler([this](const ReceivedRequest& got) {
            if (got.path() == "/authorize") {
                const QUrlQuery query(QString::fromLatin1(got.query()));
                // redirect_uri is decoded because it becomes the start of the new URL, while state
                // stays percent-encoded because it is pasted into that URL's query and has to
                // survive a second parse unchanged.
                return ScriptedResponse::redirect(
                    302, (query.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded) + u"/?code=c&state="_s +
                          query.queryItemValue(u"state"_s, QUrl::FullyEncoded))
                             .toLatin1());
            }
            // Tested before the counter moves, so a refused refresh uses up no number: the code
            // grant after it still gets t1 and r1.
            if (refuseRefresh && got.body.contains("grant_type=refresh_token")) {
                ScriptedResponse refusal =
                    ScriptedResponse::text(R"({"error":"invalid_grant"})", "application/json");
                refusal.status = 400;
                return refusal;
            }
            // Any path other than /authorize ends here, which lets a test invent further token
            // endpoints such as /token2.
            ++issued;
            return ScriptedResponse::text(R"({"access_token":"t)" + QByteArray::number(issued) +
                                              R"(","refresh_token":"r)" + QByteArray::number(issued) + "\"}",
                                          "application/json");
        });
    }

    // Counts requests by the form field in their body, so refused grants are included, unlike in
    // issued.
    int grants(QByteArrayView grant) const {
        int count = 0;
        for (const ReceivedRequest& got : http.requests())
            count += got.body.contains("grant_type=" + grant.toByteArray()) ? 1 : 0;
        return count;
    }
};

// tokenPath must start with a slash, which mid(1) drops because the server's base URL brings its
// own. The path may hold a {{variable}}, which stays unresolved in the config.
AuthConfig clientCredentials(const AuthorizationServer& server, const QString& tokenPath = u"/token"_s) {
    AuthConfigChanges changes;
    changes.tokenUrl = QString::fromLatin1(server.http.url()) + tokenPath.mid(1);
    changes.clientId = u"id"_s;
    return AuthConfig(AuthType::oauth2).copyWith(changes);
}

// remember decides whether the refresh token is kept in the settings, where a later AppState can
// find it.
AuthConfig codeFlow(const AuthorizationServer& server, bool remember) {
    AuthConfigChanges changes;
    changes.authUrl = QString::fromLatin1(server.http.url("/authorize"));
    changes.tokenUrl = QString::fromLatin1(server.http.url("/token"));
    changes.clientId = u"id"_s;
    changes.rememberLogin = remember;
    return AuthConfig(AuthType::oauth2Code).copyWith(changes);
}

// A function that returns a value cannot use QVERIFY, so a token that never comes aborts the whole
// run. A fetch that fails does finish its future, and result() then rethrows the exception; tests
// that expect a failure use awaitFuture instead.
OAuthToken await(const QFuture<OAuthToken>& future) {
    if (!awaitFuture(future))
        qFatal("token did not come");
    return future.result();
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. The tests share no members, so each one sets up its own server and workspace.
class TstAppStateOAuth : public QObject {
    Q_OBJECT
private slots:
    void tokenIsSharedWhileValid();
    void concurrentCallersShareOneFetch();
    void variablesMakeTheKey();
    void errorsStayUntilSuccessOrForget();
    void tokenWrittenIntoAVariable_data();
    void tokenWrittenIntoAVariable();
    void rememberedRefreshTokenAcrossRestart();
    void refusedRefreshOpensTheBrowser();
    void rememberOffForgets();
    void cachedTokenUsedByWithAuth();
    void fetchesOfThePreviousUserLeaveNothing_data();
    void fetchesOfThePreviousUserLeaveNothing();
};

void TstAppStateOAuth::tokenIsSharedWhileValid() {
    AuthorizationServer server;
    Workspace workspace;
    AppState& state = *workspace.state;
    state.init();
    const SavedRequest request = SavedRequest::blank(state.collections().first().id, std::nullopt, u"R"_s);
    const AuthConfig auth = clientCredentials(server);
    QCOMPARE(await(state.ensureOAuthToken(auth, {}, request)).accessToken, u"t1"_s);

    // Another request whose settings differ only in presentation shares the token.
    AuthConfigChanges presentation;
    // The prefix only shapes the header built from a token, so it must not be part of the cache
    // key.
    presentation.tokenPrefix = u"Token"_s;
    const SavedRequest other = SavedRequest::blank(state.collections().first().id, std::nullopt, u"O"_s);
    QCOMPARE(await(state.ensureOAuthToken(auth.copyWith(presentation), {}, other)).accessToken, u"t1"_s);
    QCOMPARE(server.issued, 1);
    // The last argument forces a new grant although t1 is cached, and the new token then replaces
    // t1 in the cache.
    QCOMPARE(await(state.ensureOAuthToken(auth, {}, request, true)).accessToken, u"t2"_s);
    QCOMPARE(state.cachedOAuthToken(auth, {})->accessToken, u"t2"_s);
}

// Both calls are made before the test waits for anything, so the second finds the first fetch
// still running. Even a forced call joins that fetch: both futures yield t1 and the server issues
// one token.
void TstAppStateOAuth::concurrentCallersShareOneFetch() {
    AuthorizationServer server;
    Workspace workspace;
    AppState& state = *workspace.state;
    state.init();
    const SavedRequest request = SavedRequest::blank(state.collections().first().id, std::nullopt, u"R"_s);
    const AuthConfig auth = clientCredentials(server);
    const QFuture<OAuthToken> first = state.ensureOAuthToken(auth, {}, request);
    const QFuture<OAuthToken> forced = state.ensureOAuthToken(auth, {}, request, true);
    QCOMPARE(await(first).accessToken, u"t1"_s);
    QCOMPARE(await(forced).accessToken, u"t1"_s);
    QCOMPARE(server.issued, 1);
}

// The cache key is built from the settings after variables are filled in. One config with
// path=token and path=token2 therefore gives two entries, t1 and t2, and going back to path=token
// finds t1 still there instead of fetching t3.
void TstAppStateOAuth::variablesMakeTheKey() {
    AuthorizationServer server;
    Workspace workspace;
    AppState& state = *workspace.state;
    state.init();
    const SavedRequest request = SavedRequest::blank(state.collections().first().id, std::nullopt, u"R"_s);
    const AuthConfig auth = clientCredentials(server, u"/{{path}}"_s);
    QCOMPARE(await(state.ensureOAuthToken(auth, {{u"path"_s, u"token"_s}}, request)).accessToken, u"t1"_s);
    QCOMPARE(await(state.ensureOAuthToken(auth, {{u"path"_s, u"token2"_s}}, request)).accessToken, u"t2"_s);
    QCOMPARE(server.http.requests().last().path(), QByteArray("/token2"));
    QCOMPARE(await(state.ensureOAuthToken(auth, {{u"path"_s, u"token"_s}}, request)).accessToken, u"t1"_s);
}

void TstAppStateOAuth::errorsStayUntilSuccessOrForget() {
    AuthorizationServer server;
    Workspace workspace;
    AppState& state = *workspace.state;
    state.init();
    const SavedRequest request = SavedRequest::blank(state.collections().first().id, std::nullopt, u"R"_s);
    const AuthConfig failing = clientCredentials(server, u"/nowhere"_s);
    // Replaces the numbering handler for every path, so issued stays 0 in this test.
    server.http.setHandler([](const ReceivedRequest&) {
        ScriptedResponse refusal =
            ScriptedResponse::text(R"({"error":"invalid_client"})", "application/json");
        refusal.status = 401;
        return refusal;
    });
    // The future is awaited without the await() helper, which would let the exception escape
    // before it can be checked.
    const QFuture<OAuthToken> future = state.ensureOAuthToken(failing, {}, request);
    QVERIFY(awaitFuture(future));
    QVERIFY_THROWS_EXCEPTION(OAuthException, future.result());
    // The error is looked up with the same config and variables as a token would be. Its text
    // joins the HTTP status and the error field of the JSON answer.
    QCOMPARE(state.oauthError(failing, {}), std::optional<QString>(u"HTTP 401: invalid_client"_s));

    server.http.respondWith(ScriptedResponse::text(R"({"access_token":"ok"})", "application/json"));
    // A recorded error does not block the next call: it asks the server again, and the success
    // clears the error.
    await(state.ensureOAuthToken(failing, {}, request));
    QVERIFY(!state.oauthError(failing, {}));
    QVERIFY(state.cachedOAuthToken(failing, {}));

    state.forgetOAuthToken(failing, {});
    QVERIFY(!state.cachedOAuthToken(failing, {}));
}

void TstAppStateOAuth::tokenWrittenIntoAVariable_data() {
    QTest::addColumn<bool>("collectionHasIt");
    QTest::newRow("collection variable updated") << true;
    QTest::newRow("new collection variable") << false;
}

// The name of the target variable is itself a template: " {{name}} " with name=token becomes
// "token", so placeholders are filled in and the blanks around them dropped.
void TstAppStateOAuth::tokenWrittenIntoAVariable() {
    QFETCH(bool, collectionHasIt);
    AuthorizationServer server;
    Workspace workspace;
    AppState& state = *workspace.state;
    state.init();
    const QString collectionId = state.collections().first().id;
    // A global variable that has to stay the only one: the token belongs in the request's
    // collection, not among the globals.
    state.saveVariable(std::nullopt, std::nullopt, std::nullopt, u"other"_s, u"x"_s);
    if (collectionHasIt)
        state.saveVariable(collectionId, std::nullopt, std::nullopt, u"token"_s, u"old"_s);
    // Empty in the row where the collection lacks the variable, so its first() may be read only
    // when collectionHasIt is true.
    const QList<Variable> before = state.collectionVariables(collectionId);

    AuthConfigChanges save;
    save.saveVariable = u" {{name}} "_s;
    const SavedRequest request = SavedRequest::blank(collectionId, std::nullopt, u"R"_s);
    await(
        state.ensureOAuthToken(clientCredentials(server).copyWith(save), {{u"name"_s, u"token"_s}}, request));

    const QList<Variable> after = state.collectionVariables(collectionId);
    QCOMPARE(after.size(), 1);
    QCOMPARE(after.first().name, u"token"_s);
    QCOMPARE(after.first().value, u"t1"_s);
    QVERIFY(!after.first().folderId);
    // The same id shows that the existing variable was updated in place, not removed and created
    // again.
    if (collectionHasIt)
        QCOMPARE(after.first().id, before.first().id);
    QCOMPARE(state.globalVariables().size(), 1);
}

void TstAppStateOAuth::rememberedRefreshTokenAcrossRestart() {
    AuthorizationServer server;
    TestBrowser browser;
    // Nothing passes the browser to the workspace; it records the URLs the application opens and
    // runs this script on them.
    browser.script = [&browser](const QUrl& url) { browser.visit(url.toEncoded()); };
    Workspace workspace;
    const AuthConfig auth = codeFlow(server, true);
    {
        AppState& state = *workspace.state;
        state.init();
        const SavedRequest request =
            SavedRequest::blank(state.collections().first().id, std::nullopt, u"R"_s);
        QCOMPARE(await(state.ensureOAuthToken(auth, {}, request)).accessToken, u"t1"_s);
        QCOMPARE(browser.opened.size(), 1);
        QVERIFY(state.hasRefreshToken(auth, {}));
    }
    // The settings file refresh tokens under a hash of the cache key, so the test computes the
    // same hash to look them up. The config holds no placeholders, so the key needs no variables.
    const QString hash = OAuthService::keyHash(OAuthService::cacheKey(auth));
    QCOMPARE(workspace.settings.oauthRefresh().value(hash), u"r1"_s);

    // A second state on the same workspace stands for a restart. It must know of the refresh token
    // from the settings alone, before any fetch.
    auto restarted = workspace.makeState();
    restarted->init();
    QVERIFY(restarted->hasRefreshToken(auth, {}));
    const SavedRequest request =
        SavedRequest::blank(restarted->collections().first().id, std::nullopt, u"R"_s);
    // t2 comes from a refresh grant: the browser count stays at 1 and the server sees one
    // refresh_token request.
    QCOMPARE(await(restarted->ensureOAuthToken(auth, {}, request)).accessToken, u"t2"_s);
    QCOMPARE(browser.opened.size(), 1);
    QCOMPARE(server.grants("refresh_token"), 1);
    // The server sends a new refresh token with each grant, so r2 has to replace r1 in the
    // settings.
    QCOMPARE(workspace.settings.oauthRefresh().value(hash), u"r2"_s);
}

void TstAppStateOAuth::refusedRefreshOpensTheBrowser() {
    AuthorizationServer server;
    TestBrowser browser;
    browser.script = [&browser](const QUrl& url) { browser.visit(url.toEncoded()); };
    Workspace workspace;
    const AuthConfig auth = codeFlow(server, true);
    const QString hash = OAuthService::keyHash(OAuthService::cacheKey(auth));
    // Stored before init(), as if left by an earlier run.
    workspace.settings.setOAuthRefresh(hash, u"stale"_s);
    server.refuseRefresh = true;
    AppState& state = *workspace.state;
    state.init();
    const SavedRequest request = SavedRequest::blank(state.collections().first().id, std::nullopt, u"R"_s);
    // The stale token is tried first and refused with 400, then the browser opens and the code is
    // exchanged. The refusal took no number, so this is t1, and r1 overwrites the stale entry.
    QCOMPARE(await(state.ensureOAuthToken(auth, {}, request)).accessToken, u"t1"_s);
    QCOMPARE(server.grants("refresh_token"), 1);
    QCOMPARE(browser.opened.size(), 1);
    QCOMPARE(server.grants("authorization_code"), 1);
    QCOMPARE(workspace.settings.oauthRefresh().value(hash), u"r1"_s);
}

void TstAppStateOAuth::rememberOffForgets() {
    AuthorizationServer server;
    TestBrowser browser;
    browser.script = [&browser](const QUrl& url) { browser.visit(url.toEncoded()); };
    Workspace workspace;
    const AuthConfig auth = codeFlow(server, false);
    const QString hash = OAuthService::keyHash(OAuthService::cacheKey(auth));
    // Left over from a time when remembering was on. A login with it off has to remove the entry,
    // not merely leave it unused.
    workspace.settings.setOAuthRefresh(hash, u"kept before"_s);
    AppState& state = *workspace.state;
    state.init();
    const SavedRequest request = SavedRequest::blank(state.collections().first().id, std::nullopt, u"R"_s);
    await(state.ensureOAuthToken(auth, {}, request));
    QCOMPARE(browser.opened.size(), 1);
    QVERIFY(!workspace.settings.oauthRefresh().contains(hash));
    // The refresh token of the cached token still renews without the browser.
    QCOMPARE(await(state.ensureOAuthToken(auth, {}, request, true)).accessToken, u"t2"_s);
    // This one refresh grant belongs to the forced call, so the first call went to the browser
    // without trying the stored token.
    QCOMPARE(server.grants("refresh_token"), 1);
    QCOMPARE(browser.opened.size(), 1);
}

void TstAppStateOAuth::cachedTokenUsedByWithAuth() {
    AuthorizationServer server;
    Workspace workspace;
    AppState& state = *workspace.state;
    state.init();
    SavedRequest request = SavedRequest::blank(state.collections().first().id, std::nullopt, u"R"_s);
    AuthConfigChanges prefix;
    prefix.tokenPrefix = u"Token"_s;
    request.auth = clientCredentials(server).copyWith(prefix);
    await(state.ensureOAuthToken(request.auth, {}, request));
    // Compared again at the end to show that withAuth builds its headers from the cache without
    // any request.
    const int requestsBefore = static_cast<int>(server.http.requests().size());
    QCOMPARE(state.withAuth(request, {}).headers,
             (QList<KeyValue>{{u"Authorization"_s, u"Token t1"_s, true}}));
    // With the last argument set, a placeholder stands where the token would be, though a token is
    // cached.
    QCOMPARE(state.withAuth(request, {}, true).headers,
             (QList<KeyValue>{{u"Authorization"_s, u"Token <OAuth 2.0 token>"_s, true}}));
    QCOMPARE(server.http.requests().size(), requestsBefore);
}

void TstAppStateOAuth::fetchesOfThePreviousUserLeaveNothing_data() {
    QTest::addColumn<bool>("browserFlow");
    QTest::newRow("client credentials saving a variable") << false;
    QTest::newRow("code flow remembering its login") << true;
}

void TstAppStateOAuth::fetchesOfThePreviousUserLeaveNothing() {
    QFETCH(bool, browserFlow);
    AuthorizationServer server;
    TestBrowser browser;
    browser.script = [&browser](const QUrl& url) { browser.visit(url.toEncoded()); };
    Workspace workspace;
    AppState& state = *workspace.state;
    state.init();
    AuthConfigChanges save;
    save.saveVariable = u"token"_s;
    const AuthConfig auth = (browserFlow ? codeFlow(server, true) : clientCredentials(server)).copyWith(save);
    const SavedRequest request = SavedRequest::blank(state.collections().first().id, std::nullopt, u"R"_s);
    // Not awaited yet, so the user changes while this fetch is still under way.
    const QFuture<OAuthToken> pending = state.ensureOAuthToken(auth, {}, request);

    const QString guid = newId();
    // The settings move to the new user first, so that the state switches over to settings that
    // already belong to that user.
    workspace.settings.switchToUser(guid);
    state.switchUser(guid);
    QVERIFY(awaitFuture(pending));
    // The old caller is not left hanging: its future ends with a StateError instead of a token.
    QVERIFY_THROWS_EXCEPTION(StateError, pending.result());

    // Every place a finished fetch could write to is checked: the token cache, the refresh token,
    // the settings, the variables in memory and those in the database.
    QVERIFY(!state.cachedOAuthToken(auth, {}));
    QVERIFY(!state.hasRefreshToken(auth, {}));
    QVERIFY(workspace.settings.oauthRefresh().isEmpty());
    QVERIFY(state.variables().isEmpty());
    QVERIFY(state.db().loadVariables().isEmpty());
    // The new user's own fetch is not mistaken for the old one.
    const SavedRequest mine = SavedRequest::blank(state.collections().first().id, std::nullopt, u"M"_s);
    // The config is the same, so the key is too, and still the old fetch must not be joined. The
    // token's number is not compared, because it depends on how far the old fetch got on the
    // server.
    QVERIFY(!await(state.ensureOAuthToken(auth, {}, mine)).accessToken.isEmpty());
    QCOMPARE(state.variables().size(), 1);
}

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstAppStateOAuth)
#include "tst_app_state_oauth.moc"
