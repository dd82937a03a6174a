#include "models/ids.h"
#include "services/sync_crypto.h"
#include "state/sync_state.h"

#include "support/account_machine.h"
#include "support/await.h"

#include <QtTest>

using namespace orvella;
using namespace orvella::test;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

void runPass(AccountMachine& machine) {
    machine.activate();
    const QFuture<void> pass = machine.sync->sync();
    if (!awaitFuture(pass))
        qFatal("sync pass did not end");
    QVERIFY2(!machine.sync->error(), qPrintable(machine.sync->error().value_or(QString())));
}

// Signs the machine in and brings it to `ready`: sets sync up on the first machine, unlocks with the
// recovery code on the others. Gives the recovery code.
QString bringToReady(AccountMachine& machine, FakeAccountService& service, const QString& code = {}) {
    machine.signIn(service);
    awaitTrue([&] { return machine.sync->status() != SyncStatus::checking; });
    QString recovery = code;
    if (code.isEmpty()) {
        auto setup = machine.sync->setup(u"a long pass phrase"_s);
        awaitFuture(setup);
        recovery = setup.result();
    } else {
        awaitFuture(machine.sync->unlockWithRecovery(code));
    }
    awaitTrue([&] { return machine.sync->status() == SyncStatus::ready && machine.sync->lastSync(); });
    return recovery;
}

// The payload of a stored item, opened as only a holder of the data key can.
Json openItem(const FakeAccountService::StoredItem& item, const QByteArray& dataKey) {
    return Json::parse(SyncCrypto::decryptRequest(item.data, dataKey, item.guid).toStdString());
}

const FakeAccountService::StoredItem* storedItem(const FakeAccountService& service, const QString& guid) {
    for (const auto& item : service.items) {
        if (item.guid == guid)
            return &item;
    }
    return nullptr;
}

SavedRequestPtr requestById(AppState& state, const QString& id) {
    for (const SavedRequestPtr& request : state.requests()) {
        if (request->id == id)
            return request;
    }
    return nullptr;
}

// Adds a saved request with this URL to the first collection; gives its id.
QString addRequest(AccountMachine& machine, const QString& url) {
    machine.activate();
    machine.state->createRequest(machine.state->collections().first().id, std::nullopt);
    const RequestTabPtr tab = machine.state->activeTab();
    tab->request()->url = url;
    machine.state->saveTab(tab);
    return tab->request()->id;
}

} // namespace

class TestSyncPass : public QObject {
    Q_OBJECT

private slots:
    void roundTripThroughCiphertextOnly() {
        FakeAccountService service;
        AccountMachine a;
        const QString code = bringToReady(a, service);
        const QString requestId = addRequest(a, u"https://api.example.com/secret-path"_s);
        a.state->saveVariable(std::nullopt, std::nullopt, std::nullopt, u"apiToken"_s, u"tok-plaintext-42"_s);
        const QString variableId = a.state->globalVariables().first().id;
        runPass(a);

        // The server saw ciphertext only.
        QCOMPARE(service.items.size(), 2);
        for (const ReceivedRequest& request : service.server().requests()) {
            QVERIFY(!request.body.contains("secret-path"));
            QVERIFY(!request.body.contains("tok-plaintext-42"));
            QVERIFY(!request.body.contains("apiToken"));
        }
        const QByteArray key = *a.storedDataKey(service);
        const Json requestPayload = openItem(*storedItem(service, requestId), key);
        QCOMPARE(storedItem(service, requestId)->kind, u"request"_s);
        // Default authentication travels as its absence.
        QVERIFY(!requestPayload["collection"].contains("auth_json"));
        QVERIFY(!requestPayload["request"].contains("auth_json"));
        QCOMPARE(requestPayload["request"]["url"], "https://api.example.com/secret-path");
        const Json variablePayload = openItem(*storedItem(service, variableId), key);
        QCOMPARE(storedItem(service, variableId)->kind, u"variable"_s);
        QVERIFY(variablePayload["collection"].is_null());
        // A second pass without changes sends nothing.
        const qsizetype pushes = service.callsTo(u"app_sync_push"_s).size();
        runPass(a);
        QCOMPARE(service.callsTo(u"app_sync_push"_s).size(), pushes);

        // Another machine unlocks with the recovery code and receives both, with their ids.
        AccountMachine b;
        bringToReady(b, service, code);
        QCOMPARE(service.callsTo(u"app_sync_push"_s).size(), pushes);
        const SavedRequestPtr received = requestById(*b.state, requestId);
        QVERIFY(received);
        QCOMPARE(received->url, u"https://api.example.com/secret-path"_s);
        QCOMPARE(received->auth.type(), AuthType::inherit);
        QCOMPARE(b.state->globalVariables().size(), 1);
        QCOMPARE(b.state->globalVariables().first().value, u"tok-plaintext-42"_s);

        // An edit on the second machine reaches the first.
        b.state->openRequest(received);
        const RequestTabPtr tab = b.state->activeTab();
        tab->request()->url = u"https://api.example.com/v2"_s;
        b.state->saveTab(tab);
        runPass(b);
        runPass(a);
        QCOMPARE(requestById(*a.state, requestId)->url, u"https://api.example.com/v2"_s);

        // A deletion on the first machine reaches the second.
        a.state->deleteVariable(variableId);
        runPass(a);
        QVERIFY(storedItem(service, variableId)->deleted);
        runPass(b);
        QVERIFY(b.state->globalVariables().isEmpty());
    }

    void unsavedEditsWin() {
        FakeAccountService service;
        AccountMachine a;
        const QString code = bringToReady(a, service);
        const QString requestId = addRequest(a, u"https://one.example"_s);
        runPass(a);
        AccountMachine b;
        bringToReady(b, service, code);

        // b edits without saving while a saves another change.
        b.activate();
        b.state->openRequest(requestById(*b.state, requestId));
        b.state->activeTab()->request()->url = u"https://unsaved.example"_s;
        b.state->markChanged();
        a.activate();
        a.state->activeTab()->request()->url = u"https://two.example"_s;
        a.state->saveTab(a.state->activeTab());
        runPass(a);

        runPass(b);
        QCOMPARE(b.state->activeTab()->request()->url, u"https://unsaved.example"_s);
        const QByteArray key = *a.storedDataKey(service);
        QCOMPARE(openItem(*storedItem(service, requestId), key)["request"]["url"], "https://two.example");

        // Once saved, the local version is pushed.
        b.state->saveTab(b.state->activeTab());
        runPass(b);
        QCOMPARE(openItem(*storedItem(service, requestId), key)["request"]["url"], "https://unsaved.example");
        runPass(a);
        QCOMPARE(requestById(*a.state, requestId)->url, u"https://unsaved.example"_s);
    }

    void localDeletionAgainstServerChange() {
        FakeAccountService service;
        AccountMachine a;
        const QString code = bringToReady(a, service);
        a.state->saveVariable(std::nullopt, std::nullopt, std::nullopt, u"v"_s, u"1"_s);
        const QString variableId = a.state->globalVariables().first().id;
        runPass(a);
        AccountMachine b;
        bringToReady(b, service, code);

        // Deleted on b while a changed it: the pull brings it back before b's push.
        b.activate();
        b.state->deleteVariable(variableId);
        a.activate();
        a.state->saveVariable(std::nullopt, std::nullopt, variableId, u"v"_s, u"2"_s);
        runPass(a);
        runPass(b);
        QCOMPARE(b.state->globalVariables().size(), 1);
        QCOMPARE(b.state->globalVariables().first().value, u"2"_s);
        QVERIFY(!storedItem(service, variableId)->deleted);

        // Deleted on b with nothing newer on the server: reported as deleted, then forgotten.
        b.state->deleteVariable(variableId);
        runPass(b);
        QVERIFY(storedItem(service, variableId)->deleted);
        const qsizetype pushes = service.callsTo(u"app_sync_push"_s).size();
        runPass(b);
        QCOMPARE(service.callsTo(u"app_sync_push"_s).size(), pushes);
    }

    void pushGoesInChunksInOrder() {
        FakeAccountService service;
        AccountMachine machine;
        bringToReady(machine, service);
        const Collection collection = machine.state->collections().first();
        QList<SyncedRequest> requests;
        for (int i = 0; i < 230; ++i) {
            SavedRequest request = SavedRequest::blank(collection.id, std::nullopt, u"r%1"_s.arg(i));
            request.sortOrder = i;
            requests.append(SyncedRequest{collection, std::nullopt, request});
        }
        QList<SyncedVariable> variables;
        for (int i = 0; i < 20; ++i)
            variables.append(
                SyncedVariable{std::nullopt, std::nullopt,
                               Variable{.id = newId(), .name = u"v%1"_s.arg(i), .value = u"x"_s}});
        machine.state->applySync({}, requests, variables);
        const qsizetype before = service.callsTo(u"app_sync_push"_s).size();
        runPass(machine);

        const auto pushes = service.callsTo(u"app_sync_push"_s).mid(before);
        QList<int> sizes;
        QStringList kinds;
        for (const ReceivedRequest& push : pushes) {
            const Json items = Json::parse(push.body.toStdString())["items"];
            sizes.append(static_cast<int>(items.size()));
            for (const Json& item : items)
                kinds.append(QString::fromStdString(item["kind"].get<std::string>()));
        }
        QCOMPARE(sizes, (QList<int>{100, 100, 50}));
        QCOMPARE(kinds.indexOf(u"variable"_s), 230);
        QCOMPARE(kinds.lastIndexOf(u"request"_s), 229);
    }
};

QTEST_GUILESS_MAIN(TestSyncPass)
#include "tst_sync_pass.moc"
