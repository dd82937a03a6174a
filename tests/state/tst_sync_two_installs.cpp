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
        QCOMPARE(workspaceSnapshot(*b.state), workspaceSnapshot(*a.state));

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
        QCOMPARE(workspaceSnapshot(*b.state), workspaceSnapshot(*a.state));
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
        QCOMPARE(workspaceSnapshot(*b.state), workspaceSnapshot(*a.state));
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
        QCOMPARE(workspaceSnapshot(*b.state), workspaceSnapshot(*a.state));

        // A sign-out while a pass waits for the service writes nothing, neither into the workspace nor
        // into the sync state; the next sign-in catches up.
        editUrl(a, r2, u"https://shop.example/v3/orders/new"_s);
        QVERIFY(a.runPass());
        const QStringList before = workspaceSnapshot(*b.state);
        const QByteArray stateFile = fileBytes(b.syncFile(service));
        const qsizetype pulls = service.callsTo(u"app_sync_pull"_s).size();
        service.answerDelayMs = 300;
        b.activate();
        const QFuture<void> interrupted = b.sync->sync();
        QVERIFY(awaitTrue([&] { return service.callsTo(u"app_sync_pull"_s).size() > pulls; }));
        b.auth->signOut();
        QVERIFY(awaitFuture(interrupted));
        service.answerDelayMs = 0;
        QCOMPARE(workspaceSnapshot(*b.state), before);
        QCOMPARE(fileBytes(b.syncFile(service)), stateFile);
        const auto lastSync = b.sync->lastSync();
        b.signIn(service);
        QVERIFY(awaitTrue(
            [&] { return b.sync->status() == SyncStatus::ready && b.sync->lastSync() != lastSync; }));
        QVERIFY(!b.sync->error());
        QCOMPARE(workspaceSnapshot(*b.state), workspaceSnapshot(*a.state));

        // The service never saw a name, a URL or a value in clear (texts that base64 cannot hold).
        for (const ReceivedRequest& request : service.server().requests()) {
            for (const char* clear : {"shop.example", "a.example", "b.example", "secret-token-value",
                                      "List orders", "Outer renamed", "Ping renamed", "Short-lived"})
                QVERIFY2(!request.body.contains(clear), clear);
        }
    }

    // Install A changes a container of request r1 (or r1 itself) while install B edits r1's URL; the
    // installs then sync in the given order (first, second, first). Both end equal and, where the two
    // changes touch different records, with both of them.
    void concurrentChanges_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("aFirst");
        QTest::addColumn<bool>("alone"); // r1 is the only request in its collection
        for (const QString& change : {u"collection rename"_s, u"folder rename"_s, u"same request"_s}) {
            for (const bool aFirst : {true, false}) {
                for (const bool alone : {false, true}) {
                    if (change != u"collection rename"_s && alone)
                        continue;
                    QTest::addRow("%s, %s syncs first%s", qPrintable(change), aFirst ? "A" : "B",
                                  alone ? ", request alone" : "")
                        << change << aFirst << alone;
                }
            }
        }
    }
    void concurrentChanges() {
        QFETCH(QString, change);
        QFETCH(bool, aFirst);
        QFETCH(bool, alone);
        FakeAccountService service;
        AccountMachine a;
        const QString code = a.bringToReady(service);
        a.state->createCollection(u"Shop API"_s);
        const QString shop = collectionNamed(*a.state, u"Shop API"_s);
        std::optional<QString> area;
        if (change == u"folder rename"_s) {
            a.state->createFolder(shop, std::nullopt, u"Orders"_s);
            area = folderNamed(*a.state, u"Orders"_s);
        }
        const QString r1 = addRequest(a, shop, area, u"List"_s, u"https://shop.example/orders"_s);
        if (!alone)
            addRequest(a, shop, area, u"Cart"_s, u"https://shop.example/cart"_s);
        QVERIFY(a.runPass());
        AccountMachine b;
        b.bringToReady(service, code);

        a.activate();
        if (change == u"collection rename"_s)
            a.state->renameCollection(shop, u"Shop API v2"_s);
        else if (change == u"folder rename"_s)
            a.state->renameFolder(*area, u"Orders v2"_s);
        else
            editUrl(a, r1, u"https://shop.example/from-a"_s);
        editUrl(b, r1, u"https://shop.example/from-b"_s);
        AccountMachine& first = aFirst ? a : b;
        AccountMachine& second = aFirst ? b : a;
        QVERIFY(first.runPass());
        QVERIFY(second.runPass());
        QVERIFY(first.runPass());
        QCOMPARE(workspaceSnapshot(*b.state), workspaceSnapshot(*a.state));

        if (change == u"same request"_s) {
            // The install that synced later kept and pushed its own version.
            QCOMPARE(a.state->requestById(r1)->url,
                     aFirst ? u"https://shop.example/from-b"_s : u"https://shop.example/from-a"_s);
            return;
        }
        QCOMPARE(a.state->requestById(r1)->url, u"https://shop.example/from-b"_s);
        if (change == u"collection rename"_s)
            QCOMPARE(collectionNamed(*a.state, u"Shop API v2"_s), shop);
        else
            QCOMPARE(folderById(*a.state, *area)->name, u"Orders v2"_s);
        // Nothing is left to send: a further pass on each side pushes nothing.
        const qsizetype pushes = service.callsTo(u"app_sync_push"_s).size();
        QVERIFY(second.runPass());
        QVERIFY(first.runPass());
        QVERIFY(second.runPass());
        QCOMPARE(workspaceSnapshot(*b.state), workspaceSnapshot(*a.state));
        QCOMPARE(service.callsTo(u"app_sync_push"_s).size(), pushes);
    }

    // A page too long for one slice of the window's time arrives whole, and an edit saved while it is
    // being applied stays.
    void aLongPageArrivesWholeBesideAnEditMadeMeanwhile() {
        FakeAccountService service;
        service.pageSize = 600;
        AccountMachine a;
        const QString code = a.bringToReady(service);
        AccountMachine b;
        b.bringToReady(service, code);
        const QString mine = addRequest(b, b.state->collections().first().id, std::nullopt, u"Mine"_s,
                                        u"https://mine.example"_s);
        QVERIFY(b.runPass());

        Collection shop;
        shop.id = u"shop"_s;
        shop.name = u"Shop"_s;
        QList<SyncedRequest> many;
        for (int i = 0; i < 600; ++i) {
            SavedRequest request = SavedRequest::blank(shop.id, std::nullopt, u"Request %1"_s.arg(i));
            request.url = u"https://shop.example/items/%1"_s.arg(i);
            request.sortOrder = i;
            many.append(SyncedRequest{shop, std::nullopt, request, {}});
        }
        QVERIFY(a.state->applySync({}, many, {}).isEmpty());
        QVERIFY(a.runPass());

        int notices = 0;
        QObject::connect(b.state.get(), &AppState::changed, b.state.get(), [&] {
            if (++notices == 1)
                QTimer::singleShot(0, b.state.get(), [&] { editUrl(b, mine, u"https://mine.example/v2"_s); });
        });
        QVERIFY(b.runPass());
        QObject::disconnect(b.state.get(), &AppState::changed, nullptr, nullptr);
        QCOMPARE(b.state->requestById(mine)->url, u"https://mine.example/v2"_s);
        QCOMPARE(b.state->requests().size(), 601);
        // What the workspace holds is what its database gives back.
        QStringList ids;
        for (const SavedRequestPtr& request : b.state->requests())
            ids.append(request->id);
        const QList<SavedRequest> stored = b.state->db().loadRequests(ids);
        QCOMPARE(stored.size(), ids.size());
        for (const SavedRequest& row : stored)
            QCOMPARE(*b.state->requestById(row.id), row);
        QVERIFY(b.runPass());
        QVERIFY(a.runPass());
        QCOMPARE(workspaceSnapshot(*b.state), workspaceSnapshot(*a.state));
    }

    // A cursor the service no longer knows (its store was rebuilt) does not fail every pass: the install
    // pulls once from the start and goes on.
    void refusedCursorPullsFromTheStart() {
        FakeAccountService service;
        AccountMachine a;
        const QString code = a.bringToReady(service);
        const QString r1 = addRequest(a, a.state->collections().first().id, std::nullopt, u"One"_s,
                                      u"https://one.example"_s);
        QVERIFY(a.runPass());
        AccountMachine b;
        b.bringToReady(service, code);
        QVERIFY(b.runPass());
        b.auth->signOut();
        {
            const QString path = b.syncFile(service);
            Json state = Json::parse(fileBytes(path).toStdString());
            state["cursor"] = "987654";
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray::fromStdString(state.dump()));
        }
        editUrl(a, r1, u"https://one.example/v2"_s);
        QVERIFY(a.runPass());

        const qsizetype pulls = service.callsTo(u"app_sync_pull"_s).size();
        const auto lastSync = b.sync->lastSync();
        b.signIn(service);
        QVERIFY(awaitTrue(
            [&] { return b.sync->status() == SyncStatus::ready && b.sync->lastSync() != lastSync; }));
        QVERIFY(!b.sync->error());
        QCOMPARE(b.state->requestById(r1)->url, u"https://one.example/v2"_s);
        const auto sent = service.callsTo(u"app_sync_pull"_s).mid(pulls);
        QVERIFY(sent.size() >= 2);
        QCOMPARE(Json::parse(sent.at(0).body.toStdString()), (Json{{"cursor", "987654"}}));
        QCOMPARE(Json::parse(sent.at(1).body.toStdString()), Json::object());
        QVERIFY(b.runPass());
        QCOMPARE(workspaceSnapshot(*b.state), workspaceSnapshot(*a.state));
    }
};

QTEST_GUILESS_MAIN(TestSyncTwoInstalls)
#include "tst_sync_two_installs.moc"
