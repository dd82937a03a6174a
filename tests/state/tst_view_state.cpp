/*
 * Checks how AppState handles view settings such as panel sizes, tabs, theme, language and
 * collapsed tree nodes. Each test drives a setter on a fresh workspace, then reads the result from
 * the settings store, the state's getters or both, so a value that is changed but never handed on
 * is noticed. Two tests also count the changed signals, which fixes which setters announce
 * themselves. The last test builds a second store and state to see what a restart keeps.
 */
#include <QSignalSpy>
#include <QTest>

#include "i18n/i18n.h"
#include "models/ids.h"
#include "support/workspace_fixture.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

class TestViewState : public QObject {
    Q_OBJECT
private slots:
    // The rows pin both ranges: 180 to 520 for the sidebar and 240 to 600 for the right panel. For
    // example, 239.5 is raised to 240.0, while 333.5 lies in range and keeps its fraction.
    void panelWidthsAreClamped_data() {
        QTest::addColumn<bool>("sidebar");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("stored");
        QTest::newRow("sidebar too narrow") << true << 100.0 << 180.0;
        QTest::newRow("sidebar too wide") << true << 900.0 << 520.0;
        QTest::newRow("sidebar in range") << true << 333.5 << 333.5;
        QTest::newRow("right panel just below") << false << 239.5 << 240.0;
        QTest::newRow("right panel too wide") << false << 601.0 << 600.0;
    }
    void panelWidthsAreClamped() {
        QFETCH(bool, sidebar);
        QFETCH(double, width);
        test::Workspace w;
        QSignalSpy changes(w.state.get(), &AppState::changed);
        if (sidebar)
            w.state->setSidebarWidth(width);
        else
            w.state->setRightPanelWidth(width);
        QTEST(sidebar ? w.settings.sidebarWidth() : w.settings.rightPanelWidth(), "stored");
        // A clamped width is still announced exactly once.
        QCOMPARE(changes.size(), 1);
    }

    void perRequestViews() {
        test::Workspace w;
        const QString first = newId();
        const QString second = newId();
        QSignalSpy changes(w.state.get(), &AppState::changed);

        w.state->setResponseHeightFor(first, 50);
        QCOMPARE(w.state->responseHeightFor(first), 120.0);
        // The second request still has the default of 320, so the height set for the first one did
        // not leak.
        QCOMPARE(w.state->responseHeightFor(second), 320.0);
        w.state->setResponseHeightFor(second, 5000);
        QCOMPARE(w.state->responseHeightFor(second), 2000.0);
        QCOMPARE(changes.size(), 2);

        QCOMPARE(w.state->requestTabIndex(first), 0);
        w.state->setRequestTabIndex(first, 3);
        QCOMPARE(w.state->requestTabIndex(first), 3);
        QCOMPARE(w.state->responseHeightFor(first), 120.0);
        w.state->setKeyColumnFlex(640);
        QCOMPARE(w.settings.keyColumnFlex(), 640);
        // Still two, both from the height setters: the tab index and the column flex change
        // without a signal.
        QCOMPARE(changes.size(), 2);
    }

    void themeAndLanguage() {
        test::Workspace w;
        // An unknown stored name reads as the light theme.
        w.settings.setThemeMode(s("purple"));
        QCOMPARE(w.state->themeId(), AppThemeId::light);
        w.state->setThemeId(AppThemeId::ocean);
        QCOMPARE(w.settings.themeMode(), s("ocean"));
        QCOMPARE(w.state->themeId(), AppThemeId::ocean);

        w.state->setLanguage(s("de"));
        QCOMPARE(w.settings.language(), s("de"));
        QCOMPARE(w.state->language().code, s("de"));
        QCOMPARE(currentLanguageCode(), s("de"));
        // The test leaves the fallback language open and requires only that the state and the
        // global translation code agree on it.
        w.state->setLanguage(s("xx"));
        QVERIFY(w.state->language().code != s("xx"));
        QCOMPARE(currentLanguageCode(), w.state->language().code);
    }

    void collapsedNodes() {
        test::Workspace w;
        w.state->init();
        const QString collectionId = w.state->collections().first().id;
        const Folder folder{.id = newId(), .collectionId = collectionId, .name = s("F")};
        // Written straight to the database, so the state learns of the folder only when creating
        // the next collection makes it reload.
        w.state->db().saveFolder(folder);
        w.state->createCollection(s("Second"));

        const QString key = s("folder-") + folder.id;
        w.state->toggleNodeCollapsed(key);
        QVERIFY(w.state->isNodeCollapsed(key));
        w.state->toggleNodeCollapsed(key);
        QVERIFY(!w.state->isNodeCollapsed(key));
        QVERIFY(w.settings.collapsedNodes().isEmpty());

        w.state->collapseAllNodes();
        // Three keys: the first collection, the folder and the second collection.
        QCOMPARE(w.settings.collapsedNodes().size(), 3);
        QVERIFY(w.state->isNodeCollapsed(s("col-") + collectionId));
        QVERIFY(w.state->isNodeCollapsed(key));

        const Folder later{.id = newId(), .collectionId = collectionId, .name = s("Later")};
        w.state->db().saveFolder(later);
        w.state->createCollection(s("Third"));
        // Collapsing all records the nodes present at that moment, so a folder added later starts
        // expanded.
        QVERIFY(!w.state->isNodeCollapsed(s("folder-") + later.id));

        w.state->expandAllNodes();
        QVERIFY(!w.state->isNodeCollapsed(key));
    }

    void onlyStoredViewStateOutlivesARestart() {
        test::Workspace w;
        w.state->init();
        w.state->toggleLeftPanel();
        w.state->toggleRightPanel();
        w.state->toggleResponsePanel();
        w.state->setPrettyPrint(false);
        QVERIFY(!w.state->leftPanelVisible() && !w.state->rightPanelVisible() &&
                !w.state->responsePanelVisible());
        w.state->setSidebarWidth(400);
        w.state->setShowVariableNames(true);
        w.state->setThemeId(AppThemeId::dark);
        w.state->collapseAllNodes();
        // Must come before the second store loads, or that store could miss the values set above.
        w.settings.flush();

        SettingsStore reloaded(w.credentials);
        reloaded.load();
        auto db = std::make_unique<AppDatabase>();
        db->open();
        AppState restarted(std::move(db), reloaded);
        restarted.init();
        // Panel visibility and pretty printing last only for the session and return to their
        // defaults, all true.
        QVERIFY(restarted.leftPanelVisible() && restarted.rightPanelVisible() &&
                restarted.responsePanelVisible());
        QVERIFY(restarted.prettyPrint());
        QCOMPARE(reloaded.sidebarWidth(), 400.0);
        QVERIFY(reloaded.showVariableNames());
        QCOMPARE(restarted.themeId(), AppThemeId::dark);
        QVERIFY(restarted.isNodeCollapsed(s("col-") + restarted.collections().first().id));
    }
};

QTEST_GUILESS_MAIN(TestViewState)
#include "tst_view_state.moc"
