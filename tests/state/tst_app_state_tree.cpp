#include <QTest>

#include "i18n/i18n.h"
#include "models/ids.h"
#include "state/app_state.h"
#include "support/workspace_fixture.h"

using namespace orvella;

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
        state.db().saveFolder(folder);

        state.createRequest(collection, std::nullopt);
        state.createRequest(collection, folder.id);
        state.createRequest(collection, std::nullopt);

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
};

QTEST_GUILESS_MAIN(TestAppStateTree)
#include "tst_app_state_tree.moc"
