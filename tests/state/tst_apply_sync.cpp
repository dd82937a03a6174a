#include "state/app_state.h"

#include "support/workspace_fixture.h"

#include <QtTest>

using namespace orvella;
using namespace orvella::test;
using namespace Qt::StringLiterals;

namespace {

using Parents = QMap<QString, QString>; // folder id -> parent id ("" at the top level)

Collection collection(const QString& id) {
    Collection made;
    made.id = id;
    made.name = id;
    return made;
}

Folder folder(const QString& id, const QString& collectionId, const QString& parent = {}) {
    return Folder{id, collectionId, parent.isEmpty() ? std::nullopt : std::optional<QString>(parent), id};
}

// A pulled request in `inside` (with that folder row) and the given ancestors.
SyncedRequest requestIn(const Folder& inside, const QList<Folder>& path = {}) {
    SavedRequest request = SavedRequest::blank(inside.collectionId, inside.id, u"r in "_s + inside.id);
    return SyncedRequest{collection(inside.collectionId), inside, request, path};
}

Parents parentsOf(const AppState& state) {
    Parents parents;
    for (const Folder& stored : state.folders())
        parents.insert(stored.id, stored.parentId.value_or(QString()));
    return parents;
}

} // namespace

class TestApplySync : public QObject {
    Q_OBJECT

private slots:
    void foldersAreWrittenParentsFirst_data() {
        QTest::addColumn<QList<SyncedRequest>>("page");
        QTest::addColumn<Parents>("parents");
        const Folder outer = folder(u"outer"_s, u"c1"_s);
        const Folder middle = folder(u"middle"_s, u"c1"_s, u"outer"_s);
        const Folder inner = folder(u"inner"_s, u"c1"_s, u"middle"_s);
        QTest::newRow("ancestors travel in the path")
            << QList<SyncedRequest>{requestIn(inner, {outer, middle})}
            << Parents{{u"outer"_s, {}}, {u"middle"_s, u"outer"_s}, {u"inner"_s, u"middle"_s}};
        QTest::newRow("parents come later in the page, without paths")
            << QList<SyncedRequest>{requestIn(inner), requestIn(middle), requestIn(outer)}
            << Parents{{u"outer"_s, {}}, {u"middle"_s, u"outer"_s}, {u"inner"_s, u"middle"_s}};
        QTest::newRow("unknown parent: top level")
            << QList<SyncedRequest>{requestIn(inner)} << Parents{{u"inner"_s, {}}};
        QTest::newRow("parent in another collection: top level")
            << QList<SyncedRequest>{requestIn(folder(u"middle"_s, u"c2"_s)), requestIn(inner)}
            << Parents{{u"middle"_s, {}}, {u"inner"_s, {}}};
    }
    void foldersAreWrittenParentsFirst() {
        QFETCH(QList<SyncedRequest>, page);
        QFETCH(Parents, parents);
        Workspace w;
        w.state->init();
        const QList<SkippedSyncItem> skipped = w.state->applySync({}, page, {});
        QVERIFY(skipped.isEmpty());
        QCOMPARE(parentsOf(*w.state), parents);
        QCOMPARE(w.state->requests().size(), page.size());
    }

    // A folder placed at the top level for want of its parent goes back in place once a later pull
    // carries its row again, its parent now known.
    void orphanIsReparentedWhenItsRowComesAgain() {
        Workspace w;
        w.state->init();
        const Folder outer = folder(u"outer"_s, u"c1"_s);
        const Folder inner = folder(u"inner"_s, u"c1"_s, u"outer"_s);
        w.state->applySync({}, {requestIn(inner)}, {});
        QCOMPARE(parentsOf(*w.state), (Parents{{u"inner"_s, {}}}));
        w.state->applySync({}, {requestIn(outer)}, {});
        QCOMPARE(parentsOf(*w.state), (Parents{{u"inner"_s, {}}, {u"outer"_s, {}}}));
        w.state->applySync({}, {requestIn(inner)}, {});
        QCOMPARE(parentsOf(*w.state), (Parents{{u"inner"_s, u"outer"_s}, {u"outer"_s, {}}}));
    }

    // Two installs moved x into y and y into x: no folder may end up outside the tree.
    void foldersMovedIntoEachOtherStayReachable() {
        Workspace w;
        w.state->init();
        w.state->applySync(
            {}, {requestIn(folder(u"x"_s, u"c1"_s)), requestIn(folder(u"y"_s, u"c1"_s, u"x"_s))}, {});
        const QList<SkippedSyncItem> skipped =
            w.state->applySync({}, {requestIn(folder(u"x"_s, u"c1"_s, u"y"_s))}, {});
        QVERIFY(skipped.isEmpty());
        QCOMPARE(parentsOf(*w.state), (Parents{{u"x"_s, {}}, {u"y"_s, u"x"_s}}));
    }

    void refusedItemIsSkippedAndTheRestWritten() {
        Workspace w;
        w.state->init();
        const Folder kept = folder(u"kept"_s, u"c1"_s);
        w.state->applySync({}, {requestIn(kept)}, {});
        const QString goneId = w.state->requests().first()->id;

        // A request whose folder is in neither the payload nor the workspace.
        SyncedRequest stray{collection(u"c1"_s), std::nullopt,
                            SavedRequest::blank(u"c1"_s, u"nowhere"_s, u"stray"_s)};
        SyncedRequest good = requestIn(folder(u"other"_s, u"c1"_s));
        SyncedVariable variable{collection(u"c1"_s), std::nullopt,
                                Variable{.id = u"v1"_s, .collectionId = u"c1"_s, .name = u"host"_s}};
        const QList<SkippedSyncItem> skipped = w.state->applySync({goneId}, {stray, good}, {variable});
        QCOMPARE(skipped.size(), 1);
        QCOMPARE(skipped.first().id, stray.request.id);
        QVERIFY2(skipped.first().reason.contains(u"FOREIGN KEY"_s), qPrintable(skipped.first().reason));
        QVERIFY(!w.state->requestById(stray.request.id));
        QVERIFY(w.state->requestById(good.request.id));
        QVERIFY(!w.state->requestById(goneId));
        QCOMPARE(w.state->variables().size(), 1);

        // What was written is in the database, not only in memory.
        auto later = w.makeState();
        later->init();
        QVERIFY(later->requestById(good.request.id));
        QVERIFY(!later->requestById(goneId));
    }

    // The change a page tells names the requests written and deleted, not those whose local row was
    // kept, and the containers only when it wrote any: the views update those rows alone.
    void tellsWhatThePageChanged() {
        Workspace w;
        w.state->init();
        const Folder box = folder(u"box"_s, u"c1"_s);
        const SyncedRequest gone = requestIn(box);
        QVERIFY(w.state->applySync({}, {gone}, {}).isEmpty());
        QList<TreeChange> told;
        connect(w.state.get(), &AppState::treeChanged,
                [&](const TreeChange& change) { told.append(change); });
        const SyncedRequest written = requestIn(box);
        SyncedRequest kept = requestIn(box);
        kept.keepLocalRow = true;
        QVERIFY(w.state->applySync({gone.request.id}, {written, kept}, {}).isEmpty());
        QVERIFY(w.state->applySync({}, {requestIn(folder(u"other"_s, u"c1"_s))}, {}).isEmpty());
        QCOMPARE(told.size(), 2);
        QCOMPARE(told[0].requests, (QStringList{written.request.id, gone.request.id}));
        QVERIFY(!told[0].containers && !told[0].everything);
        QVERIFY(told[1].containers && !told[1].everything);
    }

    // The lists a page leaves in memory are those the database gives back, in its order: by sort
    // order, then by name with only ASCII letters folded, code points compared as UTF-8 bytes are.
    void listsAfterEachPageAreWhatTheDatabaseGives() {
        Workspace w;
        w.state->init();
        const Folder box = folder(u"box"_s, u"c1"_s);
        const auto named = [&](const QString& id, const QString& name, qint64 sortOrder) {
            SyncedRequest item = requestIn(box);
            item.request.id = id;
            item.request.name = name;
            item.request.sortOrder = sortOrder;
            return item;
        };
        // U+FFFD sorts before an emoji as UTF-8, after it as UTF-16.
        const QList<SyncedRequest> first{
            named(u"r1"_s, u"beta"_s, 0),       named(u"r2"_s, u"Alpha"_s, 0),
            named(u"r3"_s, u"alpha2"_s, 0),     named(u"r4"_s, u"\u00c4pfel"_s, 0),
            named(u"r5"_s, u"\U0001F600"_s, 0), named(u"r6"_s, u"\ufffd"_s, 0),
            named(u"r7"_s, u"zulu"_s, -1),      named(u"r8"_s, u"ab"_s, 0),
            named(u"r9"_s, u"a"_s, 0),          named(u"r10"_s, u"late"_s, 7)};
        SyncedVariable variable{collection(u"c1"_s), std::nullopt,
                                Variable{.id = u"v1"_s, .collectionId = u"c1"_s, .name = u"host"_s}};
        const QList<QList<SyncedRequest>> pages{
            first,
            // Renamed and moved rows, one written and then deleted in the same page, a new folder.
            {named(u"r1"_s, u"AAA"_s, 0), named(u"r10"_s, u"late"_s, -5), named(u"r2"_s, u"Alpha"_s, 9),
             requestIn(folder(u"new"_s, u"c1"_s))},
            {},
        };
        const QList<QStringList> deletions{{}, {u"r2"_s, u"r5"_s}, {u"r3"_s, u"v1"_s}};
        const QList<QList<SyncedVariable>> variables{{variable}, {}, {}};
        for (qsizetype i = 0; i < pages.size(); ++i) {
            QVERIFY(w.state->applySync(deletions.at(i), pages.at(i), variables.at(i)).isEmpty());
            QStringList ids;
            for (const SavedRequestPtr& request : w.state->requests()) {
                ids.append(request->id);
                QCOMPARE(w.state->requestById(request->id), request);
            }
            QCOMPARE(ids, w.state->db().loadRequestIds());
            for (const QString& id : deletions.at(i))
                QVERIFY2(!w.state->requestById(id), qPrintable(id));
            QList<SavedRequest> rows;
            for (const SavedRequestPtr& request : w.state->requests())
                rows.append(*request);
            QCOMPARE(rows, w.state->db().loadRequests());
            QCOMPARE(w.state->collections(), w.state->db().loadCollections());
            QCOMPARE(w.state->folders(), w.state->db().loadFolders());
            QCOMPARE(w.state->variables(), w.state->db().loadVariables());
        }
        QCOMPARE(w.state->requests().size(), 8);
        QVERIFY(w.state->variables().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestApplySync)
#include "tst_apply_sync.moc"
