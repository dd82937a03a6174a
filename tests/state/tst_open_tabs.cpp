/*
 * Checks how the open tabs follow the requests: opening, closing, moving, saving, discarding and
 * restoring after a restart. Each test starts from three stored requests with one-letter names, so
 * the order of the tabs can be compared as a short text like "ABC". A tab shares its request
 * object with the state's list, and the tests make unsaved edits by writing through the pointer
 * that a lookup returns. Several tests also read the settings, which keep the ids of the open tabs
 * and of the active one.
 */
#include <QSignalSpy>
#include <QTest>

#include "models/ids.h"
#include "support/workspace_fixture.h"

#include <functional>

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// A workspace with the stored requests A, B and C in the default collection, none open.
struct ThreeRequests : test::Workspace {
    // Saves the requests straight to the database, because adding them through the state would
    // open a tab for each. The state does not see these rows until it reads its lists again, which
    // creating the collection at the end brings about.
    ThreeRequests() {
        state->init();
        const QString collectionId = state->collections().first().id;
        for (const char* name : {"A", "B", "C"})
            state->db().saveRequest(SavedRequest::blank(collectionId, std::nullopt, s(name)));
        state->createCollection(s("Reload"));
    }
    SavedRequestPtr request(const QString& name) const {
        for (const SavedRequestPtr& r : state->requests())
            if (r->name == name)
                return r;
        return nullptr;
    }
    // Leaves the tabs in the order ABC with C active, as it is opened last.
    void openAll() {
        for (const char* name : {"A", "B", "C"})
            state->openRequest(request(s(name)));
    }
    QString tabNames() const {
        QString names;
        for (const RequestTabPtr& tab : state->tabs())
            names += tab->request()->name;
        return names;
    }
};

} // namespace

// Each test builds its own workspace, so tabs and settings never carry over from one to the next.
class TestOpenTabs : public QObject {
    Q_OBJECT
private slots:
    // No second tab appears for a request that is already open. The spy is created after the three
    // tabs are opened, so it counts the signals of this one call.
    void openingAnOpenRequestActivatesItsTab() {
        ThreeRequests w;
        w.openAll();
        QSignalSpy changes(w.state.get(), &AppState::changed);
        w.state->openRequest(w.request(s("A")));
        QCOMPARE(w.tabNames(), s("ABC"));
        QCOMPARE(w.state->activeTab(), w.state->tabs().first());
        QCOMPARE(changes.size(), 1);
        QCOMPARE(w.settings.activeTab(), w.request(s("A"))->id);
    }

    // When the active tab closes, its right neighbour takes over: B closed in ABC gives C. The
    // last tab has none, so the left one does. Closing an inactive tab leaves the active one as it
    // is.
    void closeTab_data() {
        QTest::addColumn<QString>("open");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("closed");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("activeAfter");
        QTest::newRow("active middle") << s("ABC") << 1 << 1 << s("AC") << s("C");
        QTest::newRow("active last") << s("ABC") << 2 << 2 << s("AB") << s("B");
        QTest::newRow("only tab") << s("A") << 0 << 0 << s("") << s("");
        QTest::newRow("inactive tab") << s("ABC") << 0 << 2 << s("AB") << s("A");
    }
    void closeTab() {
        QFETCH(QString, open);
        QFETCH(int, active);
        QFETCH(int, closed);
        ThreeRequests w;
        for (const QChar name : open)
            w.state->openRequest(w.request(name));
        // Needed because opening has left the last tab active.
        w.state->activateTab(w.state->tabs().at(active));
        w.state->closeTab(w.state->tabs().at(closed));
        QTEST(w.tabNames(), "left");
        QTEST(w.state->activeTab() ? w.state->activeTab()->request()->name : s(""), "activeAfter");
        QCOMPARE(w.settings.openTabs().size(), w.state->tabs().size());
    }

    // The stray tab holds the same request as the open tab A but is another object. Tabs are thus
    // matched by identity, and closing it neither removes A nor sends a signal.
    void closingATabThatIsNotOpenDoesNothing() {
        ThreeRequests w;
        w.openAll();
        const RequestTabPtr stray = std::make_shared<RequestTab>(w.request(s("A")));
        QSignalSpy changes(w.state.get(), &AppState::changed);
        w.state->closeTab(stray);
        QCOMPARE(w.tabNames(), s("ABC"));
        QVERIFY(changes.isEmpty());
    }

    // The moved tab takes the index its target had. Moving A onto C takes A out, leaving BC, and
    // puts it back at index 2: BCA. Moving C onto A puts it at index 0: CAB.
    void moveTab_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("onto");
        QTest::addColumn<QString>("order");
        QTest::newRow("first onto last") << 0 << 2 << s("BCA");
        QTest::newRow("last onto first") << 2 << 0 << s("CAB");
        QTest::newRow("middle onto last") << 1 << 2 << s("ACB");
        QTest::newRow("onto itself") << 1 << 1 << s("ABC");
    }
    void moveTab() {
        QFETCH(int, from);
        QFETCH(int, onto);
        ThreeRequests w;
        w.openAll();
        w.state->moveTab(w.state->tabs().at(from), w.state->tabs().at(onto));
        QTEST(w.tabNames(), "order");
        // The settings hold ids, so they are turned back into names in their stored order to
        // compare them with the same expected text.
        QStringList storedNames;
        for (const QString& id : w.settings.openTabs())
            for (const SavedRequestPtr& r : w.state->requests())
                if (r->id == id)
                    storedNames.append(r->name);
        QTEST(storedNames.join(QString()), "order");
    }

    // A tab is dirty when its request differs from the stored one now, whatever happened in
    // between. Each edit therefore runs to its end before the check, and undoing a change by hand
    // makes the tab clean again.
    void dirtyComparesTexts_data() {
        QTest::addColumn<std::function<void(SavedRequest&)>>("edit");
        QTest::addColumn<bool>("dirty");
        using Edit = std::function<void(SavedRequest&)>;
        QTest::newRow("url typed back") << Edit([](SavedRequest& r) {
            r.url = s("https://x");
            r.url = s("");
        }) << false;
        QTest::newRow("row toggled twice") << Edit([](SavedRequest& r) {
            r.headers = {{s("A"), s("1"), true}};
            r.headers.first().enabled = false;
            r.headers.first().enabled = true;
            r.headers.clear();
        }) << false;
        QTest::newRow("header added") << Edit([](SavedRequest& r) {
            r.headers.append({s("A"), s("1"), true});
        }) << true;
        QTest::newRow("bearer token") << Edit([](SavedRequest& r) {
            r.auth = AuthConfig(AuthType::bearer).copyWith({.token = s("t")});
        }) << true;
        // The request still has its default authentication type, which does not use a token. One
        // set there does not count as a change, unlike in the row above, where the type becomes
        // bearer.
        QTest::newRow("a field its authentication does not keep")
            << Edit([](SavedRequest& r) { r.auth = r.auth.copyWith({.token = s("t")}); }) << false;
        // The position in the tree belongs to the comparison too, as does the folder in the next
        // row.
        QTest::newRow("renumbered in the tree") << Edit([](SavedRequest& r) { r.sortOrder = 7; }) << true;
        QTest::newRow("moved to another folder")
            << Edit([](SavedRequest& r) { r.folderId = s("f"); }) << true;
        QTest::newRow("body typed back") << Edit([](SavedRequest& r) {
            r.rawBody = s("{\"a\": 1}");
            r.rawBody = QString();
        }) << false;
        QTest::newRow("body") << Edit([](SavedRequest& r) { r.rawBody = s("x"); }) << true;
        // The body is kept beside the other fields: neither may pass for a piece of the other.
        QTest::newRow("body with a NUL")
            << Edit([](SavedRequest& r) { r.rawBody = QString(QChar(0)); }) << true;
        QTest::newRow("method and body") << Edit([](SavedRequest& r) {
            r.method = s("POST");
            r.rawBody = s("2");
        }) << true;
    }
    void dirtyComparesTexts() {
        QFETCH(std::function<void(SavedRequest&)>, edit);
        QFETCH(bool, dirty);
        ThreeRequests w;
        w.state->openRequest(w.request(s("A")));
        // Runs after the request is opened and on the object the tab shares, so the tab sees the
        // edit without being told.
        edit(*w.request(s("A")));
        QCOMPARE(w.state->activeTab()->dirty(), dirty);
        QCOMPARE(w.state->isDirty(w.request(s("A"))->id), dirty);
    }

    // Covers both ways to save: the active tab implicitly, then a tab passed by the caller.
    void saveCurrentStoresAndCleans() {
        ThreeRequests w;
        w.state->openRequest(w.request(s("B")));
        w.request(s("B"))->method = s("POST");
        QVERIFY(w.state->activeTab()->dirty());
        w.state->saveCurrent();
        QVERIFY(!w.state->activeTab()->dirty());
        const QList<SavedRequest> stored = w.state->db().loadRequests();
        // Reads the database itself: exactly one of the three requests has changed, so saving did
        // not touch the others.
        QCOMPARE(std::count_if(stored.cbegin(), stored.cend(),
                               [](const SavedRequest& r) { return r.method == s("POST"); }),
                 1);

        w.request(s("B"))->url = s("https://saved.test");
        w.state->saveTab(w.state->activeTab());
        QVERIFY(!w.state->isDirty(w.request(s("B"))->id));
    }

    // Discarding puts a new object with the stored values into the list and leaves the tab with
    // the edited one. The two stay apart until the tab is closed, after which the id no longer
    // counts as dirty.
    void discardPutsTheStoredRequestBack() {
        ThreeRequests w;
        const SavedRequestPtr edited = w.request(s("C"));
        w.state->openRequest(edited);
        edited->url = s("https://unsaved.test");
        const RequestTabPtr tab = w.state->activeTab();
        w.state->discardChanges(tab);

        QVERIFY(w.request(s("C")) != edited);
        QCOMPARE(w.request(s("C"))->url, s(""));
        QCOMPARE(tab->request(), edited);
        w.state->closeTab(tab);
        QVERIFY(!w.state->isDirty(edited->id));
    }

    // Ids without a request are left out and repeated ones open a single tab: C, missing, A, C
    // gives CA. An active id that cannot be found falls back to the first tab.
    void restoresStoredTabsInOrder_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("activeName");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("activeAfter");
        QTest::newRow("active id selects its tab")
            << QStringList{s("C"), s("missing"), s("A"), s("C")} << s("A") << s("CA") << s("A");
        QTest::newRow("missing active selects the first")
            << QStringList{s("B"), s("A")} << s("missing") << s("BA") << s("B");
        QTest::newRow("nothing stored") << QStringList{} << s("") << s("") << s("");
    }
    void restoresStoredTabsInOrder() {
        QFETCH(QStringList, stored);
        QFETCH(QString, activeName);
        ThreeRequests w;
        // A name without a request is passed on as if it were an id, which is how "missing" gets
        // into the settings as an unknown one.
        const auto idOf = [&w](const QString& name) {
            const SavedRequestPtr request = w.request(name);
            return request ? request->id : name;
        };
        QStringList ids;
        for (const QString& name : stored)
            ids.append(idOf(name));
        w.settings.setOpenTabs(ids, activeName.isEmpty() ? std::nullopt : std::optional(idOf(activeName)));

        // A second state on the same settings and database plays the part of a restart.
        auto restarted = w.makeState();
        restarted->init();
        QString order;
        for (const RequestTabPtr& tab : restarted->tabs())
            order += tab->request()->name;
        QTEST(order, "order");
        QTEST(restarted->activeTab() ? restarted->activeTab()->request()->name : s(""), "activeAfter");
        // init writes nothing back: the stored list, unknown ids included, is untouched until a tab changes.
        QCOMPARE(w.settings.openTabs(), ids);
    }
};

QTEST_GUILESS_MAIN(TestOpenTabs)
#include "tst_open_tabs.moc"
