/*
 * Draws the rows of the collections tree as widgets and turns mouse input into signals. TreeRow
 * handles clicks, drags, drops and the common painting; NodeRow and RequestRow choose the
 * indentation, fill the content layout from left to right and then call finish(). The flag
 * m_pressed separates a click from a drag: a left press sets it, a long enough move clears it and
 * starts the drag, and a release emits activated() only while it is still set.
 */
#include "ui/sidebar_rows.h"

#include "i18n/i18n.h"
#include "ui/app_icons.h"
#include "ui/common.h"
#include "ui/node_style.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>

namespace orvella {

namespace {

// The width of the arrow column: requests start this much further than nodes of the same depth.
constexpr int arrowColumn = 16;

QLabel* iconLabel(const QString& glyph, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setPixmap(tintedPixmap(glyph, size, color, parent->devicePixelRatioF()));
    // Lets the mouse through to the row, so a press on the icon can activate or drag the row like
    // a press beside it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

ElidedLabel* nameLabel(const QString& name, const QFont& font, QWidget* parent) {
    auto* label = new ElidedLabel(name, parent);
    label->setObjectName(QStringLiteral("name"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

// Creates the menu button but leaves it out of the layout; finish() appends it, which puts it to
// the right of all that the subclass has added.
TreeRow::TreeRow(int depth, int contentLeft, const QString& menuTooltip, QWidget* parent)
    : QWidget(parent), m_depth(depth) {
    setMinimumHeight(rowHeight);
    // Makes the row repaint when the pointer enters or leaves, which background() relies on
    // because it asks underMouse().
    setAttribute(Qt::WA_Hover);
    m_content = new QHBoxLayout(this);
    m_content->setContentsMargins(contentLeft, 0, 2, 0);
    m_content->setSpacing(0);
    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(QStringLiteral("menuButton"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setFocusPolicy(Qt::NoFocus);
    m_menuButton->setIcon(themedIcon(QStringLiteral("more_horiz"), ThemeColor::muted));
    m_menuButton->setIconSize(QSize(16, 16));
    m_menuButton->setToolTip(menuTooltip);
    m_menuButton->setAccessibleName(menuTooltip);
    // Reports the button's lower left corner in global coordinates, the same kind of position a
    // right click reports.
    connect(m_menuButton, &QToolButton::clicked, this,
            [this] { emit menuRequested(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height()))); });
}

int TreeRow::contentLeft() const {
    return m_content->contentsMargins().left();
}

void TreeRow::finish() {
    m_content->addWidget(m_menuButton);
}

QColor TreeRow::background() const {
    return underMouse() ? withOpacity(currentAppTheme().scheme.onSurface, 0.05) : QColor(Qt::transparent);
}

void TreeRow::setDragSource(const DragData& payload, const QString& label) {
    m_dragData = payload;
    m_dragLabel = label;
}

// A row accepts no drags until this is called. The approval is asked for when a payload enters and
// again when it is dropped.
void TreeRow::setDropTarget(std::function<bool(const DragData&)> willAccept,
                            std::function<void(const DragData&)> onAccept) {
    m_willAccept = std::move(willAccept);
    m_onAccept = std::move(onAccept);
    setAcceptDrops(true);
}

void TreeRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background());
    const QColor primary = currentAppTheme().scheme.primary;
    painter.setPen(QPen(currentAppTheme().scheme.outlineVariant, 1));
    // One guide per ancestor: depth 2 draws at x = 14 and x = 26, depth 0 draws none. Each x is
    // the middle of that ancestor's arrow, 12 * level + 6 plus half of the 16-pixel arrow column.
    // The added 0.5 puts the one-pixel pen on a single pixel column.
    for (int level = 0; level < m_depth; ++level) {
        const qreal x = guideX(level) + 0.5;
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
    }
    if (m_dropMarked) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(primary, 1));
        painter.setBrush(withOpacity(primary, 0.08));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
}

void TreeRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        emit menuRequested(event->globalPosition().toPoint());
        return;
    }
    m_pressed = event->button() == Qt::LeftButton;
    m_pressPosition = event->position().toPoint();
}

void TreeRow::mouseMoveEvent(QMouseEvent* event) {
    // Small movements of the hand during a click stay below the platform's drag distance and start
    // nothing.
    if (!m_pressed || !m_dragData || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    m_pressed = false; // a drag is never also a click
    runDrag();
}

void TreeRow::runDrag() {
    // The row stays where it is, faded, until the drag ends; the sidebar keeps it alive until then.
    auto* drag = new QDrag(this);
    drag->setMimeData(dragMimeData(*m_dragData));
    drag->setPixmap(dragChip(m_dragLabel, devicePixelRatioF()));
    drag->setHotSpot(m_pressPosition);
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0.4);
    setGraphicsEffect(fade);
    m_dragging = true;
    // exec() runs an event loop of its own until the drag ends, so the row can be deleted before
    // it returns. The members below are touched only if the row still exists.
    const QPointer<TreeRow> self(this);
    drag->exec(Qt::MoveAction);
    if (!self)
        return;
    m_dragging = false;
    // Removing the effect also deletes it, since the row owns it.
    setGraphicsEffect(nullptr);
    emit dragFinished();
}

void TreeRow::setDropMarked(bool marked) {
    if (m_dropMarked == marked)
        return;
    m_dropMarked = marked;
    update();
}

void TreeRow::dragEnterEvent(QDragEnterEvent* event) {
    const std::optional<DragData> payload = dragDataFrom(event->mimeData());
    const bool accepted = payload && m_willAccept && m_willAccept(*payload);
    setDropMarked(accepted);
    if (accepted)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TreeRow::dragLeaveEvent(QDragLeaveEvent*) {
    setDropMarked(false);
}

void TreeRow::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the mark has to be cleared here.
    setDropMarked(false);
    const std::optional<DragData> payload = dragDataFrom(event->mimeData());
    // Asks again rather than relying on the answer given on entry, so the rules as they stand at
    // the drop decide.
    if (!payload || !m_willAccept || !m_willAccept(*payload) || !m_onAccept) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Comes last: the callback may change the tree, and nothing of this row is used after it.
    m_onAccept(*payload);
}

void TreeRow::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the row cancels the click, and after a drag m_pressed is already false.
    const bool click =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        emit activated();
}

// The left edge at depth 2 is 12 * 2 + 6 = 30, where the arrow starts; the node icon follows at
// 46.
NodeRow::NodeRow(const QString& nodeKey, int depth, const Look& look, const QString& menuTooltip,
                 QWidget* parent)
    : TreeRow(depth, indentStep * depth + 6, menuTooltip, parent), m_open(look.open) {
    setObjectName(QStringLiteral("node:") + nodeKey);
    const QColor muted = currentAppTheme().mutedText();
    QLabel* arrow = iconLabel(look.open ? QStringLiteral("expand_more") : QStringLiteral("chevron_right"),
                              arrowColumn, muted, this);
    arrow->setObjectName(QStringLiteral("arrow"));
    content()->addWidget(arrow);
    QLabel* icon = iconLabel(look.glyph, 15, nodeColorOrMuted(look.color), this);
    icon->setObjectName(QStringLiteral("nodeIcon"));
    icon->setProperty("glyph", look.glyph);
    content()->addWidget(icon);
    content()->addSpacing(6);
    // The stretch of 1 gives the name all the spare width, which pushes the marker and the menu
    // button to the right end.
    content()->addWidget(nameLabel(look.name, look.font, this), 1);
    // Unlike the icons, the marker does not let the mouse through, because its tooltip needs the
    // hover.
    if (!look.authMarker.isEmpty()) {
        auto* marker = new QLabel(this);
        marker->setObjectName(QStringLiteral("authMarker"));
        marker->setFixedSize(14, 14);
        marker->setPixmap(tintedPixmap(QStringLiteral("key"), 14, muted, devicePixelRatioF()));
        marker->setToolTip(look.authMarker);
        content()->addWidget(marker);
        content()->addSpacing(2);
    }
    finish();
}

// At depth 2 the badge starts at 12 * 2 + 6 + 16 = 46, in line with the icon of a node of the same
// depth, since a request has no arrow.
RequestRow::RequestRow(const QString& requestId, const QString& method, const QString& name, int depth,
                       bool active, QWidget* parent)
    : TreeRow(depth, indentStep * depth + 6 + arrowColumn, t("sb.request_actions"), parent),
      m_active(active) {
    setObjectName(QStringLiteral("request:") + requestId);
    auto* badge = new MethodBadge(method, std::nullopt, 8.5, this);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    content()->addWidget(badge);
    content()->addSpacing(11);
    content()->addWidget(nameLabel(name, sizedFont(13), this), 1);
    finish();
}

// The active tint replaces the hover tint, so the active row looks the same with and without the
// pointer over it.
QColor RequestRow::background() const {
    if (!m_active)
        return TreeRow::background();
    const AppTheme& theme = currentAppTheme();
    return withOpacity(theme.scheme.primary, theme.dark ? 0.28 : 0.14);
}

} // namespace orvella
