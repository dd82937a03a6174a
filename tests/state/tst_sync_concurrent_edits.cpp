// Installs of one account editing the same items between passes: every edit survives an ordinary action
// on another install, and the user is told where an edit had to give way or an item could not be read.
#include "state/sync_state.h"

#include "i18n/i18n.h"
#include "models/ids.h"
#include "services/crypto/sync_crypto.h"
#include "state/app_notice.h"
#include "support/account_machine.h"
#include "support/await.h"

#include <QtTest>

#include <functional>

using namespace orvella;
using namespace orvella::test;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// Edits a request in a tab and saves it.
void edit(AccountMachine& machine, const QString& id, const std::function<void(SavedRequest&)>& change) {
    machine.activate();
    machine.state->openRequest(machine.state->requestById(id));
    const RequestTabPtr tab = machine.state->activeTab();
    change(*tab->request());
    machine.state->saveTab(tab);
    machine.state->closeTab(tab);
}

QString addRequest(AccountMachine& machine, const QString& collectionId,
                   const std::optional<QString>& folderId, const QString& name) {
    machine.activate();
    machine.state->createRequest(collectionId, folderId);
    const RequestTabPtr tab = machine.state->activeTab();
    tab->request()->name = name;
    tab->request()->url = u"https://example.test/"_s + name;
    machine.state->saveTab(tab);
    machine.state->closeTab(tab);
    return tab->request()->id;
}

// Both orders of the passes: the install that made the first change syncs first, or second.
void bothOrders(const char* column, const char* firstSyncs, const char* secondSyncs) {
    QTest::addColumn<bool>(column);
    QTest::newRow(firstSyncs) << true;
    QTest::newRow(secondSyncs) << false;
}

bool noticeShown(const QString& text) {
    for (const Notice& notice : NoticeCenter::instance().notices())
        if (notice.message == text)
            return true;
    return false;
}

void clearNotices() {
    while (!NoticeCenter::instance().notices().isEmpty())
        NoticeCenter::instance().dismiss(NoticeCenter::instance().notices().first().id);
}

// The install's sync.json as last written.
Json syncFileOf(AccountMachine& machine, const FakeAccountService& service) {
    QFile in(machine.syncFile(service));
    return in.open(QIODevice::ReadOnly) ? Json::parse(in.readAll().toStdString()) : Json();
}

// What an install does between its first pass and the other install's.
enum class Between { nothing, ownVersionPulled, restart };

// Two installs of one account that hold the same three requests in one collection.
struct TwoInstalls {
    FakeAccountService service;
    AccountMachine a;
    AccountMachine b;
    QString code;
    QString collection;
    QStringList requests; // "First", "Second", "Third"

    TwoInstalls() {
        code = a.bringToReady(service);
        collection = a.state->collections().first().id;
        for (const QString& name : {u"First"_s, u"Second"_s, u"Third"_s})
            requests << addRequest(a, collection, std::nullopt, name);
        a.runPass();
        b.bringToReady(service, code);
        clearNotices();
    }

    AccountMachine& machine(bool first) { return first ? a : b; }

    // Passes until both hold the same: the second install syncs after the first.
    bool settle(AccountMachine& first, AccountMachine& second) {
        return first.runPass() && second.runPass() && first.runPass();
    }
};

} // namespace

class TestSyncConcurrentEdits : public QObject {
    Q_OBJECT

private slots:
    // Fields changed on one side only come from that side; a field changed on both goes to the later
    // pass, and the install whose edit was replaced tells its user once, naming the request, even when
    // it restarted or pulled its own version back before the other install's came.
    void fieldsMerge_data() {
        QTest::addColumn<bool>("aFirst");
        QTest::addColumn<bool>("sameField");
        QTest::addColumn<Between>("between");
        QTest::newRow("different fields, A first") << true << false << Between::nothing;
        QTest::newRow("different fields, B first") << false << false << Between::nothing;
        QTest::newRow("same field, A first") << true << true << Between::nothing;
        QTest::newRow("same field, B first") << false << true << Between::nothing;
        QTest::newRow("same field, A pulls its own back") << true << true << Between::ownVersionPulled;
        QTest::newRow("same field, A restarts") << true << true << Between::restart;
        QTest::newRow("different fields, A pulls its own back") << true << false << Between::ownVersionPulled;
        QTest::newRow("different fields, A restarts") << true << false << Between::restart;
    }

    void fieldsMerge() {
        QFETCH(bool, aFirst);
        QFETCH(bool, sameField);
        QFETCH(Between, between);
        TwoInstalls installs;
        const QString r = installs.requests.at(1);
        edit(installs.a, r, [](SavedRequest& request) {
            request.method = u"PUT"_s;
            request.name = u"Second by A"_s;
        });
        edit(installs.b, r, [&](SavedRequest& request) {
            request.rawBody = u"{\"from\":\"B\"}"_s;
            if (sameField)
                request.name = u"Second by B"_s;
        });

        AccountMachine& first = installs.machine(aFirst);
        AccountMachine& later = installs.machine(!aFirst);
        QVERIFY(first.runPass());
        // A pass, or the one that follows a restart, pulls back the version just pushed.
        if (between == Between::ownVersionPulled)
            QVERIFY(first.runPass());
        else if (between == Between::restart)
            QVERIFY(first.restart());
        QVERIFY(syncFileOf(first, installs.service)["ownEdits"].contains(r.toStdString()));
        QVERIFY(later.runPass());
        clearNotices();
        QVERIFY(first.runPass()); // learns that its edit gave way

        QCOMPARE(workspaceSnapshot(*installs.b.state), workspaceSnapshot(*installs.a.state));
        const SavedRequestPtr merged = installs.a.state->requestById(r);
        QCOMPARE(merged->method, u"PUT"_s);
        QCOMPARE(merged->rawBody, u"{\"from\":\"B\"}"_s);
        const QString laterName = aFirst ? u"Second by B"_s : u"Second by A"_s;
        QCOMPARE(merged->name, sameField ? laterName : u"Second by A"_s);
        const QString told = t("s.edit_replaced", {{u"name"_s, merged->name}});
        QCOMPARE(noticeShown(told), sameField);
        QCOMPARE(NoticeCenter::instance().notices().size(), sameField ? 1 : 0);
        // Answered: not told again, and no longer kept.
        clearNotices();
        QVERIFY(first.runPass());
        QVERIFY(NoticeCenter::instance().notices().isEmpty());
        QCOMPARE(syncFileOf(first, installs.service)["ownEdits"], Json::object());
    }

    // A sync.json of an earlier version holds no bases: a record changed on both sides then keeps the
    // local version whole, as before, and the installs still converge; the file then gains the bases.
    void anOlderSyncFileKeepsTheLocalRecordWhole() {
        TwoInstalls installs;
        const QString r = installs.requests.at(1);
        edit(installs.a, r, [](SavedRequest& request) { request.method = u"PUT"_s; });
        QVERIFY(installs.a.runPass());
        edit(installs.b, r, [](SavedRequest& request) { request.rawBody = u"from B"_s; });
        installs.b.auth->signOut();
        const QString file = installs.b.syncFile(installs.service);
        Json written = syncFileOf(installs.b, installs.service);
        QVERIFY(written.contains("bases"));
        written.erase("bases");
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(QByteArray::fromStdString(written.dump()));
        }

        installs.b.signIn(installs.service);
        QVERIFY(awaitTrue(
            [&] { return installs.b.sync->status() == SyncStatus::ready && installs.b.sync->lastSync(); }));
        QVERIFY(installs.settle(installs.a, installs.b));

        QCOMPARE(workspaceSnapshot(*installs.b.state), workspaceSnapshot(*installs.a.state));
        QCOMPARE(installs.a.state->requestById(r)->rawBody, u"from B"_s);
        QCOMPARE(installs.a.state->requestById(r)->method, u"GET"_s);
        QVERIFY(syncFileOf(installs.b, installs.service)["bases"].contains(r.toStdString()));
    }

    // Three installs each change another field of one request, and all sync in turn: every install
    // ends with all three edits.
    void threeInstallsEditingOneRequest() {
        TwoInstalls installs;
        AccountMachine c;
        c.bringToReady(installs.service, installs.code);
        const QString r = installs.requests.at(0);
        edit(installs.a, r, [](SavedRequest& request) { request.method = u"DELETE"_s; });
        edit(installs.b, r, [](SavedRequest& request) { request.rawBody = u"from B"_s; });
        edit(c, r, [](SavedRequest& request) { request.name = u"named on C"_s; });

        for (AccountMachine* machine : {&installs.a, &installs.b, &c, &installs.a, &installs.b})
            QVERIFY(machine->runPass());

        QCOMPARE(workspaceSnapshot(*installs.b.state), workspaceSnapshot(*installs.a.state));
        QCOMPARE(workspaceSnapshot(*c.state), workspaceSnapshot(*installs.a.state));
        const SavedRequestPtr merged = c.state->requestById(r);
        QCOMPARE(merged->method, u"DELETE"_s);
        QCOMPARE(merged->rawBody, u"from B"_s);
        QCOMPARE(merged->name, u"named on C"_s);
        QVERIFY(NoticeCenter::instance().notices().isEmpty());
    }

    // A reorder on one install changes the moved request's place only: an edit of its neighbours made on
    // the other install survives, in either order of the passes.
    void reorderKeepsEditsOfTheNeighbours_data() { bothOrders("moverFirst", "mover first", "editor first"); }

    void reorderKeepsEditsOfTheNeighbours() {
        QFETCH(bool, moverFirst);
        TwoInstalls installs;
        const QString first = installs.requests.at(0);
        const QString third = installs.requests.at(2);
        installs.a.activate();
        installs.a.state->moveRequest(third, installs.collection, std::nullopt, first);
        edit(installs.b, first, [](SavedRequest& request) {
            request.url = u"https://edited.example"_s;
            request.name = u"First edited"_s;
        });

        QVERIFY(installs.settle(installs.machine(moverFirst), installs.machine(!moverFirst)));

        QCOMPARE(workspaceSnapshot(*installs.b.state), workspaceSnapshot(*installs.a.state));
        QCOMPARE(installs.a.state->requestById(first)->url, u"https://edited.example"_s);
        QCOMPARE(installs.a.state->requestById(first)->name, u"First edited"_s);
        QCOMPARE(installs.b.state->requestsIn(installs.collection, std::nullopt).first()->id, third);
    }

    // A folder moved to another collection on one install and a request inside it edited on the other:
    // the request stays in its folder, in the new collection, with the edit.
    void folderMovedAgainstAnEditInside_data() { bothOrders("moverFirst", "mover first", "editor first"); }

    void folderMovedAgainstAnEditInside() {
        QFETCH(bool, moverFirst);
        TwoInstalls installs;
        AppState& a = *installs.a.state;
        installs.a.activate();
        a.createFolder(installs.collection, std::nullopt, u"Folder"_s);
        const QString folder = a.folders().first().id;
        const QString inside = addRequest(installs.a, installs.collection, folder, u"Inside"_s);
        a.createCollection(u"Other"_s);
        QString other;
        for (const Collection& c : a.collections())
            if (c.name == u"Other"_s)
                other = c.id;
        // The other collection reaches B with a request of its own.
        addRequest(installs.a, other, std::nullopt, u"Elsewhere"_s);
        QVERIFY(installs.settle(installs.a, installs.b));

        installs.a.activate();
        a.moveFolder(folder, other);
        edit(installs.b, inside, [](SavedRequest& request) { request.url = u"https://inside.example"_s; });

        QVERIFY(installs.settle(installs.machine(moverFirst), installs.machine(!moverFirst)));

        QCOMPARE(workspaceSnapshot(*installs.b.state), workspaceSnapshot(*installs.a.state));
        for (AccountMachine* machine : {&installs.a, &installs.b}) {
            const SavedRequestPtr request = machine->state->requestById(inside);
            QCOMPARE(request->url, u"https://inside.example"_s);
            QCOMPARE(machine->state->requestsIn(other, folder), QList<SavedRequestPtr>{request});
        }
    }

    // Dragging a collection sends only the requests of that collection, and a rename of it made on the
    // other install survives the drag (and the drag the rename).
    void collectionDragAgainstARename_data() { bothOrders("draggerFirst", "dragger first", "renamer first"); }

    void collectionDragAgainstARename() {
        QFETCH(bool, draggerFirst);
        TwoInstalls installs;
        AppState& a = *installs.a.state;
        installs.a.activate();
        a.createCollection(u"Moved"_s);
        const QString moved = a.collections().last().id;
        for (const QString& name : {u"M1"_s, u"M2"_s})
            addRequest(installs.a, moved, std::nullopt, name);
        QVERIFY(installs.settle(installs.a, installs.b));
        const qsizetype pushesBefore = installs.service.callsTo(u"app_sync_push"_s).size();
        const qsizetype itemsBefore = installs.service.items.size();
        const int sequenceBefore = installs.service.items.last().sequence;

        installs.a.activate();
        a.moveCollection(moved, installs.collection);
        QVERIFY(installs.a.runPass());
        QCOMPARE(installs.service.callsTo(u"app_sync_push"_s).size(), pushesBefore + 1);
        int sent = 0;
        for (const auto& item : std::as_const(installs.service.items))
            sent += item.sequence > sequenceBefore;
        QCOMPARE(sent, 2); // M1 and M2, nothing of the collection whose place stayed
        QCOMPARE(installs.service.items.size(), itemsBefore);

        installs.b.activate();
        installs.b.state->renameCollection(moved, u"Renamed"_s);
        QVERIFY(installs.settle(installs.machine(!draggerFirst), installs.machine(draggerFirst)));
        QCOMPARE(workspaceSnapshot(*installs.b.state), workspaceSnapshot(*installs.a.state));
        QCOMPARE(installs.b.state->collections().first().id, moved);
        QCOMPARE(installs.b.state->collections().first().name, u"Renamed"_s);
    }

    // A pull that meets unsaved edits of a request keeps them on screen and stores the pulled version:
    // discarding the edits brings that version, and nothing older is pushed; saving them keeps both. A
    // deletion waits for the discard, then applies.
    void unsavedTab_data() {
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("saved");
        QTest::newRow("edited elsewhere, discarded") << false << false;
        QTest::newRow("deleted elsewhere, discarded") << true << false;
        QTest::newRow("edited elsewhere, saved") << false << true;
    }

    void unsavedTab() {
        QFETCH(bool, deleted);
        QFETCH(bool, saved);
        TwoInstalls installs;
        const QString r = installs.requests.at(0);
        installs.b.activate();
        installs.b.state->openRequest(installs.b.state->requestById(r));
        const RequestTabPtr tab = installs.b.state->activeTab();
        tab->request()->url = u"https://unsaved.example"_s;
        if (deleted) {
            installs.a.activate();
            installs.a.state->deleteRequest(r);
        } else {
            edit(installs.a, r, [](SavedRequest& request) {
                request.name = u"Renamed by A"_s;
                request.rawBody = u"body by A"_s;
            });
        }
        QVERIFY(installs.a.runPass());
        QVERIFY(installs.b.runPass());
        QVERIFY(tab->dirty());
        QCOMPARE(tab->request()->url, u"https://unsaved.example"_s);

        if (saved)
            installs.b.state->saveTab(tab);
        else
            installs.b.state->discardChanges(tab);
        installs.b.state->closeTab(tab);
        if (!deleted)
            QCOMPARE(installs.b.state->requestById(r)->name, u"Renamed by A"_s);
        QVERIFY(installs.settle(installs.b, installs.a));

        QCOMPARE(workspaceSnapshot(*installs.b.state), workspaceSnapshot(*installs.a.state));
        if (deleted) {
            QVERIFY(!installs.b.state->requestById(r));
        } else {
            QCOMPARE(installs.a.state->requestById(r)->name, u"Renamed by A"_s);
            QCOMPARE(installs.a.state->requestById(r)->rawBody, u"body by A"_s);
            QCOMPARE(installs.a.state->requestById(r)->url,
                     saved ? u"https://unsaved.example"_s : u"https://example.test/First"_s);
        }
    }

    // Items that cannot be opened or read are skipped; the rest applies, the pass succeeds and the user
    // is told once how many could not be applied.
    void unreadableItemsAreSkippedAndTold() {
        TwoInstalls installs;
        const QByteArray key = *installs.a.storedDataKey(installs.service);
        const QString good = installs.requests.at(0);
        const Json payload = installs.service.openedPayload(good, key);
        const auto seal = [&](const Json& item, const QString& sealedFor = {}) {
            const QString guid = newId();
            installs.service.store({guid, u"request"_s, false,
                                    SyncCrypto::encryptRequest(QString::fromStdString(item.dump()), key,
                                                               sealedFor.isEmpty() ? guid : sealedFor)});
        };
        seal(payload, newId()); // sealed under another id
        installs.service.store({newId(), u"request"_s, false, u"not a sealed box"_s});
        Json noRequest = payload;
        noRequest.erase("request");
        seal(noRequest);
        Json nested = payload;
        nested["request"]["extra"] = Json{{"nested", true}};
        seal(nested);
        // The same page also brings an ordinary edit.
        edit(installs.a, good, [](SavedRequest& request) { request.url = u"https://after.example"_s; });
        for (int i = 0; i < 8; ++i) // four on each install
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Errore di sincronizzazione: item "_s));
        QVERIFY(installs.a.runPass());
        clearNotices();

        QVERIFY(installs.b.runPass());
        QCOMPARE(installs.b.sync->skippedItems(), 4);
        QCOMPARE(installs.b.state->requestById(good)->url, u"https://after.example"_s);
        const QString told = t("s.items_skipped", {{u"n"_s, u"4"_s}});
        QVERIFY(noticeShown(told));
        clearNotices();
        QVERIFY(installs.b.runPass());
        QCOMPARE(installs.b.sync->skippedItems(), 0);
        QVERIFY(!noticeShown(told));
    }

    // A key that opens nothing is the wrong key; the cursor stays for the right one.
    void aKeyThatOpensNothingIsWrong() {
        FakeAccountService service;
        AccountMachine a;
        a.bringToReady(service);
        addRequest(a, a.state->collections().first().id, std::nullopt, u"Kept"_s);
        QVERIFY(a.runPass());

        AccountMachine b;
        b.credentials.entries.insert(u"sync-data-key:"_s + b.userGuid(service),
                                     QString::fromLatin1(SyncCrypto::randomBytes(32).toBase64()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Errore di sincronizzazione: item "_s));
        b.signIn(service);
        QVERIFY(awaitTrue([&] { return b.sync->error().has_value(); }));
        QCOMPARE(*b.sync->error(), u"s.err_wrong"_s);
        QCOMPARE(b.state->requests().size(), 0);
    }

    // A 401 from the service ends the session: sync stops with a request to sign in again, the workspace
    // stays, and a new sign-in takes sync up again.
    void aRefusedSessionStopsSync() {
        TwoInstalls installs;
        AccountMachine& a = installs.a;
        installs.service.overrides.insert(u"app_sync_pull"_s,
                                          FakeAccountService::failure(401, "unauthorized"));
        QVERIFY(!a.runPass());
        QCOMPARE(*a.sync->error(), u"s.session_ended"_s);
        QVERIFY(noticeShown(t("s.session_ended")));
        QVERIFY(!a.sync->timerRunning());
        QCOMPARE(a.state->requests().size(), 3);
        const qsizetype pulls = installs.service.callsTo(u"app_sync_pull"_s).size();
        a.runPass();
        QCOMPARE(installs.service.callsTo(u"app_sync_pull"_s).size(), pulls);

        installs.service.overrides.clear();
        a.signIn(installs.service);
        QVERIFY(awaitTrue([&] { return installs.service.callsTo(u"app_sync_pull"_s).size() > pulls; }));
        QVERIFY(awaitTrue([&] { return a.sync->status() == SyncStatus::ready; }));
        QVERIFY(!a.sync->error());
        QVERIFY(a.sync->timerRunning());
    }

    // Another user signing in while a slow pass runs gets a first pass as soon as it ends, not at the
    // next tick of the timer.
    void aUserSwitchDuringASlowPassRunsTheNewUsersPass() {
        FakeAccountService service;
        AccountMachine a;
        a.bringToReady(service);
        const QByteArray key = *a.storedDataKey(service);
        ScriptedResponse slowPage =
            FakeAccountService::jsonAnswer(Json{{"status", "success"}, {"data", {{"items", Json::array()}}}});
        slowPage.headDelayMs = 1000;
        service.overrides.insert(u"app_sync_pull"_s, slowPage);
        const QFuture<void> slow = a.sync->sync();

        service.user["guid"] = "5b0c3c1e-7d2a-4f7e-9b0a-1c2d3e4f5a6b";
        a.credentials.entries.insert(u"sync-data-key:"_s + a.userGuid(service),
                                     QString::fromLatin1(key.toBase64()));
        a.signIn(service);
        const auto before = a.sync->lastSync();
        QVERIFY(awaitFuture(slow));
        service.overrides.clear();
        QVERIFY(
            awaitTrue([&] { return a.sync->lastSync() != before && a.sync->status() == SyncStatus::ready; }));
        QVERIFY(!a.sync->error());
    }

    // A row with a column this version does not know is applied as read, and not pushed back without it.
    void anUnknownColumnIsNotPushedBack() {
        TwoInstalls installs;
        const QByteArray key = *installs.a.storedDataKey(installs.service);
        const QString r = installs.requests.at(2);
        Json payload = installs.service.openedPayload(r, key);
        payload["request"]["url"] = "https://newer.example";
        payload["request"]["newer_column"] = "kept by the newer version";
        installs.service.store({r, u"request"_s, false,
                                SyncCrypto::encryptRequest(QString::fromStdString(payload.dump()), key, r)});
        const int sequence = installs.service.item(r)->sequence;

        QVERIFY(installs.b.runPass());
        QVERIFY(installs.b.runPass());
        QVERIFY(installs.a.runPass());
        QCOMPARE(installs.b.state->requestById(r)->url, u"https://newer.example"_s);
        QCOMPARE(installs.a.state->requestById(r)->url, u"https://newer.example"_s);
        QCOMPARE(installs.service.item(r)->sequence, sequence);
    }
};

QTEST_GUILESS_MAIN(TestSyncConcurrentEdits)
#include "tst_sync_concurrent_edits.moc"
