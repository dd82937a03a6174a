/*
 * Drives the home page and the application's root widget with simulated clicks, drags and resizes,
 * and checks both the resulting geometry and the state behind it. The page tests get a new
 * workspace and page each time, built in that order and torn down in reverse, because the page
 * works on the workspace's state. Widgets are looked up by object name, so those names are part of
 * what the tests rely on. Layout changes arrive through posted events, which is why events are
 * processed before sizes are read. A hand-written main runs the two test classes one after the
 * other.
 */
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "i18n/i18n.h"
#include "services/platform/settings_service.h"
#include "state/app_state.h"
#include "support/workspace_fixture.h"
#include "ui/controls/common.h"
#include "ui/dialogs/app_notice_layer.h"
#include "ui/shell/home_page.h"
#include "ui/shell/orvella_app.h"
#include "ui/shell/shortcuts.h"
#include "ui/theme/theme.h"

using namespace orvella;

namespace {

// Searches at any depth and gives null when no child carries the name.
QWidget* region(const QWidget& page, const char* name) {
    return page.findChild<QWidget*>(QString::fromLatin1(name));
}

// Drags a splitter by the given horizontal pointer steps. The splitter moves during the drag, so
// the pointer is tracked in global coordinates.
void dragBy(QWidget* handle, const QList<int>& steps) {
    QPoint global = handle->mapToGlobal(QPoint(ResizeHandle::thickness / 2, 40));
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->mapFromGlobal(global));
    // Steps are relative to the previous pointer position: {-150, -100, 30} ends 220 pixels left
    // of the start. Each position is mapped to the handle again, because the handle may have moved
    // since the last step.
    for (int step : steps) {
        global.rx() += step;
        QTest::mouseMove(handle, handle->mapFromGlobal(global));
    }
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(global));
}

} // namespace

class TestHomePage : public QObject {
    Q_OBJECT

    std::unique_ptr<test::Workspace> m_workspace;
    // Declared after the workspace, so it is destroyed first even if cleanup does not run.
    std::unique_ptr<HomePage> m_page;

    // Valid only between init and cleanup, while m_workspace is set.
    AppState& state() { return *m_workspace->state; }

private slots:
    void init() {
        m_workspace = std::make_unique<test::Workspace>();
        // Gives the state its first collection, which the new-request test depends on.
        state().init();
        applyAppTheme(AppThemeId::light);
        m_page = std::make_unique<HomePage>(state());
        m_page->resize(1800, 800); // room for both panels at their widest
        m_page->show();
        // Sizes and visibility can be relied on only once the window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    }
    void cleanup() {
        m_page.reset();
        m_workspace.reset();
    }

    void emptyStateCreatesARequestInTheFirstCollection() {
        auto* centre = m_page->findChild<QStackedWidget*>(QStringLiteral("centre"));
        QCOMPARE(centre->currentWidget(), region(*m_page, "emptyState"));
        QVERIFY(!region(*m_page, "openTabsBar")->isVisible());

        // With a second collection present, the check on collectionId shows that the first one is
        // chosen.
        state().createCollection(QStringLiteral("Second"));
        QTest::mouseClick(m_page->findChild<QPushButton*>(QStringLiteral("newRequestButton")),
                          Qt::LeftButton);
        QCOMPARE(state().tabs().size(), 1);
        const auto& request = state().activeTab()->request();
        QCOMPARE(request->name, t("c.new_request"));
        QCOMPARE(request->collectionId, state().collections().first().id);
        // No folder means the request sits directly in the collection.
        QCOMPARE(request->folderId, std::nullopt);
        QCOMPARE(centre->currentWidget(), region(*m_page, "openRequest"));
        QVERIFY(region(*m_page, "openTabsBar")->isVisible());
        QCOMPARE(region(*m_page, "openTabsBar")->height(), 34);
    }

    void newRequestWithoutCollectionsDoesNothing() {
        test::Workspace bare; // never initialised: no collection at all
        HomePage page(*bare.state);
        page.show();
        // With no collection to hold a request, the click must leave both tabs and requests empty.
        QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("newRequestButton")), Qt::LeftButton);
        QVERIFY(bare.state->tabs().isEmpty());
        QVERIFY(bare.state->requests().isEmpty());
    }

    // The tips are written out in English, so these rows hold only while that is the active
    // language.
    void togglesHideRegionsAndTheirSplitters_data() {
        QTest::addColumn<QString>("toggle");
        QTest::addColumn<QString>("regionName");
        QTest::addColumn<QString>("handleName");
        QTest::addColumn<QString>("shownTip");
        QTest::addColumn<QString>("hiddenTip");
        QTest::newRow("left") << "toggleLeft"
                              << "collectionsSidebar"
                              << "sidebarHandle"
                              << "Hide collections"
                              << "Show collections";
        QTest::newRow("right") << "toggleRight"
                               << "rightPanel"
                               << "rightHandle"
                               << "Hide cURL and variables"
                               << "Show cURL and variables";
    }
    void togglesHideRegionsAndTheirSplitters() {
        QFETCH(QString, toggle);
        QFETCH(QString, regionName);
        QFETCH(QString, handleName);
        QFETCH(QString, shownTip);
        QFETCH(QString, hiddenTip);
        auto* button = m_page->findChild<PanelToggle*>(toggle);
        QWidget* panel = m_page->findChild<QWidget*>(regionName);
        QWidget* handle = m_page->findChild<QWidget*>(handleName);
        QWidget* centre = region(*m_page, "centre");
        QCOMPARE(button->toolTip(), shownTip);
        QVERIFY(button->isShown());
        const int centreWidth = centre->width();

        QTest::mouseClick(button, Qt::LeftButton);
        // Hiding the panel only schedules a new layout; without this the centre would still report
        // its old width.
        QApplication::processEvents();
        QVERIFY(!panel->isVisible());
        QVERIFY(!handle->isVisible());
        QCOMPARE(button->toolTip(), hiddenTip);
        QVERIFY(!button->isShown());
        // A hidden widget keeps its last size, so the panel's width can still be read here. For
        // the left side the centre must grow by 260 plus the thickness of the handle.
        QCOMPARE(centre->width(), centreWidth + panel->width() + ResizeHandle::thickness);

        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
        QVERIFY(panel->isVisible() && handle->isVisible());
        QCOMPARE(button->toolTip(), shownTip);
    }

    // In a narrow window the right panel gives way first, down to its narrowest; then both panels
    // in proportion; the centre keeps its width throughout.
    void narrowWindowsTakeWidthFromTheRightPanelFirst_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("sidebarWidth");
        QTest::addColumn<int>("panelWidth");
        QTest::newRow("room for both") << 1800 << 260 << 340;
        // The centre and both handles together keep 452 pixels, so 1000 - 452 - 260 leaves 288 of
        // the panel's 340.
        QTest::newRow("the panel gives way") << 1000 << 260 << 288;
        // 952 - 452 - 260 = 240, the narrowest the panel gets before the sidebar has to shrink as
        // well.
        QTest::newRow("the panel at its narrowest") << 952 << 260 << 240;
        // 900 - 452 leaves 448 for panels that want 260 + 240 = 500. Scaled by 448/500 they come
        // to 232.96 and 215.04, cut to 232 and 215; the pixel lost in rounding goes to the centre.
        QTest::newRow("both in proportion") << 900 << 232 << 215;
    }
    void narrowWindowsTakeWidthFromTheRightPanelFirst() {
        QFETCH(int, windowWidth);
        QFETCH(int, sidebarWidth);
        QFETCH(int, panelWidth);
        m_page->resize(windowWidth, 800);
        QApplication::processEvents();
        QCOMPARE(region(*m_page, "collectionsSidebar")->width(), sidebarWidth);
        QCOMPARE(region(*m_page, "rightPanel")->width(), panelWidth);
        // The three regions and two handles must fill the window exactly, without gap or overlap.
        QCOMPARE(region(*m_page, "centre")->width(),
                 windowWidth - sidebarWidth - panelWidth - 2 * ResizeHandle::thickness);
    }

    // No request is open after init, so the click can be seen only in the state's flag and the
    // button's tip.
    void responseToggleFlipsOnlyTheFlag() {
        auto* button = m_page->findChild<PanelToggle*>(QStringLiteral("toggleResponse"));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!state().responsePanelVisible());
        QCOMPARE(button->toolTip(), QStringLiteral("Show response"));
    }

    void splittersClampAndFollowMovements() {
        QWidget* sidebar = region(*m_page, "collectionsSidebar");
        QWidget* right = region(*m_page, "rightPanel");
        QCOMPARE(sidebar->width(), 260);
        QCOMPARE(right->width(), 340);

        // Far to the left stops at 180; moving back right widens at once, though the pointer is
        // still left of the splitter.
        dragBy(region(*m_page, "sidebarHandle"), {-150, -100, 30});
        QApplication::processEvents();
        // 260 - 150 would be 110 and is held at 180; the next -100 changes nothing, and +30 then
        // counts from 180, giving 210.
        QCOMPARE(sidebar->width(), 210);
        // 210 + 500 would be 710, which is held at the upper limit of 520.
        dragBy(region(*m_page, "sidebarHandle"), {500});
        QApplication::processEvents();
        QCOMPARE(sidebar->width(), 520);
        // The settings receive the limited width, not the distance the pointer travelled.
        QCOMPARE(state().settings().sidebarWidth(), 520.0);

        dragBy(region(*m_page, "rightHandle"), {-400}); // leftwards widens the right panel
        QApplication::processEvents();
        // 340 + 400 would be 740, held at 600.
        QCOMPARE(right->width(), 600);
        dragBy(region(*m_page, "rightHandle"), {500, -10});
        QApplication::processEvents();
        // 600 - 500 would be 100 and is held at 240; the 10 pixels back to the left then widen it
        // to 250.
        QCOMPARE(right->width(), 250);
        QCOMPARE(state().settings().rightPanelWidth(), 250.0);
    }

    void titleLetsPressesThroughButNotTheButtons() {
        auto* bar = m_page->findChild<TopBar*>(QStringLiteral("topBar"));
        QWidget* title = bar->findChild<QWidget*>(QStringLiteral("windowTitle"));
        // One pixel of tolerance covers the rounding of odd widths.
        QVERIFY(qAbs(title->geometry().center().x() - bar->width() / 2) <= 1);
        QCOMPARE(bar->childAt(title->geometry().center()), nullptr); // the bar itself takes the press
        QWidget* settings = bar->findChild<QWidget*>(QStringLiteral("settingsButton"));
        // geometry() is relative to the parent, so these points are right for childAt only while
        // the title and the button are direct children of the bar.
        QCOMPARE(bar->childAt(settings->geometry().center()), settings);
        QCOMPARE(bar->height(), 32);
        QCOMPARE(bar->findChild<QLabel*>(QStringLiteral("windowTitleText"))->text(),
                 QStringLiteral("Orvella - Vers. 1.5"));
    }
};

// Needs no fixture: the one test builds its own workspace before the app widget, so the widget
// goes first when the function ends.
class TestOrvellaApp : public QObject {
    Q_OBJECT
private slots:
    void languageTranslatesThePageInPlaceAndThemeAppliesAtOnce() {
        test::Workspace workspace;
        AppState& state = *workspace.state;
        // Set before the page is built, so the first texts are known to be English.
        state.setLanguage(QStringLiteral("en"));
        state.init();
        OrvellaApp app(state);
        app.resize(1100, 700);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));

        // A QPointer turns null when its widget is deleted, so the comparisons below cannot be
        // fooled by a new page allocated at the old address.
        QPointer<QWidget> before = app.page();
        QVERIFY(qobject_cast<AppShortcuts*>(before.data()));
        QVERIFY(before->findChild<HomePage*>());
        QCOMPARE(before->findChild<QWidget*>(QStringLiteral("emptyState"))
                     ->findChild<QLabel*>(QStringLiteral("emptyStateTitle"))
                     ->text(),
                 QStringLiteral("No open request"));
        state.toggleLeftPanel(); // other changes keep the page
        QCOMPARE(app.page(), before.data());

        state.setLanguage(QStringLiteral("it"));
        QCOMPARE(app.page(), before.data());
        QCOMPARE(app.page()
                     ->findChild<QWidget*>(QStringLiteral("emptyState"))
                     ->findChild<QLabel*>(QStringLiteral("emptyStateTitle"))
                     ->text(),
                 t("w.empty_title"));
        // Guards the comparison above: if the Italian text were the same as the English, an
        // untranslated label would pass unnoticed.
        QVERIFY(t("w.empty_title") != QStringLiteral("No open request"));

        state.setThemeId(AppThemeId::volcano);
        QCOMPARE(currentAppTheme().id, AppThemeId::volcano);
        // The old look lies on top and fades out.
        const auto fadeOf = [&app] {
            // Only direct children are searched, which keeps the page's own labels out; the fading
            // picture is a label placed straight on the app widget.
            const auto labels = app.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
            return labels.isEmpty() ? nullptr : labels.first();
        };
        QVERIFY(fadeOf() && !fadeOf()->pixmap().isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!fadeOf(), 2000);
        QCOMPARE(QApplication::palette().color(QPalette::Window),
                 buildAppTheme(AppThemeId::volcano).scheme.surface);
        // The notice layer must still be reachable from the page after the language and theme
        // changes.
        QCOMPARE(AppNoticeLayer::of(app.page()), app.noticeLayer());
    }
};

// QTEST_MAIN runs a single class, so both are started by hand with the same arguments. The results
// are combined with OR, so a failure in either gives a non-zero exit status, and the blocks
// destroy the first test object before the second is built.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int status = 0;
    {
        TestHomePage page;
        status |= QTest::qExec(&page, argc, argv);
    }
    {
        TestOrvellaApp root;
        status |= QTest::qExec(&root, argc, argv);
    }
    return status;
}
#include "tst_home_page.moc"
