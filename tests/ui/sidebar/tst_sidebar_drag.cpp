/*
 * Checks dragging of collections, folders and requests in the sidebar tree by sending drag and
 * drop events straight to the tree's viewport and comparing what ends up stored. DragWindow builds
 * a known tree and shows it, rowFor and idOf turn the names in the data tables into rows and ids,
 * and dropOn delivers the events. storedTree reads the workspace through a second AppState, so a
 * move that reached only memory fails the comparison. withChanges derives the expected text from
 * the text taken before the drop, which therefore has to be captured first. Names must be unique
 * across the fixture, since lookups and comparisons go by name.
 */
#include <QTest>

#include "support/workspace_fixture.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidebar_tree_view.h"
#include "ui/sidebar/tree_drag.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QMimeData>

#include <memory>

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// The mark is read after the drag enter and the acceptance after the drop, so a test can tell a
// row that was never marked from a drop that was refused.
struct DropOutcome {
    bool marked = false;
    bool accepted = false;
};

// Collections "Alpha" (folder "Docs" > "Drafts" with request "Sketch"; "Docs" holds "One" and "Two";
// folder "Media"; request "Root" at its top) and "Beta" (folder "Inbox" with request "Mail"; request
// "Loose" at its top) and "Gamma", shown in a sidebar.
struct DragWindow : test::Workspace {
    // As a member it is destroyed before the Workspace base, so the sidebar it owns goes away
    // before the state that the sidebar was given.
    QWidget window;
    CollectionsSidebar* sidebar = nullptr;
    QString alpha, beta, gamma, docs, drafts, media, inbox;

    DragWindow() {
        applyAppTheme(AppThemeId::light);
        state->init();
        // Relies on init leaving at least one collection, which becomes Alpha. The two created
        // next are expected at positions 1 and 2.
        alpha = state->collections().first().id;
        state->renameCollection(alpha, s("Alpha"));
        state->createCollection(s("Beta"));
        beta = state->collections()[1].id;
        state->createCollection(s("Gamma"));
        gamma = state->collections()[2].id;
        docs = addFolder(alpha, std::nullopt, s("Docs"));
        drafts = addFolder(alpha, docs, s("Drafts"));
        media = addFolder(alpha, std::nullopt, s("Media"));
        inbox = addFolder(beta, std::nullopt, s("Inbox"));
        addRequest(alpha, docs, s("One"));
        addRequest(alpha, docs, s("Two"));
        addRequest(alpha, drafts, s("Sketch"));
        addRequest(alpha, std::nullopt, s("Root"));
        addRequest(beta, inbox, s("Mail"));
        addRequest(beta, std::nullopt, s("Loose"));
        // Adding the requests opened tabs. The loop ends only because closeTab removes the tab
        // from the list at once.
        while (!state->tabs().isEmpty())
            state->closeTab(state->tabs().first());

        sidebar = new CollectionsSidebar(*state, &window);
        sidebar->setGeometry(0, 0, 300, 700);
        window.resize(900, 700);
        window.show();
        // A failing QVERIFY returns from its enclosing function, here just the lambda, so the
        // failure is recorded and the constructor still completes.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(&window)); }();
    }

    // Finds the new id by name among the children of the same parent, so siblings need different
    // names. Without a match the id is empty.
    QString addFolder(const QString& collection, const std::optional<QString>& parent, const QString& name) {
        state->createFolder(collection, parent, name);
        for (const Folder& folder : state->childFolders(collection, parent))
            if (folder.name == name)
                return folder.id;
        return {};
    }

    // Works through the active tab: createRequest has to make the new request active, so that the
    // name is set on it and saveCurrent stores it under that name.
    void addRequest(const QString& collection, const std::optional<QString>& folder, const QString& name) {
        state->createRequest(collection, folder);
        state->activeTab()->request()->name = name;
        state->saveCurrent();
    }

    QModelIndex row(const QString& key) const { return sidebar->tree()->treeModel()->indexOfKey(key); }
    QModelIndex collectionRow(const QString& id) const { return row(s("col-") + id); }
    QModelIndex folderRow(const QString& id) const { return row(s("folder-") + id); }
    QModelIndex requestRow(const QString& name) const { return row(s("request-") + requestId(name)); }

    QString requestId(const QString& name) const { return idOf(DragKind::request, name); }

    // Returns the first item of that kind with the name, whichever collection it is in, or an
    // empty id if there is none.
    QString idOf(DragKind kind, const QString& name) const {
        switch (kind) {
        case DragKind::collection:
            for (const Collection& c : state->collections())
                if (c.name == name)
                    return c.id;
            break;
        case DragKind::folder:
            for (const Folder& f : state->folders())
                if (f.name == name)
                    return f.id;
            break;
        case DragKind::request:
            for (const SavedRequestPtr& r : state->requests())
                if (r->name == name)
                    return r->id;
            break;
        }
        return {};
    }

    // "col:Name", "folder:Name" or "request:Name".
    QModelIndex rowFor(const QString& ref) const {
        const QString kind = ref.section(QLatin1Char(':'), 0, 0);
        // Takes everything after the first colon, so "request:One" gives "One" and a name could
        // itself contain a colon.
        const QString name = ref.section(QLatin1Char(':'), 1);
        if (kind == s("col"))
            return collectionRow(idOf(DragKind::collection, name));
        if (kind == s("folder"))
            return folderRow(idOf(DragKind::folder, name));
        // Any prefix other than "col" and "folder" ends up here and is looked up as a request.
        return requestRow(name);
    }

    // Delivers a drag of the payload over the row and then its drop, as the window system would.
    DropOutcome dropOn(const QModelIndex& target, const DragData& data) {
        // The events keep only a pointer to the payload, so it has to outlive both of them.
        const std::unique_ptr<QMimeData> mime(dragMimeData(data));
        SidebarTreeView* tree = sidebar->tree();
        const QPoint at = tree->visualRect(target).center();
        QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &enter);
        // Read before the drop, because an accepted drop changes the tree and a model index is not
        // meant to be used after such a change.
        DropOutcome outcome{.marked = tree->isDropMarked(target)};
        // Sent even when the drag enter was refused, so the refusal tests also exercise the drop
        // handler on its own.
        QDropEvent drop(at, Qt::MoveAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &drop);
        outcome.accepted = drop.isAccepted();
        return outcome;
    }
};

// The workspace as a later start reads it from the database: the collections with their sort orders,
// then each container's children in their stored order, e.g. "Alpha: Docs Media | Root" for a
// collection and "Docs@Alpha: Drafts | One Two" for a folder.
QStringList storedTree(test::Workspace& workspace) {
    // A separate state, so its collections, folders and requests come from storage and not from
    // the objects the window is working on.
    std::unique_ptr<AppState> reloaded = workspace.makeState();
    reloaded->init();
    QStringList lines, collections;
    for (const Collection& c : reloaded->collections())
        collections.append(c.name + QLatin1Char('#') + QString::number(c.sortOrder));
    lines.append(collections.join(QLatin1Char(' ')));
    const auto describe = [&](const QString& label, const QString& collection,
                              const std::optional<QString>& folder) {
        QStringList folders, requests;
        for (const Folder& f : reloaded->childFolders(collection, folder))
            folders.append(f.name);
        for (const SavedRequestPtr& r : reloaded->requestsIn(collection, folder))
            requests.append(r->name);
        // An empty container keeps its separators: Inbox in Beta without its request gives
        // "Inbox@Beta:  | ", with two spaces before the bar. Expected lines have to match this
        // exactly.
        lines.append(label + s(": ") + folders.join(QLatin1Char(' ')) + s(" | ") +
                     requests.join(QLatin1Char(' ')));
    };
    for (const Collection& c : reloaded->collections()) {
        describe(c.name, c.id, std::nullopt);
        for (const Folder& f : reloaded->folders())
            if (f.collectionId == c.id)
                describe(f.name + QLatin1Char('@') + c.name, c.id, f.id);
    }
    // The first line holds the collections in their own order and stays in front. The others are
    // sorted, so a folder that changes collection does not shift the comparison.
    std::sort(lines.begin() + 1, lines.end());
    return lines;
}

// The node a line of storedTree describes ("Docs" for "Docs@Alpha: ..."); empty for the first line.
QString lineKey(const QString& line) {
    // Only the line of collections has no colon, so its empty key pairs it with an expected line
    // such as "Gamma#-1 Alpha#0 Beta#1".
    if (!line.contains(QLatin1Char(':')))
        return {};
    // Dropping the part after "@" lets "Docs@Beta: ..." replace "Docs@Alpha: ..." when the folder
    // moves. A collection and a folder must therefore not share a name.
    return line.section(QLatin1Char(':'), 0, 0).section(QLatin1Char('@'), 0, 0);
}

// The tree before, with each line of `changed` in place of the line of the same node.
QStringList withChanges(QStringList tree, const QStringList& changed) {
    // A changed line whose node is not in the tree replaces nothing and is lost without a message,
    // so a misspelt name shows up only as a failed comparison.
    for (const QString& line : changed)
        for (QString& old : tree)
            if (lineKey(old) == lineKey(line))
                old = line;
    // A new collection in a label can change where the line sorts, so the order of storedTree is
    // restored.
    std::sort(tree.begin() + 1, tree.end());
    return tree;
}

} // namespace

// Qt Test runs each test slot once per row of the _data slot of the same name. The drop tests
// build a new DragWindow every time, so no row sees the moves of another.
class TestSidebarDrag : public QObject {
    Q_OBJECT
private slots:
    void payloadSurvivesMimeAndRejectsForeignData() {
        // The id with a line break matters because a line break also separates kind and id in the
        // payload; only the first one may be taken as the separator.
        for (const DragData& data :
             {DragData{DragKind::collection, s("c-1")}, DragData{DragKind::folder, s("f-1")},
              DragData{DragKind::request, s("r\n1")}}) {
            const std::unique_ptr<QMimeData> mime(dragMimeData(data));
            QCOMPARE(dragDataFrom(mime.get()), std::optional<DragData>(data));
        }
        QMimeData text;
        // The right layout under the plain text format must still be refused, so that dragged text
        // is not taken for a tree node.
        text.setText(s("request\nid"));
        QVERIFY(!dragDataFrom(&text));
        QMimeData bad;
        // The format is right but the kind is unknown.
        bad.setData(s("application/x-orvella-tree-node"), "table\nid");
        QVERIFY(!dragDataFrom(&bad));
        // Setting the same format again replaces the data. This time the kind is known and the id
        // is empty.
        bad.setData(s("application/x-orvella-tree-node"), "request\n");
        QVERIFY(!dragDataFrom(&bad));
    }

    // Each accepted drop, and the tree as a later start reads it back: only the listed lines change.
    void acceptedDropsMoveAndPersist_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("changed");

        // The kind is stored in the table as an int and cast back to DragKind by the test.
        const int request = int(DragKind::request), folder = int(DragKind::folder);
        QTest::newRow("request before another of its folder")
            << request << s("Two") << s("request:One") << QStringList{s("Docs@Alpha: Drafts | Two One")};
        // The request takes the place just before the target, so both the folder it leaves and the
        // folder it joins are listed.
        QTest::newRow("request before a request of another folder")
            << request << s("One") << s("request:Mail")
            << QStringList{s("Docs@Alpha: Drafts | Two"), s("Inbox@Beta:  | One Mail")};
        QTest::newRow("request onto a folder goes to its end")
            << request << s("Mail") << s("folder:Media")
            << QStringList{s("Media@Alpha:  | Mail"), s("Inbox@Beta:  | ")};
        QTest::newRow("request onto its own collection goes to the end of its top level")
            << request << s("One") << s("col:Alpha")
            << QStringList{s("Alpha: Docs Media | Root One"), s("Docs@Alpha: Drafts | Two")};
        // Drafts is listed although it was not dragged: its line names its collection, which
        // changes along with its parent Docs.
        QTest::newRow("folder before a top-level folder of another collection, with its content")
            << folder << s("Docs") << s("folder:Inbox")
            << QStringList{s("Alpha: Media | Root"), s("Beta: Docs Inbox | Loose"),
                           s("Docs@Beta: Drafts | One Two"), s("Drafts@Beta:  | Sketch")};
        QTest::newRow("sub-folder onto its own collection becomes the last top-level folder")
            << folder << s("Drafts") << s("col:Alpha")
            << QStringList{s("Alpha: Docs Media Drafts | Root"), s("Docs@Alpha:  | One Two")};
        // The target lies inside the dragged folder. Docs only moves to the end of Alpha's top
        // level, and the line of Docs is not listed because Drafts has to stay in it.
        QTest::newRow("folder onto its own sub-folder keeps it inside")
            << folder << s("Docs") << s("folder:Drafts") << QStringList{s("Alpha: Media Docs | Root")};
        QTest::newRow("folder onto a top-level request of another collection")
            << folder << s("Media") << s("request:Loose")
            << QStringList{s("Alpha: Docs | Root"), s("Beta: Inbox Media | Loose"), s("Media@Beta:  | ")};
        // Gamma gets an order one below Alpha's 0, so Alpha and Beta keep the orders 0 and 1.
        QTest::newRow("third collection before the first")
            << int(DragKind::collection) << s("Gamma") << s("col:Alpha")
            << QStringList{s("Gamma#-1 Alpha#0 Beta#1")};
    }
    void acceptedDropsMoveAndPersist() {
        QFETCH(int, kind);
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        QFETCH(QStringList, changed);
        DragWindow w;
        const QStringList before = storedTree(w);

        const QModelIndex row = w.rowFor(target);
        // Stops on a misspelt target, since an invalid index has no rectangle to aim the events
        // at.
        QVERIFY(row.isValid());
        const DropOutcome outcome = w.dropOn(row, {DragKind(kind), w.idOf(DragKind(kind), dragged)});
        QVERIFY(outcome.marked);
        QVERIFY(outcome.accepted);
        QCOMPARE(storedTree(w), withChanges(before, changed));
    }

    // Refused payloads leave the row unmarked, and even a drop delivered anyway changes nothing.
    void refusedDropsChangeNothing_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target");
        QTest::newRow("collection onto itself") << int(DragKind::collection) << s("Alpha") << s("col:Alpha");
        QTest::newRow("collection onto a folder")
            << int(DragKind::collection) << s("Beta") << s("folder:Docs");
        QTest::newRow("collection onto a request")
            << int(DragKind::collection) << s("Beta") << s("request:Root");
        QTest::newRow("folder onto itself") << int(DragKind::folder) << s("Docs") << s("folder:Docs");
        // Unlike the drop onto the top-level request Loose among the accepted rows, the target
        // here is inside Docs.
        QTest::newRow("folder onto a request inside a folder")
            << int(DragKind::folder) << s("Media") << s("request:One");
        QTest::newRow("request onto itself") << int(DragKind::request) << s("Root") << s("request:Root");
        QTest::newRow("request that no longer exists")
            << int(DragKind::request) << s("Gone") << s("col:Beta");
    }
    void refusedDropsChangeNothing() {
        QFETCH(int, kind);
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        DragWindow w;
        const QStringList before = storedTree(w);
        int changes = 0;
        // Connected after the fixture is built, so only signals caused by the drop are counted.
        // storedTree loads its own state and does not add to the count.
        connect(w.state.get(), &AppState::changed, [&] { ++changes; });
        // idOf would return an empty id for a missing request, so this row uses an id that is
        // filled in but matches nothing.
        const QString id = dragged == s("Gone") ? s("no-such-id") : w.idOf(DragKind(kind), dragged);
        // Guards the other rows: with a misspelt name the drop would be refused for the wrong
        // reason.
        QVERIFY(!id.isEmpty());
        const DropOutcome outcome = w.dropOn(w.rowFor(target), {DragKind(kind), id});
        QVERIFY(!outcome.marked);
        QVERIFY(!outcome.accepted);
        QCOMPARE(changes, 0);
        QCOMPARE(storedTree(w), before);
    }
};

// The moc output has to be included after the class, because a class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_MAIN(TestSidebarDrag)
#include "tst_sidebar_drag.moc"
