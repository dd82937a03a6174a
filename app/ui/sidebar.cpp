/*
 * Builds the collections panel out of one widget per tree row and turns clicks, menus and drops
 * into calls on AppState. Control runs in a circle: a handler changes the state, the changed
 * signal calls refresh, and refresh compares a text of what the tree shows with the last one. On a
 * difference rebuildTree discards the rows and makes new ones, going down the folders through
 * addChildren. Since a row may be replaced while its own click or drag is still running, handlers
 * hold copies of ids or nodes, not pointers to rows, and old rows are deleted later.
 */
#include "ui/sidebar.h"

#include "i18n/i18n.h"
#include "services/settings_service.h"
#include "ui/app_icons.h"
#include "ui/auth_editor.h"
#include "ui/common.h"
#include "ui/common_dialogs.h"
#include "ui/import_flow.h"
#include "ui/node_style.h"
#include "ui/sidebar_menus.h"
#include "ui/sidebar_rows.h"
#include "ui/theme.h"
#include "ui/ui_guard.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvella {

namespace {

// The prefix keeps the two kinds of node apart in the one set of collapsed keys: a collection and
// a folder with the id 7 become col-7 and folder-7. The set is stored, so entries written under
// one prefix stop matching when the prefix changes.
QString collectionKey(const QString& id) {
    return QStringLiteral("col-") + id;
}

QString folderKey(const QString& id) {
    return QStringLiteral("folder-") + id;
}

// The key marker's tooltip for a setting of its own; empty (no marker) for none and inherit.
QString authMarker(const AuthConfig& auth) {
    if (auth.type() == AuthType::none || auth.type() == AuthType::inherit)
        return {};
    return t("au.tab") + QStringLiteral(": ") + authTypeLabel(auth.type());
}

QToolButton* headerButton(const QString& icon, const QString& tooltip, QWidget* parent) {
    QToolButton* button = smallIconButton(tooltip, parent);
    button->setIcon(themedIcon(icon, ThemeColor::muted));
    button->setIconSize(QSize(17, 17));
    // The button shows an icon and no text, so the tooltip is also the name a screen reader reads
    // out.
    button->setAccessibleName(tooltip);
    return button;
}

} // namespace

CollectionsSidebar::CollectionsSidebar(AppState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("collectionsSidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // These texts are looked up once, while the panel is built. Nothing in refresh sets them
    // again, so a new language shows when the panel is made anew.
    QToolButton* collapse = headerButton(QStringLiteral("unfold_less"), t("r.collapse_all"), this);
    collapse->setObjectName(QStringLiteral("collapseAll"));
    connect(collapse, &QToolButton::clicked, this, guarded([this] { m_state.collapseAllNodes(); }));
    QToolButton* expand = headerButton(QStringLiteral("unfold_more"), t("r.expand_all"), this);
    expand->setObjectName(QStringLiteral("expandAll"));
    connect(expand, &QToolButton::clicked, this, guarded([this] { m_state.expandAllNodes(); }));
    QToolButton* import = headerButton(QStringLiteral("file_download"), t("c.import"), this);
    import->setObjectName(QStringLiteral("importButton"));
    connect(import, &QToolButton::clicked, this, guarded([this] { pickAndImport(m_state); }));
    QToolButton* newCollection =
        headerButton(QStringLiteral("create_new_folder"), t("sb.new_collection"), this);
    newCollection->setObjectName(QStringLiteral("newCollection"));
    connect(newCollection, &QToolButton::clicked, this, guarded([this] {
                askText(this, t("sb.new_collection"), t("sb.collection_name"), {},
                        [this](std::optional<QString> name) {
                            // No value means there is nothing to create. The new row is not added
                            // here: it comes with the changed signal.
                            if (name)
                                m_state.createCollection(*name);
                        });
            }));
    auto* header = new PanelHeader(t("sb.collections"), {collapse, expand, import, newCollection}, this);
    header->setContentsMargins(12, 0, 6, 0);
    column->addWidget(header);
    column->addWidget(divider(Qt::Horizontal, this));

    // Two pages share the middle of the panel, the message and the tree; rebuildTree picks the one
    // to show.
    m_body = new QStackedWidget(this);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("treeMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setProperty("role", QStringLiteral("muted"));
    m_body->addWidget(m_message);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The row container takes the width of the viewport, which is why the horizontal bar can stay
    // off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget below hands it over to the scroll area, which then
    // owns it.
    m_rows = new QWidget;
    m_rows->setObjectName(QStringLiteral("treeRows"));
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 4, 0, 4);
    m_rowsLayout->setSpacing(0);
    // The stretch takes the spare height and keeps a short tree at the top. It must stay the last
    // item: addRow counts on it when it works out where to insert.
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(m_rows);
    m_body->addWidget(m_scroll);
    column->addWidget(m_body, 1);
    column->addWidget(divider(Qt::Horizontal, this));

    // The query outlives the field (a hidden sidebar or a new language makes a new one): show it.
    m_search = new QLineEdit(m_state.sidebarQuery(), this);
    m_search->setObjectName(QStringLiteral("sidebarSearch"));
    m_search->setPlaceholderText(t("sb.search_requests"));
    m_search->setFont(sizedFont(12.5));
    setFieldHeight(m_search, 30);
    m_search->addAction(themedIcon(QStringLiteral("search"), ThemeColor::muted), QLineEdit::LeadingPosition);
    m_clearSearch = m_search->addAction(themedIcon(QStringLiteral("close"), ThemeColor::muted),
                                        QLineEdit::TrailingPosition);
    m_clearSearch->setObjectName(QStringLiteral("clearSearch"));
    m_clearSearch->setToolTip(t("sb.clear_search"));
    // Clearing the field emits textChanged, so the query in the state is reset by the same handler
    // that follows typing.
    connect(m_clearSearch, &QAction::triggered, m_search, &QLineEdit::clear);
    // Connected after the field got its initial text, so showing the stored query does not write
    // it back. The handler leaves the rows alone; they follow through AppState::changed.
    connect(m_search, &QLineEdit::textChanged, this, guarded([this](const QString& text) {
                updateClearAction();
                m_state.setSidebarQuery(text);
            }));
    connect(&m_state.sidebarSearchFocus(), &FocusHandle::focusRequested, m_search,
            [this] { m_search->setFocus(Qt::ShortcutFocusReason); });
    // The initial text was set before textChanged was connected, so the clear action has to be
    // brought in line by hand once.
    updateClearAction();
    auto* searchBox = new QWidget(this);
    auto* searchRow = new QVBoxLayout(searchBox);
    searchRow->setContentsMargins(8, 8, 8, 8);
    searchRow->addWidget(m_search);
    column->addWidget(searchBox);

    connect(&m_state, &AppState::changed, this, &CollectionsSidebar::refresh);
    // The signal reports later changes; the first rows need a call of their own.
    refresh();
}

void CollectionsSidebar::updateClearAction() {
    m_clearSearch->setVisible(!m_search->text().isEmpty());
}

void CollectionsSidebar::refresh() {
    // The shown signature starts out empty, while treeSignature joins at least four parts and so
    // holds at least three separators. The first call therefore always builds the tree.
    const QString signature = treeSignature();
    if (signature == m_shownSignature)
        return;
    // Noted before the rebuild, so that a refresh arriving with the same state while rows are
    // being made returns at once.
    m_shownSignature = signature;
    rebuildTree();
}

QString CollectionsSidebar::treeSignature() const {
    // Besides the nodes, four things change the rows: the query filters them and forces nodes
    // open, the theme colours them, the collapsed set hides children, and the active tab marks one
    // request. Anything else a row comes to show has to be added to this text, or its changes will
    // not reach the screen.
    QStringList parts{m_state.sidebarQuery(), QString::number(int(currentAppTheme().id)),
                      m_state.settings().collapsedNodes().join(QLatin1Char(',')),
                      m_state.activeTab() ? m_state.activeTab()->request()->id : QString()};
    for (const Collection& c : m_state.collections())
        parts << c.id << c.name << c.icon << c.color << QString::number(int(c.auth.type()));
    // Nodes are listed in the order the state gives them, so a changed order alters the text just
    // as a new name does.
    for (const Folder& f : m_state.folders())
        parts << f.id << f.collectionId << f.parentId.value_or(QString()) << f.name << f.icon << f.color
              << QString::number(int(f.auth.type()));
    const bool searching = !m_state.sidebarQuery().isEmpty();
    // A row does not show the URL, so it counts only while a search is on. Without a query,
    // editing a URL leaves the rows as they are.
    for (const SavedRequestPtr& r : m_state.requests())
        parts << r->id << r->collectionId << r->folderId.value_or(QString()) << r->name << r->method
              << (searching ? r->url : QString());
    // The separator is a control character that does not turn up in ordinary names. Without one,
    // the neighbours "ab", "c" and "a", "bc" would give the same text and a change could be
    // missed.
    return parts.join(QChar(0x1F));
}

void CollectionsSidebar::addRow(TreeRow* row) {
    // Inserts before the closing stretch: with three rows the layout counts four items, so the new
    // row gets index 3, after the last row and ahead of the stretch.
    m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
    row->show(); // at once, not when the layout gets round to it
}

void CollectionsSidebar::rebuildTree() {
    // Rows may be the sender of the change (a click): let them finish before they go.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // A row whose drag is running goes only when the drag has ended.
    for (TreeRow* row : m_rows->findChildren<TreeRow*>(Qt::FindDirectChildrenOnly)) {
        // A row waiting for its deletion is still a child of m_rows, although an earlier rebuild
        // took it out of the layout. A dragged row can wait through several rebuilds; without this
        // test each of them would connect its dragFinished again.
        if (m_rowsLayout->indexOf(row) < 0)
            continue; // already on its way out
        // Taking a widget out of a layout neither hides nor deletes it. Unless hidden as well, the
        // old row would stay on screen among the new ones until its deletion.
        m_rowsLayout->removeWidget(row);
        row->hide();
        if (row->isDragging())
            connect(row, &TreeRow::dragFinished, row, &QObject::deleteLater);
        else
            row->deleteLater();
    }

    QList<Collection> visible;
    for (const Collection& collection : m_state.collections())
        if (m_state.collectionVisible(collection))
            visible.append(collection);
    // The second test covers the first, too; they differ in the text shown. With no collections at
    // all the message says so, while three collections and a query that none of them passes give
    // the message for no results.
    if (m_state.collections().isEmpty() || visible.isEmpty()) {
        m_message->setText(m_state.collections().isEmpty() ? t("sb.no_collections") : t("sb.no_results"));
        m_body->setCurrentWidget(m_message);
        return;
    }
    m_body->setCurrentWidget(m_scroll);

    // While searching, nodes count as open whatever the collapsed set says, so that a hit inside a
    // closed folder is seen. Building the rows only reads the set, so closed nodes are closed
    // again once the query is cleared.
    const bool searching = !m_state.sidebarQuery().isEmpty();
    for (const Collection& collection : std::as_const(visible)) {
        const QString key = collectionKey(collection.id);
        // Collections use the filled form of their icon and a heavier font, folders the outlined
        // form and a plain one; this tells the levels apart besides the indent.
        NodeRow::Look look{.glyph = nodeIconByKey(collection.icon).filled,
                           .color = collection.color,
                           .name = collection.name,
                           .font = textStyleFont(TextStyle::bodyMedium),
                           .open = searching || !m_state.isNodeCollapsed(key),
                           .authMarker = authMarker(collection.auth)};
        look.font.setWeight(QFont::DemiBold);
        auto* row = new NodeRow(key, 0, look, t("sb.collection_actions"), m_rows);
        // The handler changes the stored set and not the row. The collapsed set is part of the
        // signature, so the rebuild that follows opens or closes the node.
        connect(row, &TreeRow::activated, this, guarded([this, key] { m_state.toggleNodeCollapsed(key); }));
        // The collection is captured by value because the loop variable refers into a local list
        // that is gone long before a menu is asked for.
        connect(row, &TreeRow::menuRequested, this, guarded([this, collection](const QPoint& at) {
                    showCollectionMenu(m_state, this, collection, at);
                }));
        makeCollectionDraggable(row, collection);
        addRow(row);
        // Rows below a closed node are not created at all; opening it makes them in the next
        // rebuild. The last argument says whether the collection's own name matches, in which case
        // everything below it is shown.
        if (look.open)
            addChildren(collection.id, std::nullopt, 1, m_state.nameMatches(collection.name));
    }
    // Gives the container its new size before the scroll position is put back. The scroll bar
    // limits a value to its current range, so against the old or a still empty range the position
    // could be lost. If the tree got shorter, the bar stops at its new end.
    m_rows->adjustSize();
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// Adds the rows of one level, folders first and then requests, and calls itself for open folders.
// A parentId without a value stands for the top level of the collection. With the collection at
// depth 0, its folders and loose requests get 1, and a request in a folder's subfolder gets 3.
// ancestorMatches is passed down: once a name on the way matches the query, the nodes below are
// shown without being tested themselves.
void CollectionsSidebar::addChildren(const QString& collectionId, const std::optional<QString>& parentId,
                                     int depth, bool ancestorMatches) {
    const bool searching = !m_state.sidebarQuery().isEmpty();
    for (const Folder& folder : m_state.childFolders(collectionId, parentId)) {
        // A folder that is filtered out takes its whole sub-tree with it, since the descent
        // happens further down in this loop.
        if (!(ancestorMatches || m_state.folderVisible(folder)))
            continue;
        const QString key = folderKey(folder.id);
        const NodeRow::Look look{.glyph = nodeIconByKey(folder.icon).outlined,
                                 .color = folder.color,
                                 .name = folder.name,
                                 .font = sizedFont(13),
                                 .open = searching || !m_state.isNodeCollapsed(key),
                                 .authMarker = authMarker(folder.auth)};
        auto* row = new NodeRow(key, depth, look, t("sb.folder_actions"), m_rows);
        connect(row, &TreeRow::activated, this, guarded([this, key] { m_state.toggleNodeCollapsed(key); }));
        connect(row, &TreeRow::menuRequested, this,
                guarded([this, folder](const QPoint& at) { showFolderMenu(m_state, this, folder, at); }));
        makeFolderDraggable(row, folder);
        addRow(row);
        if (look.open)
            addChildren(collectionId, folder.id, depth + 1,
                        ancestorMatches || m_state.nameMatches(folder.name));
    }
    // Without an active tab this stays empty, which equals no real request id, so no row is
    // marked.
    const QString activeId = m_state.activeTab() ? m_state.activeTab()->request()->id : QString();
    for (const SavedRequestPtr& request : m_state.requestsIn(collectionId, parentId)) {
        if (!(ancestorMatches || m_state.requestVisible(*request)))
            continue;
        auto* row = new RequestRow(request->id, request->method, request->name, depth,
                                   request->id == activeId, m_rows);
        // Only the id is kept, and the request is looked up at the click. The handler thus opens
        // the request as it then is, and does nothing if it has been deleted meanwhile.
        const QString id = request->id;
        connect(row, &TreeRow::activated, this, guarded([this, id] {
                    if (const SavedRequestPtr clicked = m_state.requestById(id))
                        m_state.openRequest(clicked);
                }));
        connect(row, &TreeRow::menuRequested, this, guarded([this, id](const QPoint& at) {
                    if (const SavedRequestPtr clicked = m_state.requestById(id))
                        showRequestMenu(m_state, this, *clicked, at);
                }));
        makeRequestDraggable(row, *request);
        addRow(row);
    }
}

bool CollectionsSidebar::isKnown(const DragData& dragged) const {
    // The kind picks the list to look in, so a folder's id dragged as a collection is not taken
    // for a known node.
    switch (dragged.kind) {
    case DragKind::collection:
        return std::ranges::any_of(m_state.collections(),
                                   [&](const Collection& c) { return c.id == dragged.id; });
    case DragKind::folder:
        return std::ranges::any_of(m_state.folders(), [&](const Folder& f) { return f.id == dragged.id; });
    case DragKind::request:
        return m_state.requestById(dragged.id) != nullptr;
    }
    // Reached only by a kind outside the three cases, which counts as unknown.
    return false;
}

// The row under the pointer decides everything: there is no drop between rows. A node is never
// dropped on its own row.

void CollectionsSidebar::makeCollectionDraggable(TreeRow* row, const Collection& collection) {
    // A collection's row takes a folder, a request or another collection. The id is copied because
    // the callbacks run long after the reference passed in has ended.
    const QString id = collection.id;
    row->setDragSource({DragKind::collection, id}, collection.name);
    // The first callback only answers whether the dragged node may land here; the second makes the
    // move.
    row->setDropTarget(
        [this, id](const DragData& dragged) {
            return isKnown(dragged) && !(dragged.kind == DragKind::collection && dragged.id == id);
        },
        guarded([this, id](const DragData& dragged) {
            switch (dragged.kind) {
            case DragKind::collection:
                m_state.moveCollection(dragged.id, id);
                break;
            case DragKind::folder:
                m_state.moveFolder(dragged.id, id);
                break;
            case DragKind::request:
                // No folder is given, so the request goes to the top level of the collection, even
                // if it came out of a folder.
                m_state.moveRequest(dragged.id, id, std::nullopt);
                break;
            }
        }));
}

void CollectionsSidebar::makeFolderDraggable(TreeRow* row, const Folder& folder) {
    // A folder's row takes requests and other folders. It refuses collections, which exist only at
    // the top of the tree.
    const QString id = folder.id;
    const QString collectionId = folder.collectionId;
    row->setDragSource({DragKind::folder, id}, folder.name);
    row->setDropTarget(
        [this, id](const DragData& dragged) {
            return isKnown(dragged) && dragged.kind != DragKind::collection &&
                   !(dragged.kind == DragKind::folder && dragged.id == id);
        },
        guarded([this, id, collectionId](const DragData& dragged) {
            // A folder lands before this one when it is a top-level folder, else at the end; it can
            // never end up inside its own sub-tree.
            if (dragged.kind == DragKind::folder)
                m_state.moveFolder(dragged.id, collectionId, id);
            else if (dragged.kind == DragKind::request)
                m_state.moveRequest(dragged.id, collectionId, id);
        }));
}

void CollectionsSidebar::makeRequestDraggable(TreeRow* row, const SavedRequest& request) {
    // What a request's row takes depends on where it lies. A request at the top level of its
    // collection accepts folders and other requests; one inside a folder accepts other requests
    // only.
    const QString id = request.id;
    const QString collectionId = request.collectionId;
    // Used twice below: it decides whether a folder may land here, and it names the folder a
    // dropped request moves into.
    const std::optional<QString> folderId = request.folderId;
    row->setDragSource({DragKind::request, id}, request.name);
    row->setDropTarget(
        [this, id, folderId](const DragData& dragged) {
            if (!isKnown(dragged))
                return false;
            switch (dragged.kind) {
            case DragKind::collection:
                return false;
            case DragKind::folder:
                // Folders are shown above a collection's top-level requests, never among a folder's.
                return !folderId.has_value();
            case DragKind::request:
                return dragged.id != id;
            }
            return false;
        },
        guarded([this, id, collectionId, folderId](const DragData& dragged) {
            // A dropped folder goes to the top level of this row's collection, with no folder
            // named as its place. A dropped request joins the folder of this row, and this row's
            // id goes along to mark the place.
            if (dragged.kind == DragKind::folder)
                m_state.moveFolder(dragged.id, collectionId);
            else if (dragged.kind == DragKind::request)
                m_state.moveRequest(dragged.id, collectionId, folderId, id);
        }));
}

} // namespace orvella
