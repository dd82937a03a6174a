/*
 * Draws the rows of the model and turns mouse, keyboard and drag input into the signals
 * rowActivated and menuRequested and into calls of the two drop rules. It changes no tree data
 * itself; whoever receives the signals does, and the model may then change under the running
 * handler, so handlers copy the row before they emit. A press is remembered in m_pressed, and the
 * moves and the release after it decide whether it becomes a drag or a click. Drag and drop marks
 * are kept as row keys.
 */
#include "ui/sidebar/sidebar_tree_view.h"

#include "i18n/i18n.h"
#include "ui/common/ui_guard.h"
#include "ui/sidebar/sidebar_rows.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QToolTip>

namespace orvella {

namespace {

QString menuTooltip(SidebarRow::Kind kind) {
    switch (kind) {
    case SidebarRow::Kind::collection:
        return t("sb.collection_actions");
    case SidebarRow::Kind::folder:
        return t("sb.folder_actions");
    case SidebarRow::Kind::request:
        break;
    }
    return t("sb.request_actions");
}

DragKind dragKindOf(SidebarRow::Kind kind) {
    switch (kind) {
    case SidebarRow::Kind::collection:
        return DragKind::collection;
    case SidebarRow::Kind::folder:
        return DragKind::folder;
    case SidebarRow::Kind::request:
        break;
    }
    return DragKind::request;
}

} // namespace

SidebarTreeView::SidebarTreeView(SidebarTreeModel* model, QWidget* parent)
    : QListView(parent), m_model(model) {
    setObjectName(QStringLiteral("collectionsTree"));
    setModel(model);
    setItemDelegate(new SidebarRowDelegate(this));
    // The layout relies on one height for all rows, so the delegate must not vary it.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click on a row leaves the focus in the editors; Tab reaches the tree for the arrow keys.
    setFocusPolicy(Qt::TabFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setViewportMargins(0, 4, 0, 4);
    // A row that leaves the model must not stay marked.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { setHovered({}, false); });
}

// Until these are set nothing can be dropped: without the first no row accepts, and without the
// second dropEvent() ignores the drop. The first is asked again on the moves of a drag, so it
// should be quick and change nothing.
void SidebarTreeView::setDropRules(WillAccept willAccept, OnAccept onAccept) {
    m_willAccept = std::move(willAccept);
    m_onAccept = std::move(onAccept);
}

// Compared by key, so the mark stays with its row when rows above it come or go. An empty
// m_dropKey means no mark.
bool SidebarTreeView::isDropMarked(const QModelIndex& index) const {
    const SidebarRow* row = m_model->rowOf(index);
    return row && !m_dropKey.isEmpty() && row->key() == m_dropKey;
}

bool SidebarTreeView::isDragged(const QModelIndex& index) const {
    const SidebarRow* row = m_model->rowOf(index);
    return row && !m_dragKey.isEmpty() && row->key() == m_dragKey;
}

bool SidebarTreeView::onMenuButton(const QModelIndex& index, const QPoint& position) const {
    return index.isValid() && SidebarRowGeometry::menuButton(visualRect(index)).contains(position);
}

// Does nothing for a key without a shown row, so callers may pass the empty key.
void SidebarTreeView::updateKey(const QString& key) {
    if (const QModelIndex index = m_model->indexOfKey(key); index.isValid())
        viewport()->update(visualRect(index));
}

void SidebarTreeView::setHovered(const QModelIndex& index, bool overButton) {
    if (index == m_hovered && overButton == m_overButton)
        return;
    if (m_hovered.isValid())
        viewport()->update(visualRect(m_hovered));
    m_hovered = index;
    m_overButton = overButton;
    if (index.isValid())
        viewport()->update(visualRect(index));
}

void SidebarTreeView::setDropMarked(const QString& key) {
    if (key == m_dropKey)
        return;
    const QString old = m_dropKey;
    m_dropKey = key;
    updateKey(old);
    updateKey(key);
}

bool SidebarTreeView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip: {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const SidebarRow* row = m_model->rowOf(index);
        QString text;
        if (row && onMenuButton(index, help->pos()))
            text = menuTooltip(row->kind);
        else if (row && SidebarRowGeometry::authMarker(*row, visualRect(index)).contains(help->pos()))
            text = row->authMarker;
        // An empty text hides a tip left over from another spot. The event counts as handled
        // either way, so the base class shows no tip of its own.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    // No mouse move follows once the pointer is outside, so the hover mark has to go here.
    case QEvent::Leave:
        setHovered({}, false);
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

void SidebarTreeView::mousePressEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    // Forgotten first, so that a press on empty space or with another button cannot complete an
    // earlier one.
    m_pressed = QPersistentModelIndex();
    const SidebarRow* row = m_model->rowOf(index);
    if (!row)
        return;
    if (event->button() == Qt::RightButton) {
        const SidebarRow pressed = *row;
        emit menuRequested(pressed, event->globalPosition().toPoint());
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // A persistent index follows the row if others are inserted or removed before the release,
        // and turns invalid if the row itself goes.
        m_pressed = index;
        m_pressPosition = position;
    }
}

void SidebarTreeView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    setHovered(index, onMenuButton(index, position));
    // The distance is the sum of both axes. With a start distance of 10, moving from (20, 20) to
    // (26, 23) makes 9 and starts nothing; (27, 23) makes 10 and starts the drag.
    if (!m_pressed.isValid() || !(event->buttons() & Qt::LeftButton) ||
        (position - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    const QModelIndex dragged = m_pressed;
    m_pressed = QPersistentModelIndex(); // a drag is never also a click
    // A press on the menu button drags nothing, and as m_pressed is already cleared, its release
    // is no click either.
    if (!onMenuButton(dragged, m_pressPosition))
        runDrag(dragged);
}

void SidebarTreeView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    const bool click = m_pressed.isValid() && event->button() == Qt::LeftButton && index == m_pressed;
    // The menu opens when both press and release hit the button. A press on the button released
    // elsewhere on the same row, within the drag distance, activates the row instead.
    const bool onButton = click && onMenuButton(index, m_pressPosition) && onMenuButton(index, position);
    m_pressed = QPersistentModelIndex();
    const SidebarRow* row = m_model->rowOf(index);
    if (!click || !row)
        return;
    const SidebarRow released = *row;
    if (onButton)
        emit menuRequested(released, menuPosition(index));
    else
        emit rowActivated(released);
}

// Just under the button, for the mouse and the menu key alike, in global coordinates.
QPoint SidebarTreeView::menuPosition(const QModelIndex& index) const {
    return viewport()->mapToGlobal(SidebarRowGeometry::menuButton(visualRect(index)).bottomLeft() +
                                   QPoint(0, 1));
}

// An invalid index leaves the current row as it is, as when Left is pressed on a closed
// collection, which has no parent.
void SidebarTreeView::moveTo(const QModelIndex& index) {
    if (!index.isValid())
        return;
    setCurrentIndex(index);
    scrollTo(index);
}

// While searching, the first request is the target: with a collection, a folder and a request on
// top, that is row 2. Otherwise the current row is taken up again. Row 0 stands in when there is
// neither, and in an empty model only the focus moves.
void SidebarTreeView::enterFromSearch(bool searching) {
    QModelIndex target = searching ? QModelIndex() : currentIndex();
    for (int i = 0; searching && !target.isValid() && i < m_model->rowCount(); ++i) {
        const QModelIndex candidate = m_model->index(i);
        if (m_model->rowOf(candidate)->kind == SidebarRow::Kind::request)
            target = candidate;
    }
    moveTo(target.isValid() ? target : m_model->index(0));
    setFocus(Qt::TabFocusReason);
}

void SidebarTreeView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    const SidebarRow* found = m_model->rowOf(current);
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    const bool handled = found && (menuKey || event->key() == Qt::Key_Right || event->key() == Qt::Key_Left ||
                                   event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
    // Up, Down and the other keys keep the list's own behaviour.
    if (!handled) {
        QListView::keyPressEvent(event);
        return;
    }
    event->accept();
    const SidebarRow row = *found; // the model may change under the signals
    const bool node = row.kind != SidebarRow::Kind::request;
    if (menuKey) {
        // The menu's place comes from the row's rectangle, so the row has to be scrolled into view
        // first.
        scrollTo(current);
        emit menuRequested(row, menuPosition(current));
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit rowActivated(row);
    } else if (event->key() == Qt::Key_Right) {
        // A closed node opens; an open one leads to its first row.
        if (node && !row.open) {
            emit rowActivated(row);
        } else if (node) {
            // The next row is a child only if it lies deeper. Below an open folder at depth 1, a
            // row at depth 2 is entered; another at depth 1 means the folder shows nothing, and
            // the current row stays.
            const QModelIndex below = current.siblingAtRow(current.row() + 1);
            const SidebarRow* child = m_model->rowOf(below);
            if (child && child->depth > row.depth)
                moveTo(below);
        }
    } else if (node && row.open) {
        emit rowActivated(row); // Left closes an open node
    } else {
        moveTo(m_model->indexOfKey(row.parentKey())); // and leads from anything else to its parent
    }
}

void SidebarTreeView::contextMenuEvent(QContextMenuEvent* event) {
    // The menu key's own press opens the menu (some platforms send no context event for it); the
    // pointer's right button is handled on press.
    event->accept();
}

// Qt sends this event in place of the second press; without recording it, the second release would
// find no pressed row and not count as a click.
void SidebarTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A second click is one more click, as on any row.
    mousePressEvent(event);
}

void SidebarTreeView::runDrag(const QModelIndex& index) {
    const SidebarRow* row = m_model->rowOf(index);
    if (!row)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(dragMimeData({dragKindOf(row->kind), row->id}));
    drag->setPixmap(dragChip(row->name, devicePixelRatioF()));
    drag->setHotSpot(m_pressPosition - visualRect(index).topLeft());
    // The row stays where it is, faded, until the drag ends.
    m_dragKey = row->key();
    updateKey(m_dragKey);
    // exec() runs until the drag ends and handles other events meanwhile, so the view may be
    // destroyed and the model changed by then. Neither row nor index is used after it.
    const QPointer<SidebarTreeView> self(this);
    drag->exec(Qt::MoveAction);
    if (!self)
        return;
    const QString key = m_dragKey;
    m_dragKey.clear();
    updateKey(key);
}

QModelIndex SidebarTreeView::acceptingRow(const QPoint& position, const QMimeData* mime) const {
    const QModelIndex index = indexAt(position);
    const SidebarRow* row = m_model->rowOf(index);
    const std::optional<DragData> payload = dragDataFrom(mime);
    if (!row || !payload || !m_willAccept)
        return {};
    // Starts as false, so a rule that ends without giving an answer refuses the row.
    bool accepted = false;
    runGuarded([&] { accepted = m_willAccept(*row, *payload); });
    return accepted ? index : QModelIndex();
}

void SidebarTreeView::dragEnterEvent(QDragEnterEvent* event) {
    // Any tree payload is followed over the rows; each row decides for itself.
    if (!dragDataFrom(event->mimeData())) {
        event->ignore();
        return;
    }
    dragMoveEvent(event);
    // Accepted even if the row under the pointer refused just now: without an accepted enter event
    // Qt would send no moves, and no other row could be tried.
    event->accept();
}

void SidebarTreeView::dragMoveEvent(QDragMoveEvent* event) {
    const QPoint position = event->position().toPoint();
    const QModelIndex target = acceptingRow(position, event->mimeData());
    const SidebarRow* row = m_model->rowOf(target);
    setDropMarked(row ? row->key() : QString());
    if (row)
        event->acceptProposedAction();
    else
        event->ignore(visualRect(indexAt(position)));
}

void SidebarTreeView::dragLeaveEvent(QDragLeaveEvent*) {
    setDropMarked({});
}

void SidebarTreeView::dropEvent(QDropEvent* event) {
    // A drop arrives without a leave event, so the mark is cleared here as well.
    setDropMarked({});
    const QModelIndex target = acceptingRow(event->position().toPoint(), event->mimeData());
    const SidebarRow* row = m_model->rowOf(target);
    if (!row || !m_onAccept) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const SidebarRow onto = *row;
    // acceptingRow() gives a row only when the payload could be read, so there is a value to take.
    // Both copies are made before the rule runs, since it may change the tree.
    const DragData dragged = *dragDataFrom(event->mimeData());
    runGuarded([&] { m_onAccept(onto, dragged); });
}

} // namespace orvella
