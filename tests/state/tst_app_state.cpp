/*
 * Exercises the central application state against a real database in a temporary workspace
 * fixture: first start, reloads, open tabs, change of user and history. Data often goes straight
 * into the database through state.db() and becomes visible in the state only with the next reload,
 * which the tests trigger by creating a collection. Loaded requests are shared objects that tabs
 * edit in place, so several checks compare object identity and not just content. Signing in opens
 * another workspace and can move the anonymous one into it, and the failure cases check that a
 * usable database stays open.
 */
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include "i18n/i18n.h"
#include "models/ids.h"
#include "state/app_notice.h"
#include "support/workspace_fixture.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Stores a request behind the state's back; the next reload brings it in.
SavedRequest storeRequest(AppState& state, const QString& collectionId,
                          const std::optional<QString>& folderId, const QString& name) {
    // The returned copy has the same id as the stored row, so a caller can refer to the request
    // before the state has loaded it.
    SavedRequest request = SavedRequest::blank(collectionId, folderId, name);
    state.db().saveRequest(request);
    return request;
}

// Two sends of the request a day apart, written to its history behind the state's back.
void addTwoSends(AppState& state, const QString& requestId) {
    // The older send is written first, so a list with the newest first cannot simply be the order
    // of insertion.
    for (const char* time : {"2026-01-01T00:00:00Z", "2026-01-02T00:00:00Z"})
        state.db().addHistory(HistoryEntry{.id = newId(),
                                           .requestId = requestId,
                                           .sentAt = *Timestamp::parseIso(s(time)),
                                           .method = s("GET"),
                                           .url = s("https://x"),
                                           .resolvedUrl = s("https://x"),
                                           .bodyType = s("none"),
                                           .bodyRawLanguage = s("json")});
}

// Looks for the exact text, whatever its kind, among the notices currently present in the shared
// center. A notice that has expired or been dismissed is not found.
bool noticeShown(const QString& message) {
    for (const Notice& notice : NoticeCenter::instance().notices())
        if (notice.message == message)
            return true;
    return false;
}

} // namespace

class TestAppState : public QObject {
    Q_OBJECT
private slots:
    void initCreatesTheDefaultCollectionOnce() {
        test::Workspace workspace;
        AppState& state = *workspace.state;
        // Attached before init(), otherwise the signals sent during loading would be missed.
        QSignalSpy changes(&state, &AppState::changed);
        QVERIFY(!state.ready());
        state.init();
        QVERIFY(state.ready());
        QVERIFY(state.tabsLoaded());
        QVERIFY(!changes.isEmpty());
        QCOMPARE(state.collections().size(), 1);
        const Collection& created = state.collections().first();
        QCOMPARE(created.name, t("sb.default_collection"));
        // The line above ties the name to its translation key, while this one pins the actual
        // English text.
        QCOMPARE(created.name, s("Default collection"));
        QCOMPARE(created.icon, s("folder"));
        QCOMPARE(created.color, s(""));
        QCOMPARE(created.auth, defaultNoneAuth());

        // A second state on the same stored workspace stands for a later program start. It has to
        // find the saved collection by its id and must not create another default one.
        auto laterStart = workspace.makeState();
        laterStart->init();
        QCOMPARE(laterStart->collections().size(), 1);
        QCOMPARE(laterStart->collections().first().id, created.id);
    }

    void reloadKeepsLoadedRequestObjects() {
        test::Workspace workspace;
        AppState& state = *workspace.state;
        state.init();
        const QString collectionId = state.collections().first().id;
        storeRequest(state, collectionId, std::nullopt, s("R"));
        // Makes the state reload, which brings in the request stored just above.
        state.createCollection(s("Second"));
        const SavedRequestPtr request = state.requests().first();
        state.openRequest(request);
        // Edits the shared object directly without saving, so the open tab becomes dirty while the
        // database still holds an empty URL.
        request->url = s("https://edited.test");

        // Holds the object pointers from before the reload, not copies of the requests.
        const QList<SavedRequestPtr> before = state.requests();
        storeRequest(state, collectionId, std::nullopt, s("Another"));
        state.createCollection(s("Third"));

        // The list has to differ because "Another" was added, which proves that a reload really
        // took place. The checks after it then show that the edited object survived it.
        QVERIFY(state.requests() != before);
        QCOMPARE(state.requests().size(), 2);
        // Compares pointers: the reload must reuse the existing object, or the tab would go on
        // editing one that the state no longer lists.
        QVERIFY(state.requests().contains(request));
        QCOMPARE(request->url, s("https://edited.test"));
        QVERIFY(state.activeTab()->dirty());
        QVERIFY(state.isDirty(request->id));
        // The unsaved edit must not have reached the database through the reload.
        for (const SavedRequest& stored : state.db().loadRequests())
            QCOMPARE(stored.url, s(""));
    }

    // Opens A, B and C, activates B and deletes it behind the state's back. After the reload its
    // tab is gone and C, its right-hand neighbour, is active.
    void reloadClosesTabsOfDeletedRequests() {
        test::Workspace workspace;
        AppState& state = *workspace.state;
        state.init();
        const QString collectionId = state.collections().first().id;
        for (const char* name : {"A", "B", "C"})
            storeRequest(state, collectionId, std::nullopt, s(name));
        state.createCollection(s("Reload"));
        for (const SavedRequestPtr& request : state.requests())
            state.openRequest(request);
        state.activateTab(state.tabs().at(1));

        state.db().deleteRequest(state.tabs().at(1)->request()->id);
        state.createCollection(s("Reload again"));

        QCOMPARE(state.tabs().size(), 2);
        QCOMPARE(state.activeTab()->request()->name, s("C"));
        // The saved list of open tabs must follow the closing, or the next start would look for a
        // deleted request.
        QCOMPARE(workspace.settings.openTabs(),
                 (QStringList{state.tabs().at(0)->request()->id, state.tabs().at(1)->request()->id}));
    }

    // Stores one request at the root, one in a folder and one in a folder inside that. A container
    // returns only its direct children, so asking for the top folder must not include "in nested".
    void containersSelectTheirOwnChildren() {
        test::Workspace workspace;
        AppState& state = *workspace.state;
        state.init();
        const QString collectionId = state.collections().first().id;
        const Folder top{.id = newId(), .collectionId = collectionId, .name = s("top")};
        const Folder nested{
            .id = newId(), .collectionId = collectionId, .parentId = top.id, .name = s("nested")};
        state.db().saveFolder(top);
        state.db().saveFolder(nested);
        storeRequest(state, collectionId, std::nullopt, s("root"));
        storeRequest(state, collectionId, top.id, s("in top"));
        storeRequest(state, collectionId, nested.id, s("in nested"));
        state.createCollection(s("Other"));

        const auto names = [](const QList<SavedRequestPtr>& requests) {
            QStringList result;
            for (const SavedRequestPtr& request : requests)
                result.append(request->name);
            return result;
        };
        // No folder id means the root of the collection, not "in whatever folder".
        QCOMPARE(names(state.requestsIn(collectionId, std::nullopt)), QStringList{s("root")});
        QCOMPARE(names(state.requestsIn(collectionId, top.id)), QStringList{s("in top")});
        QCOMPARE(state.childFolders(collectionId, std::nullopt), QList<Folder>{top});
        QCOMPARE(state.childFolders(collectionId, top.id), QList<Folder>{nested});
        // The newest collection is empty and must not show the root request of the first one,
        // although both are asked with no folder.
        QVERIFY(state.requestsIn(state.collections().last().id, std::nullopt).isEmpty());
    }

    void switchUserReplacesTheWorkspace() {
        test::Workspace workspace;
        AppState& state = *workspace.state;
        state.init();
        const QString anonymousCollection = state.collections().first().id;
        storeRequest(state, anonymousCollection, std::nullopt, s("anonymous request"));
        state.createCollection(s("Reload"));
        const SavedRequestPtr anonymousRequest = state.requests().first();
        state.openRequest(anonymousRequest);

        // Records ready() at the moment of each signal, since the state in between can no longer
        // be seen once switchUser() has returned.
        QList<bool> readyWhenNotified;
        connect(&state, &AppState::changed, this, [&] { readyWhenNotified.append(state.ready()); });
        const QString guid = newId();
        state.switchUser(guid);

        // Listeners are told at least twice: first while the old workspace is no longer ready, and
        // at the end when the new one is. A view that reacts only to the signal can therefore
        // block input in between.
        QVERIFY(readyWhenNotified.size() >= 2);
        QVERIFY(!readyWhenNotified.first());
        QVERIFY(readyWhenNotified.last());
        QVERIFY(state.ready());
        QVERIFY(state.tabs().isEmpty());
        QVERIFY(!state.activeTab());
        QVERIFY(state.requests().isEmpty());
        QCOMPARE(state.collections().size(), 1);
        // The single collection is a new default one, not the anonymous collection carried over,
        // because the switch did not ask for a move.
        QVERIFY(state.collections().first().id != anonymousCollection);
        QVERIFY(QFileInfo::exists(AppDatabase::dataDirectory(guid) + s("/orvella.db")));
    }

    // The second argument of switchUser() asks for the anonymous workspace to be moved into that
    // of the user.
    void switchUserImportsAndRestoresTheUsersTabs() {
        test::Workspace workspace;
        AppState& state = *workspace.state;
        state.init();
        const QString collectionId = state.collections().first().id;
        const SavedRequest first = storeRequest(state, collectionId, std::nullopt, s("first"));
        const SavedRequest second = storeRequest(state, collectionId, std::nullopt, s("second"));
        state.createCollection(s("Reload"));
        // Keeps the old objects alive, so a new object cannot get the same address and pass for an
        // old one in the check below.
        const QList<SavedRequestPtr> anonymousObjects = state.requests();
        state.openRequest(anonymousObjects.first());

        // The settings switch runs first and brings the user's own open tabs.
        workspace.settings.setOpenTabs({second.id}, second.id);
        state.switchUser(newId(), true);

        // Both requests arrive with their ids, but as newly loaded objects; objects of the
        // previous workspace must not be reused across users.
        QCOMPARE(state.requests().size(), 2);
        for (const SavedRequestPtr& request : state.requests())
            QVERIFY(!anonymousObjects.contains(request));
        // These are the default collection and "Reload", both moved. No further default is added,
        // since the workspace is not empty.
        QCOMPARE(state.collections().size(), 2);
        // Only the tab from the settings is open. The tab on the first request belonged to the
        // anonymous session and is not carried over.
        QCOMPARE(state.tabs().size(), 1);
        QCOMPARE(state.activeTab()->request()->id, second.id);

        // Back to the anonymous workspace, which the move emptied: a new default collection.
        state.switchUser(std::nullopt);
        QCOMPARE(state.collections().size(), 1);
        QVERIFY(state.requests().isEmpty());
    }

    void failedSwitchKeepsTheWorkspaceInForce() {
        test::Workspace workspace;
        AppState& state = *workspace.state;
        state.init();
        const QList<Collection> before = state.collections();
        // A user id that climbs out of the data directory is refused with an exception instead of
        // being used as a path.
        QVERIFY_THROWS_EXCEPTION(StateError, state.switchUser(s("../elsewhere")));
        // The state reports itself as not ready after the failure, yet the previous collections
        // and database remain in use.
        QVERIFY(!state.ready());
        QVERIFY(!state.tabsLoaded());
        // Not a closed database: what the user does next is still stored.
        QCOMPARE(state.collections(), before);
        // Writes through the open database, so the count read back from it shows that it is still
        // open and still the old one.
        state.createCollection(s("x"));
        QCOMPARE(state.db().loadCollections().size(), before.size() + 1);
    }

    void failedMoveAtSignInKeepsTheUsersWorkspaceOpen() {
        test::Workspace workspace;
        AppState& state = *workspace.state;
        state.init();
        state.createCollection(s("Second"));
        const QString anonymousPath = AppDatabase::appDataDirectory() + s("/orvella.db");
        // An SQLite file begins with a fixed header text, so these bytes cannot be opened as a
        // database.
        const QByteArray damaged("this is not a database, and it is long enough to have a header.....");
        {
            // A damaged file with no log beside it, under the old name: written in place, the open
            // workspace's last checkpoint would put the pages back.
            QFile file(anonymousPath + s(".new"));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damaged);
            file.close();
            // Log files left beside the damaged file could be applied to it and change what the
            // move finds.
            for (const QString& suffix : AppDatabase::companionSuffixes())
                QFile::remove(anonymousPath + suffix);
            // QFile::rename() does not overwrite an existing file, so the old one has to go first.
            QVERIFY(QFile::remove(anonymousPath));
            QVERIFY(file.rename(anonymousPath));
        }
        // Has to be registered before the switch. It also makes the test fail if the warning never
        // appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(s("^The anonymous workspace was not moved")));
        state.switchUser(newId(), true);

        QVERIFY(state.ready());
        QVERIFY(state.db().isOpen());
        // Only the user's own default collection is there; neither of the two anonymous ones came
        // across.
        QCOMPARE(state.collections().size(), 1);
        state.createCollection(s("Mine"));
        // Counted in the database and not in the state: the default collection plus "Mine" proves
        // that the user's workspace accepts writes after the failed move.
        QCOMPARE(state.db().loadCollections().size(), 2);
        QVERIFY(noticeShown(t("ws.move_failed")));
        QFile file(anonymousPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file that could not be moved must be left as it was, byte for byte, and not deleted
        // or replaced by an empty database.
        QCOMPARE(file.readAll(), damaged);
    }

    void historyIsKeptAcrossSignIn() {
        test::Workspace workspace;
        AppState& state = *workspace.state;
        state.init();
        const SavedRequest request =
            storeRequest(state, state.collections().first().id, std::nullopt, s("R"));
        addTwoSends(state, request.id);
        // Read from the database by request id, so this works although the state has not loaded
        // the new request yet.
        const QList<HistoryEntry> before = state.historyFor(request.id);

        state.switchUser(newId(), true);

        QVERIFY(state.requestById(request.id));
        // Compares whole entries, so ids, times and order must survive the move as well as their
        // number.
        QCOMPARE(state.historyFor(request.id), before);
    }

    void unreadableRowsAreLeftOutWithOneNotice() {
        test::Workspace workspace;
        AppState& state = *workspace.state;
        {
            // The database can be used before init(), which lets the rows be damaged ahead of the
            // first load.
            AppDatabase& db = state.db();
            const Collection collection{.id = newId(), .name = s("C")};
            db.saveCollection(collection);
            for (const char* name : {"good", "bad one", "bad two"})
                db.saveRequest(SavedRequest::blank(collection.id, std::nullopt, s(name)));
        }
        {
            // A separate connection with a name of its own, so the one used by the state is not
            // replaced.
            const QString connection = newId();
            {
                // The inner block ends the life of the connection object and the query before
                // removeDatabase(), as Qt requires that neither is still in use by then.
                QSqlDatabase raw = QSqlDatabase::addDatabase(s("QSQLITE"), connection);
                raw.setDatabaseName(AppDatabase::appDataDirectory() + s("/orvella.db"));
                QVERIFY(raw.open());
                // The value is well-formed JSON but not of the shape the reader accepts. The
                // pattern matches "bad one" and "bad two" and leaves "good" untouched.
                QVERIFY(QSqlQuery(raw).exec(
                    s("UPDATE requests SET params_json = '{\"a\":1}' WHERE name LIKE 'bad%'")));
            }
            QSqlDatabase::removeDatabase(connection);
        }
        // Each call covers a single message, so two damaged rows need two calls.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(s("^Unreadable row left out: requests ")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(s("^Unreadable row left out: requests ")));

        state.init();

        QCOMPARE(state.requests().size(), 1);
        QCOMPARE(state.requests().first()->name, s("good"));
        // Both rows are reported in one notice that carries the count, 2, not in one notice per
        // row.
        const QString notice = t("ws.unreadable_rows", {{s("n"), s("2")}});
        QVERIFY(noticeShown(notice));
        // Told once: the reloads that follow read the same rows and say nothing more.
        const QList<Notice> live = NoticeCenter::instance().notices(); // dismiss changes the list
        for (const Notice& shown : live)
            NoticeCenter::instance().dismiss(shown.id);
        // The notice was dismissed just before, so finding it after this reload would mean that it
        // had been raised again.
        state.createCollection(s("reload"));
        QVERIFY(!noticeShown(notice));
        QCOMPARE(state.requests().size(), 1);
    }

    void historyIsReadNewestFirst() {
        test::Workspace workspace;
        AppState& state = *workspace.state;
        state.init();
        const SavedRequest request =
            storeRequest(state, state.collections().first().id, std::nullopt, s("R"));
        addTwoSends(state, request.id);
        const QList<HistoryEntry> history = state.historyFor(request.id);
        QCOMPARE(history.size(), 2);
        // The strict comparison also fails if both entries came back with the same time.
        QVERIFY(history.first().sentAt > history.last().sentAt);
    }
};

QTEST_GUILESS_MAIN(TestAppState)
#include "tst_app_state.moc"
