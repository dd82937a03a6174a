/*
 * Shows the open request tabs as a scrolling strip, with a menu for the tabs that don't fit. The
 * bar listens to AppState::changed: refresh() matches the tab widgets to the state's list, then
 * measure() runs on a later event loop turn to decide which tabs are cut off. User actions go the
 * other way: tabs and menus call the state, and its change signal brings the result back to the
 * views. Closing goes through closeTabWithConfirm(), which asks first when a tab has unsaved
 * changes.
 */
#include "ui/tabs/open_tabs.h"

#include "i18n/i18n.h"
#include "state/app_state.h"
#include "ui/common/translated.h"
#include "ui/common/ui_guard.h"
#include "ui/controls/common.h"
#include "ui/dialogs/app_navigator.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/dialogs/unsaved_question.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/field_theme.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>

namespace orvella {

namespace {

// One colour for both signs of unsaved changes: the mark on a tab in the strip and the dot in the
// hidden tabs menu.
const QColor dirtyColor = QColor::fromRgba(0xFFE53935);
constexpr int menuEntryHeight = 32;
constexpr int nameMaxWidth = 160;

QToolButton* closeButton(int size, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("closeTab"));
    button->setAutoRaise(true);
    // Starts outside the tab order; OpenTab::setTabStop() lets the close button of one tab in the
    // strip take the keyboard focus.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(themedIcon(QStringLiteral("close"), ThemeColor::muted));
    button->setIconSize(QSize(14, 14));
    button->setFixedSize(size, size);
    translated(button, [button] {
        button->setToolTip(t("c.close_tab"));
        button->setAccessibleName(t("c.close_tab"));
    });
    return button;
}

QLabel* nameLabel(QWidget* parent) {
    auto* name = new ElidedLabel(QString(), parent);
    name->setObjectName(QStringLiteral("tabName"));
    name->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    return name;
}

// The value becomes the action's object name, which stays the same in every language while the
// text is translated.
QAction* addMenuEntry(QMenu* menu, const char* value, const QString& icon, const QString& text,
                      bool enabled) {
    QAction* action = menu->addAction(themedIcon(icon, ThemeColor::onSurface), text);
    action->setObjectName(QString::fromLatin1(value));
    action->setEnabled(enabled);
    return action;
}

} // namespace

// A tab's name: regular or semi-bold, as wide as its text up to the limit. A restyle puts back the
// font a widget had when it was first styled, so the weight is applied again after each one.
class TabNameLabel : public ElidedLabel {
public:
    explicit TabNameLabel(QWidget* parent) : ElidedLabel(QString(), parent) {
        setObjectName(QStringLiteral("tabName"));
        setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
        // Fixed makes the layout use exactly the width from sizeHint(), so a tab is as wide as its
        // name needs and is not stretched or squeezed.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }

    void setWeight(int weight) {
        m_weight = weight;
        applyFont();
    }

    QSize sizeHint() const override {
        // A name that measures 80 pixels asks for 81, while a long one stops at 160 and is elided
        // by the base class. The hint depends on the font, so a change of weight changes the width
        // too.
        return {std::min(boundedAdvance(fontMetrics(), text(), nameMaxWidth) + 1, nameMaxWidth),
                fontMetrics().height()};
    }

protected:
    void changeEvent(QEvent* event) override {
        // The base class handles the change first, then the wanted font is put back if the change
        // replaced it.
        ElidedLabel::changeEvent(event);
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
            applyFont();
    }

private:
    void applyFont() {
        const QFont wanted = sizedFont(12.5, m_weight);
        // Sets the font only when it differs. setFont() raises a FontChange event that leads back
        // here through changeEvent(), and this test ends that loop.
        if (font() != wanted || font().weight() != wanted.weight())
            setFont(wanted);
    }

    int m_weight = 400;
};

// A name of nothing but spaces counts as missing and gets the translated placeholder. Other names
// are returned as stored, with any outer spaces kept.
QString openTabName(const SavedRequest& request) {
    return request.name.trimmed().isEmpty() ? t("c.new_request") : request.name;
}

// Closes a clean tab at once and asks first for a changed one. The optional callback receives true
// after the tab was closed and false when the user cancelled, so it may run before this function
// returns or much later. The state is captured by reference and must outlive the question.
void closeTabWithConfirm(QWidget* context, AppState& state, RequestTabPtr tab,
                         std::function<void(bool)> done) {
    const auto close = [&state, tab, done] {
        state.closeTab(tab);
        if (done)
            done(true);
    };
    if (!tab->dirty()) {
        close();
        return;
    }
    const QString message = t("w.unsaved_msg", {{QStringLiteral("name"), openTabName(*tab->request())}});
    askUnsavedChoice(context, message, [&state, tab, done, close](UnsavedChoice choice) {
        switch (choice) {
        case UnsavedChoice::cancel:
            if (done)
                done(false);
            return;
        // Saving and discarding both finish before close() below runs; cancel returns early and
        // leaves the tab open.
        case UnsavedChoice::save:
            state.saveTab(tab);
            break;
        case UnsavedChoice::discard:
            state.discardChanges(tab);
            break;
        }
        close();
    });
}

// Closes the tabs one after another, with at most one question open at a time. Each step takes the
// first tab and continues with the rest from its callback. For A, B and C with changes only in B,
// A closes at once and B asks; on cancel, B and C both stay open, while A stays closed.
void closeTabsWithConfirm(QWidget* context, AppState& state, QList<RequestTabPtr> tabs) {
    const QPointer<QWidget> guard(context);
    // A tab may have been closed elsewhere while a question was open, so entries no longer in the
    // state are skipped.
    while (!tabs.isEmpty() && !state.tabs().contains(tabs.first()))
        tabs.removeFirst();
    // Without a visible context there is nowhere to show the next question, so the chain ends
    // here.
    if (tabs.isEmpty() || !guard || !guard->isVisible())
        return;
    const RequestTabPtr tab = tabs.takeFirst();
    // The first tab has already been taken out, so the moved list holds only the ones still to do.
    closeTabWithConfirm(context, state, tab, [guard, &state, rest = std::move(tabs)](bool closed) {
        if (closed && guard)
            closeTabsWithConfirm(guard, state, rest);
    });
}

// Returns the menu as soon as it is on screen, or null when the tab is no longer open. The menu
// deletes itself on closing, so a caller must not keep the pointer beyond that.
QMenu* showTabContextMenu(AppState& state, RequestTabPtr tab, const QPoint& globalPos) {
    const QList<RequestTabPtr> all = state.tabs();
    const qsizetype index = all.indexOf(tab);
    if (index < 0)
        return nullptr;
    // For tabs A, B, C and D with a click on B, right is C and D, left is A, and others is A, C
    // and D. At either end of the strip one side is empty and its entry is disabled.
    const QList<RequestTabPtr> right = all.mid(index + 1);
    const QList<RequestTabPtr> left = all.mid(0, index);
    const QList<RequestTabPtr> others = left + right;

    auto* menu = new QMenu(appNavigatorKey().context());
    menu->setObjectName(QStringLiteral("tabContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(
        QStringLiteral("QMenu { icon-size: 16px; } QMenu::item { padding: 8px 20px 8px 10px; }"
                       " QMenu::icon { padding-left: 10px; }"));
    QAction* close = addMenuEntry(menu, "close", QStringLiteral("close"), t("c.close_tab"), true);
    QAction* closeRight =
        addMenuEntry(menu, "right", QStringLiteral("last_page"), t("tab.close_right"), !right.isEmpty());
    QAction* closeLeft =
        addMenuEntry(menu, "left", QStringLiteral("first_page"), t("tab.close_left"), !left.isEmpty());
    QAction* closeOthers = addMenuEntry(menu, "others", QStringLiteral("tab_unselected"),
                                        t("tab.close_others"), !others.isEmpty());
    menu->addSeparator();
    QAction* closeAll = addMenuEntry(menu, "all", QStringLiteral("clear_all"), t("tab.close_all"), true);

    // The dialogs open over the navigator's content: the tab that was clicked may be gone by then.
    const auto closeGroup = [&state](const QList<RequestTabPtr>& group) {
        // The group is a copy of the list from when the menu opened. Tabs that close in the
        // meantime are skipped by closeTabsWithConfirm().
        return guarded([&state, group] {
            if (QWidget* context = appNavigatorKey().context())
                closeTabsWithConfirm(context, state, group);
        });
    };
    QObject::connect(close, &QAction::triggered, menu, guarded([&state, tab] {
                         if (QWidget* context = appNavigatorKey().context())
                             closeTabWithConfirm(context, state, tab);
                     }));
    QObject::connect(closeRight, &QAction::triggered, menu, closeGroup(right));
    QObject::connect(closeLeft, &QAction::triggered, menu, closeGroup(left));
    QObject::connect(closeOthers, &QAction::triggered, menu, closeGroup(others));
    QObject::connect(closeAll, &QAction::triggered, menu, closeGroup(all));
    menu->popup(globalPos);
    return menu;
}

// The format is registered with empty data because the tab itself travels as a member of this
// object. A drop target gets at it by casting the mime data back to this type.
TabDragData::TabDragData(const RequestTabPtr& tab) : m_tab(tab) {
    setData(QString::fromLatin1(mimeType), QByteArray());
}

OpenTab::OpenTab(AppState& state, RequestTabPtr tab, bool active, QWidget* parent)
    : QWidget(parent), m_state(state), m_tab(std::move(tab)), m_active(active) {
    setObjectName(QStringLiteral("openTab"));
    setFixedHeight(OpenTabsBar::barHeight);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 2, 0);
    row->setSpacing(0);
    m_badge = new MethodBadge(QString(), std::nullopt, 8.5, this);
    m_badge->setObjectName(QStringLiteral("tabMethod"));
    row->addWidget(m_badge);
    row->addSpacing(6);
    m_name = new TabNameLabel(this);
    row->addWidget(m_name);
    row->addSpacing(2);
    m_close = closeButton(22, this);
    connect(m_close, &QToolButton::clicked, this,
            guarded([this] { closeTabWithConfirm(this, m_state, m_tab); }));
    row->addWidget(m_close);
    // The badge and the name were created empty; this fills them in.
    refresh();
}

void OpenTab::setActive(bool active) {
    if (m_active == active)
        return;
    m_active = active;
    refresh();
}

// Compares the request with what is shown and touches the widgets only on a difference, as the bar
// calls this on each state change for tabs whose active flag did not change.
void OpenTab::refresh() {
    const SavedRequest& request = *m_tab->request();
    const QString name = openTabName(request);
    if (request.method != m_shownMethod || name != m_shownName || m_shownActive != m_active) {
        if (request.method != m_shownMethod) {
            m_badge->setMethod(request.method);
            // The width follows the method text, with 2 pixels to spare, so it has to be set again
            // for each new method.
            m_badge->setFixedWidth(m_badge->fontMetrics().horizontalAdvance(request.method) + 2);
        }
        m_name->setText(name);
        m_name->setToolTip(tooltipText(name));
        m_name->setWeight(m_active ? 600 : 400);
        setAccessibleName(name);
        m_shownMethod = request.method;
        m_shownName = name;
        m_shownActive = m_active;
        update();
    }
    // Kept apart from the name and method because the unsaved mark is only painted: a repaint is
    // enough and no label has to change.
    if (const bool dirty = m_tab->dirty(); dirty != m_shownDirty) {
        m_shownDirty = dirty;
        update();
    }
}

// The tab and its close button join or leave the tab order together.
void OpenTab::setTabStop(bool stop) {
    setFocusPolicy(stop ? Qt::TabFocus : Qt::NoFocus);
    m_close->setFocusPolicy(stop ? Qt::TabFocus : Qt::NoFocus);
}

// Turns keys into steps or actions. A step of 1 or -1 asks for the neighbour, 2 and -2 for the
// last and the first tab; the bar's step() interprets these numbers. Keys that are not used go on
// to QWidget.
void OpenTab::keyPressEvent(QKeyEvent* event) {
    // In a right-to-left layout the next tab lies to the left, so the two arrow keys swap their
    // meaning.
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    switch (event->key()) {
    case Qt::Key_Left:
        emit stepRequested(rightToLeft ? 1 : -1);
        return;
    case Qt::Key_Right:
        emit stepRequested(rightToLeft ? -1 : 1);
        return;
    case Qt::Key_Home:
        emit stepRequested(-2);
        return;
    case Qt::Key_End:
        emit stepRequested(2);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // The keypad's Enter carries KeypadModifier and must still count as a plain key. With
        // Ctrl, Shift or Alt the key is left to the base class.
        if (event->modifiers() & ~Qt::KeypadModifier)
            break;
        runGuarded([this] { m_state.activateTab(m_tab); });
        return;
    case Qt::Key_Delete:
        runGuarded([this] { closeTabWithConfirm(this, m_state, m_tab); });
        return;
    case Qt::Key_Menu:
        runGuarded([this] { showTabContextMenu(m_state, m_tab, mapToGlobal(rect().bottomLeft())); });
        return;
    case Qt::Key_F10:
        if (event->modifiers() != Qt::ShiftModifier)
            break;
        runGuarded([this] { showTabContextMenu(m_state, m_tab, mapToGlobal(rect().bottomLeft())); });
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void OpenTab::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Lets the bar make this tab the tab stop and scroll it into view.
    emit focused();
    update();
}

void OpenTab::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Repaints so that the focus ring disappears.
    update();
}

void OpenTab::paintEvent(QPaintEvent*) {
    const AppTheme& theme = currentAppTheme();
    QPainter painter(this);
    // The layers are painted from back to front: background, hover tint, active underline,
    // separator, unsaved mark and focus ring. A later fill covers an earlier one, so the order
    // matters.
    if (m_active)
        painter.fillRect(rect(), theme.scheme.surface);
    if (underMouse() && !m_active)
        painter.fillRect(rect(), withOpacity(theme.scheme.onSurface, 0.04));
    if (m_active)
        painter.fillRect(QRect(0, height() - 2, width(), 2), theme.scheme.primary);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), theme.scheme.outlineVariant);
    if (m_shownDirty) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(dirtyColor);
        painter.drawRoundedRect(QRectF(0, 0, 12, 2.5), 2, 2);
    }
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme.scheme.primary, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The right side is drawn in one pixel further than the left to keep the ring clear of the
        // separator.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 3.5, -2.5, -3.5), 4, 4);
    }
}

void OpenTab::mousePressEvent(QMouseEvent* event) {
    // Accepting keeps the press from going on to the parent widgets. The tab acts only on the
    // release.
    event->accept();
}

void OpenTab::mouseReleaseEvent(QMouseEvent* event) {
    // Moving off the tab before letting go cancels the click, for the middle button as well.
    if (!rect().contains(event->position().toPoint()))
        return;
    if (event->button() == Qt::LeftButton)
        runGuarded([this] { m_state.activateTab(m_tab); });
    else if (event->button() == Qt::MiddleButton)
        runGuarded([this] { closeTabWithConfirm(this, m_state, m_tab); });
}

void OpenTab::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    runGuarded([&] { showTabContextMenu(m_state, m_tab, event->globalPos()); });
}

void DraggableTab::mousePressEvent(QMouseEvent* event) {
    // Forgets any earlier press first, so only a left press can lead to a drag.
    m_pressedAt.reset();
    if (event->button() == Qt::LeftButton)
        m_pressedAt = event->position().toPoint();
    OpenTab::mousePressEvent(event);
}

void DraggableTab::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressedAt || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - *m_pressedAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // Copied before the reset, since the hot spot below still needs it. The reset keeps further
    // moves from starting a second drag and marks the press as used up for mouseReleaseEvent().
    const QPoint grabbedAt = *m_pressedAt;
    m_pressedAt.reset();
    auto* drag = new QDrag(this);
    drag->setMimeData(new TabDragData(tab()));
    drag->setPixmap(dragImage());
    // The image has an 8-pixel shadow margin around the tab, so a grab at (30, 12) becomes (38,
    // 20) in the image and the tab stays under the pointer where it was taken.
    drag->setHotSpot(grabbedAt + QPoint(8, 8));
    // While dragged, the tab's own place shows it faded.
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0.4);
    setGraphicsEffect(fade);
    // The drag runs its own event loop, and the tab may be closed and its widget deleted before
    // exec() returns.
    const QPointer<DraggableTab> self(this);
    drag->exec(Qt::MoveAction);
    if (self)
        setGraphicsEffect(nullptr);
}

void DraggableTab::mouseReleaseEvent(QMouseEvent* event) {
    // After a drag the press position is gone, so a left release does not activate the tab. Other
    // buttons never start a drag and always pass through.
    const bool click = m_pressedAt.has_value() || event->button() != Qt::LeftButton;
    m_pressedAt.reset();
    if (click)
        OpenTab::mouseReleaseEvent(event);
}

// Accepts only a tab of this application that is not this one. The cast gives null for foreign
// mime data, and also when there is no mime data.
bool DraggableTab::acceptsDrag(const QMimeData* mime) const {
    const auto* dragged = dynamic_cast<const TabDragData*>(mime);
    return dragged && dragged->tab() && dragged->tab() != tab();
}

void DraggableTab::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptsDrag(event->mimeData()))
        event->acceptProposedAction();
}

void DraggableTab::dropEvent(QDropEvent* event) {
    if (!acceptsDrag(event->mimeData()))
        return;
    event->acceptProposedAction();
    // The static cast is valid because acceptsDrag() has just checked the type.
    const RequestTabPtr dragged = static_cast<const TabDragData*>(event->mimeData())->tab();
    // Both tabs stay open, so the update that follows only moves their views.
    runGuarded([&] { m_state.moveTab(dragged, tab()); });
}

// Renders a temporary tab in its active look, whatever the state of the dragged one, and paints it
// over a soft shadow.
QPixmap DraggableTab::dragImage() const {
    OpenTab face(m_state, tab(), true);
    face.resize(size());
    face.setAttribute(Qt::WA_DontShowOnScreen);
    // The temporary tab is never shown, so its style has to be applied by hand before it is
    // grabbed.
    face.ensurePolished();
    const QPixmap tabImage = face.grab();
    const qreal ratio = tabImage.devicePixelRatio();
    constexpr int shadow = 8;
    // Adds the margin on both sides before scaling: a tab of 150 by 30 gives 166 by 46 logical
    // pixels, or 332 by 92 device pixels at ratio 2.
    QPixmap image((QSizeF(size()) + QSizeF(2 * shadow, 2 * shadow)).toSize() * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Eight faint rectangles, each smaller than the last, lie on top of each other, shifted down
    // by 2 pixels. Just below the tab all eight overlap and add up to about 22 percent black;
    // further out fewer of them overlap, so the shadow fades.
    for (int ring = shadow; ring > 0; --ring) {
        painter.setBrush(withOpacity(Qt::black, 0.03));
        painter.drawRoundedRect(
            QRectF(shadow - ring, shadow - ring + 2, width() + 2 * ring, height() + 2 * ring), ring, ring);
    }
    // Covers the shadow under the tab, which would otherwise show through transparent parts of the
    // grabbed image.
    painter.fillRect(QRect(shadow, shadow, width(), height()), currentAppTheme().scheme.surface);
    painter.drawPixmap(shadow, shadow, tabImage);
    return image;
}

// Shows the tab as it is when the menu opens. Nothing updates the entry afterwards, which is
// enough because the menu is built anew each time.
TabMenuLabel::TabMenuLabel(const RequestTabPtr& tab, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("tabMenuLabel"));
    setFixedSize(200, menuEntryHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 4, 0);
    row->setSpacing(0);
    const SavedRequest& request = *tab->request();
    auto* badge = new MethodBadge(request.method, std::nullopt, 8.5, this);
    badge->setFixedWidth(badge->fontMetrics().horizontalAdvance(request.method) + 2);
    row->addWidget(badge);
    row->addSpacing(6);
    QLabel* name = nameLabel(this);
    name->setText(openTabName(request));
    name->setFont(sizedFont(12.5));
    row->addWidget(name, 1);
    if (tab->dirty()) {
        auto* dot = new QWidget(this);
        dot->setObjectName(QStringLiteral("dirtyDot"));
        dot->setFixedSize(6, 6);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(dirtyColor.name()));
        row->addSpacing(4);
        row->addWidget(dot);
        row->addSpacing(4);
    }
    QToolButton* close = closeButton(24, this);
    connect(close, &QToolButton::clicked, this, guarded(std::move(onClose)));
    row->addWidget(close);
}

void TabMenuLabel::mouseReleaseEvent(QMouseEvent* event) {
    // The entry's widget takes the mouse itself, so it reports a left click through its own signal
    // instead of relying on the menu's action.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit chosen();
}

OpenTabsBar::OpenTabsBar(AppState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("openTabsBar"));
    setFixedHeight(barHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_strip = new QScrollArea(this);
    m_strip->setObjectName(QStringLiteral("tabStrip"));
    // The tabs are the bar's stop; the strip around them is no control of its own.
    m_strip->setFocusPolicy(Qt::NoFocus);
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Together with the row's SetFixedSize constraint this lets the row keep its natural width and
    // grow past the strip. measure() finds the overflow by comparing the widths.
    m_strip->setWidgetResizable(false);
    m_strip->viewport()->setAutoFillBackground(false);
    m_strip->viewport()->installEventFilter(this);
    // Created without a parent, because setWidget() below hands it over to the scroll area.
    m_row = new QWidget;
    m_row->setObjectName(QStringLiteral("tabRow"));
    m_row->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->setSizeConstraint(QLayout::SetFixedSize);
    m_strip->setWidget(m_row);
    layout->addWidget(m_strip, 1);

    m_overflowButton = new QToolButton(this);
    m_overflowButton->setObjectName(QStringLiteral("hiddenTabsButton"));
    m_overflowButton->setAutoRaise(true);
    m_overflowButton->setFocusPolicy(Qt::TabFocus);
    m_overflowButton->setIcon(themedIcon(QStringLiteral("keyboard_arrow_down"), ThemeColor::muted));
    m_overflowButton->setIconSize(QSize(18, 18));
    m_overflowButton->setFixedSize(overflowWidth, barHeight);
    translated(m_overflowButton, [this] {
        m_overflowButton->setToolTip(t("c.hidden_tabs"));
        m_overflowButton->setAccessibleName(t("c.hidden_tabs"));
    });
    m_overflowButton->hide();
    connect(m_overflowButton, &QToolButton::clicked, this, guarded([this] { showHiddenMenu(); }));
    layout->addWidget(m_overflowButton);

    // Scrolling changes which tabs are cut off. The bar is hidden from view, but its value is
    // still the strip's offset.
    connect(m_strip->horizontalScrollBar(), &QScrollBar::valueChanged, this, &OpenTabsBar::scheduleMeasure);
    connect(&m_state, &AppState::changed, this, &OpenTabsBar::refresh);
    refresh();
}

DraggableTab* OpenTabsBar::viewOf(const RequestTabPtr& tab) const {
    const auto view = m_views.find(tab.get());
    return view == m_views.end() ? nullptr : view->second;
}

// Brings the views in line with the state in four steps: drop the views of closed tabs, create or
// update the rest, put them in tab order, then settle focus and scrolling. Views are reused, so a
// tab that only moves keeps its widget, and with it a running drag.
void OpenTabsBar::refresh() {
    const QList<RequestTabPtr>& tabs = m_state.tabs();
    bool moved = false;
    bool focusLost = false;
    for (auto view = m_views.begin(); view != m_views.end();) {
        if (tabs.contains(view->second->tab())) {
            ++view;
            continue;
        }
        const QWidget* focus = QApplication::focusWidget();
        // Has to be checked before hide(), which takes the focus away from the view. The close
        // button counts too, being a child of the view.
        focusLost = focusLost || (focus && (focus == view->second || view->second->isAncestorOf(focus)));
        view->second->hide();
        // Deletion is deferred because this can run from inside a handler of the same view, such
        // as a click on its close button.
        view->second->deleteLater();
        view = m_views.erase(view);
        moved = true;
    }
    auto* row = static_cast<QHBoxLayout*>(m_row->layout());
    for (const RequestTabPtr& tab : tabs) {
        const bool active = tab == m_state.activeTab();
        DraggableTab* view = viewOf(tab);
        if (!view) {
            view = new DraggableTab(m_state, tab, active, m_row);
            view->setAcceptDrops(true);
            connect(view, &OpenTab::stepRequested, this,
                    [this, view](int delta) { runGuarded([&] { step(view, delta); }); });
            connect(view, &OpenTab::focused, this, [this, view] {
                placeTabStop();
                m_strip->ensureWidgetVisible(view, 0, 0);
            });
            // Keyed by the tab's address. The view holds a pointer to the tab, so the address
            // stays taken for as long as the entry exists.
            m_views.emplace(tab.get(), view);
        } else if (view->isActive() != active) {
            // setActive() calls the view's refresh() itself, so only the other branch needs to do
            // so.
            view->setActive(active);
        } else {
            view->refresh();
        }
    }
    // Lay the views out in tab order; a view keeps its widget when it only changes place.
    for (int i = 0; i < tabs.size(); ++i) {
        DraggableTab* view = viewOf(tabs.at(i));
        // A closed view stays in the layout until it is really deleted. With A, B, C and A closed,
        // B is found at 1 and moves to 0, then C moves from 2 to 1, and A is pushed to the end. A
        // new view has index -1 and is inserted the same way.
        if (row->indexOf(view) != i) {
            row->removeWidget(view);
            row->insertWidget(i, view);
            view->show();
            moved = true;
        }
    }
    if (moved)
        m_row->adjustSize();
    placeTabStop();
    // A tab closed from the keyboard hands the focus to the tab that takes its place.
    if (DraggableTab* active = m_state.activeTab() ? viewOf(m_state.activeTab()) : nullptr;
        focusLost && active)
        active->setFocus(Qt::OtherFocusReason);

    const RequestTabPtr& active = m_state.activeTab();
    // Asks for a scroll only when another tab has become active. Otherwise an edit in the current
    // tab would pull the strip back after the user had scrolled it. The last active tab is held
    // weakly, so this doesn't keep a closed tab alive.
    if (active != m_lastActive.lock()) {
        m_lastActive = active;
        m_scrollPending = active != nullptr;
    }
    scheduleMeasure();
}

// Keeps at most one tab in the tab order, so the Tab key passes the strip without visiting each
// tab. The tab with the focus comes first, then the active one; with neither, no tab is a stop.
void OpenTabsBar::placeTabStop() {
    const QWidget* focus = QApplication::focusWidget();
    DraggableTab* stop = nullptr;
    for (const auto& [tab, view] : m_views)
        if (focus && (focus == view || view->isAncestorOf(focus)))
            stop = view;
    if (!stop && m_state.activeTab())
        stop = viewOf(m_state.activeTab());
    for (const auto& [tab, view] : m_views)
        view->setTabStop(view == stop);
}

// Moves only the keyboard focus and leaves the active tab as it is; Return or Space on the focused
// tab activates it.
void OpenTabsBar::step(OpenTab* from, int delta) {
    const QList<RequestTabPtr>& tabs = m_state.tabs();
    const qsizetype at = tabs.indexOf(from->tab());
    if (at < 0 || tabs.isEmpty())
        return;
    qsizetype target = at;
    // With five tabs, a step of 1 from index 4 gives 5 and is clamped back to 4. The target is
    // then the same view, so nothing happens and the focus doesn't wrap around.
    if (delta == -2)
        target = 0;
    else if (delta == 2)
        target = tabs.size() - 1;
    else
        target = std::clamp<qsizetype>(at + delta, 0, tabs.size() - 1);
    if (DraggableTab* view = viewOf(tabs.at(target)); view && view != from) {
        // The new tab becomes a stop at once; its focused() signal then runs placeTabStop(), which
        // takes the stop away from the old one.
        view->setTabStop(true);
        view->setFocus(Qt::TabFocusReason);
    }
}

void OpenTabsBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), currentAppTheme().scheme.surfaceContainerLow);
}

bool OpenTabsBar::eventFilter(QObject* watched, QEvent* event) {
    // A plain wheel scrolls the strip sideways.
    if (watched == m_strip->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        // A sideways wheel or touchpad movement takes precedence over the vertical one.
        const int steps = delta.x() != 0 ? delta.x() : delta.y();
        QScrollBar* bar = m_strip->horizontalScrollBar();
        // A usual wheel notch reports 120, which makes three single steps. Turning the wheel
        // forward is positive and scrolls towards the first tab; the scroll bar limits the value
        // to its range.
        bar->setValue(bar->value() - steps * bar->singleStep() / 40);
        // Consumes the event so that the scroll area does not handle the wheel a second time.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void OpenTabsBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scheduleMeasure();
}

void OpenTabsBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    scheduleMeasure();
}

// Gathers the requests of one event loop turn into a single measurement, made after the pending
// layout work has been queued. The timer is bound to the bar and is dropped if the bar is
// destroyed first.
void OpenTabsBar::scheduleMeasure() {
    if (m_measurePending)
        return;
    m_measurePending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before measuring, because the scroll inside measure() can request another pass.
        // With the flag still set, that request would be lost.
        m_measurePending = false;
        runGuarded([this] { measure(); });
    });
}

void OpenTabsBar::scrollToActive() {
    m_scrollPending = false;
    const RequestTabPtr active = m_state.activeTab();
    // The active tab goes to the strip's leading edge as far as the scroll range allows.
    if (DraggableTab* view = active ? viewOf(active) : nullptr)
        m_strip->horizontalScrollBar()->setValue(view->x());
}

void OpenTabsBar::measure() {
    // Not on screen yet (start-up, a page built anew): the next resize measures again, and a
    // pending scroll waits for it.
    if (!isVisible())
        return;
    // Applies pending layout changes now, since the positions and widths read below would
    // otherwise be stale.
    m_row->layout()->activate();
    const int barWidth = width();
    // Compares with the width of the whole bar, not of the strip. The strip shrinks when the
    // button appears, so using its width would make the result depend on the button.
    const bool overflow = barWidth < m_row->width();
    // The strip takes its final width before it scrolls, or the last tab would end under the button.
    m_overflowButton->setVisible(overflow);
    layout()->activate();
    if (m_scrollPending)
        scrollToActive();
    const int offset = m_strip->horizontalScrollBar()->value();
    const int visible = overflow ? barWidth - overflowWidth : barWidth;
    QList<RequestTabPtr> hidden;
    for (const RequestTabPtr& tab : m_state.tabs()) {
        const DraggableTab* view = viewOf(tab);
        if (!view)
            continue;
        const int left = view->x();
        const int right = left + view->width();
        // A tab counts as hidden as soon as any part of it is cut off. With an offset of 100 and
        // 500 visible pixels, a tab from 560 to 640 is hidden and one from 100 to 180 is not.
        if (left < offset || right > offset + visible)
            hidden.append(tab);
    }
    m_overflow = overflow;
    m_hidden = hidden;
}

// Lists the tabs found by the last measure(). Each entry can be chosen in two ways, by the
// action's trigger or by a click on its label, and both activate the tab.
QMenu* OpenTabsBar::showHiddenMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("hiddenTabsMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A list longer than the screen scrolls under its button instead of breaking into columns.
    menu->setStyleSheet(QStringLiteral("QMenu { menu-scrollable: 1; }"));
    const QPointer<OpenTabsBar> bar(this);
    for (const RequestTabPtr& tab : std::as_const(m_hidden)) {
        auto* entry = new QWidgetAction(menu);
        auto* label = new TabMenuLabel(tab, [menu, bar, tab, &state = m_state] {
            // Closes the menu before asking, so that the popup does not stay over the question
            // about unsaved changes.
            menu->close();
            if (bar)
                closeTabWithConfirm(bar, state, tab);
        });
        entry->setDefaultWidget(label);
        menu->addAction(entry);
        // Holds its own pointer to the tab, so it doesn't depend on m_hidden, which a new
        // measurement may replace while the menu is open.
        const auto choose = guarded([&state = m_state, tab] { state.activateTab(tab); });
        connect(entry, &QAction::triggered, this, choose);
        connect(label, &TabMenuLabel::chosen, this, [menu, choose] {
            menu->close();
            choose();
        });
    }
    const QPoint anchor = m_overflowButton->mapToGlobal(QPoint(m_overflowButton->width(), 0));
    menu->popup(QPoint(anchor.x() - 232, anchor.y() + m_overflowButton->height()));
    return menu;
}

} // namespace orvella
