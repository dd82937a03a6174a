/*
 * Exercises how AppState changes the tree of collections, folders and requests: creating, moving,
 * duplicating, renaming, restyling, deleting and filtering. Most tests build a small known tree,
 * act on it through AppState, then compare the lists in memory, the open tabs and the rows read
 * back through state.db(). A request is one shared object, held by both the request list and its
 * tab, so an edit made through either shows in both and stays unsaved until something stores it.
 * Several expected values join a name and its sort order, which shows exactly which siblings were
 * renumbered. Where a test writes rows straight to the database, AppState has to load them before
 * its lists can show them.
 */
#include <QSignalSpy>
#include <QTest>

#include "db/database.h"
#include "i18n/i18n.h"
#include "models/ids.h"
#include "state/app_state.h"
#include "support/workspace_fixture.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>
#include <utility>

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// A workspace with collection "Main" holding requests A B C at its root and folder "F" holding D E.
struct Tree {
    test::Workspace workspace;
    // Binds through workspace, so workspace has to stay declared above it: members are initialised
    // in declaration order.
    AppState& state = *workspace.state;
    QString main;
    QString folder;

    // Relies on init() leaving at least one collection, which is renamed rather than created.
    // Nodes are added in the order the tests count on: A B C take 0 1 2 at the root, and D E take
    // 0 1 inside F, because each container numbers its own children.
    Tree() {
        state.init();
        main = state.collections().first().id;
        state.renameCollection(main, s("Main"));
        state.createFolder(main, std::nullopt, s("F"));
        folder = state.folders().first().id;
        for (const char* name : {"A", "B", "C"})
            addRequest(std::nullopt, s(name));
        for (const char* name : {"D", "E"})
            addRequest(folder, s(name));
        // Saving leaves the request's tab open. All tabs are closed here so that tests about the
        // active tab start with none.
        while (!state.tabs().isEmpty())
            state.closeTab(state.tabs().first());
    }

    // The new request is reached through the active tab, so the three steps depend on
    // createRequest having just opened it. The name is set on the shared object and saveCurrent
    // then stores it. The tab stays open afterwards, which matters to tests that call this once
    // the tree is built.
    void addRequest(const std::optional<QString>& folderId, const QString& name) {
        state.createRequest(main, folderId);
        state.activeTab()->request()->name = name;
        state.saveCurrent();
    }

    // Finds the first request with this name in any container, so names in a test must be unique.
    // The result is the live object from the list, not a copy: writing to it makes an unsaved
    // edit. Gives null when no name matches, which tests use to prove a deletion.
    SavedRequestPtr request(const QString& name) const {
        for (const SavedRequestPtr& r : state.requests())
            if (r->name == name)
                return r;
        return nullptr;
    }

    // Names and sort orders of a container as stored, e.g. "C0 A1 B2".
    QString stored(const std::optional<QString>& folderId) const {
        // Reads from the database and not from the lists, so an unsaved change does not show here.
        // The rows are joined in the order loadRequests returns them, so the expected strings
        // check that order as well as the numbers. Requests of other collections are left out.
        QStringList parts;
        for (const SavedRequest& r : state.db().loadRequests())
            if (r.collectionId == main && r.folderId == folderId)
                parts.append(r.name + QString::number(r.sortOrder));
        return parts.join(QLatin1Char(' '));
    }

    // Maps the target column of the data rows to a folder id: "F" is the folder, and any other
    // text means the collection's root.
    std::optional<QString> container(const QString& name) const {
        return name == s("F") ? std::optional<QString>(folder) : std::nullopt;
    }
};

} // namespace

// Each private slot is a test, and a slot ending in _data supplies the rows for the test of the
// same name without that ending. Every test builds its own workspace, so none depends on what
// another left behind.
class TestAppStateTree : public QObject {
    Q_OBJECT
private slots:
    void createRequestAppendsToItsContainerAndOpensIt() {
        test::Workspace workspace;
        AppState& state = *workspace.state;
        state.init();
        const QString collection = state.collections().first().id;
        Folder folder;
        folder.id = newId();
        folder.collectionId = collection;
        folder.name = QStringLiteral("F");
        // Written straight to the database, so the folder does not come from a createFolder call.
        state.db().saveFolder(folder);

        state.createRequest(collection, std::nullopt);
        state.createRequest(collection, folder.id);
        state.createRequest(collection, std::nullopt);

        // The folder's request was created between the two root ones, yet the root still counts 0,
        // 1 and the folder starts again at 0. One counter for the whole collection would have
        // given the last root request 2.
        const auto root = state.requestsIn(collection, std::nullopt);
        QCOMPARE(root.size(), 2);
        QCOMPARE(root[0]->sortOrder, 0);
        QCOMPARE(root[1]->sortOrder, 1);
        const auto inFolder = state.requestsIn(collection, folder.id);
        QCOMPARE(inFolder.size(), 1);
        QCOMPARE(inFolder[0]->sortOrder, 0);
        QCOMPARE(inFolder[0]->name, t("c.new_request"));

        QCOMPARE(state.tabs().size(), 3);
        QCOMPARE(state.activeTab()->request(), root[1]); // the stored object, shared with the list
        QVERIFY(!state.activeTab()->dirty());
    }

    // Folder orders count per parent: One and Two take 0 and 1 at the top, while Inner starts at 0
    // inside One. The default auth differs by kind: a new folder inherits, whereas a new
    // collection has nothing above it to inherit from and starts with none.
    void createdNodesGoToTheEndWithTheirDefaults() {
        test::Workspace workspace;
        AppState& state = *workspace.state;
        state.init();
        const QString collection = state.collections().first().id;
        state.createFolder(collection, std::nullopt, s("One"));
        state.createFolder(collection, std::nullopt, s("Two"));
        const QString one = state.folders().first().id;
        state.createFolder(collection, one, s("Inner"));
        state.createCollection(s("Second"));

        const QList<Folder> top = state.childFolders(collection, std::nullopt);
        QCOMPARE(top.size(), 2);
        QCOMPARE(top[0].sortOrder, 0);
        QCOMPARE(top[1].sortOrder, 1);
        const QList<Folder> inner = state.childFolders(collection, one);
        QCOMPARE(inner.size(), 1);
        QCOMPARE(inner[0].sortOrder, 0);
        QCOMPARE(inner[0].icon, s("folder"));
        QCOMPARE(inner[0].color, QString());
        QCOMPARE(inner[0].auth.type(), AuthType::inherit);

        QCOMPARE(state.collections().size(), 2);
        QCOMPARE(state.collections()[1].name, s("Second"));
        QCOMPARE(state.collections()[1].sortOrder, 1);
        QCOMPARE(state.collections()[1].auth.type(), AuthType::none);
    }

    void newNodesGoAfterTheLargestOrder_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("request") << s("request");
        QTest::newRow("folder") << s("folder");
        QTest::newRow("collection") << s("collection");
    }
    // The orders are 0 and 5, so the new node must get 5 + 1 = 6. Numbering by the count of
    // siblings would give 2 and place it before Z, and sorting by name would also put it ahead of
    // Z. The same check runs for all three kinds of node.
    void newNodesGoAfterTheLargestOrder() {
        QFETCH(QString, kind);
        test::Workspace workspace;
        AppState& state = *workspace.state;
        state.init();
        const QString collection = state.collections().first().id;
        // Siblings with a gap in their orders, as moves and deletions leave them; "Z" sorts after the new
        // name.
        for (const auto& [name, order] : {std::pair{s("A"), 0}, std::pair{s("Z"), 5}}) {
            // The siblings go straight into the database because AppState itself would number them
            // without a gap. For collections only Z is added, as the one left by init() already
            // stands in for the first sibling.
            if (kind == s("request")) {
                SavedRequest request = SavedRequest::blank(collection, std::nullopt, name);
                request.sortOrder = order;
                state.db().saveRequest(request);
            } else if (kind == s("folder")) {
                state.db().saveFolder(
                    Folder{.id = newId(), .collectionId = collection, .name = name, .sortOrder = order});
            } else if (order > 0) {
                state.db().saveCollection(Collection{.id = newId(), .name = name, .sortOrder = order});
            }
        }

        state.deleteFolder(s("no such folder")); // reloads the lists
        QString last;
        qint64 lastOrder = -1;
        if (kind == s("request")) {
            state.createRequest(collection, std::nullopt);
            const SavedRequestPtr request = state.requestsIn(collection, std::nullopt).last();
            last = request->name;
            lastOrder = request->sortOrder;
            QCOMPARE(last, t("c.new_request"));
        } else if (kind == s("folder")) {
            state.createFolder(collection, std::nullopt, s("New"));
            last = state.childFolders(collection, std::nullopt).last().name;
            lastOrder = state.childFolders(collection, std::nullopt).last().sortOrder;
            QCOMPARE(last, s("New"));
        } else {
            state.createCollection(s("New"));
            last = state.collections().last().name;
            lastOrder = state.collections().last().sortOrder;
            QCOMPARE(last, s("New"));
        }
        QCOMPARE(lastOrder, qint64(6));
    }

    // A variable row carries its collection as well as its folder. A move therefore has to rewrite
    // the collection on the variables of the folder and of every folder below it, or deleting the
    // old collection would take them along.
    void movedFolderKeepsItsVariablesWhenItsOldCollectionGoes() {
        Tree tree;
        tree.state.createFolder(tree.main, tree.folder, s("Sub"));
        const QString sub = tree.state.childFolders(tree.main, tree.folder).first().id;
        tree.state.saveVariable(tree.main, tree.folder, std::nullopt, s("host"), s("example.test"));
        tree.state.saveVariable(tree.main, sub, std::nullopt, s("path"), s("/deep"));
        // The counterexample: this one belongs to the collection itself and not to the moved
        // folder, so it must go when the collection is deleted. If it survived, the loop at the
        // end would meet a variable that still names the old collection.
        tree.state.saveVariable(tree.main, std::nullopt, std::nullopt, s("stays"), s("x"));
        tree.state.createCollection(s("Other"));
        const QString other = tree.state.collections()[1].id;

        tree.state.moveFolder(tree.folder, other);
        tree.state.deleteCollection(tree.main);

        QCOMPARE(tree.state.folderVariables(tree.folder).size(), 1);
        QCOMPARE(tree.state.folderVariables(sub).size(), 1);
        // D travelled inside the folder, so resolving its variables shows that the moved value is
        // still found from a request and not merely stored.
        const VariableMap resolved = tree.state.resolvedVariables(*tree.request(s("D")));
        QCOMPARE(resolved.value(s("host")), s("example.test"));
        for (const Variable& variable : tree.state.variables())
            QCOMPARE(variable.collectionId, std::optional<QString>(other));
    }

    void moveRequest_data() {
        QTest::addColumn<QString>("moved");
        QTest::addColumn<QString>("target"); // "" = the collection's root, "F" = the folder
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("inFolder");
        // Only the moved request changes where its new neighbours leave room.
        QTest::newRow("before the first") << s("C") << s("") << s("A") << s("C-1 A0 B1") << s("D0 E1");
        // With A taken out, B1 and C2 remain and the end is 2 + 1 = 3. The gap at 0 is left open,
        // so B and C keep their rows.
        QTest::newRow("onto the end of its own container")
            << s("A") << s("") << s("") << s("B1 C2 A3") << s("D0 E1");
        // No request is called "nope", so the test passes that text on as an id. An id that
        // matches no sibling is treated like none at all: A0 and C2 remain, and B takes 3.
        QTest::newRow("unknown before goes to the end")
            << s("B") << s("") << s("nope") << s("A0 C2 B3") << s("D0 E1");
        // Without B the neighbours are A0 and C2, and the one free number between them is 1, which
        // B already had.
        QTest::newRow("where it already is") << s("B") << s("") << s("C") << s("A0 B1 C2") << s("D0 E1");
        // Without room the fewer neighbours on one side move aside (those after it on a tie).
        QTest::newRow("no room") << s("C") << s("") << s("B") << s("A0 C1 B2") << s("D0 E1");
        // D0 and E1 leave no number between them. One sibling on either side would have to move,
        // so the tie goes to the later one: E becomes 2 and A takes 1. The root keeps B1 C2 and is
        // not closed up.
        QTest::newRow("into a folder leaves a gap")
            << s("A") << s("F") << s("E") << s("B1 C2") << s("D0 A1 E2");
        // D goes after C2 and takes 3. E keeps 1 although it is now alone in the folder.
        QTest::newRow("out of a folder") << s("D") << s("") << s("") << s("A0 B1 C2 D3") << s("E1");
    }

    void moveRequest() {
        QFETCH(QString, moved);
        QFETCH(QString, target);
        QFETCH(QString, before);
        Tree tree;
        const SavedRequestPtr beforeRequest = tree.request(before);
        // Three cases: an empty name means no anchor, a known name becomes that request's id, and
        // an unknown name is passed through as an id that matches nothing.
        const std::optional<QString> beforeId =
            before.isEmpty() ? std::nullopt
                             : std::optional<QString>(beforeRequest ? beforeRequest->id : before);

        tree.state.moveRequest(tree.request(moved)->id, tree.main, tree.container(target), beforeId);

        QTEST(tree.stored(std::nullopt), "root");
        QTEST(tree.stored(tree.folder), "inFolder");
        // The lists must agree with the database without a reload, so the root is also checked as
        // AppState holds it, against the same expected text.
        QStringList inMemory;
        for (const SavedRequestPtr& r : tree.state.requestsIn(tree.main, std::nullopt))
            inMemory.append(r->name + QString::number(r->sortOrder));
        QTEST(inMemory.join(QLatin1Char(' ')), "root");
    }

    // A move can renumber a request other than the one moved, here B, while that request has
    // unsaved edits. Only the new order may reach the database: storing the whole object would
    // save the URL edit that the user has not saved.
    void movingARequestMakesItsOpenTabDirtyAndKeepsItsEditsUnsaved() {
        Tree tree;
        const SavedRequestPtr b = tree.request(s("B"));
        tree.state.openRequest(b);
        // Changes the object shared by the list and the tab. Nothing is stored by this line.
        b->url = s("https://unsaved.example");
        // No room between A0 and B1: B moves aside to make it.
        tree.state.moveRequest(tree.request(s("C"))->id, tree.main, std::nullopt, b->id);
        QVERIFY(tree.state.activeTab()->dirty());
        QCOMPARE(tree.state.activeTab()->request(), b);
        QCOMPARE(b->sortOrder, 2);

        // The move stores the new place only; discarding still brings back the stored request.
        tree.state.discardChanges(tree.state.activeTab());
        // Looked up again because the check is about the object the list holds after the discard.
        // The empty URL shows that the edit was never stored, and the order 2 shows that the move
        // was.
        const SavedRequestPtr stored = tree.request(s("B"));
        QCOMPARE(stored->url, QString());
        QCOMPARE(stored->sortOrder, 2);
    }

    void movesToUnknownPlacesWriteNothing_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("unknown request") << s("request");
        QTest::newRow("unknown collection") << s("collection");
        QTest::newRow("folder of another collection") << s("foreign folder");
        QTest::newRow("unknown folder to move") << s("folder");
    }

    // Each row makes one part of the move invalid: the request, the target collection, a folder
    // that exists but lies in a different collection, or the moved folder itself. The call has to
    // throw before it writes, so the rows are compared whole with a snapshot taken just before.
    void movesToUnknownPlacesWriteNothing() {
        QFETCH(QString, what);
        Tree tree;
        tree.state.createCollection(s("Other"));
        const QString other = tree.state.collections()[1].id;
        tree.state.createFolder(other, std::nullopt, s("G"));
        const QString foreignFolder = tree.state.childFolders(other, std::nullopt).first().id;
        const QList<SavedRequest> requestsBefore = tree.state.db().loadRequests();
        const QList<Folder> foldersBefore = tree.state.db().loadFolders();

        const QString a = tree.request(s("A"))->id;
        if (what == s("request"))
            QVERIFY_THROWS_EXCEPTION(StateError, tree.state.moveRequest(newId(), tree.main, std::nullopt));
        else if (what == s("collection"))
            QVERIFY_THROWS_EXCEPTION(StateError, tree.state.moveRequest(a, newId(), std::nullopt));
        else if (what == s("foreign folder"))
            QVERIFY_THROWS_EXCEPTION(StateError, tree.state.moveRequest(a, tree.main, foreignFolder));
        else
            QVERIFY_THROWS_EXCEPTION(StateError, tree.state.moveFolder(newId(), tree.main));

        QCOMPARE(tree.state.db().loadRequests(), requestsBefore);
        QCOMPARE(tree.state.db().loadFolders(), foldersBefore);
        // The object in memory must be untouched too. Had it been changed before the check threw,
        // the lists would disagree with the database.
        QCOMPARE(tree.request(s("A"))->collectionId, tree.main);
    }

    void duplicateRequest_data() {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("inFolder");
        // The copy belongs between A0 and B1, where no number is free. Moving the later side would
        // renumber both B and C, moving the earlier side only A, so A becomes -1 and the copy
        // takes 0.
        QTest::newRow("first of three") << s("A") << s("A-1 A (copy)0 B1 C2") << s("D0 E1");
        // Nothing follows E1, so the copy takes 2 and no sibling changes.
        QTest::newRow("last of a folder") << s("E") << s("A0 B1 C2") << s("D0 E1 E (copy)2");
    }

    // The source is edited but not saved. The copy must carry those edits and be stored at once,
    // which is why it appears in the stored rows and its new tab is clean.
    void duplicateRequest() {
        QFETCH(QString, original);
        Tree tree;
        const SavedRequestPtr source = tree.request(original);
        source->url = s("https://unsaved.example/edit");
        source->headers = {KeyValue{s("X-Key"), s("1"), false}};

        tree.state.duplicateRequest(source);

        QTEST(tree.stored(std::nullopt), "root");
        QTEST(tree.stored(tree.folder), "inFolder");
        const SavedRequestPtr copy = tree.request(original + s(" (copy)"));
        QVERIFY(copy);
        QVERIFY(copy->id != source->id);
        QCOMPARE(copy->url, s("https://unsaved.example/edit")); // unsaved edits travel with the copy
        QCOMPARE(copy->headers, source->headers);
        QCOMPARE(tree.state.activeTab()->request(), copy);
        QVERIFY(!tree.state.activeTab()->dirty());
    }

    // Only the folder's own place is given to the move, but its subfolder, D, E and the deeper
    // request must all change collection with it. Their parents stay as they were, so the lookups
    // by folder and sub still work under the new collection.
    void moveFolderTakesItsSubtreeToAnotherCollection() {
        Tree tree;
        tree.state.createFolder(tree.main, tree.folder, s("Sub"));
        const QString sub = tree.state.childFolders(tree.main, tree.folder).first().id;
        tree.addRequest(sub, s("Deep"));
        tree.state.createCollection(s("Other"));
        const QString other = tree.state.collections()[1].id;
        tree.state.createFolder(other, std::nullopt, s("G"));
        const QString g = tree.state.childFolders(other, std::nullopt).first().id;
        const SavedRequestPtr deep = tree.request(s("Deep"));

        tree.state.moveFolder(tree.folder, other, g);

        const QList<Folder> top = tree.state.childFolders(other, std::nullopt);
        QCOMPARE(top.size(), 2);
        QCOMPARE(top[0].name, s("F"));
        // G holds order 0 and nothing comes before it, so F takes -1 and G keeps its row.
        QCOMPARE(top[0].sortOrder, -1);
        QCOMPARE(top[1].sortOrder, 0);
        QCOMPARE(tree.state.childFolders(other, tree.folder).size(), 1);
        QCOMPARE(tree.state.requestsIn(other, tree.folder).size(), 2);
        // Compares pointers: the request must still be the object fetched before the move, or an
        // open tab would go on showing one that the list no longer holds.
        QCOMPARE(tree.state.requestsIn(other, sub), QList<SavedRequestPtr>{deep});
        QVERIFY(tree.state.childFolders(tree.main, std::nullopt).isEmpty());

        // A later start reads the same tree.
        const auto restarted = tree.workspace.makeState();
        restarted->init();
        QCOMPARE(restarted->requestsIn(other, sub).size(), 1);
        QCOMPARE(restarted->childFolders(other, tree.folder).size(), 1);
    }

    // Moving F to another collection has to update F's own row and those of D and E. The trigger
    // lets all but E's update through, so a move that did not write everything in one transaction
    // would leave the folder or D behind in the new collection.
    void aFailingMoveWritesNoRowAtAll() {
        Tree tree;
        tree.state.createCollection(s("Other"));
        const QString other = tree.state.collections()[1].id;
        const QString e = tree.request(s("E"))->id;
        {
            // A second connection adds a trigger that rejects the update of one carried request.
            QSqlDatabase side = QSqlDatabase::addDatabase(s("QSQLITE"), s("side"));
            // This has to be the file that the state has open. A trigger is part of the database's
            // schema, so one added through this connection also applies to the state's own
            // updates.
            side.setDatabaseName(QDir(AppDatabase::dataDirectory(std::nullopt)).filePath(s("orvella.db")));
            QVERIFY(side.open());
            QSqlQuery query(side);
            QVERIFY2(query.exec(s("CREATE TRIGGER reject BEFORE UPDATE ON requests WHEN NEW.id = '%1' "
                                  "BEGIN SELECT RAISE(ABORT, 'rejected'); END")
                                    .arg(e)),
                     qPrintable(query.lastError().text()));
            side.close();
        }
        // Qt requires that no QSqlDatabase or QSqlQuery still uses a connection when it is
        // removed. The block above ends the life of both before this line.
        QSqlDatabase::removeDatabase(s("side"));
        const QList<Folder> foldersBefore = tree.state.db().loadFolders();
        const QList<SavedRequest> requestsBefore = tree.state.db().loadRequests();

        QVERIFY_THROWS_EXCEPTION(DatabaseError, tree.state.moveFolder(tree.folder, other));

        QCOMPARE(tree.state.db().loadFolders(), foldersBefore);
        QCOMPARE(tree.state.db().loadRequests(), requestsBefore);
    }

    void moveCollection_data() {
        QTest::addColumn<QString>("moved");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("to the front")
            << s("Third") << s("Main") << QStringList{s("Third-1"), s("Main0"), s("Second1"), s("Fourth3")};
        // Second1 and Fourth3 leave 2 free between them, so Main takes it and nothing else
        // changes.
        QTest::newRow("into a gap") << s("Main") << s("Fourth")
                                    << QStringList{s("Second1"), s("Main2"), s("Fourth3"), s("Third4")};
        // Main0 and Second1 leave no room. Only siblings in the way count: Third4 is far enough
        // off to stay, which leaves one to move on either side. The tie goes to the later one, so
        // Second becomes 2 and Fourth takes 1.
        QTest::newRow("no room") << s("Fourth") << s("Second")
                                 << QStringList{s("Main0"), s("Fourth1"), s("Second2"), s("Third4")};
    }

    // Where there is room only the moved collection takes a new order: every request carries its
    // collection's row, so a renumbered collection would send all of its requests again.
    void moveCollection() {
        QFETCH(QString, moved);
        QFETCH(QString, before);
        test::Workspace workspace;
        AppState& state = *workspace.state;
        QHash<QString, QString> ids;
        // Saved before init(), which then starts from these four. The gap between 1 and 3 is what
        // the "into a gap" row needs.
        for (const auto& [name, order] : {std::pair{"Main", 0}, {"Second", 1}, {"Fourth", 3}, {"Third", 4}}) {
            ids.insert(s(name), newId());
            state.db().saveCollection(
                Collection{.id = ids.value(s(name)), .name = s(name), .sortOrder = order});
        }
        state.init();

        state.moveCollection(ids.value(moved), ids.value(before));

        QStringList order;
        for (const Collection& c : state.db().loadCollections())
            order.append(c.name + QString::number(c.sortOrder));
        QTEST(order, "order");
    }

    // A rename or a restyle changes the node in memory as stored, and says so once, without rebuilding the
    // other lists.
    void renameAndRestyleMatchStoredRows_data() {
        QTest::addColumn<std::function<void(Tree&)>>("change");
        using Change = std::function<void(Tree&)>;
        // Each lambda is wrapped in Change because Qt Test matches a value to its column by exact
        // type, and a bare lambda has a type of its own.
        QTest::newRow("collection renamed")
            << Change([](Tree& t) { t.state.renameCollection(t.main, s("New")); });
        QTest::newRow("folder renamed") << Change([](Tree& t) { t.state.renameFolder(t.folder, s("New")); });
        QTest::newRow("collection restyled")
            << Change([](Tree& t) { t.state.updateCollectionStyle(t.main, s("rocket"), s("#2563EB")); });
        QTest::newRow("folder restyled")
            << Change([](Tree& t) { t.state.updateFolderStyle(t.folder, s("bug"), s("#DC2626")); });
    }
    void renameAndRestyleMatchStoredRows() {
        QFETCH(std::function<void(Tree&)>, change);
        Tree tree;
        // Holds the pointers, so the comparison at the end fails if the request list was rebuilt
        // with new objects, even with equal content.
        const QList<SavedRequestPtr> requests = tree.state.requests();
        const int revision = tree.state.treeRevision();
        // Created after the tree is built, so the signals from setting it up are not counted and
        // exactly one is expected from the change.
        QSignalSpy changed(&tree.state, &AppState::changed);
        change(tree);
        QCOMPARE(changed.size(), 1);
        QVERIFY(tree.state.treeRevision() != revision);
        QCOMPARE(tree.state.collections(), tree.state.db().loadCollections());
        QCOMPARE(tree.state.folders(), tree.state.db().loadFolders());
        QCOMPARE(tree.state.requests(), requests);
    }

    // The open request D lies inside both changed nodes. Its own content does not change, so its
    // tab must stay clean even though the auth set on its folder and collection is different.
    void renameRestyleAndAuthLeaveTabsClean() {
        Tree tree;
        tree.state.openRequest(tree.request(s("D")));
        const AuthConfig bearer = AuthConfig(AuthType::bearer).copyWith({.token = s("tok")});

        tree.state.renameCollection(tree.main, s("Renamed"));
        tree.state.renameFolder(tree.folder, s("Folder 2"));
        tree.state.updateCollectionStyle(tree.main, s("rocket"), s("#2563EB"));
        tree.state.updateFolderStyle(tree.folder, s("bug"), s("#DC2626"));
        tree.state.updateCollectionAuth(tree.main, bearer);
        tree.state.updateFolderAuth(tree.folder, defaultNoneAuth());

        const Collection collection = tree.state.db().loadCollections().first();
        QCOMPARE(collection.name, s("Renamed"));
        QCOMPARE(collection.icon, s("rocket"));
        QCOMPARE(collection.color, s("#2563EB"));
        QCOMPARE(collection.auth.type(), AuthType::bearer);
        QCOMPARE(collection.auth.token(), s("tok"));
        const Folder folder = tree.state.db().loadFolders().first();
        QCOMPARE(folder.name, s("Folder 2"));
        QCOMPARE(folder.icon, s("bug"));
        QCOMPARE(folder.color, s("#DC2626"));
        QCOMPARE(folder.auth.type(), AuthType::none);
        QCOMPARE(tree.state.folders().first().name, s("Folder 2"));
        QVERIFY(!tree.state.activeTab()->dirty());
    }

    void deletingNodesRemovesTheirContentAndClosesTabs_data() {
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<int>("requestsLeft");
        QTest::addColumn<QString>("activeAfter");
        QTest::newRow("folder") << s("F") << 3 << s("A");
        QTest::newRow("collection") << s("Main") << 0 << s("");
        QTest::newRow("request") << s("D") << 4 << s("A");
    }

    // D is opened last and so is the active tab. Deleting D or its folder closes that tab and
    // leaves A active; deleting the collection closes both, and activeTab() is then null. Of the
    // five requests, 3 remain without F's two, 4 without D alone and 0 without the collection.
    void deletingNodesRemovesTheirContentAndClosesTabs() {
        QFETCH(QString, deleted);
        Tree tree;
        tree.state.openRequest(tree.request(s("A")));
        tree.state.openRequest(tree.request(s("D")));
        const QString d = tree.request(s("D"))->id;
        tree.state.setResponseHeightFor(d, 333);

        if (deleted == s("F"))
            tree.state.deleteFolder(tree.folder);
        else if (deleted == s("Main"))
            tree.state.deleteCollection(tree.main);
        else
            tree.state.deleteRequest(d);

        // QTEST reads the column as the type of the actual value, so the size is cast to the
        // column's int.
        QTEST(int(tree.state.db().loadRequests().size()), "requestsLeft");
        QTEST(tree.state.activeTab() ? tree.state.activeTab()->request()->name : QString(), "activeAfter");
        QVERIFY(!tree.request(s("D")));
        // A height was remembered for D before the deletion. Once D is gone, the lookup must fall
        // back to the general setting and not return 333.
        if (deleted == s("D"))
            QCOMPARE(tree.state.responseHeightFor(d), tree.workspace.settings.responseHeight());
    }

    void filter_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("visible");
        // Main: A B C (C's URL holds "users"), folder F: D E; Other: x
        QTest::newRow("empty shows all")
            << s("") << QStringList{s("Main"), s("Other"), s("F"), s("A"), s("E")};
        QTest::newRow("url only keeps the path") << s("USERS") << QStringList{s("Main"), s("C")};
        QTest::newRow("inside a folder keeps the folder") << s("d") << QStringList{s("Main"), s("F"), s("D")};
        QTest::newRow("inside words") << s("th") << QStringList{s("Other")};
        QTest::newRow("nothing") << s("zzz") << QStringList{};
    }

    // A match keeps its ancestors visible but not its siblings: "d" shows D, F and Main, but
    // neither E nor A. The URL is edited only in memory, so the search has to read the live
    // objects, and "USERS" finding "Users" shows that case is ignored.
    void filter() {
        QFETCH(QString, query);
        QFETCH(QStringList, visible);
        Tree tree;
        tree.request(s("C"))->url = s("https://api.example/Users/1");
        tree.state.createCollection(s("Other"));
        tree.state.createRequest(tree.state.collections()[1].id, std::nullopt);
        tree.state.activeTab()->request()->name = s("x");

        tree.state.setSidebarQuery(query);

        QStringList shown;
        for (const Collection& c : tree.state.collections())
            if (tree.state.collectionVisible(c))
                shown.append(c.name);
        for (const Folder& f : tree.state.folders())
            if (tree.state.folderVisible(f))
                shown.append(f.name);
        for (const SavedRequestPtr& r : tree.state.requests())
            if (tree.state.requestVisible(*r) && r->name != s("x"))
                shown.append(r->name);
        for (const QString& name : visible)
            QVERIFY2(shown.contains(name), qPrintable(name));
        // Names that a row does not expect must be hidden. An empty query skips this half because
        // it shows everything, while its row lists only a sample.
        for (const QString& name : {s("Main"), s("Other"), s("F"), s("A"), s("B"), s("C"), s("D"), s("E")})
            if (!visible.contains(name) && !query.isEmpty())
                QVERIFY2(!shown.contains(name), qPrintable(name));
    }

    // A folder that is its own parent is also its own child, so a walk through the tree with no
    // guard would never end. Nothing here contains "zzz", so no match can cut the search short: it
    // has to finish by itself and answer false.
    void aCycleOfStoredParentsEndsTheSearch() {
        Tree tree;
        Folder loop = tree.state.folders().first();
        loop.parentId = loop.id; // only a damaged or hostile store holds this
        tree.state.db().saveFolder(loop);
        tree.state.createFolder(tree.main, std::nullopt, s("Other"));
        tree.state.setSidebarQuery(s("zzz"));
        QVERIFY(!tree.state.folderVisible(loop));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAppStateTree)
#include "tst_app_state_tree.moc"
