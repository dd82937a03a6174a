/*
 * Joins a tree model and its view to AppState, with header buttons above and a search field below.
 * The view reports activations, menu requests and drops as SidebarRow values, and the panel turns
 * them into calls on the state by id. The state's changed signal leads back to refresh, which
 * updates the model first and then shows either the tree or a message. While a pull is being
 * applied, changes to the tree are gathered by a timer instead of being followed one by one.
 */
#include "ui/sidebar/sidebar.h"

#include "i18n/i18n.h"
#include "services/platform/settings_service.h"
#include "ui/common/translated.h"
#include "ui/common/ui_guard.h"
#include "ui/controls/common.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/interchange/import_flow.h"
#include "ui/sidebar/sidebar_menus.h"
#include "ui/sidebar/sidebar_tree_model.h"
#include "ui/sidebar/sidebar_tree_view.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/theme.h"

#include <QAction>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvella {

namespace {

// Takes the key of the tooltip and not its translated text; the key goes on to smallIconButton as
// it is.
QToolButton* headerButton(const QString& icon, const char* tooltipKey, QWidget* parent) {
    QToolButton* button = smallIconButton(tooltipKey, parent);
    button->setIcon(themedIcon(icon, ThemeColor::muted));
    button->setIconSize(QSize(17, 17));
    // Tight buttons leave the title room for its longer translations.
    button->setFixedSize(24, 24);
    return button;
}

} // namespace

CollectionsSidebar::CollectionsSidebar(AppState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("collectionsSidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QToolButton* collapse = headerButton(QStringLiteral("unfold_less"), "r.collapse_all", this);
    collapse->setObjectName(QStringLiteral("collapseAll"));
    connect(collapse, &QToolButton::clicked, this, guarded([this] { m_state.collapseAllNodes(); }));
    QToolButton* expand = headerButton(QStringLiteral("unfold_more"), "r.expand_all", this);
    expand->setObjectName(QStringLiteral("expandAll"));
    connect(expand, &QToolButton::clicked, this, guarded([this] { m_state.expandAllNodes(); }));
    QToolButton* import = headerButton(QStringLiteral("file_download"), "c.import", this);
    import->setObjectName(QStringLiteral("importButton"));
    connect(import, &QToolButton::clicked, this, guarded([this] { pickAndImport(m_state); }));
    QToolButton* newCollection = headerButton(QStringLiteral("create_new_folder"), "sb.new_collection", this);
    newCollection->setObjectName(QStringLiteral("newCollection"));
    connect(newCollection, &QToolButton::clicked, this, guarded([this] {
                askText(this, t("sb.new_collection"), t("sb.collection_name"), {},
                        [this](std::optional<QString> name) {
                            if (name)
                                m_state.createCollection(*name);
                        });
            }));
    // The header gets the four buttons as one widget. With no margins and no spacing they stand
    // edge to edge, 4 times 24, so 96 pixels in all.
    auto* actions = new QWidget(this);
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(0);
    for (QToolButton* button : {collapse, expand, import, newCollection}) {
        button->setParent(actions);
        actionRow->addWidget(button);
    }
    auto* header = translatedPanelHeader("sb.collections", {actions}, this);
    column->addWidget(header);
    column->addWidget(divider(Qt::Horizontal, this));

    // Holds two pages, the message and the tree; refresh chooses between them.
    m_body = new QStackedWidget(this);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("treeMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setProperty("role", QStringLiteral("muted"));
    m_body->addWidget(m_message);
    // The view is built on the model, so the model comes first. Both must exist before refresh
    // runs and before the changed signal is connected, because those handlers use them without a
    // null test.
    m_model = new SidebarTreeModel(m_state, this);
    m_tree = new SidebarTreeView(m_model, this);
    translated(m_tree, [this] { m_tree->setAccessibleName(t("sb.collections")); });
    // The view asks the first rule whether a row takes the dragged node and uses the second to
    // make the move, so it needs no knowledge of collections or folders itself.
    m_tree->setDropRules(
        [this](const SidebarRow& target, const DragData& dragged) { return willAccept(target, dragged); },
        [this](const SidebarRow& target, const DragData& dragged) { accept(target, dragged); });
    connect(m_tree, &SidebarTreeView::rowActivated, this,
            guarded([this](const SidebarRow& row) { activate(row); }));
    connect(m_tree, &SidebarTreeView::menuRequested, this,
            guarded([this](const SidebarRow& row, const QPoint& at) { showMenu(row, at); }));
    m_body->addWidget(m_tree);
    column->addWidget(m_body, 1);
    column->addWidget(divider(Qt::Horizontal, this));

    // The query outlives the field (a page built anew makes a new one): show it.
    m_search = new QLineEdit(m_state.sidebarQuery(), this);
    m_search->setObjectName(QStringLiteral("sidebarSearch"));
    // Lets eventFilter see key presses before the field handles them.
    m_search->installEventFilter(this);
    m_search->setFont(sizedFont(12.5));
    setFieldHeight(m_search, 30);
    QAction* searchIcon = m_search->addAction(themedIcon(QStringLiteral("search"), ThemeColor::muted),
                                              QLineEdit::LeadingPosition);
    m_clearSearch = m_search->addAction(themedIcon(QStringLiteral("close"), ThemeColor::muted),
                                        QLineEdit::TrailingPosition);
    m_clearSearch->setObjectName(QStringLiteral("clearSearch"));
    // The actions' texts are their buttons' accessible names and tooltips.
    translated(m_search, [this, searchIcon] {
        // The function uses both actions of the field, so it is set up after they have been made.
        m_search->setPlaceholderText(t("sb.search_requests"));
        m_search->setAccessibleName(t("sb.search_requests"));
        searchIcon->setText(t("sb.search_requests"));
        m_clearSearch->setText(t("sb.clear_search"));
    });
    // Goes through textChanged like typing does, so the action hides itself and the stored query
    // is emptied in one place.
    connect(m_clearSearch, &QAction::triggered, m_search, &QLineEdit::clear);
    connect(m_search, &QLineEdit::textChanged, this, guarded([this](const QString& text) {
                updateClearAction();
                m_state.setSidebarQuery(text);
            }));
    connect(&m_state.sidebarSearchFocus(), &FocusHandle::focusRequested, m_search,
            [this] { m_search->setFocus(Qt::ShortcutFocusReason); });
    updateClearAction();
    auto* searchBox = new QWidget(this);
    auto* searchRow = new QVBoxLayout(searchBox);
    searchRow->setContentsMargins(8, 8, 8, 8);
    searchRow->addWidget(m_search);
    column->addWidget(searchBox);

    // Following a change walks the rows shown, milliseconds in a large tree. A pull changes the tree at
    // every slice it applies, in the slice's own turn: the rows follow in a turn of their own, once for
    // the slices of a tenth of a second, or of twenty times the last walk when that is longer, so that
    // following stays a small part of the pull however large the tree.
    m_rebuild.setSingleShot(true);
    // The shortest wait, a tenth of a second; it holds until the first walk has been timed.
    m_rebuild.setInterval(100);
    connect(&m_rebuild, &QTimer::timeout, this, guarded([this] {
        // Timed anew at each run, so the wait follows the size of the tree. A walk of 3 ms asks
        // for 60 and stays at 100; one of 12 ms sets the next wait to 240. At twenty times its own
        // length, walking takes at most about a twenty-first of the time.
        QElapsedTimer walk;
        walk.start();
        refresh();
        m_rebuild.setInterval(int(std::max<qint64>(100, 20 * walk.elapsed())));
    }));
    connect(&m_state, &AppState::changed, this, [this] {
        // Outside a pull the rows follow at once. During one they also do if the tree itself is
        // unchanged, so a new theme or message does not wait. A running timer is not started
        // again: steady slices would otherwise keep pushing the refresh back until the pull was
        // over.
        if (!m_state.applyingPull() || !m_model->treeChanged())
            refresh();
        else if (!m_rebuild.isActive())
            m_rebuild.start();
    });
    // The signal reports later changes only, so the first rows and the choice of page are made
    // here.
    refresh();
}

void CollectionsSidebar::updateClearAction() {
    m_clearSearch->setVisible(!m_search->text().isEmpty());
}

void CollectionsSidebar::refresh() {
    // Must come first: the count of visible collections asked for below belongs to the model as
    // just refreshed.
    m_model->refresh();
    // Both cases show the message page and differ in its text: no collections at all, or some that
    // the query has filtered out.
    if (m_state.collections().isEmpty() || m_model->visibleCollections() == 0) {
        m_message->setText(m_state.collections().isEmpty() ? t("sb.no_collections") : t("sb.no_results"));
        m_body->setCurrentWidget(m_message);
    } else {
        m_body->setCurrentWidget(m_tree);
    }
    // The rows take the theme's colours when they are painted.
    const AppThemeId theme = currentAppTheme().id;
    // Starts without a value, which differs from any theme, so the first call asks for a repaint
    // too. After that one is asked for here only when the theme has changed.
    if (m_paintedTheme != theme) {
        m_paintedTheme = theme;
        m_tree->viewport()->update();
    }
}

bool CollectionsSidebar::eventFilter(QObject* watched, QEvent* event) {
    // The order of the tests matters: the cast to a key event is valid only once the type is known
    // to be KeyPress. With the message page showing there is no tree to enter, and Down goes to
    // the field as usual.
    if (watched == m_search && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down && m_body->currentWidget() == m_tree) {
        // Tells the tree whether there is text in the field. Returning true then swallows the key,
        // so the field does not act on it as well.
        m_tree->enterFromSearch(!m_search->text().isEmpty());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CollectionsSidebar::activate(const SidebarRow& row) {
    // Collections and folders open or close; the change goes into the stored set and comes back
    // through refresh. A request is opened instead.
    if (row.kind != SidebarRow::Kind::request) {
        m_state.toggleNodeCollapsed(row.key());
        return;
    }
    // The row carries an id, not the request, so a request deleted since the row was made is
    // simply not opened.
    if (const SavedRequestPtr clicked = m_state.requestById(row.id))
        m_state.openRequest(clicked);
}

void CollectionsSidebar::showMenu(const SidebarRow& row, const QPoint& globalPosition) {
    // Finds the node in the state by the row's id, so the menu works on its present name, style
    // and auth. An id that is no longer there shows no menu.
    switch (row.kind) {
    case SidebarRow::Kind::collection:
        // The loop can run on after a match because the menu pops up without waiting: the loop has
        // ended before a chosen entry can change the list.
        for (const Collection& collection : m_state.collections())
            if (collection.id == row.id)
                showCollectionMenu(m_state, this, collection, globalPosition);
        return;
    case SidebarRow::Kind::folder:
        for (const Folder& folder : m_state.folders())
            if (folder.id == row.id)
                showFolderMenu(m_state, this, folder, globalPosition);
        return;
    case SidebarRow::Kind::request:
        if (const SavedRequestPtr request = m_state.requestById(row.id))
            showRequestMenu(m_state, this, *request, globalPosition);
        return;
    }
}

bool CollectionsSidebar::isKnown(const DragData& dragged) const {
    // Looks the id up among nodes of its own kind, so the same id under another kind does not
    // count.
    switch (dragged.kind) {
    case DragKind::collection:
        return std::ranges::any_of(m_state.collections(),
                                   [&](const Collection& c) { return c.id == dragged.id; });
    case DragKind::folder:
        return std::ranges::any_of(m_state.folders(), [&](const Folder& f) { return f.id == dragged.id; });
    case DragKind::request:
        return m_state.requestById(dragged.id) != nullptr;
    }
    return false;
}

// The row under the pointer decides everything: there is no drop between rows. A node is never
// dropped on its own row.
bool CollectionsSidebar::willAccept(const SidebarRow& target, const DragData& dragged) const {
    // Comes before the rules by kind, so that they can take the node's existence for granted.
    if (!isKnown(dragged))
        return false;
    // In short, a collection's row takes a folder, a request or another collection; a folder's row
    // takes requests and other folders. A request's row takes other requests, and folders only
    // when it has no folder itself: with a folderId set it refuses them.
    switch (target.kind) {
    case SidebarRow::Kind::collection:
        return !(dragged.kind == DragKind::collection && dragged.id == target.id);
    case SidebarRow::Kind::folder:
        return dragged.kind != DragKind::collection &&
               !(dragged.kind == DragKind::folder && dragged.id == target.id);
    case SidebarRow::Kind::request:
        switch (dragged.kind) {
        case DragKind::collection:
            return false;
        case DragKind::folder:
            // Folders are shown above a collection's top-level requests, never among a folder's.
            return !target.folderId.has_value();
        case DragKind::request:
            return dragged.id != target.id;
        }
    }
    return false;
}

// Makes the move for the pairs that willAccept lets through, so the two have to be changed
// together. A pair refused there for its kinds, such as a collection on a folder, has no move
// here, apart from a folder on a request inside a folder, whose folderId is not tested again.
void CollectionsSidebar::accept(const SidebarRow& target, const DragData& dragged) {
    switch (target.kind) {
    case SidebarRow::Kind::collection:
        switch (dragged.kind) {
        case DragKind::collection:
            m_state.moveCollection(dragged.id, target.id);
            return;
        case DragKind::folder:
            m_state.moveFolder(dragged.id, target.id);
            return;
        case DragKind::request:
            // Without a folder the request lands at the top level of the collection.
            m_state.moveRequest(dragged.id, target.id, std::nullopt);
            return;
        }
        return;
    case SidebarRow::Kind::folder:
        // A folder lands before this one when it is a top-level folder, else at the end; it can never
        // end up inside its own sub-tree.
        if (dragged.kind == DragKind::folder)
            m_state.moveFolder(dragged.id, target.collectionId, target.id);
        else if (dragged.kind == DragKind::request)
            m_state.moveRequest(dragged.id, target.collectionId, target.id);
        return;
    // A folder goes to the top level of the target's collection. A request joins the target's own
    // folder, or the top level if it has none, with the target's id passed along as its place.
    case SidebarRow::Kind::request:
        if (dragged.kind == DragKind::folder)
            m_state.moveFolder(dragged.id, target.collectionId);
        else if (dragged.kind == DragKind::request)
            m_state.moveRequest(dragged.id, target.collectionId, target.folderId, target.id);
        return;
    }
}

} // namespace orvella
