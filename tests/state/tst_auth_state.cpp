/*
 * Exercises the controller that holds the signed-in session, from restoring a stored one to
 * setting, updating and dropping it. Every case starts from a new workspace, whose settings keep
 * the user and whose credential store keeps the token. Where the account service matters, a fake
 * one answers or is shut down. Trace notes notifications and hook runs in one list, so the cases
 * can check their order as well as their number.
 */
#include "state/auth_state.h"

#include "support/await.h"
#include "support/fake_account_service.h"
#include "support/workspace_fixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace orvella;
using namespace orvella::test;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

const QString guid = u"0d6bd1f4-8b61-4c0a-9f35-2f0d3b8e7a11"_s;

// The default first name differs from the "Ada" the fake service answers with, so a recorded event
// shows whether the user came from the settings or from the service.
Json storedUser(const QString& firstName = u"Stored"_s) {
    return AuthUser{.guid = guid, .email = u"ada@example.com"_s, .firstName = firstName}.toJson();
}

// Records the order of notifications and hook runs.
struct Trace {
    QStringList events;
    // The lambdas keep the address of this Trace and of the controller, so the Trace must stay in
    // place while the controller can still notify. Attach it before the call under test, or the
    // first events are lost.
    void attach(AuthController& auth) {
        QObject::connect(&auth, &AuthController::changed, [this, &auth] {
            events.append(auth.signedIn() ? u"changed:"_s + auth.session()->user.firstName
                                          : u"changed:out"_s);
        });
        auth.setOnSignedIn([this](const AuthUser& user) { events.append(u"signedIn:"_s + user.guid); });
        auth.setOnSignedOut([this] { events.append(u"signedOut"_s); });
    }
};

} // namespace

class TestAuthState : public QObject {
    Q_OBJECT

private slots:
    // Only a token together with a usable guid counts as a saved user. The other rows each spoil
    // one part and expect a null string, which stands for no result.
    void savedUserGuid_data() {
        QTest::addColumn<bool>("token");
        QTest::addColumn<Json>("user");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stored session") << true << storedUser() << guid;
        QTest::newRow("no token") << false << storedUser() << QString();
        QTest::newRow("empty guid") << true << Json{{"guid", ""}} << QString();
        QTest::newRow("missing guid") << true << Json{{"email", "a@b"}} << QString();
        QTest::newRow("number guid") << true << Json{{"guid", 12}} << QString();
        // A guid that is a string but forms a relative path is refused like a missing one.
        QTest::newRow("guid naming another directory") << true << Json{{"guid", "../../etc"}} << QString();
    }

    void savedUserGuid() {
        QFETCH(bool, token);
        QFETCH(Json, user);
        QFETCH(QString, expected);
        Workspace workspace;
        FakeAccountService service;
        workspace.settings.setAuth(service.token, user);
        if (!token)
            workspace.settings.clearAuth();
        QCOMPARE(AuthController::savedUserGuid(workspace.settings).value_or(QString()), expected);

        // What cannot be restored is not shown as signed in either.
        AuthController auth(workspace.settings);
        awaitFuture(auth.restore());
        QCOMPARE(auth.signedIn(), !expected.isEmpty());
        // An unusable stored session is dropped without asking the service; a usable one leads to
        // at least one request.
        QCOMPARE(service.server().requests().isEmpty(), expected.isEmpty());
    }

    // The stored session is announced first in every row, and the answer decides what follows.
    // Only 401 and 403 end the session; a 500 or no connection says nothing about the token, so
    // the user stays signed in.
    void restoreChecksTheStoredSession_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QStringList>("events");
        const QStringList kept{u"changed:Stored"_s};
        // Two notifications: one for the session read from the settings, one for the fresh user
        // the service returned.
        QTest::newRow("accepted") << 200 << true << QStringList{u"changed:Stored"_s, u"changed:Ada"_s};
        QTest::newRow("401") << 401 << true
                             << QStringList{u"changed:Stored"_s, u"changed:out"_s, u"signedOut"_s};
        QTest::newRow("403") << 403 << true
                             << QStringList{u"changed:Stored"_s, u"changed:out"_s, u"signedOut"_s};
        QTest::newRow("500") << 500 << true << kept;
        QTest::newRow("unreachable") << 0 << false << kept;
    }

    void restoreChecksTheStoredSession() {
        QFETCH(int, status);
        QFETCH(bool, reachable);
        QFETCH(QStringList, events);
        Workspace workspace;
        FakeAccountService service;
        service.syncInterval = 120;
        workspace.settings.setAuth(service.token, storedUser());
        // The unreachable row has status 0 and so gets an override too, but its server is closed
        // next and does not answer with it.
        if (status != 200)
            service.overrides.insert(u"app_me"_s, FakeAccountService::failure(status, "nope"));
        if (!reachable)
            service.server().close();

        AuthController auth(workspace.settings);
        Trace trace;
        trace.attach(auth);
        // The first part of restore runs before it returns, which is why signedIn is checked
        // before the future is awaited.
        const QFuture<void> restored = auth.restore();
        // The stored session is back before the service has answered.
        QVERIFY(auth.signedIn());
        QVERIFY(awaitFuture(restored));
        QCOMPARE(trace.events, events);

        const bool signedOut = status == 401 || status == 403;
        QCOMPARE(auth.signedIn(), !signedOut);
        // A refused session must leave the settings as well, or the next start would restore it
        // again.
        QCOMPARE(workspace.settings.authToken().has_value(), !signedOut);
        if (status == 200) {
            QCOMPARE(auth.session()->token, service.token);
            QCOMPARE(auth.session()->syncIntervalSeconds, std::optional<int>(120));
            // The stored user had no last name, so finding one here shows that the answer of the
            // service was written back.
            QCOMPARE((*workspace.settings.authUser())["last_name"], "Lovelace");
        }
    }

    void newSessionIsStoredThenHooked() {
        Workspace workspace;
        AuthController auth(workspace.settings);
        Trace trace;
        trace.attach(auth);
        const AuthSession session{.token = u"secret-token"_s,
                                  .user = AuthUser::fromJson(storedUser(u"Ada"_s)),
                                  .syncIntervalSeconds = 30};
        auth.setSession(session);

        // Listeners hear of the new session before the hook runs, and the hook receives the user
        // of that session.
        QCOMPARE(trace.events, (QStringList{u"changed:Ada"_s, u"signedIn:"_s + guid}));
        QCOMPARE(auth.session(), std::optional<AuthSession>(session));
        QCOMPARE(workspace.settings.authToken(), std::optional<QString>(u"secret-token"_s));
        QCOMPARE(*workspace.settings.authUser(), session.user.toJson());

        // The token reaches the credential store, never the settings file.
        workspace.settings.flush();
        QFile file(workspace.settings.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QVERIFY(written.contains("Ada"));
        QVERIFY(!written.contains("secret-token"));
        // Looks inside each stored value instead of comparing whole values, so the check holds
        // whatever else is stored along with the token.
        bool inStore = false;
        for (const QString& value : std::as_const(workspace.credentials.entries))
            inStore = inStore || value.contains(u"secret-token"_s);
        QVERIFY(inStore);
    }

    // An exception thrown by the hook reaches the caller of setSession, who can then report that
    // the switch failed. What remains of the session afterwards is not checked here.
    void hookFailurePropagates() {
        Workspace workspace;
        AuthController auth(workspace.settings);
        auth.setOnSignedIn([](const AuthUser&) { throw AppError(u"switch failed"_s); });
        QVERIFY_THROWS_EXCEPTION(AppError, auth.setSession(AuthSession{.token = u"t"_s}));
    }

    void updateUserKeepsTokenAndInterval() {
        Workspace workspace;
        AuthController auth(workspace.settings);
        QSignalSpy notified(&auth, &AuthController::changed);
        // Without a session there is nothing to update: no notification is sent and no user is
        // stored, so a late update cannot leave a user without a token.
        auth.updateUser(AuthUser{.guid = guid});
        QCOMPARE(notified.size(), 0);
        QVERIFY(!workspace.settings.authUser());

        auth.setSession(
            AuthSession{.token = u"t1"_s, .user = AuthUser{.guid = guid}, .syncIntervalSeconds = 45});
        auth.updateUser(AuthUser{.guid = guid, .firstName = u"Grace"_s, .lastName = u"Hopper"_s});
        // One notification from setSession and one from updateUser.
        QCOMPARE(notified.size(), 2);
        QCOMPARE(auth.session()->token, u"t1"_s);
        QCOMPARE(auth.session()->syncIntervalSeconds, std::optional<int>(45));
        QCOMPARE((*workspace.settings.authUser())["first_name"], "Grace");
        QCOMPARE((*workspace.settings.authUser())["last_name"], "Hopper");
    }

    // Signing out clears the session, the stored token and the stored user without telling the
    // service.
    void signOutIsLocal() {
        Workspace workspace;
        FakeAccountService service;
        AuthController auth(workspace.settings);
        Trace trace;
        trace.attach(auth);
        auth.setSession(
            AuthSession{.token = service.token, .user = AuthUser::fromJson(storedUser(u"Ada"_s))});
        auth.signOut();
        // The first two events belong to setSession, so the comparison starts at the third.
        QCOMPARE(trace.events.mid(2), (QStringList{u"changed:out"_s, u"signedOut"_s}));
        QVERIFY(!auth.signedIn());
        QVERIFY(!workspace.settings.authToken());
        QVERIFY(!workspace.settings.authUser());
        // Gives the event loop time to deliver a request if one had been sent; without the wait
        // the count below could be zero merely because it was read too early.
        QTest::qWait(20);
        QCOMPARE(service.server().requests().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAuthState)
#include "tst_auth_state.moc"
