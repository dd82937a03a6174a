/*
 * Lays out the main page: the top bar, and under it the sidebar, the centre and the right panel
 * with drag handles between them. Toggles, handles and buttons change AppState and not the
 * widgets; its changed signal runs HomePage::refresh(), which updates the bar, shows or hides the
 * side regions, sets their widths and picks the centre's content. placePanels() works out the
 * shown widths from the stored ones and runs on each resize too. The top bar also stands in for a
 * title bar: it centres the title and turns a drag into a window move.
 */
#include "ui/shell/home_page.h"

#include "app_info.h"
#include "i18n/i18n.h"
#include "services/platform/settings_service.h"
#include "state/app_state.h"
#include "ui/account/account_button.h"
#include "ui/common/reading_order.h"
#include "ui/common/translated.h"
#include "ui/common/ui_guard.h"
#include "ui/controls/common.h"
#include "ui/interchange/import_drop_zone.h"
#include "ui/panels/right_panel.h"
#include "ui/settings/about_dialog.h"
#include "ui/settings/language_selector.h"
#include "ui/settings/settings_dialog.h"
#include "ui/shell/workspace.h"
#include "ui/sidebar/sidebar.h"
#include "ui/tabs/open_tabs.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace orvella {

namespace {

// Creates a blank request at the end of the first collection's root and opens it.
void newRequest(AppState& state) {
    // first() must not be called on an empty list, so without a collection the button does
    // nothing.
    if (state.collections().isEmpty())
        return;
    state.createRequest(state.collections().first().id, std::nullopt);
}

// A region whose screen comes later: an empty container under the name of that screen.
QWidget* emptyRegion(const QString& name, QWidget* parent) {
    auto* region = new QWidget(parent);
    region->setObjectName(name);
    return region;
}

// The callback keeps the tooltipKey pointer and not a copy of the text, so the key has to outlive
// the button, as a string literal does.
QToolButton* iconButton(const QString& icon, const char* tooltipKey, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(themedIcon(icon, ThemeColor::muted));
    button->setIconSize(QSize(18, 18));
    translated(button, [button, tooltipKey] {
        button->setToolTip(t(tooltipKey));
        button->setAccessibleName(t(tooltipKey));
    });
    button->setAutoRaise(true);
    return button;
}

// Names what a click will do and not the present state: a panel that is shown gets the "hide"
// text.
QString toggleTip(bool shown, const char* hideKey, const char* showKey) {
    return t(shown ? hideKey : showKey);
}

} // namespace

TopBar::TopBar(AppState& state, QWidget* parent, std::optional<AccountControllers> account)
    : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("topBar"));
    setFixedHeight(barHeight);

    // The title ignores the pointer, so dragging over it still moves the window.
    m_title = new QWidget(this);
    m_title->setObjectName(QStringLiteral("windowTitle"));
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* titleRow = new QHBoxLayout(m_title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(6);
    auto* appIcon = new QLabel(m_title);
    // Scaled to device pixels, 36 x 36 at a ratio of 2, and then fitted into the 18 x 18 label, so
    // the icon stays sharp on dense screens.
    appIcon->setPixmap(QPixmap(QStringLiteral(":/assets/icons/icon_48.png"))
                           .scaled(18 * devicePixelRatio(), 18 * devicePixelRatio(), Qt::KeepAspectRatio,
                                   Qt::SmoothTransformation));
    appIcon->setFixedSize(18, 18);
    appIcon->setScaledContents(true);
    titleRow->addWidget(appIcon);
    auto* titleText = new QLabel(AppInfo::windowTitle(), m_title);
    titleText->setObjectName(QStringLiteral("windowTitleText"));
    titleText->setTextFormat(Qt::PlainText);
    titleText->setFont(sizedFont(12.5, 700));
    titleRow->addWidget(titleText);

    // The title is left out of this layout; placeTitle() positions it, so that it is centred on
    // the whole bar and not on the space the buttons leave. The stretch pushes the buttons to the
    // far end.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 10, 0);
    row->setSpacing(0);
    row->addStretch(1);

    row->addWidget(new LanguageSelector(m_state, this));
    row->addSpacing(10);

    // The callbacks of the three toggles change just the state. Their shown state and tooltips are
    // set by refresh(), first at the end of this constructor.
    m_leftToggle = new PanelToggle(
        PanelRegion::left, true, {}, [this] { m_state.toggleLeftPanel(); }, this);
    m_leftToggle->setObjectName(QStringLiteral("toggleLeft"));
    m_responseToggle = new PanelToggle(
        PanelRegion::bottom, true, {}, [this] { m_state.toggleResponsePanel(); }, this);
    m_responseToggle->setObjectName(QStringLiteral("toggleResponse"));
    m_rightToggle = new PanelToggle(
        PanelRegion::right, true, {}, [this] { m_state.toggleRightPanel(); }, this);
    m_rightToggle->setObjectName(QStringLiteral("toggleRight"));
    row->addWidget(m_leftToggle);
    row->addWidget(m_responseToggle);
    row->addWidget(m_rightToggle);
    row->addSpacing(6);

    auto* settings = iconButton(QStringLiteral("settings"), "p.settings", this);
    settings->setObjectName(QStringLiteral("settingsButton"));
    connect(settings, &QToolButton::clicked, this, &TopBar::openSettings);
    row->addWidget(settings);
    auto* about = iconButton(QStringLiteral("info"), "about.title", this);
    about->setObjectName(QStringLiteral("aboutButton"));
    connect(about, &QToolButton::clicked, this, &TopBar::openAbout);
    row->addWidget(about);

    // When controllers are given, both auth and sync are dereferenced and must be set. Otherwise
    // an empty widget takes the place under the same object name.
    if (account) {
        row->addSpacing(4);
        row->addWidget(new AccountButton(*account->auth, *account->sync, this));
    } else {
        row->addWidget(emptyRegion(QStringLiteral("accountButton"), this));
    }

    // On a narrow window the centred title can overlap the buttons; at the bottom of the stack it
    // is painted behind them.
    m_title->lower();
    refresh();
}

// The bar does not listen to the state itself: HomePage::refresh() calls this on each change. The
// accessible name follows the tooltip, so a screen reader hears the same action.
void TopBar::refresh() {
    const auto show = [](PanelToggle* toggle, bool shown, const QString& tip) {
        toggle->setShown(shown);
        toggle->setToolTip(tip);
        toggle->setAccessibleName(tip);
    };
    show(m_leftToggle, m_state.leftPanelVisible(),
         toggleTip(m_state.leftPanelVisible(), "p.hide_collections", "p.show_collections"));
    show(m_responseToggle, m_state.responsePanelVisible(),
         toggleTip(m_state.responsePanelVisible(), "p.hide_response", "p.show_response"));
    show(m_rightToggle, m_state.rightPanelVisible(),
         toggleTip(m_state.rightPanelVisible(), "p.hide_right", "p.show_right"));
}

void TopBar::openSettings() {
    runGuarded([this] { showSettingsDialog(this, m_state); });
}

void TopBar::openAbout() {
    runGuarded([this] { showAboutAppDialog(this); });
}

void TopBar::mousePressEvent(QMouseEvent* event) {
    // Any new press discards the old start point, so a drag counts only from a left press received
    // by the bar itself.
    m_pressedAt.reset();
    if (event->button() != Qt::LeftButton)
        return;
    m_pressedAt = event->position().toPoint();
    event->accept();
}

// The window moves once the pointer is dragged: a move started on the press would keep the window
// on the pointer after a click too short for the window manager to see the release.
void TopBar::mouseMoveEvent(QMouseEvent* event) {
    // The distance is |dx| + |dy|: with a start distance of 10, a move by (6, 3) still counts as a
    // click and (6, 4) starts the drag.
    if (!m_pressedAt || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - *m_pressedAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the system takes over, because the release may then never arrive here; it
    // also limits one press to one started move.
    m_pressedAt.reset();
    if (QWindow* handle = window()->windowHandle())
        handle->startSystemMove();
    event->accept();
}

void TopBar::mouseReleaseEvent(QMouseEvent* event) {
    m_pressedAt.reset();
    event->accept();
}

void TopBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeTitle();
}

// Runs on resize, which is enough because the title's text is set once. In a bar 1200 wide a title
// of 100 starts at x = 550.
void TopBar::placeTitle() {
    const QSize size = m_title->sizeHint();
    m_title->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                         size.height());
}

HomePage::HomePage(AppState& state, QWidget* parent, std::optional<AccountControllers> account)
    : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("homePage"));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* page = new QWidget;
    frame->addWidget(new ImportDropZone(state, page, this));
    // The widgets below are created with this as parent, but adding them to a layout installed on
    // page makes them children of page.
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_topBar = new TopBar(state, this, account);
    column->addWidget(m_topBar);
    column->addWidget(divider(Qt::Horizontal, this));

    auto* work = new QHBoxLayout;
    work->setSpacing(0);
    column->addLayout(work, 1);

    m_sidebarRegion = new CollectionsSidebar(state, this);
    // The drag step is added to the stored width, not to the one on screen, which placePanels()
    // may have reduced.
    m_sidebarHandle = new ResizeHandle(
        true, [this](double dx) { m_state.setSidebarWidth(m_state.settings().sidebarWidth() + dx); }, {},
        this);
    m_sidebarHandle->setObjectName(QStringLiteral("sidebarHandle"));

    m_centre = new QStackedWidget(this);
    m_centre->setObjectName(QStringLiteral("centre"));
    auto* newRequestButton =
        new QPushButton(themedIcon(QStringLiteral("add"), ThemeColor::onSurface), QString());
    translated(newRequestButton, [newRequestButton] { newRequestButton->setText(t("c.new_request")); });
    newRequestButton->setObjectName(QStringLiteral("newRequestButton"));
    newRequestButton->setProperty("kind", QStringLiteral("outlined"));
    connect(newRequestButton, &QPushButton::clicked, this, guarded([this] { newRequest(m_state); }));
    m_emptyState = translatedEmptyState(QStringLiteral("swap_horiz"), "w.empty_title", "w.empty_msg",
                                        newRequestButton, m_centre);
    m_emptyState->setObjectName(QStringLiteral("emptyState"));

    m_openRequest = new QWidget(m_centre);
    m_openRequest->setObjectName(QStringLiteral("openRequest"));
    auto* requestColumn = new QVBoxLayout(m_openRequest);
    requestColumn->setContentsMargins(0, 0, 0, 0);
    requestColumn->setSpacing(0);
    requestColumn->addWidget(new OpenTabsBar(m_state, m_openRequest));
    requestColumn->addWidget(divider(Qt::Horizontal, m_openRequest));
    requestColumn->addWidget(new RequestWorkspace(m_state, m_openRequest), 1);
    // Both pages stay in the stack, and refresh() merely switches between them, so the open
    // request's widgets are not rebuilt when the last tab closes and another opens.
    m_centre->addWidget(m_emptyState);
    m_centre->addWidget(m_openRequest);

    // Dragging the right splitter to the left widens the right panel.
    m_rightHandle = new ResizeHandle(
        true, [this](double dx) { m_state.setRightPanelWidth(m_state.settings().rightPanelWidth() - dx); },
        {}, this);
    m_rightHandle->setObjectName(QStringLiteral("rightHandle"));
    m_rightRegion = new RightPanel(m_state, this);
    m_rightRegion->setObjectName(QStringLiteral("rightPanel"));

    work->addWidget(m_sidebarRegion);
    work->addWidget(m_sidebarHandle);
    work->addWidget(m_centre, 1);
    work->addWidget(m_rightHandle);
    work->addWidget(m_rightRegion);

    // Comes last because refresh() uses the bar, both side regions, their handles and both centre
    // pages; the direct call sets the first state without waiting for a change.
    connect(&m_state, &AppState::changed, this, &HomePage::refresh);
    refresh();
}

void HomePage::refresh() {
    m_topBar->refresh();
    const bool left = m_state.leftPanelVisible();
    m_sidebarRegion->setVisible(left);
    m_sidebarHandle->setVisible(left);
    const bool right = m_state.rightPanelVisible();
    m_rightHandle->setVisible(right);
    m_rightRegion->setVisible(right);
    placePanels();
    m_centre->setCurrentWidget(m_state.activeTab() ? m_openRequest : m_emptyState);
}

void HomePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placePanels();
}

// A widget passes Tab and Shift+Tab up to its parent unless it handles them itself, so this
// override decides the order for the page as a whole.
bool HomePage::focusNextPrevChild(bool next) {
    return focusInReadingOrder(this, next);
}

void HomePage::placePanels() {
    const bool left = m_state.leftPanelVisible();
    const bool right = m_state.rightPanelVisible();
    double sidebar = left ? m_state.settings().sidebarWidth() : 0;
    double panel = right ? m_state.settings().rightPanelWidth() : 0;
    // Shown at a smaller width, the stored widths staying as they are: the right panel gives way first,
    // down to its narrowest, so that the sidebar keeps its names readable; then both in proportion.
    const int handles = (left ? ResizeHandle::thickness : 0) + (right ? ResizeHandle::thickness : 0);
    // What is left for both side regions after the handles and the centre's minimum; never
    // negative, so a very narrow window gives 0.
    const double room = std::max(0, width() - handles - centreMinWidth);
    // Take room 600, sidebar 300, panel 350 and a narrowest width of 240: the panel shrinks to
    // max(240, 300) = 300 and all fits. With room 500 it stops at 240, and 540 is still too much.
    // The inner min keeps a panel that is already narrower from being widened, and a hidden one at
    // 0.
    if (sidebar + panel > room)
        panel = std::max(std::min(panel, double(rightPanelNarrowest)), room - sidebar);
    if (sidebar + panel > room) {
        // Continuing with room 500: the scale is 500 / 540, which gives about 277.8 and 222.2. The
        // sum is above room here and room is at least 0, so the divisor is never 0.
        const double scale = room / (sidebar + panel);
        sidebar *= scale;
        panel *= scale;
    }
    // Rounding down keeps the sum within room, 277 + 222 = 499 in that example, so the centre does
    // not fall below its minimum. A hidden region keeps its old width until refresh() shows it and
    // comes here again.
    if (left)
        m_sidebarRegion->setFixedWidth(static_cast<int>(std::floor(sidebar)));
    if (right)
        m_rightRegion->setFixedWidth(static_cast<int>(std::floor(panel)));
}

} // namespace orvella
