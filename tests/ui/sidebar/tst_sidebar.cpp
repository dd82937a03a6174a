/*
 * Drives the collections sidebar through real key and mouse events and through direct calls on the
 * application state, then checks the rows its tree model shows. SidebarWindow fills a workspace,
 * closes the tabs this opened and shows the sidebar in a window; each test function builds one of
 * its own. Changes go into the shared state, the model follows them, and the tests read the rows
 * back by key or name. Signal spies count inserted, removed and changed rows, and
 * matchesAFullBuild() compares the updated model with a freshly built one. Changes made by the
 * user are expected in the rows at once, while synced ones need a wait until the model has caught
 * up.
 */
#include <QTest>

#include "support/workspace_fixture.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidebar_rows.h"
#include "ui/sidebar/sidebar_tree_view.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QToolTip>

#include <functional>

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Collections "Users" (folder "Admins" with request "List") and "Shop" (folder "Orders" > "Old" with
// request "Fetch" whose URL names users, and request "Cart" at its root), shown in a sidebar.
struct SidebarWindow : test::Workspace {
    // As a member of the derived struct, the window is destroyed before the state in the base,
    // which the sidebar refers to.
    QWidget window;
    CollectionsSidebar* sidebar = nullptr;
    // Node ids taken while the constructor fills the workspace. Tests build row keys from them, so
    // the keys still hold after a rename.
    QString users, shop, admins, orders, old;

    // The data goes in before the sidebar is created, so the model starts with the eight finished
    // rows. init() must leave a collection behind, since that one is renamed to "Users"; "Shop"
    // then sits at index 1, which several tests rely on.
    SidebarWindow() {
        applyAppTheme(AppThemeId::light);
        state->init();
        users = state->collections().first().id;
        state->renameCollection(users, s("Users"));
        state->createCollection(s("Shop"));
        shop = state->collections()[1].id;
        state->createFolder(users, std::nullopt, s("Admins"));
        admins = state->childFolders(users, std::nullopt).first().id;
        state->createFolder(shop, std::nullopt, s("Orders"));
        orders = state->childFolders(shop, std::nullopt).first().id;
        state->createFolder(shop, orders, s("Old"));
        old = state->childFolders(shop, orders).first().id;
        addRequest(users, admins, s("List"), s("https://api.example/admins"));
        addRequest(shop, old, s("Fetch"), s("https://api.example/users/7"));
        addRequest(shop, std::nullopt, s("Cart"), s("https://api.example/cart"));
        // addRequest() leaves a tab open for each request. Closing them lets the tests count tabs
        // from zero and start with no active row.
        while (!state->tabs().isEmpty())
            state->closeTab(state->tabs().first());

        sidebar = new CollectionsSidebar(*state, &window);
        sidebar->setGeometry(0, 0, 300, 700);
        window.resize(900, 700);
        window.show();
        // QVERIFY returns from the function it stands in. Inside the lambda that ends only the
        // lambda: the failure is recorded and the constructor still runs to its end.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(&window)); }();
    }

    // Creating a request makes it the active tab's request, so the name and URL are written there
    // and then saved. Nothing may switch tabs between these steps, or another request would be
    // changed.
    void addRequest(const QString& collection, const std::optional<QString>& folder, const QString& name,
                    const QString& url) {
        state->createRequest(collection, folder);
        state->activeTab()->request()->name = name;
        state->activeTab()->request()->url = url;
        state->saveCurrent();
    }

    SidebarTreeView* tree() const { return sidebar->tree(); }
    SidebarTreeModel* model() const { return sidebar->tree()->treeModel(); }

    // The shown rows by name, top to bottom.
    QStringList rows() const {
        QStringList names;
        for (int i = 0; i < model()->rowCount(); ++i)
            names.append(model()->rowAt(i).name);
        return names;
    }

    // The index is invalid when no shown row has this key, for example below a closed node or
    // before a pulled row has arrived. at() dereferences what rowOf() finds, so give it the index
    // of a shown row.
    QModelIndex row(const QString& key) const { return model()->indexOfKey(key); }
    const SidebarRow& at(const QModelIndex& index) const { return *model()->rowOf(index); }
    QModelIndex collectionRow(const QString& id) const { return row(s("col-") + id); }
    QModelIndex folderRow(const QString& id) const { return row(s("folder-") + id); }
    // Looks the name up in the state and then the row by id. An invalid index therefore means
    // either that no request has this name or that its row is not shown. With equal names the
    // first request wins.
    QModelIndex requestRow(const QString& name) const {
        for (const SavedRequestPtr& r : state->requests())
            if (r->name == name)
                return row(s("request-") + r->id);
        return {};
    }

    // Clicks 40 pixels right of and 10 below the row's top left corner, which selects the row
    // itself and not its menu button. A failed check here ends only this helper; the calling test
    // runs on.
    void click(const QModelIndex& index, Qt::MouseButton button = Qt::LeftButton) {
        QVERIFY(index.isValid());
        QTest::mouseClick(tree()->viewport(), button, {},
                          tree()->visualRect(index).topLeft() + QPoint(40, 10));
    }

    // Opens the row's menu with a secondary click and picks the entry with this value.
    void pick(const QModelIndex& target, const QString& value) {
        // A closed dialog waits for deletion as a child of the window. Without this flush dialog()
        // could return the old one instead of the one the menu entry is about to open.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // dialogs already closed
        click(target, Qt::RightButton);
        // The menu must open without blocking, since the code after the click has to run while it
        // is the active popup.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (QAction* action : menu->actions())
            if (action->data().toString() == value) {
                // Entries are found by their data and not by their text, so a change of wording
                // does not affect the tests. The return skips the failure below.
                action->trigger();
                menu->close();
                return;
            }
        QFAIL(qPrintable(s("no menu entry ") + value));
    }

    // Gives the dialog found first below the window, or null when none is open. Two dialogs alive
    // at once would make the result ambiguous, hence the flush in pick().
    OverlayDialog* dialog() { return window.findChild<OverlayDialog*>(); }

    // The shown rows, and the index of their keys, are those of a model built from scratch.
    void matchesAFullBuild() const {
        // The new model reads the same state, including closed nodes, search text and active
        // request, so it shows what the updated model should have arrived at.
        const SidebarTreeModel full(*state);
        // Compared first because a mismatch returns here, before the loop could ask the updated
        // model for a row it does not have.
        QCOMPARE(model()->rowCount(), full.rowCount());
        for (int i = 0; i < full.rowCount(); ++i) {
            QVERIFY2(model()->rowAt(i).looksLike(full.rowAt(i)), qPrintable(full.rowAt(i).name));
            // Rows can look right while the key lookup still holds positions from before an
            // insertion or removal; this catches that case.
            QCOMPARE(model()->indexOfKey(full.rowAt(i).key()).row(), i);
        }
    }
};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// test of the same name, which then runs once per table row.
class TestSidebar : public QObject {
    Q_OBJECT
private slots:
    void showsTheWholeTreeWithItsIndentation() {
        SidebarWindow w;
        QCOMPARE(w.rows(), (QStringList{s("Users"), s("Admins"), s("List"), s("Shop"), s("Orders"), s("Old"),
                                        s("Fetch"), s("Cart")}));
        // A folder at the third level: three guides, its arrow at 42; its request content at 70.
        w.state->createFolder(w.shop, w.old, s("Third"));
        const QString third = w.state->childFolders(w.shop, w.old).first().id;
        w.state->createRequest(w.shop, third);
        // The new folder has three ancestors, Shop, Orders and Old, which gives depth 3.
        QCOMPARE(w.at(w.folderRow(third)).depth, 3);
        QCOMPARE(SidebarRowGeometry::contentLeft(w.at(w.folderRow(third))), 42);
        QCOMPARE(
            SidebarRowGeometry::contentLeft(w.at(w.row(s("request-") + w.state->activeTab()->request()->id))),
            70);
        QCOMPARE(SidebarRowGeometry::guideX(2), 38);
    }

    // Both a collection and a folder are closed beforehand, which shows that a search looks into
    // closed nodes and that clearing it brings the closed view back.
    void searchFiltersAndOpensWhileTyping() {
        SidebarWindow w;
        w.state->toggleNodeCollapsed(s("col-") + w.shop);
        w.state->toggleNodeCollapsed(s("folder-") + w.admins);
        QCOMPARE(w.rows(), (QStringList{s("Users"), s("Admins"), s("Shop")}));

        // Typed key by key through the field. The query keeps its capitals, yet it has to match
        // the name "Users" and the URL ending in "/users/7", so case must not count.
        QTest::keyClicks(w.sidebar->searchField(), s("USER"));
        QCOMPARE(w.state->sidebarQuery(), s("USER"));
        // A matching collection lists all it holds; elsewhere only the path to the matching request.
        QCOMPARE(w.rows(), (QStringList{s("Users"), s("Admins"), s("List"), s("Shop"), s("Orders"), s("Old"),
                                        s("Fetch")}));

        // With no match the tree has no rows to show, and the label has to be both filled and
        // visible.
        w.sidebar->searchField()->setText(s("nothing like it"));
        QCOMPARE(w.sidebar->findChild<QLabel*>(s("treeMessage"))->text(), s("No results"));
        QVERIFY(w.sidebar->findChild<QLabel*>(s("treeMessage"))->isVisible());

        // The search must not have written to the stored set of closed nodes: Shop and Admins are
        // closed again, and Users still shows Admins.
        w.sidebar->searchField()->clear();
        QCOMPARE(w.state->sidebarQuery(), QString());
        QCOMPARE(w.rows(), (QStringList{s("Users"), s("Admins"), s("Shop")}));
    }

    void clickingNodesKeepsTheirStoredState() {
        SidebarWindow w;
        // Collapsing all closes the folders too, not just the collections. That is why opening
        // Shop next shows Orders without Old and Fetch.
        QTest::mouseClick(w.sidebar->findChild<QToolButton*>(s("collapseAll")), Qt::LeftButton);
        QCOMPARE(w.rows(), (QStringList{s("Users"), s("Shop")}));
        w.click(w.collectionRow(w.shop));
        QCOMPARE(w.rows(), (QStringList{s("Users"), s("Shop"), s("Orders"), s("Cart")}));
        // The open state lives in the stored set: the folders stay closed.
        QVERIFY(!w.settings.collapsedNodes().contains(s("col-") + w.shop));
        QVERIFY(w.settings.collapsedNodes().contains(s("folder-") + w.orders));
        w.click(w.collectionRow(w.shop));
        QCOMPARE(w.rows(), (QStringList{s("Users"), s("Shop")}));
        QTest::mouseClick(w.sidebar->findChild<QToolButton*>(s("expandAll")), Qt::LeftButton);
        QCOMPARE(w.rows().size(), 8);
    }

    // Clicks Cart, List and Cart again. The third click has to go back to the existing tab, so two
    // tabs remain, and the active mark has to leave List.
    void clickingARequestOpensItOnce() {
        SidebarWindow w;
        w.click(w.requestRow(s("Cart")));
        QCOMPARE(w.state->tabs().size(), 1);
        QCOMPARE(w.state->activeTab()->request()->name, s("Cart"));
        QVERIFY(w.at(w.requestRow(s("Cart"))).active);
        w.click(w.requestRow(s("List")));
        w.click(w.requestRow(s("Cart")));
        QCOMPARE(w.state->tabs().size(), 2);
        QVERIFY(!w.at(w.requestRow(s("List"))).active);

        // Renaming in the editor shows in the tree at once.
        w.state->activeTab()->request()->name = s("Basket");
        // The name was written straight into the request object, so this call is what announces
        // the change to the tree.
        w.state->markChanged();
        QVERIFY(w.requestRow(s("Basket")).isValid());
    }

    // A tab switch repaints the two rows whose mark changes, a rename the one renamed row; closing a
    // node removes only the rows below it.
    void updatesTouchOnlyWhatChanged() {
        SidebarWindow w;
        // Cart is opened first and List second, so List is active and Cart is the first tab. The
        // spies come afterwards and do not see these changes.
        w.state->openRequest(w.state->requestById(w.at(w.requestRow(s("Cart"))).id));
        w.state->openRequest(w.state->requestById(w.at(w.requestRow(s("List"))).id));
        SidebarTreeModel* model = w.model();
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        // Takes the name at the top left index of each signal and empties the spy, so each call
        // reports just the changes since the last one. Sorting makes the order of the signals
        // irrelevant.
        const auto changedRows = [&] {
            QStringList names;
            for (const QList<QVariant>& signal : std::as_const(changed))
                names.append(w.at(signal.at(0).toModelIndex()).name);
            names.sort();
            changed.clear();
            return names;
        };

        // Goes from List to Cart: one row loses the active mark and the other gains it.
        w.state->activateTab(w.state->tabs().first());
        QCOMPARE(changedRows(), (QStringList{s("Cart"), s("List")}));
        QVERIFY(w.at(w.requestRow(s("Cart"))).active);

        w.state->renameFolder(w.admins, s("Team"));
        QCOMPARE(changedRows(), QStringList{s("Team")});
        QCOMPARE(inserted.size() + removed.size() + reset.size(), 0);

        w.state->toggleNodeCollapsed(s("col-") + w.shop);
        QCOMPARE(removed.size(), 1);
        // rowsRemoved carries the parent, the first row and the last row. Counting from 0, Users,
        // its folder, List and Shop take rows 0 to 3, so the rows below Shop are 4 to 7 and go in
        // a single signal.
        QCOMPARE(removed.first().at(1).toInt(), 4); // Orders, Old, Fetch, Cart
        QCOMPARE(removed.first().at(2).toInt(), 7);
        QCOMPARE(changedRows(), QStringList{s("Shop")}); // its arrow turns
        QCOMPARE(inserted.size() + reset.size(), 0);
    }

    // A pull changes the tree at every slice it applies: its rows follow a little later, once for
    // several slices, while a change of the user's own shows at once.
    void pulledRowsFollowOnceForSeveralSlices() {
        SidebarWindow w;
        QSignalSpy inserted(w.model(), &QAbstractItemModel::rowsInserted);
        const Collection shop = w.state->collections()[1];
        for (const char* name : {"Pulled one", "Pulled two"}) {
            SavedRequest pulled = SavedRequest::blank(w.shop, std::nullopt, s(name));
            // Both requests get the same order in the root of Shop, so their rows are neighbours
            // and can arrive as one range.
            pulled.sortOrder = 10;
            w.state->applySync({}, {SyncedRequest{shop, std::nullopt, pulled}}, {});
        }
        // Checked before the event loop runs again: the state has taken both slices, the rows have
        // not followed yet.
        QVERIFY(!w.requestRow(s("Pulled one")).isValid());
        // Waits for the second request. The first must then be there as well, and the single
        // insertion counted below shows that both came together.
        QTRY_VERIFY(w.requestRow(s("Pulled two")).isValid());
        QVERIFY(w.requestRow(s("Pulled one")).isValid());
        QCOMPARE(inserted.size(), 1);
        w.matchesAFullBuild();

        // No wait before the check: a rename by the user must not be held back like a pull.
        w.state->renameFolder(w.admins, s("Team"));
        QCOMPARE(w.at(w.folderRow(w.admins)).name, s("Team"));
    }

    // Each entry holds a change to run on the fixture, the number of rows inserted and removed,
    // and the sorted names of the rows changed in place. The numbers count rows and not signals,
    // so a change may spread them over several signals.
    void changesInsertAndRemoveOnlyTheirRows_data() {
        QTest::addColumn<std::function<void(SidebarWindow&)>>("change");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QStringList>("changed");
        using Change = std::function<void(SidebarWindow&)>;
        using Edit = std::function<void(SavedRequest&)>;
        // A pull of the request of that name into the shop collection, changed by `edit`; a new one
        // when there is none.
        const auto pull = [](SidebarWindow& w, const QString& name, const Edit& edit) {
            // A blank request stands for one the state does not know yet. When the name is known,
            // the copy keeps its id, and the pull then updates or moves that request.
            SavedRequest pulled = SavedRequest::blank(w.shop, std::nullopt, name);
            for (const SavedRequestPtr& known : w.state->requests())
                if (known->name == name)
                    pulled = *known;
            // Set for known requests too, which is how List leaves Users in the entry that moves
            // it to another collection.
            pulled.collectionId = w.shop;
            edit(pulled);
            // Looked up after `edit` has run, because that may set the folder. A request without a
            // folder matches none and is sent with an empty optional.
            std::optional<Folder> folder;
            for (const Folder& stored : w.state->folders())
                if (stored.id == pulled.folderId)
                    folder = stored;
            w.state->applySync({}, {SyncedRequest{w.state->collections()[1], folder, pulled}}, {});
        };
        QTest::newRow("pulled request joins a folder") << Change([pull](SidebarWindow& w) {
            pull(w, s("Pulled"), [&w](SavedRequest& r) { r.folderId = w.orders; });
        }) << 1 << 0 << QStringList{};
        // A move counts as one row removed at the old place and one inserted at the new one.
        QTest::newRow("pulled request moves to another collection") << Change([pull](SidebarWindow& w) {
            pull(w, s("List"), [&w](SavedRequest& r) { r.folderId = w.old; });
        }) << 1 << 1 << QStringList{};
        // Cart is the one request in the root of Shop, so a new name cannot change its place and
        // the row is changed where it stands.
        QTest::newRow("pulled request renamed") << Change([pull](SidebarWindow& w) {
            pull(w, s("Cart"), [](SavedRequest& r) { r.name = s("Basket"); });
        }) << 0 << 0 << QStringList{s("Basket")};
        // The first argument of applySync() lists the ids of deleted requests; here it holds just
        // Cart's.
        QTest::newRow("pulled deletion") << Change([](SidebarWindow& w) {
            w.state->applySync({w.at(w.requestRow(s("Cart"))).id}, {}, {});
        }) << 0 << 1 << QStringList{};
        QTest::newRow("folder renamed")
            << Change([](SidebarWindow& w) { w.state->renameFolder(w.old, s("Older")); }) << 0 << 0
            << QStringList{s("Older")};
        QTest::newRow("request moved") << Change([](SidebarWindow& w) {
            w.state->moveRequest(w.at(w.requestRow(s("List"))).id, w.shop, w.orders);
        }) << 1 << 1 << QStringList{};
        // "fetch" keeps the request and the path to it: Shop, Orders, Old and Fetch. Users,
        // Admins, List and Cart go, which makes 4.
        QTest::newRow("search narrows")
            << Change([](SidebarWindow& w) { w.sidebar->searchField()->setText(s("fetch")); }) << 0 << 4
            << QStringList{};
        // Six of the eight rows go. The two collections stay and are reported as changed, since
        // their arrows turn.
        QTest::newRow("collapse all") << Change([](SidebarWindow& w) {
            QTest::mouseClick(w.sidebar->findChild<QToolButton*>(s("collapseAll")), Qt::LeftButton);
        }) << 0 << 6 << QStringList{s("Shop"), s("Users")};
        // Three rows come in: the collection Zoo, its folder Box and the request Imported.
        QTest::newRow("import of a collection") << Change([](SidebarWindow& w) {
            const nlohmann::ordered_json request = {
                {"name", "Imported"}, {"method", "GET"}, {"url", "https://x"}};
            // array() fixes the type of the list, since nlohmann's braces alone become an object
            // when their items look like pairs of key and value.
            const nlohmann::ordered_json folder = {{"name", "Box"},
                                                   {"requests", nlohmann::ordered_json::array({request})}};
            test::importAndWait(
                *w.state,
                {{"type", "collection"},
                 {"collection", {{"name", "Zoo"}, {"folders", nlohmann::ordered_json::array({folder})}}}},
                std::nullopt);
        }) << 3 << 0 << QStringList{};
    }
    // Each change inserts and removes the rows it adds, drops or moves and reports the rows it
    // changes in place; the rows are then those a model built from scratch shows.
    void changesInsertAndRemoveOnlyTheirRows() {
        QFETCH(std::function<void(SidebarWindow&)>, change);
        SidebarWindow w;
        // Makes Fetch the active row, so the changes also have to carry the active mark correctly.
        // The spies are created after this click and count only what the change does.
        w.click(w.requestRow(s("Fetch")));
        QSignalSpy inserted(w.model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(w.model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(w.model(), &QAbstractItemModel::dataChanged);
        QSignalSpy reset(w.model(), &QAbstractItemModel::modelReset);
        change(w);
        // Runs the event loop until the model has no tree change left to apply. Pulled changes
        // need this; those shown at once pass straight away.
        QTRY_VERIFY(!w.model()->treeChanged());
        // Adds up last - first + 1 over the signals: one signal for rows 4 to 7 counts as 4.
        const auto rows = [](const QSignalSpy& spy) {
            int count = 0;
            for (const QList<QVariant>& signal : spy)
                count += signal.at(2).toInt() - signal.at(1).toInt() + 1;
            return count;
        };
        QTEST(rows(inserted), "inserted");
        QTEST(rows(removed), "removed");
        QStringList names;
        // One dataChanged signal can cover a range, from its top left to its bottom right index,
        // so the names of the whole range are collected.
        for (const QList<QVariant>& signal : std::as_const(changed))
            for (int i = signal.at(0).toModelIndex().row(); i <= signal.at(1).toModelIndex().row(); ++i)
                names.append(w.model()->rowAt(i).name);
        names.sort();
        QTEST(names, "changed");
        // A reset would also end with the right rows, but the view would lose its current row, so
        // it does not pass as an update.
        QCOMPARE(reset.size(), 0);
        w.matchesAFullBuild();
    }

    // A filter that keeps rows in many places at once: the rows are those of a full build and the
    // keyboard's row stays on its request.
    void filteringManyPlacesKeepsTheCurrentRow() {
        SidebarWindow w;
        const Folder orders = w.state->childFolders(w.shop, std::nullopt).first();
        QList<SyncedRequest> pulled;
        // Even numbers are named "keep" and odd ones "drop", and the order follows the number. The
        // 100 rows to drop thus lie singly between those to keep, and the filter has to remove
        // rows in 100 separate places.
        for (int i = 0; i < 200; ++i) {
            SavedRequest request =
                SavedRequest::blank(w.shop, w.orders, (i % 2 ? s("drop ") : s("keep ")) + QString::number(i));
            request.sortOrder = i;
            pulled.append(SyncedRequest{w.state->collections()[1], orders, request});
        }
        w.state->applySync({}, pulled, {});
        QTRY_VERIFY(!w.model()->treeChanged());
        // The key is copied because the row moves: "keep 150" has 150 of the pulled requests
        // before it, and only 75 once the odd ones are filtered out.
        const QString kept = w.at(w.requestRow(s("keep 150"))).key();
        w.tree()->setCurrentIndex(w.row(kept));
        w.sidebar->searchField()->setText(s("keep"));
        w.matchesAFullBuild();
        // The view holds its current index as a persistent one, which follows the row only if the
        // model reports its removals and insertions correctly.
        QCOMPARE(w.at(w.tree()->currentIndex()).key(), kept);
        w.sidebar->searchField()->clear();
        w.matchesAFullBuild();
        QCOMPARE(w.at(w.tree()->currentIndex()).key(), kept);
    }

    // A slice of a few requests into a folder of many: each lands in stored order among its siblings
    // (after those listed equal), only their rows are inserted.
    void fewPulledRequestsLandAmongManySiblings() {
        SidebarWindow w;
        const Collection shop = w.state->collections()[1];
        const Folder orders = w.state->childFolders(w.shop, std::nullopt).first();
        const auto pulled = [&](const QString& name, int sortOrder) {
            SavedRequest request = SavedRequest::blank(w.shop, w.orders, name);
            request.sortOrder = sortOrder;
            return SyncedRequest{shop, orders, request};
        };
        QList<SyncedRequest> many;
        // The orders are even, from 0 for r00 to 118 for r59, which leaves odd values free in
        // between. Two digits make the order of the names agree with that of the numbers.
        for (int i = 0; i < 60; ++i)
            many.append(pulled(QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0')), 2 * i));
        w.state->applySync({}, many, {});
        QTRY_VERIFY(!w.model()->treeChanged());
        // Created once the 60 rows are in, so these are not counted.
        QSignalSpy inserted(w.model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(w.model(), &QAbstractItemModel::rowsRemoved);
        // -1 comes before r00, and 1 falls between r00 with 0 and r01 with 2. 40 is the order of
        // r20 as well, and 100 that of r50, so "last" too lands inside the list.
        w.state->applySync({},
                           {pulled(s("first"), -1), pulled(s("between"), 1), pulled(s("a tie"), 40),
                            pulled(s("z tie"), 40), pulled(s("last"), 100)},
                           {});
        QTRY_VERIFY(!w.model()->treeChanged());
        int rows = 0;
        for (const QList<QVariant>& signal : std::as_const(inserted))
            rows += signal.at(2).toInt() - signal.at(1).toInt() + 1;
        QCOMPARE(rows, 5);
        QCOMPARE(removed.size(), 0);
        w.matchesAFullBuild();
        // With equal orders the name decides: "a tie" stands just before r20 and "z tie" just
        // after it.
        const int r20 = w.requestRow(s("r20")).row();
        QCOMPARE(w.model()->rowAt(r20 - 1).name, s("a tie"));
        QCOMPARE(w.model()->rowAt(r20 + 1).name, s("z tie"));
    }

    // Each entry lists the nodes to toggle, one after the other. A name that appears twice is
    // closed and then opened again.
    void foldingMatchesAFullBuild_data() {
        QTest::addColumn<QStringList>("toggles");
        QTest::newRow("collection closed and opened") << QStringList{s("Shop"), s("Shop")};
        QTest::newRow("folder closed and opened") << QStringList{s("Orders"), s("Orders")};
        // Old is closed before its parent, so reopening Orders must bring back Old but not Fetch.
        QTest::newRow("inner folder stays closed when its parent reopens")
            << QStringList{s("Old"), s("Orders"), s("Orders")};
        // The second toggle of Old happens while Shop is closed and changes no shown row. Opening
        // Shop afterwards must still show Fetch.
        QTest::newRow("inner folder opened while hidden")
            << QStringList{s("Old"), s("Shop"), s("Old"), s("Shop")};
        // Admins is closed while it is hidden below Users, so it comes back closed and is then
        // opened by the last toggle.
        QTest::newRow("first collection") << QStringList{s("Users"), s("Admins"), s("Users"), s("Admins")};
    }
    // After each single open or close, the rows are those a model built from scratch shows.
    void foldingMatchesAFullBuild() {
        QFETCH(QStringList, toggles);
        SidebarWindow w;
        w.click(w.requestRow(s("Fetch"))); // the active mark comes back with its rows
        // Translates the names in the table into node keys, since the ids exist only once the
        // fixture has been built.
        const QHash<QString, QString> keys{{s("Users"), s("col-") + w.users},
                                           {s("Shop"), s("col-") + w.shop},
                                           {s("Admins"), s("folder-") + w.admins},
                                           {s("Orders"), s("folder-") + w.orders},
                                           {s("Old"), s("folder-") + w.old}};
        for (const QString& name : std::as_const(toggles)) {
            w.state->toggleNodeCollapsed(keys.value(name));
            w.matchesAFullBuild();
            // A failed check returns only from matchesAFullBuild(). Stopping here keeps later
            // toggles from adding failures that stem from the first.
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The three places put the new row after the existing rows, among the rows of Shop, and among
    // those of the first collection, so that kept rows lie on one or both sides of it.
    void addedRowsComeInOneInsertion_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("collection at the end") << s("end");
        QTest::newRow("folder inside the tree") << s("inside");
        QTest::newRow("folder near the top") << s("top");
    }
    // Rows added anywhere come in one insertion at their place, nothing removed.
    void addedRowsComeInOneInsertion() {
        QFETCH(QString, where);
        SidebarWindow w;
        w.click(w.requestRow(s("Fetch"))); // an active row among those kept
        const int before = w.model()->rowCount();
        QSignalSpy inserted(w.model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(w.model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(w.model(), &QAbstractItemModel::modelReset);
        if (where == u"end")
            w.state->createCollection(s("Zoo"));
        else if (where == u"inside")
            w.state->createFolder(w.shop, w.orders, s("New"));
        else
            w.state->createFolder(w.users, std::nullopt, s("Aaa"));
        // Checked without a wait, as these are changes by the user and their rows have to be there
        // when the call returns.
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(removed.size() + reset.size(), 0);
        QCOMPARE(w.model()->rowCount(), before + 1);
        w.matchesAFullBuild();
    }

    void activeAndHoveredRowsAreTinted() {
        SidebarWindow w;
        w.click(w.requestRow(s("Cart")));
        QImage image = w.tree()->viewport()->grab().toImage();
        // Reads one pixel near the left edge at half the row's height. Row positions are in
        // logical pixels and the grabbed image is in device pixels, hence the factor. The image is
        // captured by reference, so a later grab is used as well.
        const auto background = [&](const QString& name) {
            const QRect rect = w.tree()->visualRect(w.requestRow(name));
            return image.pixelColor(QPoint(3, rect.center().y()) * image.devicePixelRatio());
        };
        QVERIFY(background(s("Cart")) != background(s("List")));
        // Two rows that are neither active nor hovered must look alike; otherwise the difference
        // found above would prove nothing.
        QCOMPARE(background(s("List")), background(s("Fetch")));

        // The row under the pointer is lit as well, more faintly.
        const QModelIndex list = w.requestRow(s("List"));
        QTest::mouseMove(w.tree()->viewport(), w.tree()->visualRect(list).center());
        QVERIFY(w.tree()->isHovered(list));
        image = w.tree()->viewport()->grab().toImage();
        QVERIFY(background(s("List")) != background(s("Fetch")));
        QVERIFY(background(s("List")) != background(s("Cart")));
    }

    void menuButtonOpensTheRowMenuWithoutActivatingIt() {
        SidebarWindow w;
        const QModelIndex cart = w.requestRow(s("Cart"));
        const QRect button = SidebarRowGeometry::menuButton(w.tree()->visualRect(cart));
        // Sends the tooltip event directly instead of waiting for the hover delay. It needs the
        // position both in the viewport and on the screen.
        QHelpEvent hover(QEvent::ToolTip, button.center(),
                         w.tree()->viewport()->mapToGlobal(button.center()));
        QApplication::sendEvent(w.tree()->viewport(), &hover);
        QCOMPARE(QToolTip::text(), s("Request actions"));

        QTest::mouseClick(w.tree()->viewport(), Qt::LeftButton, {}, button.center());
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QStringList values;
        // Separators carry no value and are left out.
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                values.append(action->data().toString());
        // Closed before the comparison, because a failing check returns at once and would leave
        // the popup open.
        menu->close();
        QCOMPARE(values, (QStringList{s("duplicate"), s("export"), s("delete")}));
        // The click on the button opened the menu only: the request below it was not opened in a
        // tab.
        QVERIFY(w.state->tabs().isEmpty());
    }

    void deletingACollectionFromItsMenu() {
        SidebarWindow w;
        // Opens a request of the collection to be deleted, so that the test can check that its tab
        // is closed along with it.
        w.click(w.requestRow(s("Fetch")));
        w.pick(w.collectionRow(w.shop), s("delete"));
        OverlayDialog* confirm = w.dialog();
        QVERIFY(confirm);
        QCOMPARE(confirm->findChild<QLabel*>(s("message"))->text(),
                 s("Delete the collection \"Shop\" with all its folders and requests?"));
        QTest::mouseClick(confirm->findChild<QPushButton*>(s("actionButton")), Qt::LeftButton);

        QCOMPARE(w.state->collections().size(), 1);
        QVERIFY(w.state->tabs().isEmpty());
        QCOMPARE(w.rows(), (QStringList{s("Users"), s("Admins"), s("List")}));
    }

    // The second column is the name expected in the database. Text of blanks only must leave the
    // old name in place.
    void menuDialogsWriteOnlyWhatChanged_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("new name") << s("Team") << s("Team");
        QTest::newRow("same name") << s("Admins") << s("Admins");
        QTest::newRow("only blanks") << s("   ") << s("Admins");
    }
    void menuDialogsWriteOnlyWhatChanged() {
        QFETCH(QString, typed);
        SidebarWindow w;
        // Counts the state's change signals from here on, so what the fixture did before is not
        // included.
        int changes = 0;
        connect(w.state.get(), &AppState::changed, [&] { ++changes; });
        w.pick(w.folderRow(w.admins), s("rename"));
        auto* field = w.dialog()->findChild<QLineEdit*>();
        QCOMPARE(field->text(), s("Admins"));
        field->setText(typed);
        QTest::keyClick(field, Qt::Key_Return);
        // Read from the database and not from the state in memory, so this shows what was really
        // stored.
        for (const Folder& folder : w.state->db().loadFolders())
            if (folder.id == w.admins)
                QTEST(folder.name, "stored");
        // Only the new name may announce a change; the same name and the blanks must cause no
        // signal at all.
        QCOMPARE(changes > 0, typed == s("Team"));
    }

    void newFolderAndStyleFromTheMenus() {
        SidebarWindow w;
        w.pick(w.folderRow(w.orders), s("folder"));
        w.dialog()->findChild<QLineEdit*>()->setText(s("Archive"));
        QTest::mouseClick(w.dialog()->findChild<QPushButton*>(s("actionButton")), Qt::LeftButton);
        // Archive has joined Old inside Orders, the folder whose menu was used.
        QCOMPARE(w.state->childFolders(w.shop, w.orders).size(), 2);

        w.pick(w.collectionRow(w.users), s("style"));
        // The icon and colour buttons are found by object names that contain their value; the
        // action button then confirms both choices.
        QTest::mouseClick(w.dialog()->findChild<QAbstractButton*>(s("icon:rocket")), Qt::LeftButton);
        QTest::mouseClick(w.dialog()->findChild<QAbstractButton*>(s("color:#7C3AED")), Qt::LeftButton);
        QTest::mouseClick(w.dialog()->findChild<QPushButton*>(s("actionButton")), Qt::LeftButton);
        QCOMPARE(w.state->collections().first().icon, s("rocket"));
        QCOMPARE(w.state->collections().first().color, s("#7C3AED"));
        // The row shows a glyph derived from the stored icon name: "rocket" becomes
        // "filled/rocket_launch".
        QCOMPARE(w.at(w.collectionRow(w.users)).glyph, s("filled/rocket_launch"));
    }

    void authenticationOfItsOwnShowsTheKeyMarker() {
        SidebarWindow w;
        // Gives Users a bearer token of its own. Admins merely inherits it and Shop has none, so
        // neither of them may show a marker.
        w.state->updateCollectionAuth(w.users, AuthConfig(AuthType::bearer).copyWith({.token = s("t")}));
        const QModelIndex users = w.collectionRow(w.users);
        const QRect marker = SidebarRowGeometry::authMarker(w.at(users), w.tree()->visualRect(users));
        // An empty rectangle would mean that the row has no marker, and the tooltip event below
        // would have no place to point at.
        QVERIFY(!marker.isEmpty());
        QHelpEvent hover(QEvent::ToolTip, marker.center(),
                         w.tree()->viewport()->mapToGlobal(marker.center()));
        QApplication::sendEvent(w.tree()->viewport(), &hover);
        QCOMPARE(QToolTip::text(), s("Authentication: Bearer"));
        QVERIFY(w.at(w.folderRow(w.admins)).authMarker.isEmpty());   // inherits
        QVERIFY(w.at(w.collectionRow(w.shop)).authMarker.isEmpty()); // none

        // The folder menu opens the folder's authentication dialog.
        w.pick(w.folderRow(w.admins), s("auth"));
        QVERIFY(w.dialog());
        // The dialog's title is searched for among the texts of its labels, so the test does not
        // depend on which label holds it.
        QStringList texts;
        for (QLabel* label : w.dialog()->findChildren<QLabel*>())
            texts.append(label->text());
        QVERIFY(texts.contains(s("Folder authentication")));
        w.dialog()->cancel();
    }

    void curlImportAndExportFromTheMenus() {
        SidebarWindow w;
        w.pick(w.folderRow(w.orders), s("curl"));
        auto* command = w.dialog()->findChild<QPlainTextEdit*>(s("commandField"));
        QVERIFY(command);
        command->setPlainText(s("curl https://api.example/orders/export"));
        QTest::mouseClick(w.dialog()->findChild<QPushButton*>(s("actionButton")), Qt::LeftButton);
        QVERIFY(w.state->activeTab());
        // Orders had no request directly in it, so the imported one is the last there, and it must
        // be the same object that the active tab edits.
        QCOMPARE(w.state->requestsIn(w.shop, w.orders).constLast(), w.state->activeTab()->request());

        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w.pick(w.requestRow(s("Cart")), s("export"));
        QVERIFY(w.dialog());
        QCOMPARE(w.dialog()->findChild<QLabel*>(s("displayName"))->text(), s("Cart"));
        w.dialog()->cancel();
    }

    // The search text is set before the collections go, so two messages could apply. Having no
    // collections must win over having no results.
    void emptyWorkspaceSaysSoEvenWhileSearching() {
        SidebarWindow w;
        w.sidebar->searchField()->setText(s("x"));
        w.state->deleteCollection(w.users);
        w.state->deleteCollection(w.shop);
        QCOMPARE(w.sidebar->findChild<QLabel*>(s("treeMessage"))->text(), s("No collections"));
    }
};

// Supplies main() with an application object and runs the tests. The class is declared in a source
// file, so the moc output has to be included after it.
QTEST_MAIN(TestSidebar)
#include "tst_sidebar.moc"
