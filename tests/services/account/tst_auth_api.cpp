/*
 * Tests the account client against a fake service that runs on a local HTTP server. A test creates
 * the service first, may replace the answer of an endpoint through overrides, and then makes a
 * call, whose future finished waits for and outcomeOf turns into one comparable text. The requests
 * that arrived are read back through callsTo. Tokens are passed to the calls explicitly, so a test
 * signs in first when it needs one that the service accepts.
 */
#include "i18n/i18n.h"
#include "services/account/auth_api.h"

#include "support/await.h"
#include "support/fake_account_service.h"
#include "support/test_http_server.h"

#include <QtTest>

using namespace orvella;
using namespace orvella::test;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// Waits for the call and hands the same future back, so result() can be read at once. It aborts
// the whole run on a call that never ends, since QVERIFY leaves its function with a bare return
// and cannot be used in one that returns a value.
template <typename T> QFuture<T> finished(QFuture<T> future) {
    if (!awaitFuture(future))
        qFatal("account call did not end");
    return future;
}

// The failure of a finished call as "status|code|message|field", or "success".
template <typename T> QString outcomeOf(QFuture<T> future) {
    // result() rethrows the exception that a failed call stored in its future. Failures of any
    // other type get the prefix "other: ", so they cannot be mistaken for an answer of the
    // service.
    try {
        finished(future).result();
    } catch (const AuthException& error) {
        // Once the status has taken %1, the three-argument arg fills %2 to %4 in one pass, so a
        // code or message that itself holds a place marker is not filled again.
        return u"%1|%2|%3|%4"_s.arg(error.status())
            .arg(error.code(), error.errorMessage(), error.field().value_or(u"(none)"_s));
    } catch (const std::exception& other) {
        return u"other: "_s + QString::fromUtf8(other.what());
    }
    return u"success"_s;
}

// ordered_json keeps the keys in the order in which they stood in the text, so the tests can check
// the order as well as the set of keys.
QStringList keysOf(const Json& object) {
    QStringList keys;
    for (const auto& [key, value] : object.items())
        keys.append(QString::fromStdString(key));
    return keys;
}

// parse throws on text that is not JSON, so a malformed body stops the test instead of looking
// empty.
Json bodyOf(const ReceivedRequest& request) {
    return Json::parse(request.body.toStdString());
}

} // namespace

class TestAuthApi : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init before each test function and each data row. The reset matters because
    // calls() leaves another language behind.
    void init() { setCurrentLanguageCode(u"en"_s); }

    // Success needs both a good HTTP status and the word "success" in a JSON object. The rows
    // break one of these at a time and give the outcome in the form that outcomeOf writes.
    void envelope_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");

        QTest::newRow("success") << 200 << QByteArray(R"({"status":"success","data":{}})") << u"success"_s;
        // A success without data is enough for post itself; login needs more, as
        // successWithoutDataIsAnOrdinaryFailure shows.
        QTest::newRow("success with 201") << 201 << QByteArray(R"({"status":"success"})") << u"success"_s;
        // The word in the body decides here: HTTP 200 does not hide an error, and its code is
        // passed on.
        QTest::newRow("error envelope with 200")
            << 200 << QByteArray(R"({"status":"error","code":"invalid_credentials"})")
            << u"200|invalid_credentials||(none)"_s;
        // The reverse case: a 500 is a failure whatever the body says. As the body names no code,
        // server_error is filled in.
        QTest::newRow("success word with a server status")
            << 500 << QByteArray(R"({"status":"success","data":{}})") << u"500|server_error||(none)"_s;
        QTest::newRow("html error page")
            << 502 << QByteArray("<html><body>Bad gateway</body></html>") << u"502|server_error||(none)"_s;
        QTest::newRow("empty body") << 200 << QByteArray() << u"200|server_error||(none)"_s;
        QTest::newRow("not an object")
            << 200 << QByteArray(R"(["success"])") << u"200|server_error||(none)"_s;
        // A code that is a number is kept as its text, "42", and not replaced by server_error.
        QTest::newRow("numeric code")
            << 400 << QByteArray(R"({"status":"error","code":42})") << u"400|42||(none)"_s;
        // Null counts as no code and gives server_error, but the message beside it is kept.
        QTest::newRow("null code and a message")
            << 429 << QByteArray(R"({"status":"error","code":null,"message":"Slow down"})")
            << u"429|server_error|Slow down|(none)"_s;
        QTest::newRow("rejected field")
            << 422
            << QByteArray(R"({"status":"fail","code":"invalid_email","message":"bad","field":"email"})")
            << u"422|invalid_email|bad|email"_s;
    }

    void envelope() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        FakeAccountService service;
        // The content type says JSON in every row, the HTML page included, so the outcome depends
        // on the status and the body alone.
        ScriptedResponse answer = ScriptedResponse::text(body, "application/json");
        answer.status = status;
        service.overrides.insert(u"app_me"_s, answer);
        QCOMPARE(outcomeOf(AuthApi::post(u"app_me"_s, Json::object(), u"t"_s)), outcome);
    }

    void unreachableServiceIsNetwork() {
        FakeAccountService service;
        // Closed only after the service was set up, so the client has an address on which nothing
        // listens. Status 0 means that no HTTP answer arrived.
        service.server().close();
        QCOMPARE(outcomeOf(AuthApi::login(u"a@b.c"_s, u"pw"_s)), u"0|network||(none)"_s);
    }

    // The %1 in each address is replaced by the port of the running service. The rows change the
    // scheme, the host or the user part, one at a time.
    void baseAddressMustBeHttpsOrLoopback_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("loopback ip") << u"http://127.0.0.1:%1"_s << true;
        QTest::newRow("localhost") << u"http://localhost:%1"_s << true;
        QTest::newRow("plain http elsewhere") << u"http://example.com:%1"_s << false;
        QTest::newRow("other scheme") << u"ftp://127.0.0.1:%1"_s << false;
        QTest::newRow("credentials in the address") << u"http://user:pw@127.0.0.1:%1"_s << false;
    }

    void baseAddressMustBeHttpsOrLoopback() {
        QFETCH(QString, base);
        QFETCH(bool, accepted);
        FakeAccountService service;
        // This has to follow the creation of the service, as its port is known only then, and
        // precede the call that reads the address.
        qputenv("ORVELLA_ACCOUNT_API", base.arg(service.server().port()).toUtf8());
        const QString outcome = outcomeOf(AuthApi::login(u"ada@example.com"_s, service.password));
        QCOMPARE(outcome, accepted ? u"success"_s : u"0|network||(none)"_s);
        // The ftp row and the row with credentials point at the real port, so a count of 0 shows
        // that the address was refused before anything was sent, not that the sending failed.
        QCOMPARE(service.server().requests().size(), accepted ? 1 : 0);
    }

    void loginSendsCredentialsAndClientInfoOnly() {
        FakeAccountService service;
        service.syncInterval = 90;
        const AuthSession session = finished(AuthApi::login(u"ada@example.com"_s, u"pässword"_s)).result();

        // Uses the token from the answer at once, which shows that the session holds one the
        // service knows.
        QCOMPARE(outcomeOf(AuthApi::fetchProfile(session.token)), u"success"_s);
        QCOMPARE(session.user.firstName, u"Ada"_s);
        QCOMPARE(session.syncIntervalSeconds, std::optional<int>(90));

        const auto calls = service.callsTo(u"app_login"_s);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].method, QByteArray("POST"));
        QCOMPARE(calls[0].header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(calls[0].header("User-Agent"), QByteArray("Orvella/1.5.0"));
        // There is no session before the sign-in, so no token may be sent.
        QVERIFY(!calls[0].hasHeader("Authorization"));
        const Json body = bodyOf(calls[0]);
        // Compares the complete list of keys, so an extra field sent by mistake fails as well as a
        // missing one.
        QCOMPARE(keysOf(body),
                 (QStringList{u"mode"_s, u"email"_s, u"password"_s, u"last_os"_s, u"last_app_version"_s}));
        QCOMPARE(body["mode"], "login");
        // The accented letter must arrive as the same UTF-8 bytes that stand in this literal.
        QCOMPARE(body["password"], "pässword");
        QCOMPARE(body["last_os"], "macos");
        QCOMPARE(body["last_app_version"], "1.5.0");
    }

    // Each row gives the endpoint, the exact keys of the body in order, and the call that should
    // produce them.
    void calls_data() {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<std::function<QFuture<void>()>>("call");
        // The calls return futures of different types; dropping the value gives them all the type
        // QFuture<void>, which one column can hold.
        const auto discard = [](auto future) { return QFuture<void>(future.then([](auto) {})); };

        QTest::newRow("register")
            << u"app_login"_s << QStringList{u"mode"_s,           u"email"_s,        u"password"_s,
                                             u"accept_privacy"_s, u"accept_terms"_s, u"accept_marketing"_s,
                                             u"language"_s,       u"last_os"_s,      u"last_app_version"_s}
            << std::function<QFuture<void>()>(
                   [discard] { return discard(AuthApi::registerAccount(u"a@b.c"_s, u"pw"_s, false)); });
        // An empty first name and an absent last name both leave their keys out of the body. The
        // next row passes both names and expects the keys after nonce.
        QTest::newRow("apple without names")
            << u"app_apple_login"_s
            << QStringList{u"identity_token"_s,   u"nonce"_s,    u"accept_privacy"_s, u"accept_terms"_s,
                           u"accept_marketing"_s, u"language"_s, u"last_os"_s,        u"last_app_version"_s}
            << std::function<QFuture<void>()>(
                   [discard] { return discard(AuthApi::appleLogin(u"id"_s, u"n"_s, u""_s, std::nullopt)); });
        QTest::newRow("apple with names")
            << u"app_apple_login"_s
            << QStringList{u"identity_token"_s, u"nonce"_s,           u"first_name"_s,       u"last_name"_s,
                           u"accept_privacy"_s, u"accept_terms"_s,    u"accept_marketing"_s, u"language"_s,
                           u"last_os"_s,        u"last_app_version"_s}
            << std::function<QFuture<void>()>(
                   [discard] { return discard(AuthApi::appleLogin(u"id"_s, u"n"_s, u"Ada"_s, u"L"_s)); });
        QTest::newRow("resend code") << u"app_resend_email_code"_s << QStringList{u"email"_s, u"language"_s}
                                     << std::function<QFuture<void>()>(
                                            [discard] { return discard(AuthApi::resendCode(u"a@b.c"_s)); });
        // This body has no language key, which is why calls() checks the language only where it is
        // present.
        QTest::newRow("confirm reset")
            << u"confirm_password_reset"_s << QStringList{u"email"_s, u"code"_s, u"new_password"_s}
            << std::function<QFuture<void>()>([discard] {
                   return discard(AuthApi::confirmPasswordReset(u"a@b.c"_s, u"123456"_s, u"new"_s));
               });
    }

    void calls() {
        QFETCH(QString, endpoint);
        QFETCH(QStringList, keys);
        QFETCH(std::function<QFuture<void>()>, call);
        FakeAccountService service;
        // Only the request matters here.
        service.overrides.insert(endpoint, FakeAccountService::jsonAnswer(Json{{"status", "success"}}));
        // Only the language part may be sent: "nl_be" has to arrive as "nl".
        setCurrentLanguageCode(u"nl_be"_s);
        // Waits without asking for the result. The bare success carries no data, so a sign-in
        // would end in an exception here although its request was correct.
        awaitFuture(call());

        const auto received = service.callsTo(endpoint);
        QCOMPARE(received.size(), 1);
        const Json body = bodyOf(received[0]);
        QCOMPARE(keysOf(body), keys);
        if (body.contains("language"))
            QCOMPARE(body["language"], "nl");
    }

    // The account service refuses what a real one refuses, and answers the calls made before there is
    // a session without one. Each row: the call, its outcome, and the items the service holds after it.
    void serviceRefusals_data() {
        // The call receives the service and the token as arguments because the rows are built
        // before either exists; a row can then use the fake's own password or emailed code.
        QTest::addColumn<std::function<QFuture<Json>(FakeAccountService&, const QString&)>>("call");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("itemsAfter");
        using Call = std::function<QFuture<Json>(FakeAccountService&, const QString&)>;
        // Replaces the value of a future by an empty Json, so sign-in calls fit the column. Only
        // success or failure counts in these rows.
        const auto json = [](auto future) { return QFuture<Json>(future.then([](auto) { return Json(); })); };
        // Name and body are captured by value, since the call runs long after this slot has
        // returned.
        const auto post = [](const char* name, Json body) {
            return Call([name, body](FakeAccountService&, const QString& token) {
                return AuthApi::post(QString::fromLatin1(name), body, token);
            });
        };
        // A complete item that the service accepts. The rows with a bad item start from a copy of
        // it and spoil one member.
        const Json item{{"guid", "g1"}, {"kind", "request"}, {"deleted", false}, {"data", "sealed"}};

        QTest::newRow("wrong password") << Call([json](FakeAccountService&, const QString&) {
            return json(AuthApi::login(u"ada@example.com"_s, u"not the password"_s));
        }) << u"401|invalid_credentials|refused|(none)"_s
                                        << 0;
        QTest::newRow("unknown email") << Call([json](FakeAccountService& service, const QString&) {
            return json(AuthApi::login(u"bob@example.com"_s, service.password));
        }) << u"401|invalid_credentials|refused|(none)"_s
                                       << 0;
        QTest::newRow("wrong emailed code") << Call([json](FakeAccountService&, const QString&) {
            return json(AuthApi::verifyEmail(u"ada@example.com"_s, u"000000"_s));
        }) << u"400|invalid_code|refused|(none)"_s
                                            << 0;
        QTest::newRow("wrong reset code") << Call([](FakeAccountService&, const QString&) {
            return AuthApi::confirmPasswordReset(u"ada@example.com"_s, u"000000"_s, u"a new password"_s);
        }) << u"400|invalid_code|refused|(none)"_s
                                          << 0;
        QTest::newRow("sign-up with a taken email") << Call([](FakeAccountService& service, const QString&) {
            return AuthApi::registerAccount(u"ada@example.com"_s, service.password, false);
        }) << u"409|account_conflict|refused|(none)"_s
                                                    << 0;
        // From here to the sign-in rows, the calls ignore the token they are given: they must work
        // for a user who is not signed in.
        QTest::newRow("resend code without a token") << Call([](FakeAccountService&, const QString&) {
            return AuthApi::resendCode(u"ada@example.com"_s);
        }) << u"success"_s << 0;
        QTest::newRow("reset request without a token") << Call([](FakeAccountService&, const QString&) {
            return AuthApi::requestPasswordReset(u"ada@example.com"_s);
        }) << u"success"_s << 0;
        QTest::newRow("reset confirmed without a token")
            << Call([](FakeAccountService& service, const QString&) {
                   return AuthApi::confirmPasswordReset(u"ada@example.com"_s, service.emailCode,
                                                        u"a new password"_s);
               })
            << u"success"_s << 0;
        QTest::newRow("google without a token") << Call([json](FakeAccountService&, const QString&) {
            return json(AuthApi::googleLogin(u"id-token"_s, u"nonce"_s));
        }) << u"success"_s << 0;
        QTest::newRow("apple without a token") << Call([json](FakeAccountService&, const QString&) {
            return json(AuthApi::appleLogin(u"id-token"_s, u"nonce"_s, std::nullopt, std::nullopt));
        }) << u"success"_s << 0;
        // The test has signed in by now, but this call sends a token that the service never
        // issued.
        QTest::newRow("token of another service") << Call([](FakeAccountService&, const QString&) {
            return AuthApi::post(u"app_sync_key"_s, Json::object(), u"made-up"_s);
        }) << u"401|unauthorized|refused|(none)"_s << 0;
        QTest::newRow("pull before set-up")
            << post("app_sync_pull", Json::object()) << u"409|sync_not_set_up|refused|(none)"_s << 0;
        QTest::newRow("push before set-up") << post("app_sync_push", Json{{"items", Json::array({item})}})
                                            << u"409|sync_not_set_up|refused|(none)"_s << 0;
        const Json setUp{{"salt", "c2FsdA=="},
                         {"params", "m=19456,t=2,p=1"},
                         {"key_passphrase", "a"},
                         {"key_recovery", "b"}};
        // Makes a call that first sets sync up and then posts the given body. The inner post turns
        // the result into a future within a future, and unwrap flattens it, so the outcome is that
        // of the second call. If the set-up itself fails, the second post is not made and the
        // set-up's failure is reported.
        const auto afterSetUp = [setUp](const char* name, Json body) {
            return Call([setUp, name, body](FakeAccountService&, const QString& token) {
                return QFuture<Json>(AuthApi::post(u"app_sync_setup"_s, setUp, token)
                                         .then([name, body, token](Json) {
                                             return AuthApi::post(QString::fromLatin1(name), body, token);
                                         })
                                         .unwrap());
            });
        };
        // All values but the params differ from those of the first set-up, so serviceRefusals can
        // tell from key_passphrase, "a" or "c", which record was kept.
        QTest::newRow("second set-up") << afterSetUp("app_sync_setup", Json{{"salt", "b3RoZXI="},
                                                                            {"params", "m=19456,t=2,p=1"},
                                                                            {"key_passphrase", "c"},
                                                                            {"key_recovery", "d"}})
                                       << u"409|sync_already_set_up|refused|(none)"_s << 0;
        // "41" has the form of a position but was never handed out, while "abc" in the next row is
        // not a position at all. Both get the same code.
        QTest::newRow("unknown cursor") << afterSetUp("app_sync_pull", Json{{"cursor", "41"}})
                                        << u"400|invalid_cursor|refused|(none)"_s << 0;
        QTest::newRow("cursor that is no position") << afterSetUp("app_sync_pull", Json{{"cursor", "abc"}})
                                                    << u"400|invalid_cursor|refused|(none)"_s << 0;
        Json noData = item;
        noData.erase("data");
        // The good item comes first, and still no item may be held afterwards: one bad item
        // refuses the whole push, not just the rest of it.
        QTest::newRow("pushed item without data, after a good one")
            << afterSetUp("app_sync_push", Json{{"items", Json::array({item, noData})}})
            << u"400|invalid_item|refused|(none)"_s << 0;
        Json badKind = item;
        badKind["kind"] = "folder";
        QTest::newRow("pushed item of an unknown kind")
            << afterSetUp("app_sync_push", Json{{"items", Json::array({badKind})}})
            << u"400|invalid_item|refused|(none)"_s << 0;
        // The same good item on its own is stored, so the refusals above are due to what was
        // changed in them.
        QTest::newRow("good push after set-up")
            << afterSetUp("app_sync_push", Json{{"items", Json::array({item})}}) << u"success"_s << 1;
    }

    void serviceRefusals() {
        QFETCH(std::function<QFuture<Json>(FakeAccountService&, const QString&)>, call);
        QFETCH(QString, outcome);
        QFETCH(int, itemsAfter);
        FakeAccountService service;
        // Signs in for every row, also for those that do not use the token, so each starts from
        // the same state of the service.
        const QString token = finished(AuthApi::login(u"ada@example.com"_s, service.password)).result().token;
        QCOMPARE(outcomeOf(call(service, token)), outcome);
        QCOMPARE(service.items.size(), itemsAfter);
        // A refused second set-up leaves the first key record as it was.
        if (service.keyRecord)
            QCOMPARE((*service.keyRecord)["key_passphrase"], "a");
    }

    // Each sign-in gets a token of its own; both stay valid.
    void everySignInGetsItsOwnToken() {
        FakeAccountService service;
        const AuthSession first = finished(AuthApi::login(u"ada@example.com"_s, service.password)).result();
        const AuthSession second =
            finished(AuthApi::verifyEmail(u"ada@example.com"_s, service.emailCode)).result();
        // Only the first token is tested against a later sign-in: it must still work after the
        // second one was issued.
        QVERIFY(first.token != second.token);
        QCOMPARE(outcomeOf(AuthApi::fetchProfile(first.token)), u"success"_s);
        QCOMPARE(outcomeOf(AuthApi::fetchProfile(second.token)), u"success"_s);
    }

    void refreshKeepsTheTokenAndSendsIt() {
        FakeAccountService service;
        service.syncInterval = 0;
        // The answer bends several types at once: guid is a number, the interval has a fraction,
        // and the provider is absent. They must read as "7", 90 and "EMAIL"; 90.9 is cut, not
        // rounded to 91.
        service.overrides.insert(
            u"app_me"_s,
            FakeAccountService::jsonAnswer(Json{
                {"status", "success"},
                {"data", {{"user", {{"guid", 7}, {"email", "x@y.z"}}}, {"sync_interval_seconds", 90.9}}}}));
        const AuthSession session = finished(AuthApi::refresh(u"tok-9"_s)).result();
        // The answer holds no token, so the session has to carry on with the one passed to
        // refresh.
        QCOMPARE(session.token, u"tok-9"_s);
        QCOMPARE(session.user.guid, u"7"_s);
        QCOMPARE(session.user.authProvider, u"EMAIL"_s);
        QCOMPARE(session.syncIntervalSeconds, std::optional<int>(90));
        QCOMPARE(service.callsTo(u"app_me"_s).at(0).header("Authorization"), QByteArray("Bearer tok-9"));
        // The body is an empty JSON object, not an empty body.
        QCOMPARE(bodyOf(service.callsTo(u"app_me"_s).at(0)), Json::object());
    }

    // A sign-in cannot build a session from a success without data. The failure is not an
    // AuthException, so callers that catch only that type will not see it.
    void successWithoutDataIsAnOrdinaryFailure() {
        FakeAccountService service;
        service.overrides.insert(u"app_login"_s, FakeAccountService::jsonAnswer(Json{{"status", "success"}}));
        QVERIFY(outcomeOf(AuthApi::login(u"a@b.c"_s, u"pw"_s)).startsWith(u"other: "_s));
    }

    void userRecord() {
        // A null name reads as empty, a missing provider as "EMAIL", and an unknown key is
        // ignored.
        const AuthUser user =
            AuthUser::fromJson(Json{{"guid", "g"}, {"email", "e@x"}, {"first_name", nullptr}, {"extra", 1}});
        QCOMPARE(user.firstName, QString());
        QCOMPARE(user.authProvider, u"EMAIL"_s);
        const Json stored = user.toJson();
        // All six keys are written, also those that the source did not have, while "extra" is
        // gone.
        QCOMPARE(keysOf(stored), (QStringList{u"guid"_s, u"email"_s, u"first_name"_s, u"last_name"_s,
                                              u"profile_picture_url"_s, u"auth_provider"_s}));
        QCOMPARE(AuthUser::fromJson(stored), user);
    }

    void names_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("initial");
        QTest::newRow("both names") << u"Ada"_s << u"Lovelace"_s << u"a@x"_s << u"Ada Lovelace"_s << u"A"_s;
        // Blanks around a name are removed, and an empty last name leaves no space at the end.
        QTest::newRow("blanks around first") << u"  Ada "_s << u""_s << u"a@x"_s << u"Ada"_s << u"A"_s;
        // The initial is put in upper case, also beyond ASCII, but the display name keeps its
        // lower case.
        QTest::newRow("accented lower case") << u"élodie"_s << u""_s << u""_s << u"élodie"_s << u"É"_s;
        // This letter takes two UTF-16 units in a QString. An initial cut as the first QChar would
        // be half of a surrogate pair.
        QTest::newRow("outside the basic plane")
            << u"\U0001D4D0bc"_s << u""_s << u""_s << u"\U0001D4D0bc"_s << u"\U0001D4D0"_s;
        // Without a name, the email takes its place for both the display name and the initial.
        QTest::newRow("email only") << u""_s << u""_s << u"zed@x"_s << u"zed@x"_s << u"Z"_s;
        // A last name of blanks counts as no name, and "?" stands in when there is no letter to
        // take.
        QTest::newRow("nothing") << u""_s << u" "_s << u""_s << u""_s << u"?"_s;
    }

    void names() {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, email);
        QFETCH(QString, displayName);
        QFETCH(QString, initial);
        const AuthUser user{.email = email, .firstName = first, .lastName = last};
        QCOMPARE(user.displayName(), displayName);
        QCOMPARE(user.initial(), initial);
    }

    void exceptionText() {
        // The %1 in the error's own message has to come out unchanged, not be taken for a place to
        // fill in.
        const AuthException error(401, u"session_missing"_s, u"gone %1"_s);
        QCOMPARE(error.message(), u"AuthException(401, session_missing, gone %1)"_s);
    }
};

// Provides the QCoreApplication whose event handling the local server and the network calls depend
// on.
QTEST_GUILESS_MAIN(TestAuthApi)
#include "tst_auth_api.moc"
