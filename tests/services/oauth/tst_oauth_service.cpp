/*
 * Runs OAuthService's token flows against a local HTTP server and a scripted browser, checking
 * both what is sent and what the caller gets back. In the client-credentials and refresh tests one
 * POST reaches the server, and its answer becomes a token or an error text. In the login tests
 * authorize() opens an address, the script reads state and redirect_uri from it and visits the
 * loopback receiver, and an accepted code is exchanged at the token address. Servers and browsers
 * are local to each test, with the browser set up before authorize() starts. The last tests cover
 * cache keys, variables and line parsing.
 */
#include "services/http/http_client.h"
#include "services/oauth/loopback_receiver.h"
#include "services/oauth/oauth_service.h"
#include "services/http/query_encoding.h"

#include "support/await.h"
#include "support/test_browser.h"
#include "support/test_http_server.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtTest>

using namespace orvella;
using namespace orvella::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Turns the outcome of a flow into one text that QCOMPARE can show. result() rethrows the
// exception stored in the future; success gives "none", and an exception of another type gets a
// prefix, so it cannot be mistaken for an expected OAuth message. result() blocks on an unfinished
// future, so callers pass it through finished() first.
QString failureOf(const QFuture<OAuthToken>& future) {
    try {
        future.result();
    } catch (const OAuthException& error) {
        return error.message();
    } catch (const std::exception& other) {
        return u"not an OAuthException: "_s + QString::fromUtf8(other.what());
    }
    return u"none"_s;
}

// Waits for the flow and hands the same future back, so calls can be nested. A flow that does not
// end aborts the whole run through qFatal, because reading its result afterwards would block.
QFuture<OAuthToken> finished(QFuture<OAuthToken> future) {
    if (!awaitFuture(future))
        qFatal("token flow did not end");
    return future;
}

// Decoded form or query fields in order.
QList<std::pair<QString, QString>> fieldsOf(const QByteArray& encoded) {
    QList<std::pair<QString, QString>> fields;
    // Splitting comes before decoding, so an encoded & or = inside a value does not cut it:
    // a=1%262 stays one field with the value 1&2.
    const QList<QByteArray> pairs = encoded.split('&');
    for (const QByteArray& pair : pairs) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        // Only the first equals sign separates, so a=1=2 gives the value 1=2. A pair without one
        // becomes a name with an empty value.
        const QByteArray name = equals < 0 ? pair : pair.first(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.sliced(equals + 1);
        fields.append({decodeQueryComponent(QString::fromLatin1(name)),
                       decodeQueryComponent(QString::fromLatin1(value))});
    }
    return fields;
}

// Returns the first field of that name, or a null string when there is none. Repeated names
// therefore show up only in a comparison of the whole fieldsOf() list.
QString field(const QByteArray& encoded, const QString& name) {
    const auto fields = fieldsOf(encoded);
    for (const auto& [key, value] : fields) {
        if (key == name)
            return value;
    }
    return {};
}

using Fields = QList<std::pair<QString, QString>>;

// Base configuration for the tests that need no browser. Callers layer further copyWith() changes
// on top, and members left unset there keep the values given here.
AuthConfig clientCredentials(const QByteArray& tokenUrl) {
    AuthConfigChanges changes;
    changes.tokenUrl = QString::fromLatin1(tokenUrl);
    changes.clientId = u"my-client"_s;
    changes.clientSecret = u"s3cret"_s;
    return AuthConfig(AuthType::oauth2).copyWith(changes);
}

ScriptedResponse tokenAnswer(const QByteArray& json, int status = 200) {
    ScriptedResponse response = ScriptedResponse::text(json, "application/json");
    response.status = status;
    return response;
}

} // namespace

// Has no members, so the tests share no state and can be run singly. Qt Test calls a slot's _data
// partner first and then the slot once for each row.
class TstOAuthService : public QObject {
    Q_OBJECT
private slots:
    void tokenRequests_data();
    void tokenRequests();
    void tokenAnswers_data();
    void tokenAnswers();
    void expiryAndValidity();
    void refreshKeepsTheOldRefreshToken();
    void refreshAndExchangeClient_data();
    void refreshAndExchangeClient();
    void sendingErrorText();
    void invalidUrls_data();
    void invalidUrls();
    void authorizationCodeWithPkce();
    void loopbackDecisions_data();
    void loopbackDecisions();
    void wrongStateIsTurnedAway_data();
    void wrongStateIsTurnedAway();
    void redirectPathIsEnforced();
    void loginTimeout();
    void browserOnlyForWebAddresses();
    void cacheKeyAndHash();
    void lineParsers_data();
    void lineParsers();
};

void TstOAuthService::tokenRequests_data() {
    QTest::addColumn<bool>("clientInBody");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("tokenHeaders");
    QTest::addColumn<QString>("customBody"); // null: a form
    QTest::addColumn<QList<QByteArray>>("headerLines");
    QTest::addColumn<QByteArray>("body");

    // The spaces around "audience = api" are trimmed, and the lines without a name or without an
    // equals sign are dropped. client_id from the extra lines loses to the configured one, so the
    // field is sent once and with my-client.
    QTest::newRow("credentials in the body")
        << true << u"s3cret"_s << u"audience = api\n=skip\nnoequals\nclient_id=ignored"_s << QString()
        << QString()
        << QList<QByteArray>{"Accept: application/json", "Content-Type: application/x-www-form-urlencoded"}
        << QByteArray("grant_type=client_credentials&scope=read+write&audience=api&client_id=my-client&"
                      "client_secret=s3cret");
    // With an empty secret the colon still has to follow the client id before encoding. The
    // refresh request treats an empty secret differently: there the client id goes into the body
    // and no Basic header is sent.
    QTest::newRow("credentials in Basic, empty secret")
        << false << QString() << QString() << QString() << QString()
        << QList<QByteArray>{"Accept: application/json", "Content-Type: application/x-www-form-urlencoded",
                             "Authorization: Basic " + QByteArray("my-client:").toBase64()}
        << QByteArray("grant_type=client_credentials&scope=read+write");
    // A custom body replaces the whole form: neither scope nor credentials are added. It is
    // trimmed, and its JSON content leads to the application/json type.
    QTest::newRow("custom JSON body")
        << true << u"s3cret"_s << QString() << QString() << u"  {\"grant\": \"mine\"} "_s
        << QList<QByteArray>{"Accept: application/json", "Content-Type: application/json"}
        << QByteArray("{\"grant\": \"mine\"}");
    // Header names match the defaults regardless of case, so content-type and ACCEPT replace them
    // instead of being sent twice. Their spelling and order are kept, while the space before the
    // colon of X-Trace goes.
    QTest::newRow("custom form text and token headers")
        << true << u"s3cret"_s << QString() << u"content-type: text/x-mine\nX-Trace : 7\nACCEPT: */*"_s
        << u"a=1&b=2"_s << QList<QByteArray>{"content-type: text/x-mine", "X-Trace: 7", "ACCEPT: */*"}
        << QByteArray("a=1&b=2");
}

void TstOAuthService::tokenRequests() {
    QFETCH(bool, clientInBody);
    QFETCH(QString, secret);
    QFETCH(QString, extra);
    QFETCH(QString, tokenHeaders);
    QFETCH(QString, customBody);
    QFETCH(QList<QByteArray>, headerLines);
    QFETCH(QByteArray, body);

    TestHttpServer server;
    server.respondWith(tokenAnswer(R"({"access_token":"tok"})"));
    AuthConfigChanges changes;
    changes.clientInBody = clientInBody;
    changes.clientSecret = secret;
    // The outer spaces must not reach the request: the rows that send a form expect
    // scope=read+write.
    changes.scope = u" read write "_s;
    changes.extra = extra;
    changes.tokenHeaders = tokenHeaders;
    // The null string of the form rows switches the custom body off; testing for null keeps an
    // empty custom body possible as a case of its own.
    changes.customBody = !customBody.isNull();
    changes.tokenBody = customBody;
    const AuthConfig auth = clientCredentials(server.url("/token")).copyWith(changes);

    const QFuture<OAuthToken> future = finished(OAuthService::fetch(auth));
    QCOMPARE(failureOf(future), u"none"_s);
    QCOMPARE(future.result().accessToken, u"tok"_s);
    const ReceivedRequest& got = server.requests().first();
    QCOMPARE(got.requestLine, QByteArray("POST /token HTTP/1.1"));
    QList<QByteArray> ownLines = got.headerLines;
    // These lines come from the HTTP layer and not from the token request, and Host changes with
    // the server's port, so they are removed before the exact comparison, which also checks the
    // order of the rest.
    ownLines.removeIf([](const QByteArray& line) {
        return line.startsWith("Host:") || line.startsWith("Content-Length:") ||
               line.startsWith("Accept-Encoding:");
    });
    QCOMPARE(ownLines, headerLines);
    QCOMPARE(got.body, body);
}

void TstOAuthService::tokenAnswers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error"); // null: a token is expected
    QTest::addColumn<QString>("tokenType");
    QTest::addColumn<qint64>("expiresIn"); // -1: no expiry
    QTest::addColumn<QString>("refreshToken");

    // Default-constructed and therefore null, which is what tokenAnswers() tests to decide that a
    // token is expected.
    const QString ok;
    QTest::newRow("access token only")
        << 200 << QByteArray(R"({"access_token":"a"})") << ok << u"Bearer"_s << qint64(-1) << QString();
    // A status of 201 counts as success as well, and expires_in is accepted as a string of digits.
    QTest::newRow("every field") << 201
                                 << QByteArray(
                                        R"({"access_token":"a","token_type":"mac","expires_in":"3600",)"
                                        R"("refresh_token":"r"})")
                                 << ok << u"mac"_s << qint64(3600) << u"r"_s;
    // A token_type that is not text falls back to Bearer, 59.9 seconds are cut to 59, and an empty
    // refresh token counts as none.
    QTest::newRow("fractional expiry, odd fields")
        << 200 << QByteArray(R"({"access_token":"a","token_type":7,"expires_in":59.9,"refresh_token":""})")
        << ok << u"Bearer"_s << qint64(59) << QString();
    QTest::newRow("unreadable expiry") << 200 << QByteArray(R"({"access_token":"a","expires_in":"soon"})")
                                       << ok << u"Bearer"_s << qint64(-1) << QString();
    // A number far beyond any date must be dropped like an unreadable one, leaving a token without
    // expiry instead of an overflowed time.
    QTest::newRow("hostile expiry") << 200 << QByteArray(R"({"access_token":"a","expires_in":1e300})") << ok
                                    << u"Bearer"_s << qint64(-1) << QString();
    // A success status is not enough: without access_token the flow fails, and the body is quoted
    // so the user can see what came back.
    QTest::newRow("no access token") << 200 << QByteArray(R"({"token":"a"})")
                                     << u"HTTP 200: {\"token\":\"a\"}"_s << QString() << qint64(-1)
                                     << QString();
    QTest::newRow("empty object") << 200 << QByteArray("{}") << u"HTTP 200: {}"_s << QString() << qint64(-1)
                                  << QString();
    QTest::newRow("error word") << 400 << QByteArray(R"({"error":"invalid_client"})")
                                << u"HTTP 400: invalid_client"_s << QString() << qint64(-1) << QString();
    // error_description wins over error and is trimmed before it is shown.
    QTest::newRow("description first")
        << 400 << QByteArray(R"({"error":"x","error_description":"  Bad secret "})")
        << u"HTTP 400: Bad secret"_s << QString() << qint64(-1) << QString();
    QTest::newRow("numeric message") << 403 << QByteArray(R"({"message":42})") << u"HTTP 403: 42"_s
                                     << QString() << qint64(-1) << QString();
    // The quoted body is limited to 200 characters plus the ellipsis: 6 for <html> and 194 of the
    // x.
    QTest::newRow("long page is cut")
        << 502 << QByteArray("<html>" + QByteArray(5000, 'x') + "</html>")
        << u"HTTP 502: <html>"_s + QString(194, u'x') + u"…"_s << QString() << qint64(-1) << QString();
    // With nothing to quote, the colon after the status is left out too.
    QTest::newRow("empty 500") << 500 << QByteArray() << u"HTTP 500"_s << QString() << qint64(-1)
                               << QString();
    // The status is decisive: a token in a 401 answer is not used, and the body is quoted like any
    // other.
    QTest::newRow("token in a failed status")
        << 401 << QByteArray(R"({"access_token":"a"})") << u"HTTP 401: {\"access_token\":\"a\"}"_s
        << QString() << qint64(-1) << QString();
}

void TstOAuthService::tokenAnswers() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(QString, tokenType);
    QFETCH(qint64, expiresIn);
    QFETCH(QString, refreshToken);

    TestHttpServer server;
    server.respondWith(tokenAnswer(body, status));
    // Taken before the request, so the measured distance to the expiry cannot be shorter than the
    // announced lifetime. The check below allows two more seconds for the request itself.
    const QDateTime before = QDateTime::currentDateTime();
    const QFuture<OAuthToken> future = finished(OAuthService::fetch(clientCredentials(server.url("/t"))));
    if (!error.isNull()) {
        QCOMPARE(failureOf(future), error);
        return;
    }
    QCOMPARE(failureOf(future), u"none"_s);
    const OAuthToken token = future.result();
    QCOMPARE(token.accessToken, u"a"_s);
    QCOMPARE(token.tokenType, tokenType);
    QCOMPARE(token.refreshToken.value_or(QString()), refreshToken);
    // QCOMPARE treats a null and an empty QString as equal, so the line above cannot tell a
    // missing refresh token from an empty one. This check does.
    QCOMPARE(token.refreshToken.has_value(), !refreshToken.isNull());
    QCOMPARE(token.expiresAt.has_value(), expiresIn >= 0);
    if (token.expiresAt) {
        const qint64 seconds = before.secsTo(*token.expiresAt);
        QVERIFY2(seconds >= expiresIn && seconds <= expiresIn + 2, qPrintable(QString::number(seconds)));
    }
}

void TstOAuthService::expiryAndValidity() {
    OAuthToken token;
    token.accessToken = u"a"_s;
    // A token without an expiry counts as valid.
    QVERIFY(token.isValid());
    token.expiresAt = QDateTime::currentDateTime().addSecs(40);
    QVERIFY(token.isValid());
    // A token stops being valid some time before its expiry: 40 seconds left are enough and 29 are
    // not. The margin keeps a token from running out while a request that carries it is under way.
    token.expiresAt = QDateTime::currentDateTime().addSecs(29);
    QVERIFY(!token.isValid());
    token.expiresAt = QDateTime::currentDateTime().addSecs(-5);
    QVERIFY(!token.isValid());

    // withRefresh() returns a copy in which just the refresh token differs; the expiry that has
    // already passed is carried over and not renewed.
    const OAuthToken renewed = token.withRefresh(u"r"_s);
    QCOMPARE(renewed.refreshToken, std::optional<QString>(u"r"_s));
    QCOMPARE(renewed.accessToken, token.accessToken);
    QCOMPARE(renewed.expiresAt, token.expiresAt);
}

void TstOAuthService::refreshKeepsTheOldRefreshToken() {
    TestHttpServer server;
    server.respondWith(tokenAnswer(R"({"access_token":"new"})"));
    const AuthConfig auth = clientCredentials(server.url("/t"));
    // This answer has no refresh_token, so the one used for the request has to be carried into the
    // new token. Otherwise the next refresh would have nothing to send.
    OAuthToken token = finished(OAuthService::refresh(auth, u"old refresh"_s)).result();
    QCOMPARE(token.accessToken, u"new"_s);
    QCOMPARE(token.refreshToken, std::optional<QString>(u"old refresh"_s));

    // When the server does issue a new refresh token, it replaces the old one.
    server.respondWith(tokenAnswer(R"({"access_token":"newer","refresh_token":"rotated"})"));
    token = finished(OAuthService::refresh(auth, u"old refresh"_s)).result();
    QCOMPARE(token.refreshToken, std::optional<QString>(u"rotated"_s));
}

void TstOAuthService::refreshAndExchangeClient_data() {
    QTest::addColumn<QString>("secret");
    QTest::addColumn<bool>("clientInBody");
    QTest::addColumn<Fields>("clientFields");
    QTest::addColumn<QByteArray>("authorization");

    // Without a secret the client can only name itself, so client_id goes into the body even
    // though clientInBody is false.
    QTest::newRow("public client") << QString() << false << Fields{{u"client_id"_s, u"my-client"_s}}
                                   << QByteArray();
    QTest::newRow("secret in the body")
        << u"s3cret"_s << true << Fields{{u"client_id"_s, u"my-client"_s}, {u"client_secret"_s, u"s3cret"_s}}
        << QByteArray();
    // Id and secret travel in the header alone; the body must not repeat the id.
    QTest::newRow("secret in Basic") << u"s3cret"_s << false << Fields{}
                                     << "Basic " + QByteArray("my-client:s3cret").toBase64();
}

void TstOAuthService::refreshAndExchangeClient() {
    QFETCH(QString, secret);
    QFETCH(bool, clientInBody);
    // QFETCH is a macro, and the comma in the written-out pair type would split its arguments,
    // hence the alias.
    QFETCH(Fields, clientFields);
    QFETCH(QByteArray, authorization);
    TestHttpServer server;
    server.respondWith(tokenAnswer(R"({"access_token":"a"})"));
    AuthConfigChanges changes;
    changes.clientSecret = secret;
    changes.clientInBody = clientInBody;
    changes.scope = u"s"_s;
    // The returned token does not matter here; finished() just makes sure the request has arrived
    // before it is read.
    finished(OAuthService::refresh(clientCredentials(server.url("/t")).copyWith(changes), u"r1"_s));
    const ReceivedRequest& got = server.requests().first();
    // The comparison covers order as well: grant, refresh token and scope come first, then the
    // client fields of the row.
    const Fields expected =
        Fields{{u"grant_type"_s, u"refresh_token"_s}, {u"refresh_token"_s, u"r1"_s}, {u"scope"_s, u"s"_s}} +
        clientFields;
    QCOMPARE(fieldsOf(got.body), expected);
    QCOMPARE(got.header("Authorization"), authorization);
}

void TstOAuthService::sendingErrorText() {
    quint16 port = 0;
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of the block, so
        // nothing listens there and the connection attempt fails.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const QFuture<OAuthToken> future = finished(
        OAuthService::fetch(clientCredentials("http://127.0.0.1:" + QByteArray::number(port) + "/t")));
    const QString message = failureOf(future);
    // The wording comes from the network layer and differs between systems, so the test only rules
    // out an empty text, a success, a timeout and an exception of another type.
    QVERIFY2(!message.isEmpty() && message != u"none"_s && message != u"Timeout"_s &&
                 !message.startsWith(u"not an"_s),
             qPrintable(message));
}

void TstOAuthService::invalidUrls_data() {
    QTest::addColumn<QString>("tokenUrl");
    QTest::addColumn<QString>("authUrl");
    QTest::addColumn<QString>("redirectUri");
    QTest::addColumn<QString>("error");

    // Passes the URL checks, so in each row just the bad column can cause the error. Nothing has
    // to answer at this address, as the flow stops before any request.
    const QString good = u"http://127.0.0.1:9/x"_s;
    QTest::newRow("empty token URL") << QString() << good << QString() << u"Invalid token URL"_s;
    QTest::newRow("token URL without host")
        << u"just-a-path"_s << good << QString() << u"Invalid token URL"_s;
    QTest::newRow("authorization URL") << good << u"http://"_s << QString() << u"Invalid authorization URL"_s;
    QTest::newRow("redirect URL") << good << good << u"/callback"_s << u"Invalid redirect URL"_s;
    // The code is received by a listener on this computer, so a redirect to another host could not
    // reach it.
    QTest::newRow("foreign redirect host")
        << good << good << u"http://example.com:8765/cb"_s
        << u"The redirect URL must point to this computer (127.0.0.1 or localhost)"_s;
}

void TstOAuthService::invalidUrls() {
    QFETCH(QString, tokenUrl);
    QFETCH(QString, authUrl);
    QFETCH(QString, redirectUri);
    QFETCH(QString, error);
    TestBrowser browser;
    AuthConfigChanges changes;
    changes.tokenUrl = tokenUrl;
    changes.authUrl = authUrl;
    changes.redirectUri = redirectUri;
    const AuthConfig auth = AuthConfig(AuthType::oauth2Code).copyWith(changes);
    // The errors arrive through the future and not as exceptions from authorize() itself, so
    // failureOf() can read them.
    QCOMPARE(failureOf(finished(OAuthService::authorize(auth, 5s))), error);
    // All three addresses are checked before the browser opens. A bad token URL thus shows up at
    // once and not after the user has logged in.
    QVERIFY(browser.opened.isEmpty());
}

void TstOAuthService::authorizationCodeWithPkce() {
    TestHttpServer server;
    // One server plays both parts: /authorize sends the browser back to the receiver with a code
    // and the state it was given, and any other path answers as the token endpoint.
    server.setHandler([](const ReceivedRequest& got) {
        if (got.path() == "/authorize") {
            const QUrlQuery query(QString::fromLatin1(got.query()));
            const QString back = query.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded) +
                                 u"/?code=the+code&state="_s +
                                 query.queryItemValue(u"state"_s, QUrl::FullyDecoded);
            return ScriptedResponse::redirect(302, back.toLatin1());
        }
        return tokenAnswer(R"({"access_token":"granted","refresh_token":"r"})");
    });
    TestBrowser browser;
    browser.script = [&browser](const QUrl& url) {
        // A favicon request first: 404, and the wait goes on.
        const QUrlQuery query(url);
        const QByteArray receiver =
            QUrl(query.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded)).toEncoded();
        browser.visit(receiver + "/favicon.ico");
        browser.visit(url.toEncoded());
    };
    AuthConfigChanges changes;
    // The address already has a query, and its prompt=login collides with the extra lines below.
    // The flow has to merge the two and not just append.
    changes.authUrl = QString::fromLatin1(server.url("/authorize?tenant=t1&prompt=login"));
    changes.tokenUrl = QString::fromLatin1(server.url("/token"));
    changes.clientId = u"app"_s;
    changes.scope = u" openid profile "_s;
    changes.extra = u"prompt=consent\naccess_type=offline"_s;
    const AuthConfig auth = AuthConfig(AuthType::oauth2Code).copyWith(changes);

    const QFuture<OAuthToken> future = finished(OAuthService::authorize(auth, 10s));
    QCOMPARE(failureOf(future), u"none"_s);
    QCOMPARE(future.result().accessToken, u"granted"_s);

    QCOMPARE(browser.opened.size(), 1);
    const QByteArray browserQuery = browser.opened.first().query(QUrl::FullyEncoded).toLatin1();
    const Fields sent = fieldsOf(browserQuery);
    QStringList names;
    for (const auto& [name, value] : sent)
        names << name;
    // prompt keeps its second place from the configured address but takes the value consent from
    // the extra lines. access_type, which is new, goes to the end.
    QCOMPARE(names, (QStringList{u"tenant"_s, u"prompt"_s, u"response_type"_s, u"client_id"_s,
                                 u"redirect_uri"_s, u"scope"_s, u"state"_s, u"code_challenge"_s,
                                 u"code_challenge_method"_s, u"access_type"_s}));
    QCOMPARE(field(browserQuery, u"prompt"_s), u"consent"_s);
    QCOMPARE(field(browserQuery, u"scope"_s), u"openid profile"_s);
    QCOMPARE(field(browserQuery, u"code_challenge_method"_s), u"S256"_s);
    // With no redirect address configured, the receiver picks its port at run time, so the test
    // can check just the form of the address.
    const QString redirect = field(browserQuery, u"redirect_uri"_s);
    QVERIFY2(QRegularExpression(u"^http://127\\.0\\.0\\.1:\\d+$"_s).match(redirect).hasMatch(),
             qPrintable(redirect));
    QCOMPARE(field(browserQuery, u"state"_s).size(), 22);

    // The exchange proves the code with the verifier behind the challenge.
    const ReceivedRequest& exchange = server.requests().last();
    QCOMPARE(exchange.path(), QByteArray("/token"));
    const QString verifier = field(exchange.body, u"code_verifier"_s);
    QCOMPARE(verifier.size(), 64);
    // The S256 method of PKCE: the challenge is the SHA-256 of the verifier in URL-safe Base64
    // without padding. The browser carries just the challenge, and the verifier first appears in
    // the exchange.
    const QByteArray challenge =
        QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QCOMPARE(field(browserQuery, u"code_challenge"_s).toLatin1(), challenge);
    // redirect_uri has to repeat the value sent to the browser, since a server compares the two.
    // The plus in the+code is decoded to a space once, and neither scope nor the extra lines are
    // sent again.
    QCOMPARE(fieldsOf(exchange.body), (Fields{{u"grant_type"_s, u"authorization_code"_s},
                                              {u"code"_s, u"the code"_s},
                                              {u"redirect_uri"_s, redirect},
                                              {u"code_verifier"_s, verifier},
                                              {u"client_id"_s, u"app"_s}}));

    // The token can be ready before the browser has received its pages, so the test waits for both
    // replies.
    QVERIFY(awaitTrue([&] { return browser.pages.size() == 2; }));
    for (const HttpReply& page : browser.pages) {
        QVERIFY(!page.error);
        if (page.response.statusCode == 404) {
            QVERIFY(page.response.body.isEmpty());
        } else {
            QCOMPARE(page.response.statusCode, 200);
            QCOMPARE(page.response.body, OAuthService::loopbackSuccessPage);
        }
    }
    // The loop accepts either status for each page without relying on their order. The sum 604
    // demands one of each: two 404 pages would give 808 and two 200 pages 400.
    QCOMPARE(browser.pages[0].response.statusCode + browser.pages[1].response.statusCode, 404 + 200);
}

void TstOAuthService::loopbackDecisions_data() {
    QTest::addColumn<QString>("answer"); // query the browser brings back; {state} is the right state
    QTest::addColumn<QString>("error");

    // The description is preferred over the error word, and its plus signs are decoded to spaces.
    QTest::newRow("refused with a description")
        << u"error=access_denied&error_description=User+said+no&state={state}"_s
        << u"Login refused: User said no"_s;
    QTest::newRow("refused with a word")
        << u"error=access_denied&state={state}"_s << u"Login refused: access_denied"_s;
}

void TstOAuthService::loopbackDecisions() {
    QFETCH(QString, answer);
    QFETCH(QString, error);
    TestHttpServer server;
    server.respondWith(tokenAnswer(R"({"access_token":"never"})"));
    TestBrowser browser;
    browser.script = [&browser, answer](const QUrl& url) {
        const QUrlQuery query(url);
        // The state stays encoded because it is put back into a query as it is, while redirect_uri
        // is decoded because it becomes the address to visit.
        const QString state = query.queryItemValue(u"state"_s, QUrl::FullyEncoded);
        const QString receiver = query.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded);
        QString back = answer;
        back.replace(u"{state}"_s, state);
        browser.visit((receiver + u"/cb?"_s + back).toLatin1());
        // A second decisive visit still gets the page but changes nothing.
        browser.visit((receiver + u"/cb?code=late&state="_s + state).toLatin1());
    };
    AuthConfigChanges changes;
    changes.authUrl = u"http://127.0.0.1:9/authorize"_s;
    changes.tokenUrl = QString::fromLatin1(server.url("/token"));
    const QFuture<OAuthToken> future =
        finished(OAuthService::authorize(AuthConfig(AuthType::oauth2Code).copyWith(changes), 10s));
    // The refusal came first and stands, although the later visit carried a code with the right
    // state.
    QCOMPARE(failureOf(future), error);
    // A refused login has no code to exchange, so the token address must not be called at all.
    QCOMPARE(server.requests().size(), 0);
}

void TstOAuthService::wrongStateIsTurnedAway_data() {
    QTest::addColumn<QString>("forged"); // query of a visit from someone who does not know the state
    QTest::newRow("code with another state") << u"code=c&state=forged"_s;
    QTest::newRow("code without state") << u"code=c"_s;
    QTest::newRow("refusal with another state") << u"error=access_denied&state=forged"_s;
}

void TstOAuthService::wrongStateIsTurnedAway() {
    QFETCH(QString, forged);
    TestHttpServer server;
    server.respondWith(tokenAnswer(R"({"access_token":"a"})"));
    TestBrowser browser;
    browser.script = [&browser, forged](const QUrl& url) {
        const QUrlQuery query(url);
        const QString state = query.queryItemValue(u"state"_s, QUrl::FullyEncoded);
        const QString receiver = query.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded);
        // The wrong visit goes first: if it could end the wait, the good code after it would come
        // too late and the login would fail.
        browser.visit((receiver + u"/cb?"_s + forged).toLatin1());
        browser.visit((receiver + u"/cb?code=good&state="_s + state).toLatin1());
    };
    AuthConfigChanges changes;
    changes.authUrl = u"http://127.0.0.1:9/authorize"_s;
    changes.tokenUrl = QString::fromLatin1(server.url("/token"));
    const QFuture<OAuthToken> future =
        finished(OAuthService::authorize(AuthConfig(AuthType::oauth2Code).copyWith(changes), 10s));
    QCOMPARE(failureOf(future), u"none"_s);
    QCOMPARE(future.result().accessToken, u"a"_s);
    // A single exchange with the good code shows that the code from the first visit was not sent
    // on.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(field(server.requests().first().body, u"code"_s), u"good"_s);
    QVERIFY(awaitTrue([&] { return browser.pages.size() == 2; }));
    // The turned-away visit gets a 400 and a page of its own, while the receiver keeps listening
    // for the right one.
    QCOMPARE(browser.pages[0].response.statusCode, 400);
    QCOMPARE(browser.pages[0].response.body, LoopbackReceiver::wrongStatePage);
    QCOMPARE(browser.pages[1].response.statusCode, 200);
}

void TstOAuthService::redirectPathIsEnforced() {
    quint16 port = 0;
    {
        // The redirect address has to contain the port before the login starts, so a free one is
        // looked up here. The probe must be closed again, or the receiver could not listen on it.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    TestHttpServer server;
    server.respondWith(tokenAnswer(R"({"access_token":"a"})"));
    TestBrowser browser;
    const QString base = u"http://localhost:%1"_s.arg(port);
    browser.script = [&browser, base](const QUrl& url) {
        const QString state = QUrlQuery(url).queryItemValue(u"state"_s, QUrl::FullyEncoded);
        // Code and state are right and just the path is wrong, so the 404 expected below can only
        // come from the path check.
        browser.visit((base + u"/other?code=c&state="_s + state).toLatin1());
        browser.visit((base + u"/callback?code=c&state="_s + state).toLatin1());
    };
    AuthConfigChanges changes;
    changes.authUrl = u"http://127.0.0.1:9/authorize"_s;
    changes.tokenUrl = QString::fromLatin1(server.url("/token"));
    changes.redirectUri = base + u"/callback"_s;
    const QFuture<OAuthToken> future =
        finished(OAuthService::authorize(AuthConfig(AuthType::oauth2Code).copyWith(changes), 10s));
    QCOMPARE(failureOf(future), u"none"_s);
    // The configured address goes to the browser and into the exchange unchanged; localhost is not
    // rewritten to 127.0.0.1.
    QCOMPARE(field(browser.opened.first().query(QUrl::FullyEncoded).toLatin1(), u"redirect_uri"_s),
             base + u"/callback"_s);
    QCOMPARE(field(server.requests().first().body, u"redirect_uri"_s), base + u"/callback"_s);
    QVERIFY(awaitTrue([&] { return browser.pages.size() == 2; }));
    QCOMPARE(browser.pages[0].response.statusCode, 404);
    QCOMPARE(browser.pages[1].response.statusCode, 200);
}

void TstOAuthService::loginTimeout() {
    TestBrowser browser;
    QUrl opened;
    // The script keeps the address but visits nothing, so the wait can end only by the timeout.
    browser.script = [&opened](const QUrl& url) { opened = url; };
    AuthConfigChanges changes;
    changes.authUrl = u"http://127.0.0.1:9/authorize"_s;
    changes.tokenUrl = u"http://127.0.0.1:9/token"_s;
    QElapsedTimer clock;
    clock.start();
    const QFuture<OAuthToken> future =
        finished(OAuthService::authorize(AuthConfig(AuthType::oauth2Code).copyWith(changes), 300ms));
    QCOMPARE(failureOf(future), u"Login timeout"_s);
    QVERIFY(clock.elapsed() >= 300);
    // The receiver is closed once the wait is over.
    const QUrl receiver(QUrlQuery(opened).queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded));
    QTcpSocket socket;
    // The receiver chose the port itself, so it is taken from the redirect_uri that the browser
    // was given. A connection that succeeds would mean the listener outlived the login.
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(receiver.port()));
    QVERIFY(!socket.waitForConnected(1000));
}

void TstOAuthService::browserOnlyForWebAddresses() {
    TestBrowser browser;
    AuthConfigChanges changes;
    // The address has a host, and the flow gets as far as the opening step, where the scheme is
    // refused.
    changes.authUrl = u"file://host/etc/passwd"_s;
    changes.tokenUrl = u"http://127.0.0.1:9/token"_s;
    const QFuture<OAuthToken> future =
        finished(OAuthService::authorize(AuthConfig(AuthType::oauth2Code).copyWith(changes), 5s));
    // failureOf() folds other exception types into a text, so the future is read directly here:
    // the refusal has to arrive as an AppError that is not an OAuthException.
    try {
        future.result();
        QFAIL("a file address was opened");
    } catch (const OAuthException&) {
        QFAIL("refusal must not look like a token-flow failure");
    } catch (const AppError& error) {
        QVERIFY(error.message().startsWith(u"Only http and https addresses can be opened"_s));
    }
    QVERIFY(browser.opened.isEmpty());
}

void TstOAuthService::cacheKeyAndHash() {
    AuthConfigChanges changes;
    changes.tokenUrl = u" https://a/t "_s;
    changes.clientId = u"id"_s;
    changes.clientSecret = u"sé"_s;
    changes.scope = u" s "_s;
    changes.extra = u"x=1"_s;
    const AuthConfig auth = AuthConfig(AuthType::oauth2).copyWith(changes);
    // Pins the exact text of the key. URL and scope are trimmed, and the JSON array keeps
    // neighbouring values apart, so "ab" with "c" cannot give the same key as "a" with "bc".
    // Reordering or adding fields changes the keys.
    QCOMPARE(OAuthService::cacheKey(auth),
             u"[\"oauth2\",\"https://a/t\",\"\",\"\",\"id\",\"sé\",\"s\",true,\"x=1\",\"\",false,\"\"]"_s);

    // These settings concern what happens with a token after it was obtained, so changing them
    // must still find the same cache entry.
    AuthConfigChanges presentation;
    presentation.saveVariable = u"token"_s;
    presentation.tokenPrefix = u"Token"_s;
    presentation.rememberLogin = true;
    QCOMPARE(OAuthService::cacheKey(auth.copyWith(presentation)), OAuthService::cacheKey(auth));
    AuthConfigChanges other;
    other.scope = u"t"_s;
    QVERIFY(OAuthService::cacheKey(auth.copyWith(other)) != OAuthService::cacheKey(auth));

    // The hash is the SHA-256 of the text, written as 64 lower-case hex digits.
    QCOMPARE(OAuthService::keyHash(u"abc"_s),
             u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);

    AuthConfigChanges withVariables;
    withVariables.tokenUrl = u"{{base}}/t"_s;
    withVariables.tokenPrefix = u"{{base}}"_s;
    // {{base}} is replaced in the token URL but left as it stands in the prefix, which
    // resolveAuthVariables() does not touch.
    const AuthConfig resolved =
        OAuthService::resolveAuthVariables(auth.copyWith(withVariables), {{u"base"_s, u"https://b"_s}});
    QCOMPARE(resolved.tokenUrl(), u"https://b/t"_s);
    QCOMPARE(resolved.tokenPrefix(), u"{{base}}"_s);
}

void TstOAuthService::lineParsers_data() {
    QTest::addColumn<bool>("headers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<TextMap>("expected");

    // The first colon separates, so the value a:b stays whole. Lines without a colon or with a
    // blank name are dropped, and of the two X-A lines the later one wins.
    QTest::newRow("headers") << true << u"X-A: 1\n:skip\nnothing\n  : empty key\nX-B:  a:b \nX-A: 2"_s
                             << TextMap{{u"X-A"_s, u"2"_s}, {u"X-B"_s, u"a:b"_s}};
    // The first equals sign separates, and trimming also removes the carriage return of a Windows
    // line ending.
    QTest::newRow("extra") << false << u"a=1=2\r\n=x\n b = c \nnone"_s
                           << TextMap{{u"a"_s, u"1=2"_s}, {u"b"_s, u"c"_s}};
    QTest::newRow("empty") << false << QString() << TextMap{};
}

void TstOAuthService::lineParsers() {
    QFETCH(bool, headers);
    QFETCH(QString, text);
    QFETCH(TextMap, expected);
    QCOMPARE(headers ? OAuthService::parseHeaders(text) : OAuthService::parseExtra(text), expected);
}

QTEST_GUILESS_MAIN(TstOAuthService)
#include "tst_oauth_service.moc"
