/*
 * Drives SyncController through sign-in, set-up, unlock, passes and sign-out, with a
 * FakeAccountService answering its requests and an AccountMachine standing for one install. The
 * service's key record and the data key stored on the machine decide where a sign-in ends:
 * needsSetup, locked or ready. Set-up and unlock store the data key and start a pass, which shows
 * up as an app_sync_pull request and a lastSync value. Much of this goes on after a call returns,
 * so the tests wait with finished() or settled() before they compare. Stored keys, files and
 * service answers must be in place before the call that reads them.
 */
#include "services/crypto/sync_crypto.h"
#include "state/sync_state.h"

#include "support/account_machine.h"
#include "support/await.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace orvella;
using namespace orvella::test;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// Waits for the future to end and hands it back, so a caller can go on to result() or check for an
// exception. Ending is not succeeding: a failed operation also gets through here, and its
// exception appears only when the returned future is asked. QVERIFY cannot be used for the check
// because it returns without a value, so a timeout aborts the run.
template <typename T> QFuture<T> finished(QFuture<T> future) {
    if (!awaitFuture(future))
        qFatal("sync operation did not end");
    return future;
}

// True once no check or pass is running. That includes needsSetup, locked and signedOut, so
// callers compare the status afterwards. It looks at the current status first of all, so it proves
// nothing about work that has not yet changed the status.
bool settled(SyncController& sync) {
    return awaitTrue(
        [&] { return sync.status() != SyncStatus::checking && sync.status() != SyncStatus::syncing; });
}

// A key record as set up by another machine, with its data key and recovery code.
struct RemoteKey {
    // Made before the constructor body runs, so the record built there wraps exactly these values
    // and a test can compare against them later.
    QByteArray dataKey = SyncCrypto::newDataKey();
    QString code = SyncCrypto::newRecoveryCode();
    Json record;

    // Blocks until the key is derived. The passphrase itself is not kept; a test has to repeat it
    // to unlock.
    explicit RemoteKey(const QString& passphrase) {
        const QByteArray salt = SyncCrypto::randomBytes(16);
        auto derived = SyncCrypto::keyFromPassphrase(passphrase, salt, SyncCrypto::defaultParams);
        derived.waitForFinished(); // a worker thread computes it
        // The same data key is wrapped twice, once under the passphrase key and once under the
        // recovery code's key, so either secret alone leads to it. Salt and parameters go along
        // because another machine needs both to derive the same passphrase key.
        record =
            Json{{"activated", true},
                 {"salt", salt.toBase64().toStdString()},
                 {"params", SyncCrypto::defaultParams.toStdString()},
                 {"key_passphrase", SyncCrypto::wrapDataKey(dataKey, derived.result()).toStdString()},
                 {"key_recovery",
                  SyncCrypto::wrapDataKey(dataKey, *SyncCrypto::keyFromRecoveryCode(code)).toStdString()}};
    }
};

} // namespace

// Qt Test calls each private slot as a test, and a slot ending in _data fills the rows for the
// slot it is named after. Service and machines are locals of each test, so requests, credentials
// and overrides do not carry over from one row to the next.
class TestSyncState : public QObject {
    Q_OBJECT

private slots:
    void statusText() {
        QCOMPARE(syncStatusText(SyncStatus::needsSetup), u"SyncStatus.needsSetup"_s);
        QCOMPARE(syncStatusText(SyncStatus::syncing), u"SyncStatus.syncing"_s);
    }

    void keyRecordDecidesStatus_data() {
        QTest::addColumn<Json>("record");
        QTest::addColumn<SyncStatus>("status");
        QTest::newRow("not activated") << Json{{"activated", false}} << SyncStatus::needsSetup;
        // A record with other fields but no activated flag counts as off.
        QTest::newRow("activated missing") << Json{{"salt", "c2FsdA=="}} << SyncStatus::needsSetup;
        // Only a JSON boolean turns sync on; the text "true" does not.
        QTest::newRow("activated as text") << Json{{"activated", "true"}} << SyncStatus::needsSetup;
        // The flag alone is enough for locked. The missing salt and wrapped keys play no part in
        // choosing the status.
        QTest::newRow("activated, key unknown here") << Json{{"activated", true}} << SyncStatus::locked;
    }

    void keyRecordDecidesStatus() {
        QFETCH(Json, record);
        QFETCH(SyncStatus, status);
        FakeAccountService service;
        service.keyRecord = record;
        AccountMachine machine;
        QCOMPARE(machine.sync->status(), SyncStatus::signedOut);
        machine.signIn(service);
        // Must be read before settled() lets the event loop run: the answer with the key record
        // has not been handled yet.
        QCOMPARE(machine.sync->status(), SyncStatus::checking);
        QVERIFY(settled(*machine.sync));
        QCOMPARE(machine.sync->status(), status);
        QVERIFY(!machine.sync->error());
        // Neither needsSetup nor locked has a data key to sync with, so no periodic pass is
        // scheduled.
        QVERIFY(!machine.sync->timerRunning());
    }

    // The interval is held between 15 and 86400 seconds: 5 is raised to 15, 100000 is cut to
    // 86400, and 300 passes unchanged.
    void serverIntervalIsClamped_data() {
        QTest::addColumn<int>("server");
        QTest::addColumn<int>("applied");
        QTest::newRow("too short") << 5 << 15;
        QTest::newRow("too long") << 100000 << 86400;
        QTest::newRow("within bounds") << 300 << 300;
    }

    void serverIntervalIsClamped() {
        QFETCH(int, server);
        QFETCH(int, applied);
        FakeAccountService service;
        AccountMachine machine;
        machine.signIn(service);
        QVERIFY(settled(*machine.sync));
        // No row expects 60, so a refresh that ignored the server's value would fail in each of
        // them.
        QCOMPARE(machine.sync->syncIntervalSeconds(), 60);
        service.syncInterval = server;
        // The new value reaches the controller only when it asks the service again. No key record
        // exists here, so the interval is taken over even while sync is not set up.
        finished(machine.sync->refresh());
        QCOMPARE(machine.sync->syncIntervalSeconds(), applied);
    }

    void setupTurnsSyncOnAndKeepsTheKeyHere() {
        FakeAccountService service;
        AccountMachine machine;
        machine.signIn(service);
        QVERIFY(settled(*machine.sync));
        QCOMPARE(machine.sync->status(), SyncStatus::needsSetup);

        const QString passphrase = u"correct horse battery"_s;
        // The recovery code is the result of the set-up future.
        const QString code = finished(machine.sync->setup(passphrase)).result();
        QCOMPARE(code.size(), 39);
        // Set-up goes straight on to a first pass; without this wait the status could still be
        // syncing and lastSync empty.
        QVERIFY(settled(*machine.sync));
        QCOMPARE(machine.sync->status(), SyncStatus::ready);
        QVERIFY(machine.sync->timerRunning());
        QVERIFY(machine.sync->lastSync());

        // The server holds only the salt, the parameters and the two wrapped keys.
        QVERIFY(service.keyRecord);
        QCOMPARE((*service.keyRecord)["params"], "m=19456,t=2,p=1");
        const auto dataKey = machine.storedDataKey(service);
        QVERIFY(dataKey);
        // Runs after the first pass, so the pull is searched as well as the set-up request.
        for (const ReceivedRequest& request : service.server().requests()) {
            QVERIFY(!request.body.contains(passphrase.toUtf8()));
            QVERIFY(!request.body.contains(dataKey->toBase64()));
            QVERIFY(!request.body.contains(code.toUtf8()));
        }
        // Nor does the sync state file hold the key.
        QFile file(machine.syncFile(service));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Json written = Json::parse(file.readAll().toStdString());
        // Five entries together with the five names below leave no room for another one, such as a
        // data key.
        QCOMPARE(written.size(), 5u);
        QVERIFY(written.contains("cursor") && written.contains("hashes") && written.contains("records") &&
                written.contains("bases") && written.contains("ownEdits"));
    }

    // When the service refuses with a 500, the new data key must not stay on this machine. It
    // would otherwise hold a key that no key record on the server wraps.
    void failedSetupChangesNothing() {
        FakeAccountService service;
        service.overrides.insert(u"app_sync_setup"_s, FakeAccountService::failure(500, "oops"));
        AccountMachine machine;
        machine.signIn(service);
        QVERIFY(settled(*machine.sync));
        const auto setup = finished(machine.sync->setup(u"pass"_s));
        // The future has ended with the exception stored in it; result() throws it again.
        QVERIFY_THROWS_EXCEPTION(AuthException, setup.result());
        QCOMPARE(machine.sync->status(), SyncStatus::needsSetup);
        QVERIFY(!machine.storedDataKey(service));
        // A pass would have sent a pull, so zero calls show that none was started.
        QCOMPARE(service.callsTo(u"app_sync_pull"_s).size(), 0);
        // Without a key record the unlocks are ordinary failures.
        QVERIFY_THROWS_EXCEPTION(
            StateError,
            finished(machine.sync->unlockWithRecovery(SyncCrypto::newRecoveryCode())).waitForFinished());
    }

    // Another install turned sync on after this one learnt that it was off: the service refuses the
    // second set-up, the first key stays, and this install moves on to unlocking with it.
    void setupRefusedAsAlreadyOnLeadsToUnlock() {
        FakeAccountService service;
        AccountMachine late;
        late.signIn(service);
        // The late machine has to learn that sync is off before the first one turns it on;
        // otherwise it would see the record at sign-in and never try a set-up.
        QVERIFY(settled(*late.sync));
        QCOMPARE(late.sync->status(), SyncStatus::needsSetup);
        AccountMachine first;
        const QString code = first.bringToReady(service);
        const Json record = *service.keyRecord;

        late.activate();
        const auto setup = finished(late.sync->setup(u"another pass phrase"_s));
        QVERIFY_THROWS_EXCEPTION(AuthException, setup.result());
        // An overwritten record would cut the first machine's recovery code and passphrase off
        // from its data key.
        QCOMPARE(*service.keyRecord, record);
        // Unlike the plain 500 failure, which leaves needsSetup, this refusal ends in locked.
        QCOMPARE(late.sync->status(), SyncStatus::locked);
        QVERIFY(!late.storedDataKey(service));
        QVERIFY(awaitFuture(late.sync->unlockWithRecovery(code)));
        QVERIFY(settled(*late.sync));
        QCOMPARE(late.sync->status(), SyncStatus::ready);
        // Both machines must end up with one data key, not one made for the refused set-up.
        QCOMPARE(late.storedDataKey(service), first.storedDataKey(service));
    }

    // CODE, code-loose and OTHER are placeholders, because the real recovery code is made anew for
    // each row and is not known here.
    void unlock_data() {
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<bool>("opens");
        QTest::newRow("passphrase") << false << u"the pass phrase"_s << true;
        // Differs from the right passphrase only by the space at its end, so passphrases must not
        // be trimmed.
        QTest::newRow("wrong passphrase") << false << u"the pass phrase "_s << false;
        QTest::newRow("recovery code as shown") << true << u"CODE"_s << true;
        QTest::newRow("recovery code typed loosely") << true << u"code-loose"_s << true;
        QTest::newRow("another recovery code") << true << u"OTHER"_s << false;
        // A code that cannot be parsed fails with the same exception as a well-formed code that
        // opens nothing.
        QTest::newRow("malformed recovery code") << true << u"ABCD-0189"_s << false;
    }

    void unlock() {
        QFETCH(bool, recovery);
        QFETCH(QString, secret);
        QFETCH(bool, opens);
        FakeAccountService service;
        const RemoteKey remote(u"the pass phrase"_s);
        service.keyRecord = remote.record;
        if (secret == u"CODE"_s)
            secret = remote.code;
        else if (secret == u"code-loose"_s)
            secret = remote.code.toLower().replace(u'-', u' ');
        else if (secret == u"OTHER"_s)
            secret = SyncCrypto::newRecoveryCode();

        AccountMachine machine;
        machine.signIn(service);
        QVERIFY(settled(*machine.sync));
        QCOMPARE(machine.sync->status(), SyncStatus::locked);
        QFuture<void> unlocked =
            recovery ? machine.sync->unlockWithRecovery(secret) : machine.sync->unlockWithPassphrase(secret);
        // Copies of a QFuture share their state, so the returned copy can be dropped and the
        // original asked below.
        finished(unlocked);
        if (!opens) {
            QVERIFY_THROWS_EXCEPTION(SyncWrongKeyException, unlocked.waitForFinished());
            // A wrong secret leaves the machine locked with nothing stored, so the user can try
            // again.
            QCOMPARE(machine.sync->status(), SyncStatus::locked);
            QVERIFY(!machine.storedDataKey(service));
            return;
        }
        QVERIFY(settled(*machine.sync));
        QCOMPARE(machine.sync->status(), SyncStatus::ready);
        QCOMPARE(machine.storedDataKey(service), std::optional<QByteArray>(remote.dataKey));
        // Signing in while locked pulls nothing; the single pull comes from the unlock.
        QCOMPARE(service.callsTo(u"app_sync_pull"_s).size(), 1);
    }

    void signOutForgetsAndTheSameUserComesBackUnlocked() {
        FakeAccountService service;
        service.keyRecord = RemoteKey(u"pp"_s).record;
        AccountMachine machine;
        machine.signIn(service);
        QVERIFY(settled(*machine.sync));
        finished(machine.sync->unlockWithPassphrase(u"pp"_s));
        QVERIFY(settled(*machine.sync));
        QVERIFY(machine.sync->timerRunning());

        machine.auth->signOut();
        // Checked with no wait in between: status and timer change before signOut() returns.
        QCOMPARE(machine.sync->status(), SyncStatus::signedOut);
        QVERIFY(!machine.sync->timerRunning());
        QVERIFY(machine.sync->lastSync()); // kept across sign-out

        // Counting from here separates the pull of the second sign-in from the one the unlock
        // caused.
        const qsizetype pullsBefore = service.callsTo(u"app_sync_pull"_s).size();
        machine.signIn(service);
        QVERIFY(settled(*machine.sync));
        // No unlock is called this time, so the data key must have outlived the sign-out.
        QCOMPARE(machine.sync->status(), SyncStatus::ready);
        QCOMPARE(service.callsTo(u"app_sync_pull"_s).size(), pullsBefore + 1);
    }

    void keyRecordFailureWithAKnownKeyStillSyncs_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("server error") << 500;
        QTest::newRow("rejected") << 403;
    }

    void keyRecordFailureWithAKnownKeyStillSyncs() {
        QFETCH(int, status);
        FakeAccountService service;
        service.keyRecord = RemoteKey(u"pp"_s).record;
        service.overrides.insert(u"app_sync_key"_s, FakeAccountService::failure(status, "down"));
        AccountMachine machine;
        // Stored per user guid and before signing in, because the sign-in looks for the key. With
        // it in place, a failed key record request does not hold up syncing.
        machine.credentials.entries.insert(u"sync-data-key:"_s + machine.userGuid(service),
                                           QString::fromLatin1(SyncCrypto::newDataKey().toBase64()));
        machine.signIn(service);
        // The pass that follows at once replaces the key record's error with its own outcome.
        QVERIFY(awaitTrue([&] { return machine.sync->lastSync().has_value(); }));
        QCOMPARE(machine.sync->status(), SyncStatus::ready);
        QVERIFY(!machine.sync->error());
    }

    void failuresBecomeErrorKeys_data() {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("pullBody");
        QTest::addColumn<QString>("error"); // empty: none
        QTest::addColumn<int>("skipped");
        QTest::newRow("unreachable") << false << QString() << u"a.err_network"_s << 0;
        QTest::newRow("service error") << true << u"failure"_s << u"a.err_generic"_s << 0;
        // An item whose data cannot be opened sets an error and is not counted as skipped, in
        // contrast to the row below.
        QTest::newRow("item that does not open")
            << true
            << uR"({"status":"success","data":{"items":[{"guid":"g1","deleted":false,"data":"AAAA"}]}})"_s
            << u"s.err_wrong"_s << 0;
        // One unusable item never stops the pass: it is logged, counted and passed over.
        QTest::newRow("item without a guid")
            << true << uR"({"status":"success","data":{"items":[{"deleted":true}]}})"_s << QString() << 1;
    }

    void failuresBecomeErrorKeys() {
        QFETCH(bool, reachable);
        QFETCH(QString, pullBody);
        QFETCH(QString, error);
        QFETCH(int, skipped);
        FakeAccountService service;
        const RemoteKey remote(u"pp"_s);
        service.keyRecord = remote.record;
        AccountMachine machine;
        machine.credentials.entries.insert(u"sync-data-key:"_s + machine.userGuid(service),
                                           QString::fromLatin1(remote.dataKey.toBase64()));
        machine.signIn(service);
        // Lets the pass started by the sign-in end without trouble, so that the fault set up next
        // is met only by the explicit sync().
        QVERIFY(settled(*machine.sync));
        QVERIFY(!machine.sync->error());

        if (!reachable)
            service.server().close();
        else if (pullBody == u"failure"_s)
            service.overrides.insert(u"app_sync_pull"_s, FakeAccountService::failure(500, "boom"));
        else
            service.overrides.insert(u"app_sync_pull"_s,
                                     FakeAccountService::jsonAnswer(Json::parse(pullBody.toStdString())));
        // Must be registered before the pass runs. It also makes the test fail if the warning does
        // not appear.
        if (skipped)
            QTest::ignoreMessage(
                QtWarningMsg,
                "Errore di sincronizzazione: item (no guid) skipped: A pulled item has no guid");
        finished(machine.sync->sync());
        // A failed pass does not change the status; the failure is seen only through error().
        QCOMPARE(machine.sync->status(), SyncStatus::ready);
        QCOMPARE(machine.sync->error(), error.isEmpty() ? std::nullopt : std::optional<QString>(error));
        QCOMPARE(machine.sync->skippedItems(), skipped);
    }

    void passesDoNotOverlapOrRunDuringASwitch() {
        FakeAccountService service;
        service.keyRecord = RemoteKey(u"pp"_s).record;
        AccountMachine machine;
        machine.signIn(service);
        QVERIFY(settled(*machine.sync));
        // Slow answers keep the pass that the unlock starts open while the test looks at it.
        service.answerDelayMs = 300;
        finished(machine.sync->unlockWithPassphrase(u"pp"_s));
        // The unlock started a pass; a second one while it runs returns at once.
        QCOMPARE(machine.sync->status(), SyncStatus::syncing);
        // The second call neither joins the open pass nor queues another, which the count of one
        // pull below confirms.
        QVERIFY(finished(machine.sync->sync()).isFinished());
        QVERIFY(settled(*machine.sync));
        QCOMPARE(service.callsTo(u"app_sync_pull"_s).size(), 1);
        service.answerDelayMs = 0;

        // A workspace that is not ready (as during a user switch) is left alone.
        AccountMachine switching(false);
        // With a stored key this machine reaches ready by itself, so only the workspace that is
        // not ready can hold back its passes.
        switching.credentials.entries.insert(u"sync-data-key:"_s + switching.userGuid(service),
                                             QString::fromLatin1(SyncCrypto::newDataKey().toBase64()));
        switching.signIn(service);
        QVERIFY(settled(*switching.sync));
        QCOMPARE(switching.sync->status(), SyncStatus::ready);
        QVERIFY(!switching.state->ready());
        finished(switching.sync->sync());
        // Still the one pull of the first machine: neither the sign-in nor the explicit sync()
        // added one.
        QCOMPARE(service.callsTo(u"app_sync_pull"_s).size(), 1);
        QVERIFY(!switching.sync->lastSync());
    }

    // A sync state file that still carries dataKey makes the sign-in end in ready without an
    // unlock. The key goes to the credential store and the file is written again without it.
    void olderFileWithTheKeyIsMovedToTheStore() {
        FakeAccountService service;
        const RemoteKey remote(u"pp"_s);
        service.keyRecord = remote.record;
        AccountMachine machine;
        const QString path = machine.syncFile(service);
        // Nothing has written to this machine's folder yet, so it must be made before the file can
        // be opened.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        {
            // The inner scope closes the file, which flushes it to disk before the sign-in reads
            // it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(R"({"cursor":"7","hashes":{"a":"h1"},"dataKey":")") +
                       remote.dataKey.toBase64() + "\"}");
        }
        machine.signIn(service);
        QVERIFY(settled(*machine.sync));
        QCOMPARE(machine.sync->status(), SyncStatus::ready);
        QCOMPARE(machine.storedDataKey(service), std::optional<QByteArray>(remote.dataKey));
        // The pass asked from the stored cursor on, and the file no longer holds the key.
        QCOMPARE(Json::parse(service.callsTo(u"app_sync_pull"_s).at(0).body.toStdString()),
                 (Json{{"cursor", "7"}}));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Json written = Json::parse(file.readAll().toStdString());
        QVERIFY(!written.contains("dataKey"));
        QVERIFY(written.contains("cursor") && written.contains("hashes"));
    }
};

// The futures and network answers need an event loop but no windows, so a QCoreApplication is
// enough. The moc file is included below because the Q_OBJECT class is defined in a source file,
// not a header.
QTEST_GUILESS_MAIN(TestSyncState)
#include "tst_sync_state.moc"
