/*
 * Runs whole sync passes of one or two installs against a fake account service, then checks the
 * workspace of each install, the sealed items and calls the service received, and the sync.json on
 * disk. A pass pulls before it pushes, so a change travels by a pass of the install that made it,
 * followed by one of the other. A second install joins with the recovery code the first one got.
 * The tests open items with the stored data key, to check what was sent as well as what arrived.
 */
#include "models/ids.h"
#include "models/json_text.h"
#include "services/crypto/sync_crypto.h"
#include "state/sync_state.h"

#include "support/account_machine.h"
#include "support/await.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtTest>

using namespace orvella;
using namespace orvella::test;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// Adds a saved request with this URL to the first collection; gives its id.
QString addRequest(AccountMachine& machine, const QString& url) {
    machine.activate();
    machine.state->createRequest(machine.state->collections().first().id, std::nullopt);
    const RequestTabPtr tab = machine.state->activeTab();
    tab->request()->url = url;
    machine.state->saveTab(tab);
    // The tab stays open and active, unlike a closed one: unsavedEditsWin goes on editing the
    // request through it.
    return tab->request()->id;
}

// The sync.json of the machine's user as a JSON object.
Json syncFileJson(AccountMachine& machine, const FakeAccountService& service) {
    QFile file(machine.syncFile(service));
    // A file that cannot be opened gives a null value, on which a lookup finds null again, so the
    // caller's comparison fails instead of the helper.
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    return Json::parse(file.readAll().toStdString());
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test has its own service and installs, so nothing carries over between tests. The service
// is declared before the installs and is therefore destroyed after them.
class TestSyncPass : public QObject {
    Q_OBJECT

private slots:
    // One request and one variable go from a to b, then an edit goes back from b to a and a
    // deletion from a to b. The count of push calls is compared on the way, to show that passes
    // with nothing new stay silent.
    void roundTripThroughCiphertextOnly() {
        FakeAccountService service;
        AccountMachine a;
        const QString code = a.bringToReady(service);
        const QString requestId = addRequest(a, u"https://api.example.com/secret-path"_s);
        // With the first two arguments empty the variable is a global one. The third is the id:
        // empty makes a new variable, while localDeletionAgainstServerChange passes an id to
        // change an existing one.
        a.state->saveVariable(std::nullopt, std::nullopt, std::nullopt, u"apiToken"_s, u"tok-plaintext-42"_s);
        const QString variableId = a.state->globalVariables().first().id;
        QVERIFY(a.runPass());

        // The server saw ciphertext only.
        QCOMPARE(service.items.size(), 2);
        // Every request received is searched, not only the pushes, and for the variable's name as
        // well as its value: names count as content too.
        for (const ReceivedRequest& request : service.server().requests()) {
            QVERIFY(!request.body.contains("secret-path"));
            QVERIFY(!request.body.contains("tok-plaintext-42"));
            QVERIFY(!request.body.contains("apiToken"));
        }
        const QByteArray key = *a.storedDataKey(service);
        const Json requestPayload = service.openedPayload(requestId, key);
        QCOMPARE(service.item(requestId)->kind, u"request"_s);
        // Default authentication travels as its absence.
        QVERIFY(!requestPayload["collection"].contains("auth_json"));
        QVERIFY(!requestPayload["request"].contains("auth_json"));
        QCOMPARE(requestPayload["request"]["url"], "https://api.example.com/secret-path");
        const Json variablePayload = service.openedPayload(variableId, key);
        QCOMPARE(service.item(variableId)->kind, u"variable"_s);
        // A global variable belongs to no collection, and its payload says so with a null.
        QVERIFY(variablePayload["collection"].is_null());
        // A second pass without changes sends nothing.
        const qsizetype pushes = service.callsTo(u"app_sync_push"_s).size();
        // This pass pulls the items just pushed. An unchanged count shows that they are not taken
        // for changes and sent again.
        QVERIFY(a.runPass());
        QCOMPARE(service.callsTo(u"app_sync_push"_s).size(), pushes);

        // Another machine unlocks with the recovery code and receives both, with their ids.
        AccountMachine b;
        b.bringToReady(service, code);
        // Joining sends nothing: what b has just pulled must not go back to the service as its own
        // change.
        QCOMPARE(service.callsTo(u"app_sync_push"_s).size(), pushes);
        const SavedRequestPtr received = b.state->requestById(requestId);
        QVERIFY(received);
        QCOMPARE(received->url, u"https://api.example.com/secret-path"_s);
        // The payload had no auth_json for the request, and the receiving side reads that absence
        // as inherit.
        QCOMPARE(received->auth.type(), AuthType::inherit);
        QCOMPARE(b.state->globalVariables().size(), 1);
        QCOMPARE(b.state->globalVariables().first().value, u"tok-plaintext-42"_s);

        // An edit on the second machine reaches the first.
        b.state->openRequest(received);
        const RequestTabPtr tab = b.state->activeTab();
        tab->request()->url = u"https://api.example.com/v2"_s;
        b.state->saveTab(tab);
        // b has to go first: its pass puts the edit on the service, where the pass of a then finds
        // it.
        QVERIFY(b.runPass());
        QVERIFY(a.runPass());
        QCOMPARE(a.state->requestById(requestId)->url, u"https://api.example.com/v2"_s);

        // A deletion on the first machine reaches the second.
        a.state->deleteVariable(variableId);
        QVERIFY(a.runPass());
        // The item is not dropped from the service but stays there marked as deleted, which is how
        // the next pass of b learns of it.
        QVERIFY(service.item(variableId)->deleted);
        QVERIFY(b.runPass());
        QVERIFY(b.state->globalVariables().isEmpty());
    }

    // The URL is one.example on both sides, then two.example saved on a and unsaved.example typed
    // but not saved on b. The pass of b meets both: the screen keeps the typed text, the service
    // keeps two.example, and only saving lets the typed text out.
    void unsavedEditsWin() {
        FakeAccountService service;
        AccountMachine a;
        const QString code = a.bringToReady(service);
        const QString requestId = addRequest(a, u"https://one.example"_s);
        QVERIFY(a.runPass());
        AccountMachine b;
        b.bringToReady(service, code);

        // b edits without saving while a saves another change.
        b.activate();
        b.state->openRequest(b.state->requestById(requestId));
        b.state->activeTab()->request()->url = u"https://unsaved.example"_s;
        b.state->markChanged();
        a.activate();
        // This is the tab addRequest left open on a.
        a.state->activeTab()->request()->url = u"https://two.example"_s;
        a.state->saveTab(a.state->activeTab());
        QVERIFY(a.runPass());

        QVERIFY(b.runPass());
        QCOMPARE(b.state->activeTab()->request()->url, u"https://unsaved.example"_s);
        const QByteArray key = *a.storedDataKey(service);
        // Still the version of a: a pass sends saved requests, not what is being typed in a tab.
        QCOMPARE(service.openedPayload(requestId, key)["request"]["url"], "https://two.example");

        // Once saved, the local version is pushed.
        b.state->saveTab(b.state->activeTab());
        QVERIFY(b.runPass());
        QCOMPARE(service.openedPayload(requestId, key)["request"]["url"], "https://unsaved.example");
        // a had saved two.example itself, but b saved and pushed later, so a takes the URL of b.
        QVERIFY(a.runPass());
        QCOMPARE(a.state->requestById(requestId)->url, u"https://unsaved.example"_s);
    }

    // The same deletion is made twice on b. The first time the service holds value 2, which b has
    // not seen, and the change wins; the second time b has seen everything, and the deletion wins.
    void localDeletionAgainstServerChange() {
        FakeAccountService service;
        AccountMachine a;
        const QString code = a.bringToReady(service);
        a.state->saveVariable(std::nullopt, std::nullopt, std::nullopt, u"v"_s, u"1"_s);
        const QString variableId = a.state->globalVariables().first().id;
        QVERIFY(a.runPass());
        AccountMachine b;
        b.bringToReady(service, code);

        // Deleted on b while a changed it: the pull brings it back before b's push.
        b.activate();
        b.state->deleteVariable(variableId);
        a.activate();
        a.state->saveVariable(std::nullopt, std::nullopt, variableId, u"v"_s, u"2"_s);
        QVERIFY(a.runPass());
        QVERIFY(b.runPass());
        QCOMPARE(b.state->globalVariables().size(), 1);
        QCOMPARE(b.state->globalVariables().first().value, u"2"_s);
        QVERIFY(!service.item(variableId)->deleted);

        // Deleted on b with nothing newer on the server: reported as deleted, then forgotten.
        b.state->deleteVariable(variableId);
        QVERIFY(b.runPass());
        QVERIFY(service.item(variableId)->deleted);
        const qsizetype pushes = service.callsTo(u"app_sync_push"_s).size();
        // The deletion has been reported once; a further pass must not report the missing variable
        // again.
        QVERIFY(b.runPass());
        QCOMPARE(service.callsTo(u"app_sync_push"_s).size(), pushes);
    }

    // The pull after a push returns this install's own items; one deleted in between stays deleted.
    void deletionRightAfterAPushSticks() {
        FakeAccountService service;
        AccountMachine machine;
        machine.bringToReady(service);
        const QString requestId = addRequest(machine, u"https://one.example"_s);
        machine.state->saveVariable(std::nullopt, std::nullopt, std::nullopt, u"v"_s, u"1"_s);
        const QString variableId = machine.state->globalVariables().first().id;
        QVERIFY(machine.runPass());
        // There is no pass between the push and these deletions, so the next pull brings both
        // items back. Unlike in localDeletionAgainstServerChange they hold nothing new, only what
        // this install sent itself, so here the deletion has to win.
        machine.state->deleteRequest(requestId);
        machine.state->deleteVariable(variableId);
        QVERIFY(machine.runPass());
        QVERIFY(!machine.state->requestById(requestId));
        QVERIFY(machine.state->globalVariables().isEmpty());
        QVERIFY(service.item(requestId)->deleted);
        QVERIFY(service.item(variableId)->deleted);
    }

    // Items that cannot be applied are logged and skipped: the cursor moves past them and the push
    // still sends this install's own changes.
    void unusableItemsDoNotBlockThePass() {
        FakeAccountService service;
        AccountMachine a;
        const QString code = a.bringToReady(service);
        const QString good = addRequest(a, u"https://good.example"_s);
        QVERIFY(a.runPass());
        const QByteArray key = *a.storedDataKey(service);
        const Json goodPayload = service.openedPayload(good, key);
        // The item is sealed under its own guid, so it opens normally and only its content is
        // unusable.
        const auto seal = [&](const QString& guid, const Json& payload) {
            service.store({guid, u"request"_s, false,
                           SyncCrypto::encryptRequest(QString::fromStdString(payload.dump()), key, guid)});
        };
        Json noRequest = goodPayload;
        noRequest.erase("request");
        seal(newId(), noRequest);
        // A folder of a collection that exists nowhere.
        Json strayFolder = goodPayload;
        const QString strayId = newId();
        strayFolder["folder"] = Json{{"id", newId().toStdString()},
                                     {"collection_id", "nowhere"},
                                     {"parent_id", nullptr},
                                     {"name", "Lost"},
                                     {"sort_order", 0}};
        // The request carries the guid of its item and points at the folder given with it, which
        // leaves the folder's collection as the one thing that does not fit.
        strayFolder["request"]["id"] = strayId.toStdString();
        strayFolder["request"]["folder_id"] = strayFolder["folder"]["id"];
        seal(strayId, strayFolder);
        // Each call covers one message, and QtTest fails the test if an expected message does not
        // come. Two calls therefore also check that both items are logged.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"^Errore di sincronizzazione: item .* skipped: "_s));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"^Errore di sincronizzazione: item .* skipped: "_s));

        AccountMachine b;
        // Made before b signs in, so the first pass of b has something to push after it has met
        // the two unusable items.
        const QString own = addRequest(b, u"https://own.example"_s);
        b.bringToReady(service, code);
        QVERIFY(!b.sync->error());
        QCOMPARE(b.sync->skippedItems(), 2);
        QVERIFY(b.state->requestById(good));
        QVERIFY(!b.state->requestById(strayId));
        QVERIFY(service.item(own));
        QVERIFY(b.runPass());
        // The count is that of the last pass: 2 before, 0 now, because the cursor has moved past
        // both items and they are not pulled again.
        QCOMPARE(b.sync->skippedItems(), 0);
    }

    // The payload text that goes out is the compact form of the payload, members in their order, and
    // the hash kept in sync.json is the SHA-256 of exactly that text; an edit to a shared row (the
    // collection, a folder on the path) or to the request itself changes what goes out next time.
    void payloadTextAndHashAreThoseOfTheCompactForm() {
        FakeAccountService service;
        AccountMachine machine;
        machine.bringToReady(service);
        // The names and the body hold text that JSON writers may escape differently: quotes, a
        // backslash, control characters, a slash, a byte order mark and an emoji outside the
        // 16-bit range. The hash is taken over the text, so another way of escaping would change
        // it although the content is equal.
        Collection collection{.id = newId(), .name = u"Ünïcode \"quoted\" \\ back"_s, .sortOrder = 1};
        collection.auth = AuthConfig(AuthType::bearer);
        const Folder top{newId(), collection.id, std::nullopt, u"Top"_s, 0};
        const Folder inner{newId(), collection.id, top.id, u"Tab\there \u0001 / </script>"_s, 0};
        SavedRequest request =
            SavedRequest::blank(collection.id, inner.id, u"\uFEFFBOM and emoji \U0001F600"_s);
        request.rawBody = u"{\"a\": [1, 2]}\r\nline\u007f"_s;
        request.headers = {KeyValue{u"X-Key"_s, u"välue"_s, true}};
        const Variable variable{.id = newId(),
                                .collectionId = collection.id,
                                .folderId = inner.id,
                                .name = u"host"_s,
                                .value = u"a\"b"_s};
        // applySync puts the records in with their ids and whole folder path, as a pull would.
        // sync.json has no hash for them yet, so the next pass sends them.
        machine.state->applySync({}, {SyncedRequest{collection, inner, request, {top}}},
                                 {SyncedVariable{collection, inner, variable, {top}}});
        QVERIFY(machine.runPass());

        const QByteArray key = *machine.storedDataKey(service);
        // The opened payload of the guid's item; a problem with its text or its hash fails the test.
        Json payload;
        // Gives an empty string when all is well. It also leaves the opened item in payload, which
        // the checks after each call read, so payload belongs to the guid asked for last.
        const auto problemWith = [&](const QString& guid, const std::vector<std::string>& members) {
            const QString text = SyncCrypto::decryptRequest(service.item(guid)->data, key, guid);
            payload = Json::parse(text.toStdString());
            std::vector<std::string> keys;
            for (const auto& [name, value] : payload.items())
                keys.push_back(name);
            const QString hash = QString::fromLatin1(
                QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
            // Ordered JSON keeps the members as they stand in the text, so this compares the order
            // sent and not a sorted one.
            if (keys != members)
                return u"members out of order"_s;
            if (text != compactJsonText(payload))
                return u"not the compact form: "_s + text;
            if (hash != SyncController::_hash(payload))
                return u"hash differs from that of the payload"_s;
            if (syncFileJson(machine, service)["hashes"][guid.toStdString()] != hash.toStdString())
                return u"sync.json holds another hash"_s;
            return QString();
        };
        const std::vector<std::string> requestMembers{"v", "collection", "folder", "folder_path", "request"};
        QCOMPARE(problemWith(request.id, requestMembers), QString());
        // Bearer is not the default, so auth_json is present here, as a string that holds the
        // stored form.
        QCOMPARE(payload["collection"]["auth_json"], Json(collection.auth.toStorage().toStdString()));
        // The path holds only the folders above: top is in it, while inner travels as the folder
        // itself.
        QCOMPARE(payload["folder_path"].size(), 1u);
        QCOMPARE(problemWith(variable.id, {"v", "collection", "folder", "folder_path", "variable"}),
                 QString());

        // Runs a pass and looks for the guid in the pushes of that pass alone. Each call uses up
        // the pending change, so one edit can be asked about only once. A failed pass gives false
        // too.
        const auto pushedNow = [&](const QString& guid) {
            const qsizetype before = service.callsTo(u"app_sync_push"_s).size();
            if (!machine.runPass())
                return false;
            for (const ReceivedRequest& push : service.callsTo(u"app_sync_push"_s).mid(before)) {
                const Json body = Json::parse(push.body.toStdString());
                for (const Json& item : body["items"])
                    if (item["guid"] == guid.toStdString())
                        return true;
            }
            return false;
        };
        QVERIFY(machine.runPass()); // this install's own items come back: nothing to send
        QVERIFY(!pushedNow(request.id));
        // The request itself is not touched. Its payload contains the renamed folder, though, so
        // its text and hash change and it has to go out again.
        machine.state->renameFolder(top.id, u"Top renamed"_s);
        QVERIFY(pushedNow(request.id));
        QCOMPARE(problemWith(request.id, requestMembers), QString());
        QCOMPARE(payload["folder_path"][0]["name"], "Top renamed");
        machine.state->renameCollection(collection.id, u"Renamed"_s);
        QVERIFY(pushedNow(variable.id));
        machine.state->openRequest(machine.state->requestById(request.id));
        machine.state->activeTab()->request()->url = u"https://edited.example"_s;
        machine.state->saveTab(machine.state->activeTab());
        QVERIFY(pushedNow(request.id));
        QCOMPARE(problemWith(request.id, requestMembers), QString());
        QCOMPARE(payload["request"]["url"], "https://edited.example");
    }

    // A pass that changes neither the cursor nor a hash leaves sync.json as it is; one that moves the
    // cursor writes it.
    void syncFileIsWrittenOnlyWhenItChanges() {
        FakeAccountService service;
        AccountMachine machine;
        machine.bringToReady(service);
        addRequest(machine, u"https://one.example"_s);
        QVERIFY(machine.runPass());
        // The first pass pushed the request and this one pulls it back, which moves the cursor.
        // Only after that is there nothing left to change in sync.json.
        QVERIFY(machine.runPass());
        const QString path = machine.syncFile(service);
        const Json before = syncFileJson(machine, service);
        QVERIFY(!before["cursor"].is_null());
        QCOMPARE(before["hashes"].size(), 1u);
        // The same content in another layout: a write would make it compact again.
        const QByteArray spread = QByteArray::fromStdString(before.dump(2));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(spread), spread.size());
        }
        QVERIFY(machine.runPass());
        // Equal bytes, indentation included, prove that the file was not written; comparing parsed
        // content would not show it.
        QCOMPARE(readAll(path), spread);

        // A deletion of an item this install never had moves only the cursor.
        service.store({newId(), u"request"_s, true, QString()});
        QVERIFY(machine.runPass());
        const Json after = syncFileJson(machine, service);
        QVERIFY(after["cursor"] != before["cursor"]);
        QCOMPARE(after["hashes"], before["hashes"]);
        // The indentation is gone, so this pass did write the file, although the hashes in it are
        // the same.
        QCOMPARE(readAll(path), QByteArray::fromStdString(after.dump()));
    }

    // sync.json is written in the background: the state of the last pass is on disk once sync ends.
    void theLastSaveIsOnDiskOnceSyncEnds() {
        FakeAccountService service;
        AccountMachine machine;
        machine.bringToReady(service);
        const QString path = machine.syncFile(service);
        for (const QString& url : {u"https://one.example"_s, u"https://two.example"_s}) {
            addRequest(machine, url);
            QVERIFY(machine.runPass());
        }
        // Destroying the sync object has to finish the pending write, since the file is read at
        // once, with no waiting in between.
        machine.sync.reset();
        const Json written = Json::parse(readAll(path).toStdString());
        QCOMPARE(written["hashes"].size(), 2u);
        // Each record kept in the file needs its base beside it, so the two counts must agree.
        QCOMPARE(written["records"].size(), written["bases"].size());
    }

    // 230 requests and 20 variables are put in by one applySync, so that a single pass has 250
    // items to send.
    void pushGoesInChunksInOrder() {
        FakeAccountService service;
        AccountMachine machine;
        machine.bringToReady(service);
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
        QVERIFY(machine.runPass());

        const auto pushes = service.callsTo(u"app_sync_push"_s).mid(before);
        QList<int> sizes;
        QStringList kinds;
        for (const ReceivedRequest& push : pushes) {
            const Json items = Json::parse(push.body.toStdString())["items"];
            sizes.append(static_cast<int>(items.size()));
            for (const Json& item : items)
                kinds.append(QString::fromStdString(item["kind"].get<std::string>()));
        }
        // 250 items make two full chunks of 100 and a rest of 50. That last chunk mixes kinds:
        // requests 200 to 229, then the 20 variables, whose first place over all chunks is 230.
        QCOMPARE(sizes, (QList<int>{100, 100, 50}));
        QCOMPARE(kinds.indexOf(u"variable"_s), 230);
        QCOMPARE(kinds.lastIndexOf(u"request"_s), 229);
    }
};

QTEST_GUILESS_MAIN(TestSyncPass)
#include "tst_sync_pass.moc"
