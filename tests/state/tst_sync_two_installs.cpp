// Two installs signed in to one account, driven pass by pass against the local account service:
// after at most two passes on each side both workspaces hold the same items.
#include "state/sync_state.h"

#include "support/account_machine.h"
#include "support/await.h"

#include <QFile>
#include <QtTest>

using namespace orvella;
using namespace orvella::test;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// Every collection, folder (with its place), request and variable, one line each, sorted. A
// collection that holds nothing never travels (collections ride inside the items), so it is left out.
QStringList snapshot(const AppState& state) {
    QStringList lines;
    QSet<QString> used;
    for (const Folder& f : state.folders())
        used.insert(f.collectionId);
    for (const SavedRequestPtr& r : state.requests())
        used.insert(r->collectionId);
    for (const Variable& v : state.variables())
        used.insert(v.collectionId.value_or(QString()));
    for (const Collection& c : state.collections())
        if (used.contains(c.id))
            lines << u"collection %1 '%2' #%3"_s.arg(c.id, c.name).arg(c.sortOrder);
    for (const Folder& f : state.folders())
        lines << u"folder %1 in %2/%3 '%4' #%5"_s
                     .arg(f.id, f.collectionId, f.parentId.value_or(u"-"_s), f.name)
                     .arg(f.sortOrder);
    for (const SavedRequestPtr& r : state.requests())
        lines << u"request %1 in %2/%3 '%4' %5 %6 #%7"_s
                     .arg(r->id, r->collectionId, r->folderId.value_or(u"-"_s), r->name, r->method, r->url)
                     .arg(r->sortOrder);
    for (const Variable& v : state.variables())
        lines << u"variable %1 in %2/%3 %4=%5"_s.arg(v.id, v.collectionId.value_or(u"-"_s),
                                                     v.folderId.value_or(u"-"_s), v.name, v.value);
    lines.sort();
    return lines;
}

QString collectionNamed(const AppState& state, const QString& name) {
    for (const Collection& c : state.collections())
        if (c.name == name)
            return c.id;
    return {};
}

QString folderNamed(const AppState& state, const QString& name) {
    for (const Folder& f : state.folders())
        if (f.name == name)
            return f.id;
    return {};
}

const Folder* folderById(const AppState& state, const QString& id) {
    for (const Folder& f : state.folders())
        if (f.id == id)
            return &f;
    return nullptr;
}

// Requests are edited in a tab, saved, and the tab closed: an open tab of a request that is moved
// later would hold it back from sync as unsaved.
QString addRequest(AccountMachine& machine, const QString& collectionId,
                   const std::optional<QString>& folderId, const QString& name, const QString& url) {
    machine.activate();
    machine.state->createRequest(collectionId, folderId);
    const RequestTabPtr tab = machine.state->activeTab();
    tab->request()->name = name;
    tab->request()->url = url;
    machine.state->saveTab(tab);
    machine.state->closeTab(tab);
    return tab->request()->id;
}

void editUrl(AccountMachine& machine, const QString& requestId, const QString& url) {
    machine.activate();
    machine.state->openRequest(machine.state->requestById(requestId));
    const RequestTabPtr tab = machine.state->activeTab();
    tab->request()->url = url;
    machine.state->saveTab(tab);
    machine.state->closeTab(tab);
}

QString variableNamed(const AppState& state, const QString& name) {
    for (const Variable& v : state.variables())
        if (v.name == name)
            return v.id;
    return {};
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSyncTwoInstalls : public QObject {
    Q_OBJECT

private slots:
    void installsConvergePassByPass() {
        FakeAccountService service;
        AccountMachine a;
        const QString code = a.bringToReady(service);

        // A: a three-level tree with requests only in the deepest folder.
        a.state->createCollection(u"Shop"_s);
        const QString shop = collectionNamed(*a.state, u"Shop"_s);
        a.state->createFolder(shop, std::nullopt, u"Outer"_s);
        const QString outer = folderNamed(*a.state, u"Outer"_s);
        a.state->createFolder(shop, outer, u"Middle"_s);
        const QString middle = folderNamed(*a.state, u"Middle"_s);
        a.state->createFolder(shop, middle, u"Inner"_s);
        const QString inner = folderNamed(*a.state, u"Inner"_s);
        const QString aFirst = a.state->collections().first().id;
        const QString r1 = addRequest(a, shop, inner, u"List orders"_s, u"https://shop.example/orders"_s);
        const QString r2 =
            addRequest(a, shop, inner, u"Create order"_s, u"https://shop.example/orders/new"_s);
        const QString r3 = addRequest(a, aFirst, std::nullopt, u"Health"_s, u"https://a.example/health"_s);
        a.state->saveVariable(std::nullopt, std::nullopt, std::nullopt, u"token"_s, u"secret-token-value"_s);
        a.state->saveVariable(shop, std::nullopt, std::nullopt, u"base"_s, u"https://shop.example"_s);
        QVERIFY(a.runPass());

        const QByteArray key = *a.storedDataKey(service);
        const Json payload = service.openedPayload(r1, key);
        QCOMPARE(payload["folder"]["name"], "Inner");
        QCOMPARE(payload["folder_path"].size(), 2u);
        QCOMPARE(payload["folder_path"][0]["name"], "Outer");
        QCOMPARE(payload["folder_path"][1]["name"], "Middle");

        // B: a fresh install with a request of its own unlocks with the recovery code; its first pass
        // builds the whole tree and its own request reaches the service.
        AccountMachine b;
        const QString r4 = addRequest(b, b.state->collections().first().id, std::nullopt, u"Ping"_s,
                                      u"https://b.example/ping"_s);
        b.bringToReady(service, code);
        QVERIFY(!b.sync->error());
        QCOMPARE(b.sync->skippedItems(), 0);
        QVERIFY(service.item(r4));
        QCOMPARE(folderById(*b.state, inner)->parentId, std::optional<QString>(middle));
        QCOMPARE(folderById(*b.state, middle)->parentId, std::optional<QString>(outer));
        QVERIFY(a.runPass());
        QCOMPARE(snapshot(*b.state), snapshot(*a.state));

        // Edits, deletes and moves on both sides.
        editUrl(a, r1, u"https://shop.example/v2/orders"_s);
        a.state->renameFolder(outer, u"Outer renamed"_s); // a folder that holds only folders
        a.state->moveRequest(r2, shop, middle);
        a.state->deleteVariable(variableNamed(*a.state, u"token"_s));
        b.activate();
        const QString bFirst = b.state->requestById(r4)->collectionId;
        b.state->openRequest(b.state->requestById(r4));
        b.state->activeTab()->request()->name = u"Ping renamed"_s;
        b.state->saveTab(b.state->activeTab());
        b.state->closeTab(b.state->activeTab());
        b.state->moveRequest(r3, bFirst, std::nullopt);
        b.state->deleteVariable(variableNamed(*b.state, u"base"_s));
        b.state->createFolder(bFirst, std::nullopt, u"Tools"_s);
        const QString tools = folderNamed(*b.state, u"Tools"_s);
        const QString r5 = addRequest(b, bFirst, tools, u"Echo"_s, u"https://b.example/echo"_s);
        QVERIFY(a.runPass());
        QVERIFY(b.runPass());
        QVERIFY(a.runPass());
        QCOMPARE(snapshot(*b.state), snapshot(*a.state));
        QCOMPARE(b.state->requestById(r1)->url, u"https://shop.example/v2/orders"_s);
        QCOMPARE(folderById(*b.state, outer)->name, u"Outer renamed"_s);
        QCOMPARE(a.state->requestById(r3)->collectionId, bFirst);
        QVERIFY(a.state->variables().isEmpty());

        // Folder moves: Inner to the top of its collection, Tools (with Echo) into another collection.
        a.state->moveFolder(inner, shop);
        b.activate();
        b.state->moveFolder(tools, shop);
        QVERIFY(b.runPass());
        QVERIFY(a.runPass());
        QVERIFY(b.runPass());
        QCOMPARE(snapshot(*b.state), snapshot(*a.state));
        QCOMPARE(folderById(*b.state, inner)->parentId, std::nullopt);
        QCOMPARE(a.state->requestById(r5)->collectionId, shop);

        // A deletion right after a push sticks and is pushed as a deletion.
        const QString r6 = addRequest(a, aFirst, std::nullopt, u"Short-lived"_s, u"https://a.example/tmp"_s);
        a.state->saveVariable(std::nullopt, std::nullopt, std::nullopt, u"temp"_s, u"1"_s);
        const QString temp = variableNamed(*a.state, u"temp"_s);
        QVERIFY(a.runPass());
        a.state->deleteRequest(r6);
        a.state->deleteVariable(temp);
        QVERIFY(a.runPass());
        QVERIFY(!a.state->requestById(r6));
        QVERIFY(variableNamed(*a.state, u"temp"_s).isEmpty());
        QVERIFY(service.item(r6)->deleted);
        QVERIFY(service.item(temp)->deleted);
        QVERIFY(b.runPass());
        QCOMPARE(snapshot(*b.state), snapshot(*a.state));

        // A sign-out while a pass waits for the service writes nothing, neither into the workspace nor
        // into the sync state; the next sign-in catches up.
        editUrl(a, r2, u"https://shop.example/v3/orders/new"_s);
        QVERIFY(a.runPass());
        const QStringList before = snapshot(*b.state);
        const QByteArray stateFile = fileBytes(b.syncFile(service));
        const qsizetype pulls = service.callsTo(u"app_sync_pull"_s).size();
        service.answerDelayMs = 300;
        b.activate();
        const QFuture<void> interrupted = b.sync->sync();
        QVERIFY(awaitTrue([&] { return service.callsTo(u"app_sync_pull"_s).size() > pulls; }));
        b.auth->signOut();
        QVERIFY(awaitFuture(interrupted));
        service.answerDelayMs = 0;
        QCOMPARE(snapshot(*b.state), before);
        QCOMPARE(fileBytes(b.syncFile(service)), stateFile);
        const auto lastSync = b.sync->lastSync();
        b.signIn(service);
        QVERIFY(awaitTrue(
            [&] { return b.sync->status() == SyncStatus::ready && b.sync->lastSync() != lastSync; }));
        QVERIFY(!b.sync->error());
        QCOMPARE(snapshot(*b.state), snapshot(*a.state));

        // The service never saw a name, a URL or a value in clear (texts that base64 cannot hold).
        for (const ReceivedRequest& request : service.server().requests()) {
            for (const char* clear : {"shop.example", "a.example", "b.example", "secret-token-value",
                                      "List orders", "Outer renamed", "Ping renamed", "Short-lived"})
                QVERIFY2(!request.body.contains(clear), clear);
        }
    }

    // A rename of a collection on one install while a request in it is edited on the other: both
    // installs end with the same workspace; when the rename is synced first, both changes are kept.
    void renameAgainstEdit_data() {
        QTest::addColumn<bool>("renameFirst");
        QTest::newRow("rename synced first") << true;
        QTest::newRow("edit synced first") << false;
    }
    void renameAgainstEdit() {
        QFETCH(bool, renameFirst);
        FakeAccountService service;
        AccountMachine a;
        const QString code = a.bringToReady(service);
        a.state->createCollection(u"Shop"_s);
        const QString shop = collectionNamed(*a.state, u"Shop"_s);
        const QString edited =
            addRequest(a, shop, std::nullopt, u"Orders"_s, u"https://shop.example/orders"_s);
        addRequest(a, shop, std::nullopt, u"Cart"_s, u"https://shop.example/cart"_s);
        QVERIFY(a.runPass());
        AccountMachine b;
        b.bringToReady(service, code);

        a.activate();
        a.state->renameCollection(shop, u"Shop renamed"_s);
        editUrl(b, edited, u"https://shop.example/v2/orders"_s);
        AccountMachine& first = renameFirst ? a : b;
        AccountMachine& second = renameFirst ? b : a;
        QVERIFY(first.runPass());
        QVERIFY(second.runPass());
        QVERIFY(first.runPass());
        QCOMPARE(snapshot(*b.state), snapshot(*a.state));
        if (renameFirst) {
            QCOMPARE(collectionNamed(*b.state, u"Shop renamed"_s), shop);
            QCOMPARE(a.state->requestById(edited)->url, u"https://shop.example/v2/orders"_s);
        }
    }
};

QTEST_GUILESS_MAIN(TestSyncTwoInstalls)
#include "tst_sync_two_installs.moc"
