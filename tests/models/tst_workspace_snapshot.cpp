/*
 * Checks that a WorkspaceSnapshot stays as it was taken while the live workspace changes. The test
 * builds live lists, takes a snapshot through the WorkspaceLists interface, edits the live side in
 * several ways and then reads the snapshot again. It also compares buffer addresses before the
 * edits, to show that the large texts are shared.
 */
#include <QTest>

#include "models/workspace_snapshot.h"

using namespace orvella;

namespace {

// Live lists as the state holds them: request records that editors change in place.
struct LiveLists : WorkspaceLists {
    QList<Collection> collectionList;
    QList<Folder> folderList;
    QList<SavedRequestPtr> requestList;
    QList<Variable> variableList;

    // The accessors return references to the members, so anything that must outlast later edits
    // has to be copied by the reader.
    const QList<Collection>& collections() const override { return collectionList; }
    const QList<Folder>& folders() const override { return folderList; }
    const QList<SavedRequestPtr>& requests() const override { return requestList; }
    const QList<Variable>& variables() const override { return variableList; }
};

LiveLists workspace() {
    LiveLists live;
    live.collectionList = {Collection{QStringLiteral("c1"), QStringLiteral("Shop")}};
    Folder folder;
    folder.id = QStringLiteral("f1");
    folder.collectionId = QStringLiteral("c1");
    folder.name = QStringLiteral("Orders");
    live.folderList = {folder};
    for (const char* name : {"root", "in folder"}) {
        SavedRequest request =
            SavedRequest::blank(QStringLiteral("c1"), std::nullopt, QString::fromUtf8(name));
        request.rawBody = QString(10'000, u'b');
        request.params = {{QStringLiteral("page"), QStringLiteral("2"), true}};
        // Held by shared pointer, so copying the list copies only pointers; a snapshot needs
        // records of its own.
        live.requestList.append(std::make_shared<SavedRequest>(request));
    }
    // Only the second request lies in the folder, which the lookup by folder relies on later.
    live.requestList.last()->folderId = folder.id;
    live.variableList = {Variable{QStringLiteral("v1"), QStringLiteral("c1"), std::nullopt,
                                  QStringLiteral("host"), QStringLiteral("api.test")}};
    return live;
}

} // namespace

class TestWorkspaceSnapshot : public QObject {
    Q_OBJECT
private slots:
    // Edits after the snapshot, in place or to the lists, stay out of it; its texts are the live ones,
    // shared rather than copied.
    void keepsTheWorkspaceAsItWas() {
        LiveLists live = workspace();
        const SavedRequest before = *live.requestList.first();
        const WorkspaceSnapshot snapshot(live);

        QCOMPARE(snapshot.requests().size(), 2);
        // constData does not detach, so equal addresses prove one shared buffer. This must run
        // before the edits below.
        QCOMPARE(snapshot.requests().first()->rawBody.constData(), before.rawBody.constData());
        QCOMPARE(snapshot.requests().first()->params.constData(), before.params.constData());

        // A reference to the very record in the live list. Writing to rawBody detaches the live
        // text and leaves the shared buffer to the snapshot.
        SavedRequest& edited = *live.requestList.first();
        edited.name = QStringLiteral("renamed");
        edited.rawBody[0] = u'x';
        edited.params[0].value = QStringLiteral("3");
        live.requestList.removeLast();
        live.folderList[0].name = QStringLiteral("Archive");
        live.variableList[0].value = QStringLiteral("other.test");
        live.collectionList.clear();

        QCOMPARE(*snapshot.requests().first(), before);
        QCOMPARE(snapshot.requests().size(), 2);
        QCOMPARE(snapshot.folders().first().name, QStringLiteral("Orders"));
        QCOMPARE(snapshot.variables().first().value, QStringLiteral("api.test"));
        QCOMPARE(snapshot.collections().size(), 1);
        // This request was removed from the live list above.
        QCOMPARE(snapshot.requestsIn(QStringLiteral("c1"), QStringLiteral("f1")).first()->name,
                 QStringLiteral("in folder"));
        // No parent means the folders at the top of the collection.
        QCOMPARE(snapshot.childFolders(QStringLiteral("c1"), std::nullopt).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceSnapshot)
#include "tst_workspace_snapshot.moc"
