/*
 * Drives appleSignIn and googleSignIn from start to finish: TestBrowser records the page each call
 * opens, and the test then plays the provider by visiting the loopback receiver with a hand-made
 * answer. The port and state for that visit are read out of the opened page, so the sign-in has to
 * be started before an answer can be built. Apple's answer carries the identity token itself,
 * while Google's carries a code that is exchanged at m_google, whose scripted reply must be set
 * beforehand. Settings travel through environment variables that init() writes again before each
 * test.
 */
#include "services/account/apple_sign_in.h"
#include "services/account/auth_api.h"
#include "services/account/google_sign_in.h"
#include "services/http/query_encoding.h"
#include "services/oauth/loopback_receiver.h"
#include "support/await.h"
#include "support/test_browser.h"
#include "support/test_http_server.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

using namespace orvella;
using namespace orvella::test;

namespace {

// The parameters of an opened sign-in page, in order, decoded.
QList<std::pair<QString, QString>> pageQuery(const QUrl& url) {
    QList<std::pair<QString, QString>> pairs;
    // Splits while the text is still encoded and decodes each half afterwards, so an '&' or '='
    // inside a value, sent as %26 or %3D, cannot cut a pair in two.
    for (const QString& pair : url.query(QUrl::FullyEncoded).split(u'&')) {
        const qsizetype equals = pair.indexOf(u'=');
        pairs.append({decodeQueryComponent(pair.left(equals)), decodeQueryComponent(pair.mid(equals + 1))});
    }
    return pairs;
}

// Returns the first value under the name. A missing parameter and an empty one both come back as
// an empty string, so presence is checked with names() instead.
QString param(const QUrl& url, const char* name) {
    for (const auto& [key, value] : pageQuery(url))
        if (key == QLatin1String(name))
            return value;
    return {};
}

QStringList keyList(std::initializer_list<const char*> keys) {
    QStringList list;
    for (const char* key : keys)
        list.append(QString::fromLatin1(key));
    return list;
}

// Keeps page order and duplicates, so comparing it with keyList() pins which parameters are sent,
// their order and that none is repeated.
QStringList names(const QUrl& url) {
    QStringList keys;
    for (const auto& pair : pageQuery(url))
        keys.append(pair.first);
    return keys;
}

using Fields = QList<std::pair<QByteArray, QByteArray>>;

// "k=v&k=v" with each part form-encoded.
QByteArray formQuery(const Fields& fields) {
    QStringList parts;
    for (const auto& [key, value] : fields)
        parts.append(encodeQueryComponent(QString::fromUtf8(key)) + u'=' +
                     encodeQueryComponent(QString::fromUtf8(value)));
    return parts.join(u'&').toLatin1();
}

// Turns a finished future into the word a data row expects: result() rethrows the stored
// exception, whose error() is returned, and a success gives an empty string. result() blocks until
// there is an outcome, so callers wait with awaitFuture first. Other exception types pass through.
template <typename T> QString failureWord(const QFuture<T>& future) {
    try {
        future.result();
    } catch (const AppleSignInException& error) {
        return error.error();
    } catch (const GoogleSignInException& error) {
        return error.error();
    }
    return {};
}

} // namespace

class TestBrowserSignIn : public QObject {
    Q_OBJECT

    std::unique_ptr<TestBrowser> m_browser;
    std::unique_ptr<TestHttpServer> m_google;

    // Sends the browser back to the receiver named in the opened page, with `fields` as its query.
    void returnTo(quint16 port, const QByteArray& pathAndQuery) {
        m_browser->visit("http://127.0.0.1:" + QByteArray::number(port) + pathAndQuery);
    }

    // Apple's state has the form port.random, so "49152.abc" gives 49152. The port has to travel
    // there because Apple's redirect_uri names the account API and not the receiver.
    static quint16 applePort(const QUrl& page) { return param(page, "state").section(u'.', 0, 0).toUShort(); }
    // Google returns straight to the receiver, so the port is the one in redirect_uri.
    static quint16 googlePort(const QUrl& page) { return QUrl(param(page, "redirect_uri")).port(); }

private slots:
    // Runs before each test and each data row, giving it an empty record of opened pages and token
    // requests and restoring any of these variables that an earlier test removed.
    void init() {
        m_browser = std::make_unique<TestBrowser>();
        m_google = std::make_unique<TestHttpServer>();
        qputenv("ORVELLA_ACCOUNT_API", "http://127.0.0.1:7");
        qputenv("ORVELLA_APPLE_SERVICE_ID", "app.example.service");
        qputenv("ORVELLA_APPLE_AUTHORIZE_URL", "http://127.0.0.1:9/auth/authorize");
        qputenv("ORVELLA_GOOGLE_CLIENT_ID", "google-client");
        qputenv("ORVELLA_GOOGLE_CLIENT_SECRET", "google-secret");
        qputenv("ORVELLA_GOOGLE_AUTHORIZE_URL", "http://127.0.0.1:9/o/oauth2/v2/auth");
        qputenv("ORVELLA_GOOGLE_TOKEN_URL", m_google->url("/token"));
    }
    void cleanup() {
        m_browser.reset();
        m_google.reset();
    }

    void appleOpensItsPageWithTheReceiverInTheState() {
        QFuture<AppleSignInResult> future = appleSignIn();
        // Checked without waiting: the page has to be open by the time appleSignIn() returns,
        // which the other Apple tests rely on when they call opened.first().
        QCOMPARE(m_browser->opened.size(), 1);
        const QUrl page = m_browser->opened.first();
        QCOMPARE(page.path(), QStringLiteral("/auth/authorize"));
        QCOMPARE(names(page), keyList({"client_id", "redirect_uri", "response_type", "response_mode", "scope",
                                       "state", "nonce"}));
        QCOMPARE(param(page, "client_id"), QStringLiteral("app.example.service"));
        QCOMPARE(param(page, "redirect_uri"), QStringLiteral("http://127.0.0.1:7/api/v1/apple_callback/"));
        QCOMPARE(param(page, "response_type"), QStringLiteral("code id_token"));
        // Looks at the raw query, since param() would decode the value and hide whether the space
        // went out as '+' or as %20.
        QVERIFY(page.query(QUrl::FullyEncoded).contains(QLatin1String("scope=name+email")));
        QCOMPARE(param(page, "nonce").size(), 22);
        QCOMPARE(param(page, "state").section(u'.', 1).size(), 22);

        // A browser asking for a site icon gets 404 and the wait goes on.
        returnTo(applePort(page), "/favicon.ico");
        QVERIFY(awaitTrue([&] { return m_browser->pages.size() == 1; }));
        QCOMPARE(m_browser->pages.first().response.statusCode, 404);
        // Means something only after the 404 page has arrived; before that, the future would be
        // unfinished whatever the receiver did with the request.
        QVERIFY(!future.isFinished());

        returnTo(applePort(page),
                 "/?" + formQuery({{"id_token", "apple-id"}, {"state", param(page, "state").toUtf8()}}));
        QVERIFY(awaitFuture(future));
        QCOMPARE(future.result().identityToken, QStringLiteral("apple-id"));
        QCOMPARE(future.result().nonce, param(page, "nonce"));
        QVERIFY(awaitTrue([&] { return m_browser->pages.size() == 2; }));
        QCOMPARE(m_browser->pages.last().response.statusCode, 200);
        QVERIFY(m_browser->pages.last().response.body.contains("You can close this window"));
    }

    // An empty error means the sign-in succeeds. Names are compared only in that case, so the
    // empty names in the failing rows are fillers, whereas "-" in a succeeding row demands that
    // the name be absent.
    void appleAnswers_data() {
        QTest::addColumn<Fields>("fields"); // the state is added unless the fields name one
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("firstName"); // "-": absent
        QTest::addColumn<QString>("lastName");
        QTest::newRow("token and names")
            << Fields{{"id_token", "t"}, {"user", R"({"name":{"firstName":"Ada","lastName":"Byron"}})"}} << ""
            << "Ada"
            << "Byron";
        QTest::newRow("user text not JSON") << Fields{{"id_token", "t"}, {"user", "{not json"}} << ""
                                            << "-"
                                            << "-";
        QTest::newRow("no user") << Fields{{"id_token", "t"}} << ""
                                 << "-"
                                 << "-";
        // An empty token counts as a refusal, and with no error to pass on the word becomes
        // "denied".
        QTest::newRow("empty token, no error") << Fields{{"id_token", ""}} << "denied"
                                               << ""
                                               << "";
        QTest::newRow("error from Apple")
            << Fields{{"error", "user_cancelled_authorize"}} << "user_cancelled_authorize"
            << ""
            << "";
    }
    void appleAnswers() {
        QFETCH(Fields, fields);
        QFETCH(QString, error);
        QFETCH(QString, firstName);
        QFETCH(QString, lastName);
        QFuture<AppleSignInResult> future = appleSignIn();
        const QUrl page = m_browser->opened.first();
        if (std::none_of(fields.begin(), fields.end(), [](const auto& f) { return f.first == "state"; }))
            fields.append({"state", param(page, "state").toUtf8()});
        returnTo(applePort(page), "/?" + formQuery(fields));
        QVERIFY(awaitFuture(future));
        // Must come before result() below, which would throw again on a failing row.
        QCOMPARE(failureWord(future), error);
        if (!error.isEmpty())
            return;
        const AppleSignInResult result = future.result();
        // The "-" fallback tells an absent name from one that is present but empty.
        QCOMPARE(result.firstName.value_or(QStringLiteral("-")), firstName);
        QCOMPARE(result.lastName.value_or(QStringLiteral("-")), lastName);
    }

    void googleExchangesTheCodeWithTheVerifier() {
        m_google->respondWith(
            ScriptedResponse::text(R"({"id_token":"google-id","access_token":"a"})", "application/json"));
        QFuture<GoogleSignInResult> future = googleSignIn();
        const QUrl page = m_browser->opened.first();
        QCOMPARE(names(page),
                 keyList({"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                          "code_challenge_method", "state", "nonce", "prompt"}));
        const QString redirect = param(page, "redirect_uri");
        QCOMPARE(redirect, QStringLiteral("http://127.0.0.1:%1").arg(googlePort(page)));
        returnTo(googlePort(page),
                 "/?" + formQuery({{"state", param(page, "state").toUtf8()}, {"code", "the-code"}}));
        QVERIFY(awaitFuture(future));
        QCOMPARE(future.result().identityToken, QStringLiteral("google-id"));
        QCOMPARE(future.result().nonce, param(page, "nonce"));

        QCOMPARE(m_google->requests().size(), 1);
        // QUrlQuery leaves '+' alone, while a form body uses it for a space. Replacing it before
        // decoding keeps a real plus, sent as %2B, intact.
        const QUrlQuery form(QString::fromLatin1(m_google->requests().first().body).replace(u'+', u' '));
        QCOMPARE(form.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), QStringLiteral("the-code"));
        QCOMPARE(form.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), redirect);
        QCOMPARE(form.queryItemValue(QStringLiteral("client_secret")), QStringLiteral("google-secret"));
        QCOMPARE(form.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("authorization_code"));
        const QString verifier = form.queryItemValue(QStringLiteral("code_verifier"));
        QCOMPARE(verifier.size(), 64);
        // Recomputes the challenge from the verifier sent in the exchange: SHA-256 gives 32 bytes,
        // which base64url writes as 44 characters with one '=', or 43 once that is dropped. A
        // match shows that page and exchange used the same pair.
        const QByteArray challenge =
            QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        QCOMPARE(param(page, "code_challenge"), QString::fromLatin1(challenge));
    }

    void googleFailures_data() {
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<int>("tokenStatus");
        QTest::addColumn<QByteArray>("tokenBody");
        QTest::addColumn<QString>("error");
        // A reply that would succeed, so the failure in the first row has to come from the
        // returned error and not from the token server.
        const QByteArray good = R"({"id_token":"x"})";
        QTest::newRow("error with the right state")
            << Fields{{"error", "access_denied"}} << 200 << good << "access_denied";
        // The server's own invalid_grant isn't passed on: an HTTP failure and a 200 reply lacking
        // id_token both end as "token".
        QTest::newRow("exchange refused")
            << Fields{{"code", "c"}} << 400 << QByteArray(R"({"error":"invalid_grant"})") << "token";
        QTest::newRow("no identity token")
            << Fields{{"code", "c"}} << 200 << QByteArray(R"({"access_token":"a"})") << "token";
    }
    void googleFailures() {
        QFETCH(Fields, fields);
        QFETCH(int, tokenStatus);
        QFETCH(QByteArray, tokenBody);
        QFETCH(QString, error);
        ScriptedResponse answer = ScriptedResponse::text(tokenBody, "application/json");
        answer.status = tokenStatus;
        m_google->respondWith(answer);
        QFuture<GoogleSignInResult> future = googleSignIn();
        const QUrl page = m_browser->opened.first();
        if (std::none_of(fields.begin(), fields.end(), [](const auto& f) { return f.first == "state"; }))
            fields.append({"state", param(page, "state").toUtf8()});
        returnTo(googlePort(page), "/?" + formQuery(fields));
        QVERIFY(awaitFuture(future));
        QCOMPARE(failureWord(future), error);
    }

    // A visit from someone who does not know the state is turned away and the wait goes on, for either
    // provider.
    void wrongStateKeepsWaiting_data() {
        // Here the fields go out exactly as written and no real state is added. "1.x" has Apple's
        // port.random shape but the wrong contents, and the second row shows that an error without
        // the state cannot end the wait either.
        QTest::addColumn<bool>("apple");
        QTest::addColumn<Fields>("forged");
        QTest::newRow("Apple token with another state") << true << Fields{{"id_token", "t"}, {"state", "1.x"}};
        QTest::newRow("Apple error without state") << true << Fields{{"error", "user_cancelled_authorize"}};
        QTest::newRow("Google code with another state") << false << Fields{{"code", "c"}, {"state", "forged"}};
    }
    void wrongStateKeepsWaiting() {
        QFETCH(bool, apple);
        QFETCH(Fields, forged);
        m_google->respondWith(ScriptedResponse::text(R"({"id_token":"google-id"})", "application/json"));
        // Just one of these is started. The other stays a default, canceled future, so later
        // checks choose by `apple` and leave it alone.
        QFuture<AppleSignInResult> appleFuture;
        QFuture<GoogleSignInResult> googleFuture;
        if (apple)
            appleFuture = appleSignIn();
        else
            googleFuture = googleSignIn();
        const QUrl page = m_browser->opened.first();
        const quint16 port = apple ? applePort(page) : googlePort(page);
        returnTo(port, "/?" + formQuery(forged));
        QVERIFY(awaitTrue([&] { return m_browser->pages.size() == 1; }));
        QCOMPARE(m_browser->pages.first().response.statusCode, 400);
        QCOMPARE(m_browser->pages.first().response.body, LoopbackReceiver::wrongStatePage);
        QVERIFY(apple ? !appleFuture.isFinished() : !googleFuture.isFinished());

        const QByteArray answerKey = apple ? "id_token" : "code";
        // The same receiver must still accept the real state after a rejection. Apple's "real" is
        // the token itself, while Google's "real" is a code traded for the scripted "google-id".
        returnTo(port, "/?" + formQuery({{answerKey, "real"}, {"state", param(page, "state").toUtf8()}}));
        if (apple) {
            QVERIFY(awaitFuture(appleFuture));
            QCOMPARE(appleFuture.result().identityToken, QStringLiteral("real"));
        } else {
            QVERIFY(awaitFuture(googleFuture));
            QCOMPARE(googleFuture.result().identityToken, QStringLiteral("google-id"));
        }
    }

    void noReturnTimesOutAndFreesThePort() {
        QFuture<AppleSignInResult> future = appleSignIn(std::chrono::milliseconds(200));
        const quint16 port = applePort(m_browser->opened.first());
        QVERIFY(awaitFuture(future));
        QCOMPARE(failureWord(future), QStringLiteral("timeout"));
        QTcpServer again;
        // Binding the same port right after the future finishes succeeds only if the receiver has
        // let go of it by then.
        QVERIFY(again.listen(QHostAddress::LocalHost, port));
    }

    void googleIsNotStartedWithoutAClientId() {
        qunsetenv("ORVELLA_GOOGLE_CLIENT_ID");
        QFuture<GoogleSignInResult> future = googleSignIn();
        // The refusal is immediate, with no waiting for events and no page opened. It is checked
        // by exception type because failureWord() reads only the two sign-in exceptions.
        QVERIFY(future.isFinished());
        QVERIFY_THROWS_EXCEPTION(AppError, future.result());
        QVERIFY(m_browser->opened.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBrowserSignIn)
#include "tst_browser_sign_in.moc"
